// Temporary folders, file writes and reads, search-root set-up and gzip
// fixtures shared by the tests.
#include "tests/support/files.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/stream.h"

// Gives tests a disposable folder, plain file access, redirected search roots and hand-built gzip
// members. A TestFolder owns its directory from construction to destruction, and its path can be
// joined directly with file names for the write and read helpers or passed to test_use_roots.
// Folder creation and writing report failures through gtest, while the readers show them only in
// what they return.
TestFolder::TestFolder() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/kavrix-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        // The path stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    path = std::string(buffer.data()) + "/";
}

static int remove_entry(const char *p, const struct stat *, int, struct FTW *) { return remove(p); }

TestFolder::~TestFolder() {
    // FTW_DEPTH visits the contents before their folder, because remove() only deletes empty
    // directories. FTW_PHYS keeps symbolic links from being followed, so their targets stay.
    if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void test_write_file(const std::string &path, const std::string &bytes) {
    // Starting at 1 skips the leading slash: "/a/b/c" makes "/a" and then "/a/b". The result of
    // mkdir is ignored because a folder may already exist; a missing one shows up when fopen
    // fails.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << "cannot write " << path;
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

std::string test_read_file(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

bool test_file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string test_use_roots(const std::string &xdg_data_home, const std::string &data_root) {
    setenv("XDG_DATA_HOME", xdg_data_home.c_str(), 1);
    setenv("KV_HOME", data_root.c_str(), 1);
    fs_reset_for_tests();
    return xdg_data_home + (xdg_data_home.empty() || xdg_data_home.back() == '/' ? "" : "/") + "Kavrix/";
}

bool test_stream_slurp(const char *name, std::string *out) {
    Stream *s = stream_new(name, "rb");
    if (!s) return false;
    out->clear();
    char buffer[4096];
    int n;
    while ((n = stream_read(s, buffer, sizeof buffer)) > 0) out->append(buffer, n);
    stream_delete(s);
    return true;
}

std::string test_gzip_bytes(const std::string &data, const TestGzipHeader &header) {
    // One bit for each optional field: a name with a header CRC gives 8 | 2 = 10.
    int flags = (header.header_crc ? 2 : 0) | (header.extra.empty() ? 0 : 4) |
                (header.name.empty() ? 0 : 8) | (header.comment.empty() ? 0 : 16);
    std::string out = {char(31), char(139), char(8), char(flags), 0, 0, 0, 0, 0, char(3)};
    if (!header.extra.empty()) {
        out += char(header.extra.size() & 255);
        out += char(header.extra.size() >> 8);
        out += header.extra;
    }
    if (!header.name.empty()) out += header.name + '\0';
    if (!header.comment.empty()) out += header.comment + '\0';
    if (header.header_crc) {
        // Covers all header bytes written so far, so it has to come after the optional fields.
        // Only the low 16 bits are stored.
        uLong crc = crc32(0, (const Bytef *)out.data(), (uInt)out.size());
        out += char(crc & 255);
        out += char((crc >> 8) & 255);
    }
    z_stream z = {};
    // Negative window bits ask for raw deflate without a zlib wrapper, since the gzip header and
    // trailer are written by hand.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case so that a single Z_FINISH call can complete the stream.
    std::string body(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&body[0];
    z.avail_out = (uInt)body.size();
    deflate(&z, Z_FINISH);
    body.resize(z.total_out);
    deflateEnd(&z);
    out += body;
    uLong crc = crc32(0, (const Bytef *)data.data(), (uInt)data.size());
    // The trailer is little-endian: the CRC of the uncompressed data, then its length modulo 2^32.
    for (int i = 0; i < 4; i++) out += char((crc >> (8 * i)) & 255);
    for (int i = 0; i < 4; i++) out += char((data.size() >> (8 * i)) & 255);
    return out;
}
