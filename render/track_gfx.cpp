// The GL side of loading a track (see track_gfx.h).
#include "render/track_gfx.h"
#include "core/overlay.h"
#include "platform/vexa.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/video_setup.h"
#include "terrain/track.h"
#include <GL/gl.h>

// A frame of its own, so the screen shows at once while the load goes on.
static void track_gfx_loading_screen(const char *message) {
    VexaFrame *f = window ? vexa_gl_begin_frame(window) : nullptr;
    if (!f)
        return;
    view_set_projection((float)f->width, (float)f->height, config_fov.value);
    loading_screen_draw(message);
    vexa_gl_end_frame(window);
}

static void track_gfx_fog_apply(const float colour[4], float density) {
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, colour);
}

void track_gfx_install() {
    track_gfx.loading_screen = track_gfx_loading_screen;
    track_gfx.fog_apply = track_gfx_fog_apply;
}
