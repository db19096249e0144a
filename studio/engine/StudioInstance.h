// One studio per desktop session. Every studio process maps the same small block, named in the
// session's namespace, and counts itself in; the running studio publishes its main window there so
// that a second start (the member clicking the launcher again) can bring it forward instead.
#pragma once

#include <windows.h>

// The block as every studio maps it. A fresh mapping is all zeros, so the counter is kept plus one:
// 0 stored means no studio (-1). The window handle is kept in 32 bits, as window handles are on
// 64-bit Windows too, so both builds share one layout.
struct SZCInstanceBlock {
    volatile LONG nCounterPlusOne; // changed only by interlocked operations
    volatile LONG nMainWnd;        // HandleToLong of the running studio's main window
    volatile DWORD dwTick;         // tick count of the last write by a start-up
};
static_assert(sizeof(SZCInstanceBlock) == 12, "the block is shared by 32- and 64-bit studios");

// The class of the studio's main window: only a live window of it is ever raised.
extern const wchar_t kStudioMainClass[];
// The mapping's default name, in the session namespace.
extern const wchar_t kStudioInstanceBlockName[];

// 0 when this process is the only studio, 1 otherwise (the process then ends without a window).
// A second studio waits up to five seconds for the first one's window and, when it was started
// without arguments, raises and restores it.
int CheckSingleInstance(LPCWSTR pszCommandLine);
// Counts this process out again (once per CheckSingleInstance); the last one clears the window.
void LeaveSingleInstance();

// The main window publishes itself (handle and tick) once it exists, and withdraws when the rest of
// its creation fails.
void PublishStudioWindow(HWND hWnd);
void WithdrawStudioWindow();

// Test seams: another mapping name (closes the current one; null for the default) and another sleep.
void SetStudioInstanceBlockName(LPCWSTR pszName);
typedef void(WINAPI* PFNINSTANCESLEEP)(DWORD dwMilliseconds);
void SetStudioInstanceSleep(PFNINSTANCESLEEP pfn);
