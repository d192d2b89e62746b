// A small track folder for loader tests: the terrain files of a flat n = 7
// terrain (257 x 257 samples of 2 ft, 512 ft across) and a map of any other
// track files, written below a data root.
#pragma once
#include <map>
#include <string>

struct TestTrackFolder {
    // File name -> bytes; the terrain files are filled in by the constructor
    // and may be replaced or erased before write().
    std::map<std::string, std::string> files;
    TestTrackFolder();
    // Writes every file into root + folder + "/" (root ends in '/').
    void write(const std::string &root, const std::string &folder) const;
};
