// The window and its OpenGL context on a real display (Xvfb, Mesa): frame
// sizes, exact read-back of a cleared colour, the window mutex bracket, and
// the clean failure without any display.
#include "platform/vexa.h"
#include "platform/vexa_window_private.h"
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The process id keeps test programs that run at the same time out of each other's logs.
std::string log_path() {
    static std::string path = "/tmp/kv_gl_window_" + std::to_string(getpid()) + ".log";
    return path;
}

// Every test starts a fresh log so that it can read back its own lines.
struct Window : ::testing::Test {
    VexaWindow *w = nullptr;
    void SetUp() override {
        setenv("VEXA_LOGFILE", log_path().c_str(), 1);
        vexa_log_reset_for_tests();
    }
    // The window closes first and the file is removed last, since closing may still write to the
    // log. A test that opened nothing, or whose open failed, leaves w null and skips the close.
    void TearDown() override {
        if (w)
            vexa_gl_close(w);
        vexa_log(nullptr);
        unlink(log_path().c_str());
    }
    static std::string log_text() {
        std::ifstream in(log_path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The result is kept in w so that TearDown closes the window even when an assertion ends the
    // test early. A test may therefore call this once.
    VexaWindow *open(int width, int height, int flags) {
        w = vexa_gl_open("Kavrix test", width, height, flags, 0, 16, 0, 0);
        return w;
    }
};

TEST_F(Window, WindowedFrameHasTheAskedSizeAndReadsBackTheClearedColour) {
    ASSERT_NE(open(640, 480, 16), nullptr) << vexa_last_error();
    VexaFrame *f = vexa_gl_begin_frame(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 640);
    EXPECT_EQ(f->height, 480);
    // A frame drawn through OpenGL offers no memory to write to, hence the null pixels and zero
    // pitch.
    EXPECT_EQ(f->pixels, nullptr);
    EXPECT_EQ(f->pitch, 0);
    glViewport(0, 0, f->width, f->height);
    // Whole multiples of 1/255 map exactly onto 8-bit channels, so the read-back can be compared
    // without a tolerance.
    glClearColor(51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[3 * 4] = {};
    // The default alignment of 4 would pad each 6-byte row to 8 bytes. The second row would then
    // start at byte 8 and end at 14, past the 12 bytes of px.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The pixels are read before the frame ends, because the back buffer's contents are undefined
    // after a swap.
    glReadPixels(0, 0, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, px);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(px[3 * i], 51);
        EXPECT_EQ(px[3 * i + 1], 102);
        EXPECT_EQ(px[3 * i + 2], 204);
    }
    EXPECT_EQ(vexa_gl_end_frame(w), 1);

    std::string log = log_text();
    for (const char *line : {"Options:\n", " threaded: [no]\n", "Creating window\n",
                             "Choosing pixel format\n", "Setting pixel format ",
                             "Creating OpenGL context\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(Window, ZeroSizeGivesTheDesktopSize) {
    int dw, dh;
    ASSERT_NE(open(0, 0, 16), nullptr) << vexa_last_error();
    vexa_desktop_size(&dw, &dh);
    // Checks the test display itself, so that a wrong setup is told apart from a window of the
    // wrong size.
    EXPECT_EQ(dw, 1024) << "the test display is 1024x768";
    VexaFrame *f = vexa_gl_begin_frame(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, dw);
    EXPECT_EQ(f->height, dh);
    vexa_gl_end_frame(w);
}

TEST_F(Window, FullscreenAtTheDesktopModeFillsTheScreen) {
    ASSERT_NE(open(0, 0, 16 | VEXA_WINDOW_FULLSCREEN), nullptr) << vexa_last_error();
    EXPECT_EQ(w->mode_width, 1024);
    EXPECT_EQ(w->mode_height, 768);
    VexaFrame *f = vexa_gl_begin_frame(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 1024);
    EXPECT_EQ(f->height, 768);
    vexa_gl_end_frame(w);
}

// Whether another thread could take the window mutex right now.
bool mutex_free(VexaWindow *w) {
    bool got = false;
    // The try has to come from another thread: a thread that already holds the mutex cannot learn
    // from its own try_lock whether others are shut out. A successful try is undone at once, so
    // the probe leaves the mutex as it was.
    std::thread t([&] {
        got = w->window_mutex.try_lock();
        if (got)
            w->window_mutex.unlock();
    });
    t.join();
    return got;
}

TEST_F(Window, FrameBracketHoldsTheMutexAndEndReleasesOnlyWhatBeginTook) {
    ASSERT_NE(open(320, 240, 16), nullptr);
    ASSERT_NE(vexa_gl_begin_frame(w), nullptr);
    EXPECT_FALSE(mutex_free(w));
    // The refused begin must neither release the mutex nor take it a second time. The single end
    // below then frees it completely.
    EXPECT_EQ(vexa_gl_begin_frame(w), nullptr) << "no second frame inside a frame";
    EXPECT_FALSE(mutex_free(w));
    EXPECT_EQ(vexa_gl_end_frame(w), 1);
    EXPECT_TRUE(mutex_free(w));
    // An end without a begin swaps but must not release a mutex it lacks.
    EXPECT_EQ(vexa_gl_end_frame(w), 1);
    EXPECT_TRUE(mutex_free(w));

    // While sizing or hidden there is no frame, and the mutex stays free.
    w->sizing = 1;
    EXPECT_EQ(vexa_gl_begin_frame(w), nullptr);
    EXPECT_TRUE(mutex_free(w));
    // Cleared before the window is hidden, so that hiding alone has to be the reason for the next
    // refusal.
    w->sizing = 0;
    SDL_HideWindow(w->sdl);
    EXPECT_EQ(vexa_gl_begin_frame(w), nullptr);
    SDL_ShowWindow(w->sdl);
    EXPECT_NE(vexa_gl_begin_frame(w), nullptr);
    vexa_gl_end_frame(w);
}

TEST_F(Window, SwitchToWindowedAndBackTakesEffectAtTheNextPump) {
    ASSERT_NE(open(0, 0, 16 | VEXA_WINDOW_FULLSCREEN), nullptr);
    // The return value 1 means that the request was accepted. The fullscreen field keeps its old
    // value until vexa_pump_messages carries the change out.
    EXPECT_EQ(vexa_window_set_mode(w, 400, 300, 16), 1);
    EXPECT_EQ(w->fullscreen, 1) << "a posted request";
    vexa_pump_messages(w);
    EXPECT_EQ(w->fullscreen, 0);
    int cw = 0, ch = 0;
    SDL_GetWindowSize(w->sdl, &cw, &ch);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
    vexa_window_set_mode(w, 0, 0, 16 | VEXA_WINDOW_FULLSCREEN);
    vexa_pump_messages(w);
    EXPECT_EQ(w->fullscreen, 1);
    EXPECT_EQ(w->mode_width, 1024);
}

TEST_F(Window, DisplayModesStartWithTheDesktopAndEndWithZeros) {
    const VexaDisplayMode *m = vexa_display_modes();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0].width, 1024);
    EXPECT_EQ(m[0].height, 768);
    int n = 0;
    // The list ends at an entry whose three fields are all zero, so one field that is not zero is
    // enough to go on.
    while (m[n].width || m[n].height || m[n].bits)
        n++;
    EXPECT_GE(n, 1);
    EXPECT_EQ(vexa_display_modes(), m) << "built once";
}

// Without any display the open fails cleanly: a log line and no window.
TEST_F(Window, DummyVideoDriverFailsCleanly) {
    const char *old = getenv("SDL_VIDEODRIVER");
    // The text is copied because setenv may invalidate the pointer that getenv returned. After
    // this, old merely tells whether the variable was set.
    std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(open(640, 480, 16), nullptr);
    // The old setting comes back before the results are checked, so that later tests in this
    // process reach the real display again.
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    EXPECT_STREQ(vexa_last_error(), "Can't create window!");
    EXPECT_NE(log_text().find("Error: Can't create window!\n"), std::string::npos) << log_text();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "nothing left open";
}

TEST_F(Window, MessageBoxWritesStandardErrorAndLogWithoutBlocking) {
    // With boxes disabled the call returns without waiting for somebody to press a button. They
    // are enabled again before the comparisons.
    vexa_message_box_set_enabled(0);
    ::testing::internal::CaptureStderr();
    vexa_message_box("Problem starting Kavrix", "Can't find %s\n", "game data");
    std::string err = ::testing::internal::GetCapturedStderr();
    vexa_message_box_set_enabled(1);
    // The message already ends in a newline and the output has just one. The long text below has
    // none and still gets one.
    EXPECT_EQ(err, "Problem starting Kavrix: Can't find game data\n");
    EXPECT_NE(log_text().find("Problem starting Kavrix: Can't find game data\n"), std::string::npos);

    // The text is formatted into at most 1023 characters, wherever it goes.
    std::string long_name(2000, 'x');
    vexa_message_box_set_enabled(0);
    ::testing::internal::CaptureStderr();
    vexa_message_box("Long", "%s", long_name.c_str());
    err = ::testing::internal::GetCapturedStderr();
    vexa_message_box_set_enabled(1);
    // The limit of 1023 applies to the formatted text alone; the title, the separator and the
    // final newline come on top of it.
    EXPECT_EQ(err, "Long: " + std::string(1023, 'x') + "\n");
}

} // namespace
