// Shared helpers: growable arrays, the heapsort, the message ring and its
// timer, the string table, suffix replacement and the out-of-memory stop.
#include "core/util.h"
#include "platform/vexa_log.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

// Huge requests must come back null (as from the C library) rather than
// stop the sanitizer run: the drop path is what is under test.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Copies the elements out through dynarray_get, so the comparisons also exercise the lookup. The
// array must hold ints.
std::vector<int> ints_of(const DynArray &a) {
    std::vector<int> v;
    for (int i = 0; i < a.count; i++)
        v.push_back(*(int *)dynarray_get(&a, i));
    return v;
}

// Passes the address of its own parameter, which is gone after the call, so the tests depend on
// the array copying the element.
void append_int(DynArray *a, int v) { dynarray_append(a, &v); }

// The capacity is read just after the appends that matter: at i = 15 the array is exactly full
// with 16 elements, and i = 16, 32 and 64 are the first that do not fit into 16, 32 and 64.
TEST(DynArray, GrowsByDoublingFrom16AndKeepsElements) {
    DynArray a;
    dynarray_init(&a, sizeof(int));
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 0);
    std::vector<int> want;
    int capacities_seen[4] = {0, 0, 0, 0};
    for (int i = 0; i < 100; i++) {
        append_int(&a, i * 7);
        want.push_back(i * 7);
        if (i == 15) capacities_seen[0] = a.capacity;
        if (i == 16) capacities_seen[1] = a.capacity;
        if (i == 32) capacities_seen[2] = a.capacity;
        if (i == 64) capacities_seen[3] = a.capacity;
    }
    EXPECT_EQ(capacities_seen[0], 16);
    EXPECT_EQ(capacities_seen[1], 32);
    EXPECT_EQ(capacities_seen[2], 64);
    EXPECT_EQ(capacities_seen[3], 128);
    EXPECT_EQ(ints_of(a), want);
    // The array has no destructor; whoever set it up frees the block.
    free(a.data);
}

// A null element stands for one filled with zeros. The size of 12 shows that all the bytes of an
// element are cleared, not just one int.
TEST(DynArray, NullElementAppendsZeros) {
    DynArray a;
    dynarray_init(&a, 12);
    dynarray_append(&a, nullptr);
    ASSERT_EQ(a.count, 1);
    const char *p = (const char *)dynarray_get(&a, 0);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(p[i], 0);
    free(a.data);
}

