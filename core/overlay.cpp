// The frame's projection with the extents every overlay lays itself out in,
// the opaque textured rectangle and the loading screen, which is also the
// title screen while no track is loaded.
#include "core/overlay.h"

#include "core/font.h"
#include "core/widgets.h"
#include "platform/vexa_log.h"

#include <GL/gl.h>
#include <cmath>

// The starting values equal what view_extents_for gives for a 90 degree field at 4:3 (tan 45 = 1,
// times 480 / 640), so overlay layout has usable extents before view_set_projection first runs.
ViewExtents view_extents = {1.0f, 0.75f};
int window_width = 640;
int window_height = 480;
float view_near_plane = 0.25f;
float view_far_plane = 5000.0f;
TextureId title_texture = 0;
const char *const loading_build_stamp = "2013-02-05-1157 snapshot";

ViewExtents view_extents_for(float w, float h, float fov_degrees) {
    // The factor is pi / 360: it converts to radians and halves the angle in one step, so 90
    // degrees becomes 0.785 with tangent 1.
    const double a = fov_degrees * 0.008726646259971648;
    ViewExtents e;
    // The height test comes first to keep the division from seeing zero. At 90 degrees, 1280 x 720
    // gives extents 1.333 by 0.75.
    if (h > 0.0f && w / h > 4.0f / 3.0f) {
        // Wider than 4:3: keep the 4:3 vertical extent and see more sideways.
        e.extent_y = (float)(0.75 * std::tan(a));
        e.extent_x = e.extent_y * w / h;
    } else {
        e.extent_x = (float)std::tan(a);
        // A zero width falls back to the 4:3 ratio instead of dividing by it.
        e.extent_y = w > 0.0f ? e.extent_x * h / w : e.extent_x * 0.75f;
    }
    return e;
}

void view_set_projection(float w, float h, float fov_degrees) {
    glViewport(0, 0, (GLsizei)w, (GLsizei)h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    view_extents = view_extents_for(w, h, fov_degrees);
    const double n = view_near_plane, f = view_far_plane;
    // glFrustum takes its sides on the near plane, while the extents belong to z = -1, hence the
    // factor n: extent 1 with near 0.25 gives 0.25.
    glFrustum(-view_extents.extent_x * n, view_extents.extent_x * n, -view_extents.extent_y * n,
              view_extents.extent_y * n, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void draw_textured_rect(TextureId texture, float x_left, float y_top, float x_right, float y_bottom) {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x_left, y_top, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(x_left, y_bottom, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(x_right, y_bottom, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(x_right, y_top, 0.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void loading_screen_draw(const char *message) {
    const float tx = view_extents.extent_x, ty = view_extents.extent_y;
    // Relies on model-view being the current matrix mode, as view_set_projection leaves it.
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);

    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -1.0f);
    ui_fill_rect(0.0f, 0.0f, 0.0f, 1.0f, -tx, -ty, tx, ty);
    // The 2:1 title covers the view; the longer way is cut off.
    if (tx > 2.0f * ty)
        draw_textured_rect(title_texture, -tx, tx / 2.0f, tx, -tx / 2.0f);
    else
        draw_textured_rect(title_texture, -2.0f * ty, ty, 2.0f * ty, -ty);
    glPopMatrix();

    if (message && *message) {
        vexa_log("%s\n", message);
        ui_begin_simple(25);
        text_draw_color(1.0f, 1.0f, 1.0f, 1.0f, message);
        ui_end();
    }

    // The origin moves to the bottom-right corner of the view, and one text unit becomes 1/32 of
    // the view's height.
    glLoadIdentity();
    glTranslatef(tx, -ty, -1.0f);
    glScalef(ty / 16.0f, ty / 16.0f, ty / 16.0f);
    text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, loading_build_stamp);
}
