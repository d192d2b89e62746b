// Catching what the game printed through console_print during a test: the
// lines added to the message ring since the capture was made.
#pragma once
#include <string>
#include <vector>

struct ConsoleCapture {
    int start;
    ConsoleCapture();
    // Lines printed since construction, oldest first (each as the ring keeps
    // it: at most 127 characters, a trailing "\n" included).
    std::vector<std::string> lines() const;
    bool has(const std::string &line) const;
};
