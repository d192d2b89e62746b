// Search roots, the file index over folders and ".saf" archives, the
// precedence of copies, the archive reader's refusals, the '@' name checks
// and the home-folder browser start.
#include "core/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/stream.h"
#include "tests/support/files.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// fs_list_names hands out an array ended by a null pointer. The names are copied in the order
// given, so a comparison of the whole vector checks the sorting as well as the content.
std::vector<std::string> all_names() {
    std::vector<std::string> out;
    for (const char *const *n = fs_list_names(); *n; n++) out.push_back(*n);
    return out;
}

// Looks only at the listed names, by exact letter case. A file that read_or can open may still be
// absent here, because opening also tries the path below a root directly.
bool has_name(const std::string &name) {
    for (const std::string &n : all_names())
        if (n == name) return true;
    return false;
}

// A failed open turns into a visible marker text, so a missing file cannot be mistaken for an
// empty one in an EXPECT_EQ.
std::string read_or(const char *name, const char *missing = "<missing>") {
    std::string out;
    return test_stream_slurp(name, &out) ? out : missing;
}

// A home folder and a data root in a fresh temporary folder.
class FilesTest : public ::testing::Test {
protected:
    TestFolder tmp;
    std::string home, game;
    // The roots are set before a test writes its files; home comes back with its trailing slash,
    // so the tests append names to it directly.
    void SetUp() override {
        game = tmp.path + "game/";
        mkdir(game.c_str(), 0777);
        home = test_use_roots(tmp.path + "xdg", game);
    }
    // Runs before the fixture's members are destroyed, so the file layer is reset while the
    // temporary folder still exists, and the next test does not start with an index of this one's
    // files.
    void TearDown() override { fs_reset_for_tests(); }
};

TEST(FsPathJoin, TurnsBackslashesAndCollapsesSlashes) {
    // The parts are joined without adding a slash: two backslashes in the first part become one
    // slash, and "c" follows directly, giving "a/bc" and not "a/b/c".
    struct Case { const char *a, *b, *want; } cases[] = {
        {"a/", "/b", "a/b"},           {"a\\\\b", "c", "a/bc"}, {"x//", "//y//z", "x/y/z"},
        {"/root/", "tracks\\t1/desc", "/root/tracks/t1/desc"}, {"", "", ""},
    };
    for (const Case &c : cases) {
        char *j = fs_path_join(c.a, c.b);
        ASSERT_TRUE(j);
        EXPECT_STREQ(j, c.want) << c.a << " + " << c.b;
        // The joined path is a heap block that the caller releases with free().
        free(j);
    }
    EXPECT_EQ(fs_path_join(nullptr, "b"), nullptr);
    EXPECT_EQ(fs_path_join("a", nullptr), nullptr);
}

TEST_F(FilesTest, RootsAreHomeFolderThenDataRootOrProgramFolder) {
    EXPECT_STREQ(fs_root(0), home.c_str());
    EXPECT_STREQ(fs_root(1), game.c_str());
    EXPECT_EQ(fs_root(2), nullptr);
    EXPECT_EQ(fs_root(-1), nullptr);

    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // readlink does not terminate its result, which is why one byte of the buffer was held back.
    // Cutting behind the last slash then leaves the folder with its trailing slash, the form
    // fs_root returns.
    exe[n] = 0;
    *(strrchr(exe, '/') + 1) = 0;
    // Without KV_HOME (or with it empty, which must not make "/" a root) the
    // data root is the program's folder.
    for (bool empty : {false, true}) {
        if (empty) setenv("KV_HOME", "", 1);
        else unsetenv("KV_HOME");
        // The reset has to follow the change of the environment, so that the next fs_root call
        // works the root out again.
        fs_reset_for_tests();
        EXPECT_STREQ(fs_root(1), exe);
    }

    // No usable XDG_DATA_HOME: the home folder is below HOME.
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (tmp.path + "user").c_str(), 1);
    // An empty value and a relative path both count as unusable, and either one leads to the
    // fallback below HOME.
    for (const char *xdg : {"", "relative/dir"}) {
        setenv("XDG_DATA_HOME", xdg, 1);
        fs_reset_for_tests();
        EXPECT_EQ(std::string(fs_root(0)), tmp.path + "user/.local/share/Kavrix/") << xdg;
    }
    setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(FilesTest, HeaderLayoutGivesMemberOffsets) {
    // Three lines of 5, 4 and 2 bytes: 11 bytes of header.
    test_write_file(game + "zzzz.saf", "10 a\n5 b\n-\n0123456789ABCDEtail");
    FsIndexMatch m;
    ASSERT_TRUE(fs_index_find("a", &m));
    EXPECT_EQ(m.offset, 11);
    EXPECT_EQ(m.size, 10);
    EXPECT_EQ(m.gzip, 0);
    ASSERT_TRUE(fs_index_find("b", &m));
    // The second member starts where the first ends: 11 + 10 = 21. The bytes "tail" behind both
    // belong to no member and do not make the archive invalid.
    EXPECT_EQ(m.offset, 21);
    EXPECT_EQ(read_or("@a"), "0123456789");
    EXPECT_EQ(read_or("@b"), "ABCDE");
}

