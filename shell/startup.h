// Program start-up and shutdown: the whole run of the game from its command
// line to its exit code.
#pragma once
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
