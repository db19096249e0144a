/*
 * Keeps the module whose resources the framework loads, and reports failed assertions and invalid
 * arguments on the debugger output, then breaks into the debugger or aborts.
 */
#include "ZfDefs.h"

#include <stdio.h>
#include <stdlib.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
HINSTANCE g_hResource = nullptr;
}

HINSTANCE AfxGetResourceHandle()
{
    // With no handle set, __ImageBase gives the module that contains this code.
    return g_hResource ? g_hResource : reinterpret_cast<HINSTANCE>(&__ImageBase);
}

void AfxSetResourceHandle(HINSTANCE hInstResource)
{
    g_hResource = hInstResource;
}

void ZfAssertFailed(const char* file, int line, const char* expr)
{
    char text[512];
    snprintf(text, sizeof text, "%s(%d): ASSERT(%s) failed\n", file, line, expr);
    OutputDebugStringA(text);
    DebugBreak();
}

void ZfFailInvalidArgument(const char* what)
{
    OutputDebugStringA(what);
    OutputDebugStringA("\n");
    fprintf(stderr, "invalid argument: %s\n", what);
    abort();
}