TEST_F(FilesTest, MembersReadBackThroughTheIndex) {
    std::string big(70000, 0);
    // The pattern repeats only every 42 bytes, so most misplaced blocks would show up in the
    // comparison. The largest value is 'x' + 6 = 126, which still fits a signed char.
    for (size_t i = 0; i < big.size(); i++) big[i] = char("kavrix"[i % 6] + i % 7);
    Members members = {
        {"readme.txt", "hello archive\n"},
        {"tracks/hill/desc", "Hill\nsecond line\n"},
        {"compressed.bin.gz", test_gzip_bytes(big)},
        {"sub//deep///name", "collapsed"},
    };
    ASSERT_TRUE(saf_write((game + "zzzz.saf").c_str(), members));

    EXPECT_EQ(read_or("@readme.txt"), "hello archive\n");
    EXPECT_EQ(read_or("@tracks/hill/desc"), "Hill\nsecond line\n");
    EXPECT_EQ(read_or("@TRACKS/Hill/DESC"), "Hill\nsecond line\n");  // letter case ignored
    EXPECT_EQ(read_or("@tracks\\hill\\desc"), "Hill\nsecond line\n");
    EXPECT_EQ(read_or("@compressed.bin"), big);                       // ".gz" member inflated
    EXPECT_EQ(read_or("@sub/deep/name"), "collapsed");
    EXPECT_EQ(read_or("@nothing"), "<missing>");

    // A member ends at its size, for block reads and line reads alike.
    Stream *s = stream_new("@tracks/hill/desc", "rb");
    ASSERT_TRUE(s);
    char line[64];
    ASSERT_TRUE(stream_gets(s, line, sizeof line));
    EXPECT_STREQ(line, "Hill\n");
    ASSERT_TRUE(stream_gets(s, line, sizeof line));
    EXPECT_STREQ(line, "second line\n");
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(stream_getc(s), -1);
    stream_delete(s);
}

TEST_F(FilesTest, CopiesArePickedByPrecedence) {
    // Every copy says where it lives.
    ASSERT_TRUE(saf_write((game + "zzzz.saf").c_str(),
                          {{"both", "zzzz"}, {"zonly", "zzzz"}, {"home", "zzzz"}, {"loose", "zzzz"}}));
    // Written after "zzzz.saf" and still ranked before it: the archive's name decides, not the
    // order of creation.
    ASSERT_TRUE(saf_write((game + "a.saf").c_str(), {{"both", "a.saf"}, {"plain", "plain member"},
                                                     {"plain.gz", test_gzip_bytes("gzip member")}}));
    test_write_file(home + "home", "home folder");
    test_write_file(game + "loose", "data root");

    EXPECT_EQ(read_or("@home"), "home folder");    // home folder beats an archive member
    EXPECT_EQ(read_or("@loose"), "data root");     // so does a file of the data root
    EXPECT_EQ(read_or("@both"), "a.saf");          // "a.saf" sorts before "zzzz.saf"
    EXPECT_EQ(read_or("@zonly"), "zzzz");
    EXPECT_EQ(read_or("@plain"), "plain member");  // plain member beats name + ".gz"

    // A home-folder copy also beats the data root's copy.
    test_write_file(home + "loose", "home again");
    EXPECT_EQ(read_or("@loose"), "home again");
}

// The ".gz" fallback holds for loose files of a root as well as for archive members; the caller
// asks for the name without the suffix.
TEST_F(FilesTest, RootFileWithGzSuffixIsInflated) {
    test_write_file(home + "config.gz", test_gzip_bytes("volume=3\n"));
    EXPECT_EQ(read_or("@config"), "volume=3\n");
}

