// Shared helpers used by every module: the message function and its on-screen
// ring, allocation that stops the game when memory runs out, the string table,
// the growable array and the one sort of the game.
#pragma once
#include <cstddef>

// Simulated time in seconds, the sum of the frame steps (kept by the main loop).
extern double game_clock;
// Lines of the message ring the HUD shows at most ("messagelines" setting).
extern int messagelines;

struct MessageRing {
    char lines[1000][128];
    int write_index;
    int visible_count;
    double deadline;
};
extern MessageRing message_ring;

// The line `back` steps before the newest (0 = newest), for the HUD and the
// console screen; back is taken modulo the ring size.
const char *message_ring_line(int back);

// One message line to the log and to the ring. Outside text must be passed
// as the argument, never as a format.
void console_print(const char *text);
// Formats into a string of any length, then console_print.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Once per frame: drops shown lines as their deadlines pass.
void message_ring_tick();

// Never returns null: on exhaustion the game stops with "Out of virtual memory".
void *mem_alloc(size_t size);
// Set by the shell while the audio output / the GL window is open, null
// otherwise: the out-of-memory stop closes them before showing its box.
extern void (*mem_stop_audio)();
extern void (*mem_stop_window)();
// The out-of-memory stop itself, for allocations made some other way.
[[noreturn]] void mem_out_of_memory();

const char *string_intern(const char *text);

struct DynArray {
    void *data;
    int capacity;
    int count;
    int elem_size;
};

void dynarray_init(DynArray *array, int elem_size);
void dynarray_append(DynArray *array, const void *element);
void *dynarray_get(const DynArray *array, int index);
void *dynarray_insert(DynArray *array, int index, const void *element);
void dynarray_remove_front(DynArray *array, int n);
// Hands the block (shrunk to count elements, free() it) to the caller.
void *dynarray_detach(DynArray *array, int *count);

void heap_sort(void *base, int count, int size, int (*compare)(const void *, const void *));

// Caller frees the result with free(); null when text does not end in old_suffix.
char *name_replace_suffix(const char *text, const char *old_suffix, const char *new_suffix);
