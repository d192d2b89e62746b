// The generator's archive and digest: the game's own data check passes on
// what the build generated, the archive reads back through the index, and a
// second run gives the same bytes without touching the digest source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/files.h"
#include "core/stream.h"
#include "tests/support/digest.h"
#include "tests/support/files.h"

namespace {

const std::string game_dir = std::string(KV_GAME_DIR) + "/";
const std::string build_dir = game_dir + "../";

// The 40 hex digits of a digest source written by the generator.
std::string digest_in_source(const std::string &source) {
    size_t at = source.find("game_data_digest_hex = \"");
    if (at == std::string::npos) return "";
    return source.substr(at + 24, 40);
}

TEST(DatagenPack, BuildsArchiveThatPassesTheDataCheck) {
    std::string source = test_read_file(build_dir + "generated/game_digest.cpp");
    std::string hex = digest_in_source(source);
    ASSERT_EQ(hex.size(), 40u) << source;
    std::string archive = test_read_file(game_dir + "zzzz.saf");
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(hex, test_ripemd160_hex(archive.substr(0, 1048576)));

    TestFolder tmp;
    test_use_roots(tmp.path + "xdg", game_dir);
    const char *saved = fs_expected_game_digest;
    fs_expected_game_digest = hex.c_str();
    EXPECT_EQ(fs_check_game_data(), 1);
    fs_expected_game_digest = saved;

    std::string readme;
    ASSERT_TRUE(test_stream_slurp("@readme.txt", &readme));
    EXPECT_NE(readme.find("Kavrix game data"), std::string::npos);
    fs_reset_for_tests();
}

TEST(DatagenPack, RunsAreDeterministicAndKeepAnUnchangedDigestSource) {
    TestFolder tmp;
    std::string datagen = build_dir + "tools/datagen/datagen";
    std::string out = tmp.path + "out", digest = tmp.path + "digest.cpp";
    std::string command = "'" + datagen + "' --out '" + out + "' --digest-source '" + digest + "' >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(test_read_file(out + "/zzzz.saf"), test_read_file(game_dir + "zzzz.saf"));
    EXPECT_EQ(test_read_file(digest), test_read_file(build_dir + "generated/game_digest.cpp"));

    // Back-date the digest source: a second run must leave it alone.
    struct stat before;
    ASSERT_EQ(system(("touch -d '2001-01-01' '" + digest + "'").c_str()), 0);
    ASSERT_EQ(stat(digest.c_str(), &before), 0);
    ASSERT_EQ(system(command.c_str()), 0);
    struct stat after;
    ASSERT_EQ(stat(digest.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

}  // namespace
