// The in-race HUD and the textures it draws with, loaded once when the
// renderer starts.
#pragma once
#include "core/texture.h"

// The title picture of the loading screen lives with the overlay
// (title_texture in core/overlay.h); the HUD's own pictures join it here.

// Renderer start-up inside the first frame: clear colour, culling, pixel
// alignment, the three fonts and the HUD pictures.
void gfx_init_hud();
