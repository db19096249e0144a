// The line protocol of the probe and tool programs: the integration scripts read their stdout as it
// comes, so every line is flushed at once.
#pragma once

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <string>

// Streaming threads say their lines at the same time: each line goes out in one write, or two
// threads' lines run together and the scripts lose both.
inline void Say(const char* format, ...)
{
    // A C runtime that answers a short buffer with -1 instead of the length needed gets more room.
    std::string line(256, '\0');
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(&line[0], line.size(), format, args);
        va_end(args);
        if (n >= 0 && size_t(n) < line.size()) {
            line.resize(size_t(n));
            break;
        }
        if (line.size() >= (1u << 20))
            return;
        line.resize(n > 0 ? size_t(n) + 1 : line.size() * 2);
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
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

// A JSON string of wide text (null for none).
inline std::string JsonString(const wchar_t* text)
{
    if (!text)
        return "null";
    std::string out = "\"";
    for (const unsigned char ch : Utf8(text)) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", ch);
            out += escape;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}
