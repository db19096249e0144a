// The line protocol of the probe and tool programs: the integration scripts read their stdout as it
// comes, so every line is flushed at once.
#pragma once

#include <stdarg.h>
#include <stdio.h>

inline void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}
