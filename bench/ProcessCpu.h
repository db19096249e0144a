// What the benchmarks measure their own work by: this process's CPU time, every thread counted.
#pragma once

#include <windows.h>

inline double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) { return ((ULONGLONG)t.dwHighDateTime << 32 | t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}
