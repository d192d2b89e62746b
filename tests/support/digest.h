// RIPEMD-160 of a byte string as 40 lower-case hexadecimal digits, the form
// the game keeps its expected digests in.
#pragma once
#include <string>

std::string test_ripemd160_hex(const std::string &bytes);