// The limit is the count, not the capacity: index 3 lies inside the allocated 16 slots but is past
// the last element, so it gives null like a negative one.
TEST(DynArray, GetOutsideRangeIsNull) {
    DynArray a;
    dynarray_init(&a, sizeof(int));
    EXPECT_EQ(dynarray_get(&a, 0), nullptr);
    for (int i = 0; i < 3; i++)
        append_int(&a, i);
    struct { int index; bool present; } cases[] = {
        {-1, false}, {0, true}, {2, true}, {3, false}, {16, false}, {-1000000, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(dynarray_get(&a, c.index) != nullptr, c.present) << "index " << c.index;
    free(a.data);
}

// Valid positions run from 0 to the count inclusive, and inserting at the count is the same as
// appending. A position outside gives null and leaves the array as it was.
TEST(DynArray, InsertAtFrontEndAndOutOfRange) {
    struct Case {
        int index;
        bool accepted;
        std::vector<int> after;
    } cases[] = {
        {0, true, {9, 1, 2, 3}},
        {1, true, {1, 9, 2, 3}},
        {3, true, {1, 2, 3, 9}},
        {4, false, {1, 2, 3}},
        {-1, false, {1, 2, 3}},
    };
    for (auto &c : cases) {
        DynArray a;
        dynarray_init(&a, sizeof(int));
        for (int v : {1, 2, 3})
            append_int(&a, v);
        int nine = 9;
        void *slot = dynarray_insert(&a, c.index, &nine);
        EXPECT_EQ(slot != nullptr, c.accepted) << "index " << c.index;
        if (slot) {
            EXPECT_EQ(*(int *)slot, 9);
            // The returned pointer is the place of the new element inside the array, not the
            // caller's copy, so it can be written through until the array next changes.
            EXPECT_EQ(slot, dynarray_get(&a, c.index));
        }
        EXPECT_EQ(ints_of(a), c.after) << "index " << c.index;
        free(a.data);
    }
}

// The 16 elements fill the first block exactly, so this insert has to enlarge the block and move
// every element up by one in the same call.
TEST(DynArray, InsertIntoFullArrayGrowsAndShifts) {
    DynArray a;
    dynarray_init(&a, sizeof(int));
    std::vector<int> want;
    for (int i = 0; i < 16; i++) {
        append_int(&a, i);
        want.push_back(i);
    }
    int v = -5;
    ASSERT_NE(dynarray_insert(&a, 0, &v), nullptr);
    want.insert(want.begin(), -5);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(ints_of(a), want);
    free(a.data);
}

// A count of zero or less removes nothing, and one larger than the array empties it rather than
// failing.
TEST(DynArray, RemoveFront) {
    struct Case { int n; std::vector<int> after; } cases[] = {
        {0, {0, 1, 2, 3, 4}}, {-2, {0, 1, 2, 3, 4}}, {1, {1, 2, 3, 4}},
        {4, {4}}, {5, {}}, {99, {}},
    };
    for (auto &c : cases) {
        DynArray a;
        dynarray_init(&a, sizeof(int));
        for (int i = 0; i < 5; i++)
            append_int(&a, i);
        dynarray_remove_front(&a, c.n);
        EXPECT_EQ(ints_of(a), c.after) << "n " << c.n;
        free(a.data);
    }
}

// After a detach (and in an array that was never set up) the capacity is 0;
// the next append must allocate a fresh block instead of writing past none.
TEST(DynArray, AppendAfterDetachAndWithoutSetUp) {
    DynArray a;
    dynarray_init(&a, sizeof(int));
    for (int i = 0; i < 5; i++)
        append_int(&a, i);
    // Starts at -1 so that the 5 checked below can only have come from the detach.
    int n = -1;
    // The block now belongs to the caller, who frees it, and the array is left empty with no block
    // at all. Only the element size remains, which is what lets it be used again below.
    int *plain = (int *)dynarray_detach(&a, &n);
    ASSERT_EQ(n, 5);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::vector<int>(plain, plain + 5), (std::vector<int>{0, 1, 2, 3, 4}));
    free(plain);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.count, 0);

    std::vector<int> want;
    // Doubling a capacity of 0 would stay at 0, so the first append has to begin with a new block.
    // Forty elements then take it through ordinary growth as well.
    for (int i = 0; i < 40; i++) {
        append_int(&a, 100 + i);
        want.push_back(100 + i);
    }
    EXPECT_EQ(ints_of(a), want);
    EXPECT_GE(a.capacity, 40);
    free(a.data);

    // Set up by hand with no block and no capacity, only an element size. An insert has to make
    // the first block of 16 just as an append does.
    DynArray zero = {nullptr, 0, 0, (int)sizeof(int)};
    int seven = 7;
    ASSERT_NE(dynarray_insert(&zero, 0, &seven), nullptr);
    EXPECT_EQ(zero.capacity, 16);
    EXPECT_EQ(ints_of(zero), std::vector<int>{7});
    free(zero.data);
}

// An array whose doubled block cannot exist: the new element is dropped and
// nothing else changes.
TEST(DynArray, FailedGrowthDropsTheElement) {
    // The first case asks for 2 * 2^29 elements of 2^23 bytes, which is 2^53 bytes. In the second,
    // 2 * 2^30 is 2^31, one more than the largest int.
    struct Case { int capacity; int elem_size; } cases[] = {
        {1 << 29, 1 << 23},  // doubled block of 2^53 bytes
        {1 << 30, 1},        // doubled capacity would not fit an int
    };
    for (auto &c : cases) {
        // The array claims to be full with far more elements than these 16 bytes can hold. Growth
        // must therefore fail before any element is moved or cleared, or the write would land
        // outside the block.
        void *block = malloc(16);
        DynArray a = {block, c.capacity, c.capacity, c.elem_size};
        dynarray_append(&a, nullptr);
        EXPECT_EQ(a.count, c.capacity);
        EXPECT_EQ(a.capacity, c.capacity);
        EXPECT_EQ(a.data, block);
        // An insert reports the failure with null, at the front as well as at the end, whereas an
        // append shows it only through the unchanged count.
        EXPECT_EQ(dynarray_insert(&a, 0, nullptr), nullptr);
        EXPECT_EQ(dynarray_insert(&a, a.count, nullptr), nullptr);
        EXPECT_EQ(a.count, c.capacity);
        EXPECT_EQ(a.data, block);
        free(block);
    }
}

// Compares instead of subtracting, since the difference of two ints can overflow and turn the
// order round.
int compare_int(const void *a, const void *b) {
    int x = *(const int *)a, y = *(const int *)b;
    return x > y ? 1 : x < y ? -1 : 0;
}

