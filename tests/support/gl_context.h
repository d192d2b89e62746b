// For GL tests: the game's window opened once per test program with a private
// log file, the GL capabilities read, a pixel projection for drawing at exact
// places, and read-back of the back buffer.
#pragma once
#include <string>
#include <vector>

struct VexaWindow;

// Opens (once) a window of at least w x h with its context current; null
// when no display can be opened. Reads gl_caps.
VexaWindow *test_gl_window(int w, int h);
// The log file the window writes to.
const std::string &test_gl_log_path();
// Closes the log, returns its text and removes the file; the next message
// opens it afresh.
std::string test_gl_log_take();
// Projection of window pixels (origin bottom-left, y up) with an identity
// model-view matrix; viewport w x h.
void test_gl_pixel_projection(int w, int h);
// RGB bytes of a rectangle of the back buffer, rows bottom first.
std::vector<unsigned char> test_gl_read_rgb(int x, int y, int w, int h);
