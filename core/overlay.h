// The one perspective projection of a frame and the extents of its plane
// z = -1, where every 2D overlay lays itself out; the textured rectangle and
// the loading screen (title picture, status line, build stamp).
#pragma once
#include "core/texture.h"

struct ViewExtents {
    float extent_x;  // tangent of the horizontal half field of view
    float extent_y;  // tangent of the vertical half field of view
};
extern ViewExtents view_extents;

// Size of the current frame in pixels, stored by the main loop before it
// sets the projection.
extern int window_width;
extern int window_height;

// Clip distances of the projection. They belong to the track's lighting: the
// track loader writes them, and until a track is loaded they keep the
// lighting defaults (0.25 and 5000).
extern float view_near_plane;
extern float view_far_plane;

// The title picture, loaded at start-up from "!@title.png".
extern TextureId title_texture;

// The build stamp in the loading screen's corner.
extern const char *const loading_build_stamp;

// Viewport, projection and extents for a w x h frame whose 4:3 horizontal
// field of view is fov_degrees; leaves the model-view matrix the identity.
void view_set_projection(float width, float height, float fov_degrees);
// Computes the extents alone (what view_set_projection stores).
ViewExtents view_extents_for(float width, float height, float fov_degrees);
// One opaque textured quad at z = 0, texture (0, 0) at the top-left corner.
void draw_textured_rect(TextureId texture, float x_left, float y_top, float x_right, float y_bottom);
// Black screen, title picture covering the view, the message (may be empty)
// on the first line and the build stamp in the bottom-right corner.
void loading_screen_draw(const char *message);