TEST(HeapSort, SortsTableOfCases) {
    std::vector<std::vector<int>> cases = {
        {}, {42}, {2, 1}, {1, 2}, {5, 4, 3, 2, 1, 0, -1},
        {3, 3, 3, 3}, {7, 1, 7, 1, 7, 0, 0, 9},
        {10, -3, 8, 22, 0, 5, 5, 17, -9, 4, 11, 2, 13},
    };
    std::vector<int> big;
    // A thousand values from -100 to 162. There are only 263 different ones, so many occur several
    // times.
    for (int i = 0; i < 1000; i++)
        big.push_back((i * 7919) % 263 - 100);
    cases.push_back(big);
    // Takes each case by value because heap_sort works in place; the copy in "want" is ordered by
    // std::sort and serves as the reference.
    for (auto c : cases) {
        std::vector<int> want = c;
        std::sort(want.begin(), want.end());
        heap_sort(c.data(), (int)c.size(), sizeof(int), compare_int);
        EXPECT_EQ(c, want);
    }
}

// The second number is smaller than the first, so a sort that reached beyond its count would swap
// them and be noticed.
TEST(HeapSort, CountZeroOrOneTouchesNothing) {
    int one[2] = {5, 1};
    heap_sort(one, 1, sizeof(int), compare_int);
    EXPECT_EQ(one[0], 5);
    EXPECT_EQ(one[1], 1);
    heap_sort(one, 0, sizeof(int), compare_int);
    EXPECT_EQ(one[0], 5);
}

// The tag repeats the key as text, so a record whose parts were moved separately would show a tag
// that no longer fits its key.
struct Keyed { int key; char tag[7]; };
// Plain subtraction is enough here, as the keys lie between 0 and 49.
int compare_keyed(const void *a, const void *b) {
    return ((const Keyed *)a)->key - ((const Keyed *)b)->key;
}

// Odd-sized records are swapped whole, byte by byte.
TEST(HeapSort, MovesWholeRecords) {
    std::vector<Keyed> v;
    for (int i = 0; i < 50; i++) {
        // 37 and 50 have no common factor, so i * 37 % 50 gives each key from 0 to 49 once, in
        // mixed order. After the sort, record i must therefore have key i.
        Keyed k{(i * 37) % 50, {}};
        snprintf(k.tag, sizeof k.tag, "t%d", k.key);
        v.push_back(k);
    }
    heap_sort(v.data(), (int)v.size(), sizeof(Keyed), compare_keyed);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(v[i].key, i);
        EXPECT_EQ(std::string(v[i].tag), "t" + std::to_string(i));
    }
}

// Reads the file in binary mode, so line ends and escape bytes arrive unchanged. A file that
// cannot be opened gives an empty string.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The ring with the log written to a private file.
class MessageRingTest : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override {
        char tmpl[] = "/tmp/kv_util_log_XXXXXX";
        // mkstemp writes the final name into tmpl and creates the file. Only the name is needed,
        // so the descriptor is closed at once and the log opens the file itself.
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        // The variables must be in place before the log is reset and used for the first time, so
        // that it starts on this test's file.
        setenv("VEXA_LOGFILE", path.c_str(), 1);
        unsetenv("VEXA_LOGFILE_FLAGS");
        vexa_log_reset_for_tests();
        // A clock fixed at 0 gives every log line the same time prefix, which logged() relies on
        // to remove it.
        vexa_time_override = [] { return (uint64_t)0; };
        vexa_log("\x13NOFLUSH");
        // The ring is a global that keeps its lines between tests, so it is cleared along with the
        // game clock that times the visible lines.
        memset(&message_ring, 0, sizeof message_ring);
        game_clock = 0.0;
        messagelines = 5;
    }
    // The log is reset before its file is deleted, and the real clock and the environment are put
    // back for the tests that follow.
    void TearDown() override {
        vexa_log_reset_for_tests();
        vexa_time_override = nullptr;
        unsetenv("VEXA_LOGFILE");
        unlink(path.c_str());
    }
    // Everything logged after the banner, without the time prefixes (the
    // clock stands still at 0 in these tests).
    std::string logged() {
        // Passing null ends logging, so the file is complete when it is read. Messages printed
        // after that are not logged, which is why a test calls logged() once, at its end.
        vexa_log(nullptr);
        std::string all = read_file(path);
        size_t pos = all.find("VEXA 0.31\n");
        if (pos == std::string::npos)
            return "";
        // The banner "VEXA 0.31\n" is 10 characters long. If it is missing, the empty string
        // returned above makes the comparison in the test fail.
        all.erase(0, pos + 10);
        const std::string prefix = "[0:00:00.00] ";
        // Removes the prefix wherever it stands, not only at the start of a line, so a test
        // message must not contain it.
        for (size_t at; (at = all.find(prefix)) != std::string::npos;)
            all.erase(at, prefix.size());
        return all;
    }
};

