// Search roots, the file index over folders and ".saf" archives, and the
// '@' name resolution that every game file goes through.
#pragma once

const char *fs_root(int i);
char *fs_path_join(const char *a, const char *b);
int fs_index_build();
const char *const *fs_list_names();
int fs_open_home_folder();
