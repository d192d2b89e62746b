// The engine sound's files: the ".braap" parameter lines, SOUNDTABLE grids
// and their raw 16-bit recordings, with the list of loaded tables and the
// recording cache that both last for the run.
#include "render/engine_sound.h"
#include "core/stream.h"
#include "core/util.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct SoundSample {
    const char *name;  // interned
    float *samples;
    int count;
};

SoundTable *loaded_tables = nullptr;
std::vector<SoundSample> sample_cache;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

const char *skip_blanks(const char *p) {
    while (is_blank(*p)) p++;
    return p;
}

// A decimal real after optional white space: sign, digits with at most one
// point, an optional exponent. Words like "inf" and "nan", hexadecimal
// numbers and values past the float range are not numbers here, so nothing
// non-finite gets into the parameters.
bool read_real(const char **text, float *out) {
    const char *p = skip_blanks(*text);
    const char *start = p;
    if (*p == '+' || *p == '-') p++;
    bool digits = false;
    while (isdigit((unsigned char)*p)) p++, digits = true;
    if (*p == '.') {
        p++;
        while (isdigit((unsigned char)*p)) p++, digits = true;
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (isdigit((unsigned char)*e)) {
            while (isdigit((unsigned char)*e)) e++;
            p = e;
        }
    }
    std::string token(start, p);
    float v = strtof(token.c_str(), nullptr);
    if (!std::isfinite(v)) return false;
    *out = v;
    *text = p;
    return true;
}

// A decimal integer after optional white space, saturated to the int range.
bool read_int(const char **text, int *out) {
    const char *p = skip_blanks(*text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!isdigit((unsigned char)*p)) return false;
    long long v = 0;
    while (isdigit((unsigned char)*p)) {
        if (v < 4000000000LL) v = v * 10 + (*p - '0');
        p++;
    }
    if (negative) v = -v;
    *out = v > 2147483647LL ? 2147483647 : v < -2147483647LL ? -2147483647 : (int)v;
    *text = p;
    return true;
}

// The line starts with the word; returns what follows it.
const char *after_prefix(const char *line, const char *word) {
    size_t n = strlen(word);
    return strncmp(line, word, n) ? nullptr : line + n;
}

// The word after optional white space, followed by white space or the end.
const char *after_keyword(const char *line, const char *word) {
    const char *p = after_prefix(skip_blanks(line), word);
    return p && (*p == 0 || is_blank(*p)) ? p : nullptr;
}

int read_reals(const char *p, float *out, int max) {
    int n = 0;
    while (n < max && read_real(&p, &out[n])) n++;
    return n;
}

const SoundSample *sample_find(const char *name) {
    for (const SoundSample &s : sample_cache)
        if (!strcmp(s.name, name)) return &s;
    return nullptr;
}

// A recording: raw signed 16-bit little-endian mono samples to the end of
// the file. Null when the name is not a game file, it cannot be opened, it
// holds no sample or more than a recording may.
const SoundSample *sample_load(const char *name) {
    if (const SoundSample *s = sample_find(name)) return s;
    // Names in a table are game files: a real path from a data file could
    // read anything the player can.
    if (name[0] != '@') return nullptr;
    Stream *s = stream_new(name, "rb");
    if (!s) return nullptr;
    std::vector<float> samples;
    unsigned char buffer[8192];
    int carry = -1;  // the low byte of a sample split across reads
    bool too_long = false;
    for (;;) {
        int got = stream_read(s, buffer, sizeof buffer);
        if (got <= 0) break;
        for (int i = 0; i < got; i++) {
            if (carry < 0) {
                carry = buffer[i];
                continue;
            }
            int16_t v = (int16_t)(uint16_t)(carry | buffer[i] << 8);
            carry = -1;
            if ((int)samples.size() >= SOUND_SAMPLE_MAX) {
                too_long = true;
                break;
            }
            samples.push_back(v / 32768.0f);
        }
        if (too_long) break;
    }
    stream_delete(s);
    if (samples.empty() || too_long) return nullptr;
    SoundSample entry;
    entry.name = string_intern(name);
    entry.count = (int)samples.size();
    entry.samples = (float *)mem_alloc(sizeof(float) * samples.size());
    memcpy(entry.samples, samples.data(), sizeof(float) * samples.size());
    sample_cache.push_back(entry);
    return &sample_cache.back();
}

void table_free(SoundTable *t) {
    if (!t) return;
    if (t->cells)
        for (int i = 0; i < t->rows * t->columns; i++) free(t->cells[i].remap);
    free(t->cells);
    free(t);
}

bool read_keys(Stream *s, float *keys, int n) {
    for (int i = 0; i < n; i++)
        if (stream_scanf(s, "%f", &keys[i]) != 1 || !std::isfinite(keys[i])) return false;
    return true;
}