// A ring line keeps 127 characters and a terminator. The 'y' at position 150 lies beyond the cut,
// so it can appear only in the log.
TEST_F(MessageRingTest, LongMessageLoggedWholeButCutInRing) {
    std::string text(200, 'x');
    text[150] = 'y';
    console_print(text.c_str());
    EXPECT_EQ(std::string(message_ring_line(0)), std::string(127, 'x'));
    EXPECT_EQ(logged(), text + "\n");
}

// The log adds a line end only if the text has none. Text with an escape sequence also gets a
// colour reset: before the added line end, but after one that the text brought along. The ring
// keeps the text as given, and percent signs are not treated as formats.
TEST_F(MessageRingTest, NewlineAndEscapeLogging) {
    struct Case { const char *text; const char *log; const char *ring; } cases[] = {
        {"plain", "plain\n", "plain"},
        {"ends\n", "ends\n", "ends\n"},
        {"", "\n", ""},
        {"\033[31mred", "\033[31mred\033[0m\n", "\033[31mred"},
        {"\033[1mbold\n", "\033[1mbold\n\033[0m", "\033[1mbold\n"},
        {"100%s %d", "100%s %d\n", "100%s %d"},
    };
    std::string want;
    for (auto &c : cases) {
        console_print(c.text);
        EXPECT_EQ(std::string(message_ring_line(0)), c.ring);
        // The expected log is collected over all cases because it can be read only once, after the
        // last message.
        want += c.log;
    }
    EXPECT_EQ(logged(), want);
}

// The formatted text is more than 3000 characters long, so it must not be cut to the length of a
// ring line or a small buffer on its way to the log.
TEST_F(MessageRingTest, PrintfFormatsLongText) {
    std::string big(3000, 'q');
    console_printf("%s|%d", big.c_str(), 17);
    EXPECT_EQ(logged(), big + "|17\n");
}

TEST_F(MessageRingTest, The1001stMessageOverwritesTheFirstLine) {
    vexa_log(nullptr);  // keep the thousand lines out of the file
    for (int i = 0; i < 1000; i++)
        console_printf("m%d", i);
    // After a thousand messages the write position has come round to 0, and the slot to be written
    // next holds the oldest line, which is message_ring_line(999).
    EXPECT_EQ(message_ring.write_index, 0);
    EXPECT_STREQ(message_ring.lines[0], "m0");
    EXPECT_STREQ(message_ring_line(999), "m0");
    console_print("m1000");
    EXPECT_EQ(message_ring.write_index, 1);
    EXPECT_STREQ(message_ring.lines[0], "m1000");
    EXPECT_STREQ(message_ring_line(0), "m1000");
    EXPECT_STREQ(message_ring_line(1), "m999");
    EXPECT_STREQ(message_ring_line(999), "m1");
}

// Frames of 1/64 s: the newest lines stay 2 s after the last message, then
// one goes every 5 s.
TEST_F(MessageRingTest, VisibleCountTiming) {
    vexa_log(nullptr);
    // Six messages with a limit of five lines, so the visible count stops at 5.
    for (int i = 0; i < 6; i++)
        console_print("hi");
    EXPECT_EQ(message_ring.visible_count, 5);
    // 1/64 is exact in binary, so adding it many times brings no rounding error into the clock.
    const double step = 1.0 / 64;
    // The lines go at about 2, 7, 12, 17 and 22 seconds, and the rows look just before and after
    // such moments. The clock runs on from one row to the next, so the times have to ascend.
    struct Check { double at; int visible; } checks[] = {
        {1.98, 5}, {2.02, 4}, {7.0, 4}, {7.05, 3}, {12.0, 3}, {12.1, 2},
        {17.1, 1}, {22.2, 0}, {40.0, 0},
    };
    for (auto &c : checks) {
        // Steps only while the next frame does not pass the wanted time, and ticks once per frame
        // as the game would.
        while (game_clock + step <= c.at) {
            game_clock += step;
            message_ring_tick();
        }
        EXPECT_EQ(message_ring.visible_count, c.visible) << "at " << c.at;
    }
    // A new message shows at once and restarts the 2 s.
    console_print("again");
    EXPECT_EQ(message_ring.visible_count, 1);
    double printed = game_clock;
    while (game_clock < printed + 1.9) {
        game_clock += step;
        message_ring_tick();
    }
    EXPECT_EQ(message_ring.visible_count, 1);
    // One larger jump takes the clock past 2 s since the message, and the next tick removes the
    // only visible line.
    game_clock += 0.2;
    message_ring_tick();
    EXPECT_EQ(message_ring.visible_count, 0);
}

