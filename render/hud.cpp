// The in-race HUD: renderer start-up state, fonts and HUD pictures.
#include "render/hud.h"
#include "core/font.h"
#include "core/overlay.h"
#include "shell/options.h"
#include <GL/gl.h>

void gfx_init_hud() {
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (fugly)
        glShadeModel(GL_FLAT);
    font_load_all();
    // "!" keeps the picture at full detail whatever the texture reduction.
    title_texture = tex_load("!@title.png");
}
