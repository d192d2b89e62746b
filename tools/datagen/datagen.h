// The data generator: every module that brings a file format also brings a
// generator function here that makes the game's own data in that format.
#pragma once
#include <string>
#include <vector>

struct DataGen {
    std::string out_dir;  // the data root, ending in '/'
    // Members of "zzzz.saf", packed in this order at the end of the run.
    std::vector<std::pair<std::string, std::string>> archive;
};

// Adds a member to "zzzz.saf" (name without the leading '@').
void datagen_archive_add(DataGen &g, const std::string &name, const std::string &bytes);
// Writes a loose file below the data root, creating its folders.
void datagen_file_write(DataGen &g, const std::string &rel_path, const std::string &bytes);
// Reads back a file the generator wrote below the data root.
std::string datagen_file_read(DataGen &g, const std::string &rel_path);

// The generators, each in its own gen_<what>.cpp.
void gen_shapes(DataGen &g);   // the generic collision shapes and the start gate's
void gen_fonts(DataGen &g);    // the three fonts, the title picture, plain colours
void gen_models(DataGen &g);   // the start gate and statue models with their textures
void gen_bikes(DataGen &g);    // the bike, wheel and rider models with their pictures
void gen_track(DataGen &g);    // the default track "rabbithill" and its textures
void gen_lines(DataGen &g);    // the robots' first racing lines of "rabbithill"
void gen_sounds(DataGen &g);   // the engine sounds: ".braap" files, SOUNDTABLE grids, recordings
