// The log the fake setup and the fake program append to: one write per line, so the two processes
// (and several starts of each) never interleave a line.
#pragma once

#include <windows.h>

#include <string>

inline void AppendToLog(const std::string& path, const std::string& line)
{
    const HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
}
