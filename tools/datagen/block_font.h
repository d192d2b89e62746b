// The 5 x 7 block capitals and digits the generator paints into its small
// pictures (the statue banner, the flagger boards): one glyph table, drawn
// through the caller's own cell fill so that any picture type can use it.
#pragma once
#include <cstring>

// 35 cells, rows top to bottom, '1' where the cell is set; "" for a
// character the table lacks (drawn as a gap of the same advance).
inline const char *block_font_glyph(char c) {
    switch (c) {
    case '0': return ".111.1...11..111.1.111..11...1.111.";
    case '1': return "..1...11....1....1....1....1...111.";
    case '2': return ".111.1...1....1...1...1...1...11111";
    case '3': return "11110....1....1.111.....1....111110";
    case '5': return "111111....1111.....1....11...1.111.";
    case '/': return "....1....1...1...1...1...1....1....";
    case 'A': return ".111.1...11...1111111...11...11...1";
    case 'I': return ".111...1....1....1....1....1...111.";
    case 'K': return "1...11..1.1.1..11...1.1..1..1.1...1";
    case 'L': return "1....1....1....1....1....1....11111";
    case 'P': return "11110100011000111110100001000010000";
    case 'R': return "1111.1...11...11111.1.1..1..1.1...1";
    case 'V': return "1...11...11...11...11...1.1.1...1..";
    case 'X': return "1...11...1.1.1...1...1.1.1...11...1";
    }
    return "";
}

// Draws `text` with its top-left corner at (x, y): every set cell is one
// fill(x0, y0, x1, y1) call of scale x scale pixels (x1, y1 exclusive), and
// glyphs stand 6 cells apart.
template <typename Fill>
void block_font_draw(int x, int y, int scale, const char *text, Fill fill) {
    for (; *text; text++, x += 6 * scale) {
        const char *bits = block_font_glyph(*text);
        for (int i = 0; bits[i]; i++)
            if (bits[i] == '1')
                fill(x + (i % 5) * scale, y + (i / 5) * scale, x + (i % 5 + 1) * scale, y + (i / 5 + 1) * scale);
    }
}

// Width in pixels of `text` drawn at `scale` (no gap after the last glyph).
inline int block_font_width(const char *text, int scale) { return (int)strlen(text) * 6 * scale - scale; }
