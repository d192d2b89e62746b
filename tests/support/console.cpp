// Message-ring capture for tests (see console.h).
#include "tests/support/console.h"

#include "core/util.h"

// Remembers the ring's write index at construction and later reads back the lines added since,
// counted from the newest.
ConsoleCapture::ConsoleCapture() : start(message_ring.write_index) {}

std::vector<std::string> ConsoleCapture::lines() const
{
    std::vector<std::string> out;
    // The modulo handles the wrap: start 998 and write index 3 give 5 lines.
    int count = (message_ring.write_index - start + 1000) % 1000;
    for (int k = count - 1; k >= 0; k--) out.push_back(message_ring_line(k));
    return out;
}

bool ConsoleCapture::has(const std::string &line) const
{
    for (const std::string &l : lines())
        if (l == line) return true;
    return false;
}
