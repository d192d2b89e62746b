// Start-up pieces that need no window: the "Video Mode" choices made from a
// display-mode list.
#include "shell/startup.h"
#include "platform/vexa_window.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One list of display modes and the choices it must lead to. The end marker and the two fixed
// choices are left out here, as the loop adds them.
struct ModeCase {
    const char *what;
    std::vector<VexaDisplayMode> modes;  // without the {0, 0, 0} end
    std::vector<std::string> texts;      // after "Default Fullscreen", "Windowed"
};

TEST(VideoModes, OnlyTheDesktopDepthInListOrder) {
    // The first mode stands for the desktop, and modes of another depth are dropped. With 24 bits
    // first, 800x600 at 16 and 640x480 at 32 go, while their 24-bit twins stay in list order.
    const ModeCase cases[] = {
        {"no modes", {}, {}},
        {"desktop only", {{1024, 768, 24}}, {"1024x768"}},
        {"several depths: the first mode's only",
         {{1024, 768, 24}, {800, 600, 16}, {800, 600, 24}, {640, 480, 32}, {640, 480, 24}},
         {"1024x768", "800x600", "640x480"}},
        {"a 16-bit desktop drops the 24-bit modes",
         {{800, 600, 16}, {1024, 768, 24}, {640, 480, 16}},
         {"800x600", "640x480"}},
        {"large sizes are not cut", {{10240, 4320, 32}}, {"10240x4320"}},
    };
    for (const ModeCase &c : cases) {
        std::vector<VexaDisplayMode> list = c.modes;
        // video_modes_fill gets a bare pointer, so the zero entry is what ends the list.
        list.push_back({0, 0, 0});
        video_modes_fill(list.data());
        ASSERT_EQ(video_modes.size(), c.texts.size() + 2) << c.what;
        EXPECT_EQ(video_modes[0].text, "Default Fullscreen") << c.what;
        EXPECT_EQ(video_modes[1].text, "Windowed") << c.what;
        // The two fixed choices carry no size of their own.
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(video_modes[i].width, 0) << c.what;
            EXPECT_EQ(video_modes[i].height, 0) << c.what;
        }
        for (size_t i = 0; i < c.texts.size(); i++) {
            const VideoModeOption &o = video_modes[i + 2];
            EXPECT_EQ(o.text, c.texts[i]) << c.what;
            EXPECT_EQ(o.text, std::to_string(o.width) + "x" + std::to_string(o.height)) << c.what;
        }
    }
    // No list at all still leaves the two fixed choices.
    video_modes_fill(nullptr);
    EXPECT_EQ(video_modes.size(), 2u);
}

}  // namespace
