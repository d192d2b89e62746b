// Program start-up and shutdown: the whole run of the game from its command
// line to its exit code.
#pragma once
#include <string>
#include <vector>

int game_main(int argc, char **argv);

// The tracks the menus choose from: for every folder with a terrain, the
// folder and its display name (first line of its "desc", else the folder),
// sorted together by display name, ignoring letter case. Texts live until exit.
extern std::vector<const char *> track_folders;
extern std::vector<const char *> track_names;
// Every "demos/*.kvdemo" of the file index and its name without folder and
// extension.
extern std::vector<const char *> demo_paths;
extern std::vector<const char *> demo_names;

// Fill the lists from the file index (and log them at debug level).
void track_list_build();
void demo_list_build();

// The "Video Mode" choices: 0 "Default Fullscreen", 1 "Windowed", then one
// "%dx%d" per display mode of the desktop's depth, with its size.
struct VideoModeOption {
    std::string text;
    int width;
    int height;
};
extern std::vector<VideoModeOption> video_modes;
// The chosen "Video Mode" option.
extern int video_mode_choice;
void video_modes_build();
// The same from a given display-mode list (desktop mode first, ended by
// {0, 0, 0}); null gives only the first two choices.
struct VexaDisplayMode;
void video_modes_fill(const VexaDisplayMode *modes);
