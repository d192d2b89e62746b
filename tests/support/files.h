// Helpers for tests that need files: a temporary folder removed at the end of
// the test, whole-file writes and reads, pointing the game's two search roots
// at test folders, and gzip bytes with any of the optional header fields.
#pragma once
#include <string>

// A fresh folder below $TMPDIR (else /tmp); `path` ends in '/'. Removed with
// everything in it when the object goes out of scope.
struct TestFolder {
    std::string path;
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;
};

// Writes `bytes` to `path`, creating missing folders; a failure fails the test.
void test_write_file(const std::string &path, const std::string &bytes);
// The whole file, or "" when it cannot be read.
std::string test_read_file(const std::string &path);
bool test_file_exists(const std::string &path);

// Makes the home folder `xdg_data_home` + "Kavrix/" (through XDG_DATA_HOME)
// and the data root `data_root` (through KV_HOME), and drops the game's roots
// and file index so that the next open builds them from these folders.
// Returns the home folder.
std::string test_use_roots(const std::string &xdg_data_home, const std::string &data_root);

// Reads a whole game file through a Stream ('@' names or real paths);
// false when it cannot be opened.
bool test_stream_slurp(const char *name, std::string *out);

// The optional fields of a gzip member header; empty ones are left out.
struct TestGzipHeader {
    std::string extra;    // FEXTRA payload
    std::string name;     // FNAME (written with its zero byte)
    std::string comment;  // FCOMMENT (likewise)
    bool header_crc = false;  // FHCRC
};
// `data` deflated into one gzip member with the given header fields.
std::string test_gzip_bytes(const std::string &data, const TestGzipHeader &header = TestGzipHeader());
