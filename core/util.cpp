// Shared helpers: console_print and the message ring the HUD shows, the
// allocation that stops the game when memory runs out, the string table,
// the growable array and the heapsort every list of the game goes through.
// Game thread only; nothing here takes a lock.
#include "core/util.h"
#include "platform/vexa_log.h"
#include "platform/vexa_window.h"
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Passes messages to the log and the on-screen ring, hands out memory, and stores and sorts flat
// records. console_printf feeds console_print, which fills message_ring and restarts the deadline
// that message_ring_tick checks against game_clock. string_intern keeps its pointers in a
// DynArray; array growth reports failure to its caller, while mem_alloc ends the program.
// dynarray_init has to set elem_size before an array is filled, and pointers into the block go
// stale once it moves or its elements shift.
double game_clock = 0.0;
int messagelines = 5;
MessageRing message_ring;

void (*mem_stop_audio)() = nullptr;
void (*mem_stop_window)() = nullptr;

static const int kRingLines = 1000;
static const int kRingLineChars = 127;

const char *message_ring_line(int back) {
    // % keeps the sign of the dividend: with write_index 0 and back 0 the result is -1, and adding
    // 1000 gives slot 999, the last one written before the wrap.
    int i = (message_ring.write_index - 1 - back) % kRingLines;
    if (i < 0)
        i += kRingLines;
    return message_ring.lines[i];
}

void console_print(const char *text) {
    if (!text)
        text = "";
    size_t len = strlen(text);
    const char *reset = strchr(text, 27) ? "\033[0m" : "";
    if (len > 0 && text[len - 1] == '\n')
        vexa_log("%s%s", text, reset);
    else
        vexa_log("%s%s\n", text, reset);

    int w = message_ring.write_index;
    if (w < 0 || w >= kRingLines)
        w = 0;
    message_ring.write_index = w + 1 < kRingLines ? w + 1 : 0;
    char *line = message_ring.lines[w];
    // Clearing 128 bytes and copying at most 127 keeps a terminating zero even on a cut line.
    memset(line, 0, sizeof message_ring.lines[w]);
    memcpy(line, text, len < (size_t)kRingLineChars ? len : (size_t)kRingLineChars);

    // The console command may have lowered the limit below what is shown.
    int limit = messagelines > 0 ? messagelines : 0;
    if (message_ring.visible_count > limit)
        message_ring.visible_count = limit;
    if (message_ring.visible_count < limit)
        message_ring.visible_count++;
    message_ring.deadline = game_clock + 2.0;
}

void console_printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vexa_format_v(format, ap);
    va_end(ap);
    console_print(text.c_str());
}

void message_ring_tick() {
    if (game_clock > message_ring.deadline && message_ring.visible_count > 0) {
        // One line goes per call. A message printed at 10.0 sets the deadline to 12.0; the first
        // tick after that hides a line and gives the rest 5 more seconds, unless a new message
        // resets the deadline.
        message_ring.visible_count--;
        message_ring.deadline = game_clock + 5.0;
    }
}

void mem_out_of_memory() {
    // Cleared before the call so that a failing close cannot come back here.
    void (*audio)() = mem_stop_audio;
    void (*window)() = mem_stop_window;
    mem_stop_audio = nullptr;
    mem_stop_window = nullptr;
    if (audio)
        audio();
    if (window)
        window();
    vexa_message_box("Error", "%s", "Out of virtual memory");
    exit(1);
}

void *mem_alloc(size_t size) {
    // malloc(0) may return null with memory left, so one byte is requested instead.
    void *p = malloc(size ? size : 1);
    if (!p)
        mem_out_of_memory();
    return p;
}

const char *string_intern(const char *text) {
    static DynArray table;
    static bool table_ready = false;
    if (!text)
        text = "";
    if (!table_ready) {
        dynarray_init(&table, (int)sizeof(char *));
        table_ready = true;
    }
    // A linear search. The strings are blocks of their own, so growing the table moves the stored
    // pointers but not the text callers hold.
    for (int i = 0; i < table.count; i++) {
        const char *s = *(const char **)dynarray_get(&table, i);
        if (strcmp(s, text) == 0)
            return s;
    }
    size_t len = strlen(text);
    char *copy = (char *)mem_alloc(len + 1);
    memcpy(copy, text, len + 1);
    dynarray_append(&table, &copy);
    return copy;
}

void dynarray_init(DynArray *array, int elem_size) {
    array->elem_size = elem_size > 0 ? elem_size : 0;
    array->count = 0;
    // The extra byte keeps the request above zero when elem_size is 0.
    array->data = malloc((size_t)16 * (size_t)array->elem_size + 1);
    // Without the block the first append tries again.
    array->capacity = array->data ? 16 : 0;
}

