// Timed input events, key names and input devices.
#pragma once
