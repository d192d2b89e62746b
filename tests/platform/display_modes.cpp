// The fullscreen mode chosen for a requested size, over a fixed mode table.
#include "platform/vexa.h"
#include <gtest/gtest.h>

namespace {

TEST(DisplayModeNearest, PicksTheSmallestModeThatHoldsTheRequest) {
    const VexaDisplayMode modes[] = {
        {1024, 768, 32}, {640, 480, 32}, {800, 600, 32}, {800, 600, 16},
        {1280, 720, 32}, {960, 800, 32}, {0, 0, 0},
    };
    struct Case {
        int w, h;
        int want_w, want_h;
    };
    const Case cases[] = {
        {700, 500, 800, 600},    // between two listed modes
        {640, 480, 640, 480},    // exact fit
        {800, 601, 960, 800},    // one row too tall for 800x600; 960x800 (359) beats 1024x768 (391)
        {1000, 700, 1024, 768},  // 1024x768 (92) beats 1280x720 (300)
        {1100, 700, 1280, 720},  // only one mode is wide enough
        {2000, 2000, 1920, 1080}, // nothing holds it: the desktop size
        {0, 0, 1920, 1080},      // no size asked for: the desktop
        {0, 480, 1920, 1080},
        {640, 0, 1920, 1080},
    };
    for (const Case &c : cases) {
        int w = -1, h = -1;
        vexa_display_mode_nearest(modes, c.w, c.h, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

TEST(DisplayModeNearest, FirstModeWinsATie) {
    // 900x700 and 800x800 both exceed 800x600 by 200.
    const VexaDisplayMode modes[] = {{900, 700, 32}, {800, 800, 32}, {0, 0, 0}};
    int w, h;
    vexa_display_mode_nearest(modes, 800, 600, 1024, 768, &w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 700);
    const VexaDisplayMode swapped[] = {{800, 800, 32}, {900, 700, 32}, {0, 0, 0}};
    vexa_display_mode_nearest(swapped, 800, 600, 1024, 768, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 800);
}

TEST(DisplayModeNearest, EmptyListGivesTheDesktop) {
    const VexaDisplayMode none[] = {{0, 0, 0}};
    int w, h;
    vexa_display_mode_nearest(none, 640, 480, 1024, 768, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
}

// Whatever the machine offers, the platform's list is terminated, has only
// usable depths and no entry twice.
TEST(DisplayModes, ListIsTerminatedAndFreeOfDuplicates) {
    const VexaDisplayMode *m = vexa_display_modes();
    ASSERT_NE(m, nullptr);
    int n = 0;
    for (; m[n].width || m[n].height || m[n].bits; n++) {
        int b = m[n].bits;
        EXPECT_TRUE(b == 8 || b == 15 || b == 16 || b == 24 || b == 32) << b;
        for (int j = 0; j < n; j++)
            EXPECT_FALSE(m[j].width == m[n].width && m[j].height == m[n].height && m[j].bits == b);
        ASSERT_LT(n, 10000);
    }
}

} // namespace
