// The platform layer's public header: window and GL context, input events and
// devices, audio drivers, the log, options, time and sleep.
#pragma once
#include "platform/vexa_log.h"
#include "platform/vexa_window.h"
#include "platform/vexa_input.h"
#include "platform/vexa_audio.h"
