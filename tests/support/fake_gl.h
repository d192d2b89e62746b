// Texture uploads without a window: hooks that hand out fresh texture ids
// and do nothing else, for tests that load textures through the texture
// manager (tracks, bikes, statues) headless.
#pragma once
#include "core/texture.h"

extern const TexGlHooks test_fake_tex_gl;