// One cell after the keys: the remap list ended by -1, then V and the
// recording's name. Prints the cell's message and gives false on a fault.
bool read_cell(Stream *s, SoundTableCell *cell, int row, int column) {
    std::vector<int> remap;
    for (;;) {
        int v;
        if (stream_scanf(s, "%d", &v) != 1 || (v != -1 && (int)remap.size() >= SOUND_TABLE_MAX_REMAP)) {
            console_printf("(%d, %d) Bad remap entry", row, column);
            return false;
        }
        if (v == -1) break;
        remap.push_back(v);
    }
    float cycles = 0;
    char name[1024];
    name[0] = 0;
    int got = stream_scanf(s, "%f %1023s", &cycles, name);
    // V counts whole cycles; less than one would divide by zero below.
    const SoundSample *rec = nullptr;
    if (got == 2 && cycles >= 1 && cycles <= SOUND_TABLE_MAX_CYCLES) rec = sample_load(name);
    if (!rec) {
        console_printf("(%d, %d) Error reading '%.512s'", row, column, name);
        return false;
    }
    int v = (int)cycles;
    cell->samples = rec->samples;
    cell->sample_count = rec->count;
    cell->cycles = v;
    cell->remap_count = (int)remap.size();
    cell->remap = nullptr;
    if (!remap.empty()) {
        cell->remap = (int *)mem_alloc(sizeof(int) * remap.size());
        for (size_t i = 0; i < remap.size(); i++) cell->remap[i] = (remap[i] % v + v) % v;
    }
    return true;
}

// The table in the file, or null after its messages (the name's last).
SoundTable *table_read(const char *name) {
    Stream *s = name[0] == '@' ? stream_new(name, "rb") : nullptr;
    if (!s) return nullptr;
    int rows = 0, columns = 0;
    SoundTable *t = nullptr;
    bool ok = stream_scanf(s, "SOUNDTABLE %d %d", &rows, &columns) == 2 && rows >= 1 &&
              rows <= SOUND_TABLE_MAX_ROWS && columns >= 1 && columns <= SOUND_TABLE_MAX_COLUMNS;
    float row_keys[SOUND_TABLE_MAX_ROWS], column_keys[SOUND_TABLE_MAX_COLUMNS];
    ok = ok && read_keys(s, row_keys, rows) && read_keys(s, column_keys, columns);
    if (ok) {
        t = (SoundTable *)mem_alloc(sizeof(SoundTable));
        t->next = nullptr;
        t->name = string_intern(name);
        t->rows = rows;
        t->columns = columns;
        t->cells = (SoundTableCell *)mem_alloc(sizeof(SoundTableCell) * (size_t)(rows * columns));
        memset(t->cells, 0, sizeof(SoundTableCell) * (size_t)(rows * columns));
        for (int r = 0; r < rows && ok; r++) {
            for (int c = 0; c < columns && ok; c++) {
                SoundTableCell *cell = &t->cells[r * columns + c];
                cell->rpm_key = row_keys[r];
                cell->load_key = column_keys[c];
                ok = read_cell(s, cell, r, c);
            }
        }
    }
    stream_delete(s);
    if (ok) return t;
    table_free(t);
    return nullptr;
}

}  // namespace

const SoundTable *sound_table_load(const char *name) {
    for (SoundTable *t = loaded_tables; t; t = t->next)
        if (!strcmp(t->name, name)) return t;
    SoundTable *t = table_read(name);
    if (!t) {
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    t->next = loaded_tables;
    loaded_tables = t;
    return t;
}

void engine_sound_read_braap(EngineSoundParams *p, Stream *file) {
    engine_sound_set_pipe(p, 1.0f, 1.0f, 0, 0, 15);
    char line[ENGINE_SOUND_LINE];
    while (stream_gets(file, line, sizeof line)) {
        if (char *hash = strchr(line, '#')) *hash = 0;
        const char *rest;
        float v;
        if ((rest = after_prefix(line, "pipe")) && read_real(&rest, &v)) {
            float length = v, spread = 0.918207f, gain = -0.85f;
            int first = 0, last = 15;
            if (read_real(&rest, &spread) && read_real(&rest, &gain) && read_int(&rest, &first))
                read_int(&rest, &last);
            engine_sound_set_pipe(p, length, spread, gain, first, last);
        } else if ((rest = after_prefix(line, "minrpm")) && read_real(&rest, &v)) {
            p->minrpm = v;
        } else if ((rest = after_prefix(line, "lowtorque")) && read_real(&rest, &v)) {
            p->lowtorque = v;
        } else if ((rest = after_prefix(line, "hightorque")) && read_real(&rest, &v)) {
            p->hightorque = v;
        } else if ((rest = after_keyword(line, "bias"))) {
            p->bias_count = read_reals(rest, p->bias, ENGINE_SOUND_STEPS);
        } else if ((rest = after_keyword(line, "scale"))) {
            p->scale_count = read_reals(rest, p->scale, ENGINE_SOUND_STEPS);
        } else if ((rest = after_keyword(line, "soundtable"))) {
            std::string name(skip_blanks(rest));
            while (!name.empty() && is_blank(name.back())) name.pop_back();
            if (const SoundTable *t = sound_table_load(name.c_str())) p->table = t;
        }
    }
    if (p->bias_count < 1) {
        p->bias[0] = 0;
        p->bias_count = 1;
    }
    if (p->scale_count < 1) {
        p->scale[0] = 1;
        p->scale_count = 1;
    }
}

void engine_sound_free_tables() {
    while (loaded_tables) {
        SoundTable *next = loaded_tables->next;
        table_free(loaded_tables);
        loaded_tables = next;
    }
    for (SoundSample &s : sample_cache) free(s.samples);
    sample_cache.clear();
    engine_sound_builtins_forget();
}