TEST_F(FilesTest, BadArchivesAreDroppedWholeAndKeepTheirRank) {
    std::string long_name(1022 - 2, 'n');  // "1 " + name: a line of exactly 1022 bytes
    // Most bad cases also carry a well-formed "3 x" line, so a reader that kept the entries before
    // or after the fault would list "x" and fail. In "member beyond the end" the sizes need 3 + 4
    // = 7 bytes but only 6 follow. In the summing case 3 + 2 x (2^63 - 1) wraps to 1 in 64 bits,
    // which would seem to fit the file.
    struct Case { const char *what; std::string bytes; bool readable; } cases[] = {
        {"good", "3 x\n-\nabc", true},
        {"longest line", "1 " + long_name + "\n3 x\n-\nnabc", true},
        {"any one separator", "3\tx\n-\nabc", true},
        {"blanks and a sign before the size", " \t+3 x\n-\nabc", true},
        {"the name runs to the line end", "2 y z\n3 x\n-\nyzabc", true},
        {"size without digits", "+ x\n-\nabc", false},
        {"line too long", "1 " + long_name + "n\n3 x\n-\nnabc", false},
        {"last line lacks its line feed", "3 x\n-", false},
        {"never reaches the end line", "3 x\n3 y\n", false},
        {"line that is no number", "3 x\nabc\n-\nabc", false},
        {"negative size", "3 x\n-2 y\n-\nabc", false},
        {"member beyond the end", "3 x\n4 y\n-\nabcdef", false},
        {"size beyond 64 bits", "3 x\n99999999999999999999 y\n-\nabc", false},
        {"sizes summing past 64 bits", "3 x\n9223372036854775807 y\n9223372036854775807 z\n-\nabc", false},
        {"member without a name", "3 x\n0\n-\nabc", false},
        {"empty file", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The bad archive ranks first; "b.saf" and "zzzz.saf" share a member
        // that only "b.saf" may deliver, whatever happened to "a.saf".
        TestFolder t;
        std::string g = t.path + "game/";
        // Each case gets its own roots, and the three archives are written before the first
        // lookup, since the index is built once and would miss later ones.
        test_use_roots(t.path + "xdg", g);
        test_write_file(g + "a.saf", c.bytes);
        ASSERT_TRUE(saf_write((g + "b.saf").c_str(), {{"shared", "from b"}}));
        ASSERT_TRUE(saf_write((g + "zzzz.saf").c_str(), {{"shared", "from zzzz"}}));
        EXPECT_EQ(has_name("x"), c.readable);
        // Holds for the readable cases too: in "the name runs to the line end" the member is
        // called "y z", not "y".
        EXPECT_FALSE(has_name("y"));
        if (c.readable) {
            EXPECT_EQ(read_or("@x"), "abc");
        }
        EXPECT_EQ(read_or("@shared"), "from b");
    }
}

TEST_F(FilesTest, OffsetsBeyondFourGigabytes) {
    // A sparse archive: a 5 GB member, then a small one behind it.
    std::string header = "5000000000 big\n5 tail\n-\n";
    test_write_file(game + "zzzz.saf", header);
    int fd = open((game + "zzzz.saf").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The header takes 15 + 7 + 2 = 24 bytes, so "tail" starts at 5000000024. An offset cut to 32
    // bits would lose 4294967296 and point into the middle of "big". Writing past the end leaves a
    // hole that reads as zeros and takes hardly any disk space.
    off_t tail_at = (off_t)header.size() + 5000000000LL;
    ASSERT_EQ(pwrite(fd, "hello", 5, tail_at), 5);
    // 4000000000 lies above the signed and below the unsigned 32-bit limit, so a seek through a
    // signed 32-bit value would miss this byte.
    ASSERT_EQ(pwrite(fd, "Q", 1, (off_t)header.size() + 4000000000LL), 1);
    close(fd);

    EXPECT_EQ(read_or("@tail"), "hello");
    Stream *s = stream_new("@big", "rb");
    ASSERT_TRUE(s);
    ASSERT_TRUE(stream_seek(s, 4000000000LL));
    EXPECT_EQ(stream_getc(s), 'Q');
    EXPECT_EQ(stream_tell(s), 4000000001LL);
    // The last byte of "big", counted from the member's start and not from the archive's. It lies
    // in the hole and reads as 0; the read after it has to report the end.
    EXPECT_TRUE(stream_seek(s, 4999999999LL));
    EXPECT_EQ(stream_getc(s), 0);
    EXPECT_EQ(stream_getc(s), -1);  // "hello" belongs to the next member
    stream_delete(s);
}

TEST_F(FilesTest, NamesThatLeaveTheRootsAreRefused) {
    // The file really exists outside the roots, so a null stream for a name leading to it comes
    // from the name check and not from a missing file.
    test_write_file(tmp.path + "secret", "outside");
    test_write_file(home + "ok/file", "inside");
    // Names with an empty segment or a ".." segment are refused even when the path would stay
    // inside the root, as with "@ok/file/..". Backslashes count as separators here too.
    const char *bad[] = {"@", "@../secret", "@../../secret", "@ok/../../secret", "@..\\secret",
                         "@ok\\..\\..\\secret", "@/secret", "@ok//file", "@ok/", "@ok/file/.."};
    for (const char *name : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(stream_new(name, "rb"), nullptr);
        EXPECT_EQ(stream_new(name, "wb"), nullptr);
        // Renaming is tried in both directions, because a bad name could either carry a file out
        // or pull one in. "@ok/file" must survive each attempt, which the checks after the loop
        // confirm.
        EXPECT_EQ(fs_rename("@ok/file", name), 0);
        EXPECT_EQ(fs_rename(name, "@ok/moved"), 0);
    }
    EXPECT_EQ(test_read_file(tmp.path + "secret"), "outside");
    EXPECT_EQ(test_read_file(home + "ok/file"), "inside");
    EXPECT_FALSE(fs_name_is_safe(""));
    EXPECT_TRUE(fs_name_is_safe("a/b..c/..d/.../x"));  // dots inside a segment are fine
    EXPECT_EQ(read_or("@ok/file"), "inside");
}

TEST_F(FilesTest, WritesLandInTheHomeFolderWithTheirFolders) {
    Stream *s = stream_new("@setups/bikes/mine", "wb");
    ASSERT_TRUE(s);
    stream_puts(s, "gear=3\n");
    // Deleting the stream closes the file, so its text is complete on disk before it is read back.
    stream_delete(s);
    EXPECT_EQ(test_read_file(home + "setups/bikes/mine"), "gear=3\n");
    EXPECT_FALSE(test_file_exists(game + "setups"));
}

TEST_F(FilesTest, NameListIsSortedDistinctAndCaseSensitive) {
    test_write_file(home + "Track/desc", "1");
    test_write_file(game + "track/desc", "2");
    test_write_file(game + "track/terrain.hf", "3");
    ASSERT_TRUE(saf_write((game + "zzzz.saf").c_str(), {{"track/desc", "4"}, {"b.png", "5"}}));
    // "track/desc" exists in the data root and in the archive but is listed once, while
    // "Track/desc" stays a separate name. Sorting is by byte value, so the capital T comes before
    // "b.png". The archive itself is listed as a file of its root.
    std::vector<std::string> want = {"Track/desc", "b.png", "track/desc", "track/terrain.hf", "zzzz.saf"};
    EXPECT_EQ(all_names(), want);
}

TEST_F(FilesTest, IndexIsBuiltOnceButRootFilesAreStillFound) {
    test_write_file(game + "first", "1");
    // This lookup builds the index, so it has to come before "later" is written.
    EXPECT_TRUE(has_name("first"));
    test_write_file(game + "later", "2");
    EXPECT_FALSE(has_name("later"));
    EXPECT_EQ(read_or("@later"), "2");  // the direct path of the root still finds it
}

TEST_F(FilesTest, ScanDoesNotFollowLinkedFolders) {
    test_write_file(game + "real/file", "x");
    // The link points back at the data root; following it would yield real/loop/real/file and so
    // on, level after level.
    ASSERT_EQ(symlink(game.c_str(), (game + "real/loop").c_str()), 0);
    ASSERT_EQ(symlink((game + "real/file").c_str(), (game + "alias").c_str()), 0);
    std::vector<std::string> want = {"alias", "real/file"};
    EXPECT_EQ(all_names(), want);  // the loop is not entered; a linked file counts
}

TEST_F(FilesTest, OpenHomeFolderStartsTheBrowserWithoutAShell) {
    // A home folder whose name a shell would act on.
    std::string xdg = tmp.path + "it's $(touch pwned) a;b";
    home = test_use_roots(xdg, game);
    std::string bin = tmp.path + "bin/";
    std::string record = tmp.path + "record";
    // The fake xdg-open records its argument count and first argument. It writes to a temporary
    // name and renames it, so the record is complete as soon as it exists and the polling loop
    // cannot read half of it.
    test_write_file(bin + "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + ".tmp'\nmv '" +
                                          record + ".tmp' '" + record + "'\n");
    chmod((bin + "xdg-open").c_str(), 0755);
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    // A shell would run the "touch" in the current folder.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    int ok = fs_open_home_folder();
    setenv("PATH", saved_path.c_str(), 1);
    // The browser runs as a separate process, so its record is awaited for up to 500 x 10 ms = 5
    // seconds.
    for (int i = 0; i < 500 && !test_file_exists(record); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(chdir(cwd), 0);
    // Checked only after PATH and the current folder are restored, since a failed ASSERT leaves
    // the test at once.
    ASSERT_EQ(ok, 1);
    // Collects children that have ended without blocking: waitpid gives 0 while one still runs and
    // -1 when there is none.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::string folder = home.substr(0, home.size() - 1);
    // A count of 1 shows that the spaces and the semicolon did not split the path, which is passed
    // without its trailing slash.
    EXPECT_EQ(test_read_file(record), "1|" + folder);
    struct stat st;
    EXPECT_EQ(stat(folder.c_str(), &st), 0);  // created first
    EXPECT_FALSE(test_file_exists(tmp.path + "pwned"));
}

}  // namespace
