// The shared GL test window: one per process, kept open until exit.
#include "tests/support/gl_context.h"

#include "core/glcaps.h"
#include "platform/vexa_log.h"
#include "platform/vexa_window.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Keeps one GL window in function-local statics and offers drawing set-up, read-back and log
// capture around it. test_gl_window points the logger at the per-process path before it opens the
// window, and test_gl_log_take collects from that same path. The projection and read-back helpers
// act on the current context, so a window must be open first.
const std::string &test_gl_log_path() {
    static std::string path = "/tmp/kv_gl_test_" + std::to_string(getpid()) + ".log";
    return path;
}

VexaWindow *test_gl_window(int w, int h) {
    static VexaWindow *window = nullptr;
    static int opened_w = 0, opened_h = 0;
    // Both sides must fit: after 640 x 480, a request for 320 x 600 closes the window and opens a
    // new one.
    if (window && w <= opened_w && h <= opened_h) return window;
    if (window) vexa_gl_close(window);
    setenv("VEXA_LOGFILE", test_gl_log_path().c_str(), 1);
    vexa_log_reset_for_tests();
    window = vexa_gl_open("Kavrix test", w, h, 24 | VEXA_WINDOW_FIXED_SIZE, 0, 16, 0, 0);
    if (!window) return nullptr;
    opened_w = w;
    opened_h = h;
    gl_init_extensions();
    return window;
}

std::string test_gl_log_take() {
    // Closing the log first makes sure its text has reached the file before it is read.
    vexa_log(nullptr);
    std::ifstream in(test_gl_log_path());
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(test_gl_log_path().c_str());
    vexa_log_reset_for_tests();
    return ss.str();
}

void test_gl_pixel_projection(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::vector<unsigned char> test_gl_read_rgb(int x, int y, int w, int h) {
    std::vector<unsigned char> px((size_t)w * h * 3);
    // Rows must be packed tightly to fit px: with the default alignment of 4, a row 5 pixels wide
    // would take 16 bytes instead of 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}
