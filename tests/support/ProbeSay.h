// The line protocol of the probe and tool programs: the integration scripts read their stdout as it
// comes, so every line is flushed at once.
#pragma once

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <string>

inline void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

// Wide text as UTF-8, the encoding the scripts read.
inline std::string Utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}