// Makes room for one more element. A detached or never set-up array has
// capacity 0, so growth starts from 16 rather than doubling nothing.
static bool dynarray_grow(DynArray *array) {
    if (array->count < array->capacity)
        return true;
    if (array->elem_size < 0 || array->capacity > INT_MAX / 2)
        return false;
    int new_capacity = array->capacity * 2 > 16 ? array->capacity * 2 : 16;
    size_t bytes = (size_t)new_capacity * (size_t)array->elem_size;
    // On failure realloc leaves the old block valid, so data is replaced after the check.
    void *p = realloc(array->data, bytes ? bytes : 1);
    if (!p)
        return false;
    array->data = p;
    array->capacity = new_capacity;
    return true;
}

static char *dynarray_slot(const DynArray *array, int index) {
    return (char *)array->data + (size_t)index * (size_t)array->elem_size;
}

void dynarray_append(DynArray *array, const void *element) {
    // On failed growth count stays as it was, which is how dynarray_insert notices. element must
    // not point into this array, as growing may move the block before the copy.
    if (!dynarray_grow(array))
        return;
    char *slot = dynarray_slot(array, array->count);
    if (element)
        memcpy(slot, element, (size_t)array->elem_size);
    else
        memset(slot, 0, (size_t)array->elem_size);
    array->count++;
}

void *dynarray_get(const DynArray *array, int index) {
    if (index < 0 || index >= array->count)
        return nullptr;
    return dynarray_slot(array, index);
}

void *dynarray_insert(DynArray *array, int index, const void *element) {
    if (index < 0 || index > array->count)
        return nullptr;
    if (index == array->count) {
        int before = array->count;
        dynarray_append(array, element);
        return array->count > before ? dynarray_slot(array, index) : nullptr;
    }
    if (!dynarray_grow(array))
        return nullptr;
    array->count++;
    char *slot = dynarray_slot(array, index);
    // count is already raised: inserting at 2 into 5 elements shifts 6 - 1 - 2 = 3 of them. The
    // ranges overlap, hence memmove.
    memmove(slot + array->elem_size, slot,
            (size_t)(array->count - 1 - index) * (size_t)array->elem_size);
    if (element)
        memcpy(slot, element, (size_t)array->elem_size);
    else
        memset(slot, 0, (size_t)array->elem_size);
    return slot;
}

void dynarray_remove_front(DynArray *array, int n) {
    if (n <= 0)
        return;
    if (n >= array->count) {
        array->count = 0;
        return;
    }
    memmove(array->data, dynarray_slot(array, n),
            (size_t)(array->count - n) * (size_t)array->elem_size);
    array->count -= n;
}

void *dynarray_detach(DynArray *array, int *count) {
    void *block = array->data;
    if (block) {
        size_t bytes = (size_t)array->count * (size_t)array->elem_size;
        // If shrinking fails, the original block is still valid and is handed over unshrunk.
        // elem_size is kept, so the array can be filled again.
        void *p = realloc(block, bytes ? bytes : 1);
        if (p)
            block = p;
    }
    if (count)
        *count = array->count;
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
    return block;
}

static void heap_swap(char *a, char *b, int size) {
    for (int i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

static void heap_sift_down(char *base, int a, int count, int size,
                           int (*compare)(const void *, const void *)) {
    for (;;) {
        // The larger of the children 2a + 1 and 2a + 2 moves up while it exceeds its parent. Both
        // subtrees must already be heaps, so heap_sort builds from the last parent back to the
        // root.
        int c = 2 * a + 1;
        if (c >= count)
            return;
        if (c + 1 < count && compare(base + (size_t)(c + 1) * size, base + (size_t)c * size) > 0)
            c++;
        if (compare(base + (size_t)c * size, base + (size_t)a * size) <= 0)
            return;
        heap_swap(base + (size_t)c * size, base + (size_t)a * size, size);
        a = c;
    }
}

void heap_sort(void *base, int count, int size, int (*compare)(const void *, const void *)) {
    if (count < 2 || size <= 0)
        return;
    char *b = (char *)base;
    for (int a = count / 2 - 1; a >= 0; a--)
        heap_sift_down(b, a, count, size, compare);
    // The greatest element is at the front, so swapping it to the end gives ascending order. The
    // heap {3, 2, 1} becomes {1, 2, 3}, is sifted to {2, 1, 3} over its first two, and ends as {1,
    // 2, 3}. Equal elements may change order.
    while (count > 0) {
        count--;
        heap_swap(b, b + (size_t)count * size, size);
        heap_sift_down(b, 0, count, size, compare);
    }
}

char *name_replace_suffix(const char *text, const char *old_suffix, const char *new_suffix) {
    size_t text_len = strlen(text), old_len = strlen(old_suffix);
    if (text_len < old_len || strcmp(text + (text_len - old_len), old_suffix) != 0)
        return nullptr;
    size_t keep = text_len - old_len, new_len = strlen(new_suffix);
    // Turning "a.map" into "a.txt" keeps 1 character and needs 1 + 4 + 1 = 6 bytes, the last for
    // the zero copied along with the new suffix.
    char *out = (char *)mem_alloc(keep + new_len + 1);
    memcpy(out, text, keep);
    memcpy(out + keep, new_suffix, new_len + 1);
    return out;
}
