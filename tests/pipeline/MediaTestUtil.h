// What the file-source tests share.
#pragma once

#include <random>
#include <string>

namespace mediatest {

// Reproducible bytes that match no registered check-byte pattern by accident.
inline std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = (char)(random() & 0xFF);
    return bytes;
}

}  // namespace mediatest