// A lowered limit takes hold at the next message: five lines drop to two, and with a limit of 0
// not even the new message is shown.
TEST_F(MessageRingTest, LoweredLimitCapsVisibleLines) {
    vexa_log(nullptr);
    for (int i = 0; i < 5; i++)
        console_print("x");
    messagelines = 2;
    console_print("y");
    EXPECT_EQ(message_ring.visible_count, 2);
    messagelines = 0;
    console_print("z");
    EXPECT_EQ(message_ring.visible_count, 0);
}

// Equal texts give one pointer, so interned strings can be compared by address. The two
// std::string objects have separate buffers, which shows that the text decides and not the address
// passed in.
TEST(StringIntern, SameTextSamePointerCaseMatters) {
    std::string a = "wheel.qm", b = "wheel.qm";
    const char *p = string_intern(a.c_str());
    EXPECT_NE(p, a.c_str());
    EXPECT_STREQ(p, "wheel.qm");
    EXPECT_EQ(string_intern(b.c_str()), p);
    const char *q = string_intern("Wheel.qm");
    EXPECT_NE(q, p);
    EXPECT_STREQ(q, "Wheel.qm");
    // Enough entries to make the table grow; earlier pointers stay valid.
    std::vector<const char *> first;
    // Each name is a temporary that is gone after its statement, so the table must hold copies.
    // The second loop builds the names afresh and has to find the same pointers after the table
    // has grown.
    for (int i = 0; i < 100; i++)
        first.push_back(string_intern(("name" + std::to_string(i)).c_str()));
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(string_intern(("name" + std::to_string(i)).c_str()), first[i]);
    EXPECT_EQ(string_intern("wheel.qm"), p);
}

// The suffix must match exactly, letter case included, or the result is null. The text may consist
// of nothing but the suffix, and an empty suffix fits every text, so the new one is simply added.
TEST(NameReplaceSuffix, Table) {
    struct Case { const char *text, *old_suffix, *new_suffix, *want; } cases[] = {
        {"bike1.png", ".png", "_norm.png", "bike1_norm.png"},
        {"skins/a.b.jpg", ".jpg", "_spec.png", "skins/a.b_spec.png"},
        {".png", ".png", "_tnorm.png", "_tnorm.png"},
        {"x.png", "", "_z", "x.png_z"},
        {"png", ".png", "_norm.png", nullptr},
        {"bike1.PNG", ".png", "_norm.png", nullptr},
        {"bike1.jpg", ".png", "_norm.png", nullptr},
        {"", ".png", "_norm.png", nullptr},
    };
    for (auto &c : cases) {
        char *got = name_replace_suffix(c.text, c.old_suffix, c.new_suffix);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.text;
        } else {
            ASSERT_NE(got, nullptr) << c.text;
            EXPECT_STREQ(got, c.want);
        }
        // The result is a new block that the caller frees; free accepts the null of the failing
        // cases.
        free(got);
    }
}

// These write to stderr because a death test compares the stderr of its child process with the
// pattern, which also checks the order of the two calls.
void fake_close_audio() { fputs("audio closed\n", stderr); }
void fake_close_window() { fputs("window closed\n", stderr); }

// The stop closes audio, then the window, shows the box and exits with 1.
TEST(MemAllocDeathTest, OutOfMemoryStopsTheGame) {
    // The threadsafe style starts the test program anew for the child instead of only forking, so
    // threads of the parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so its environment and the two stop hooks do not change in
    // the parent. The request for 2^60 bytes cannot be met. The middle of the pattern lets other
    // output, line ends included, stand between the closing lines and the message.
    EXPECT_EXIT(
        {
            // No display: the box must not wait for a click.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            mem_stop_audio = fake_close_audio;
            mem_stop_window = fake_close_window;
            mem_alloc((size_t)1 << 60);
        },
        ::testing::ExitedWithCode(1), "audio closed\nwindow closed\n(.|\n)*Out of virtual memory");
}

// malloc(0) may return null by the C standard. mem_alloc must not take that for a lack of memory
// and stop the game, so a request for zero bytes still gives a block that can be freed.
TEST(MemAlloc, ZeroBytesGivesABlock) {
    void *p = mem_alloc(0);
    EXPECT_NE(p, nullptr);
    free(p);
}

}  // namespace
