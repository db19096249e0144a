// Basic definitions shared by the framework's strings and collections: positions, diagnostics
// macros and the module whose resources the framework loads from.
#pragma once

#include <windows.h>
#include <stddef.h>

// The message crackers' macros take names the framework's classes use as methods; included
// here once, they cannot come back after the framework's headers.
#include <windowsx.h>
#undef SubclassWindow
#undef CopyRgn

// A position in a list or map: an opaque handle to one node, NULL meaning "none".
struct ZfPositionTag;
typedef ZfPositionTag* POSITION;

// Passed to GetNextAssoc-style iteration as "before the first element".
#define BEFORE_START_POSITION ((POSITION)(INT_PTR)-1)

// Diagnostics. ASSERT checks only in debug builds (_DEBUG); in release builds the expression is
// not evaluated, but its operands still count as used so -Werror builds stay quiet.
void ZfAssertFailed(const char* file, int line, const char* expr);

#ifndef ASSERT
#ifdef _DEBUG
#define ASSERT(f) ((f) ? (void)0 : ZfAssertFailed(__FILE__, __LINE__, #f))
#else
#define ASSERT(f) ((void)sizeof(!(f)))
#endif
#endif

// VERIFY always evaluates its expression; only the check is debug-only.
#ifndef VERIFY
#ifdef _DEBUG
#define VERIFY(f) ASSERT(f)
#else
#define VERIFY(f) ((void)(f))
#endif
#endif

// Misuse that would otherwise corrupt memory (an index outside an array or string) ends the
// process with a message on the debugger output, as an unhandled invalid-argument error would.
[[noreturn]] void ZfFailInvalidArgument(const char* what);

#ifndef ASSERT_VALID
#define ASSERT_VALID(p) ASSERT((p) != NULL)
#endif

// The module whose string table LoadString reads. Defaults to the module (EXE or DLL) this
// library is linked into; a host that keeps its resources elsewhere sets it at start-up.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);

// The framework's GetSafe... accessors may be called through a null object pointer, as callers
// written for the framework expect. The empty asm keeps the compiler from assuming `this` is
// never null and dropping the test.
inline bool ZfNotNull(const void* p)
{
    asm("" : "+r"(p));
    return p != nullptr;
}
