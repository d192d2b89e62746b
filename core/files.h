// Search roots, the file index over folders and ".saf" archives, and the
// '@' name resolution that every game file goes through.
#pragma once
#include <string>
#include <utility>
#include <vector>

const char *fs_root(int i);
char *fs_path_join(const char *a, const char *b);
int fs_index_build();
const char *const *fs_list_names();
int fs_open_home_folder();

// One archive member or folder file found in the index for an '@' name.
struct FsIndexMatch {
    const char *path;  // the real file to open (valid until the index is reset)
    long long offset;  // where the data begins in that file
    long long size;    // bytes of data
    int gzip;          // matched as name + ".gz": the data is gzip
};

// Looks up `rest` (an '@' name without its '@') in the index, ignoring ASCII
// letter case, in the order of the look-up: roots' files, then archives by
// rank; for each entry the plain name first, then name + ".gz". 1 when found.
int fs_index_find(const char *rest, FsIndexMatch *match);

// 1 when `rest` is usable as a name below a root: not empty, and no segment
// (between '/' or '\') is empty or "..". Anything else could reach outside
// the roots, so both reads and writes refuse it.
int fs_name_is_safe(const char *rest);

// Creates each folder along `path` (every prefix that ends before a '/'),
// ignoring failures. Paths of 1024 bytes or more are left alone.
void fs_make_folders_along(const char *path);

// The game's ".saf" packer: writes the header and the members back to back
// in the given order (names without '@'). Refuses (0) names that are empty,
// contain a line feed or a zero byte, or make a header line longer than the
// reader accepts; 1 on success.
int saf_write(const char *path, const std::vector<std::pair<std::string, std::string>> &members);

// Test hook: forgets the roots and the index, so the next call builds them
// again from the environment (XDG_DATA_HOME, HOME, KV_HOME) and the folders
// as they are now. The game itself never calls it.
void fs_reset_for_tests();
