/*
 * ShellOpen calls whatever g_shellOpen holds. It starts as a ShellExecuteW wrapper, whose result
 * above 32 means success, and SetShellOpen swaps it, with null restoring the wrapper.
 */
#include "ShellOpen.h"

#include <shellapi.h>

namespace {

BOOL SystemShellOpen(HWND hOwner, LPCWSTR pszVerb, LPCWSTR pszFile, int nShow)
{
    return reinterpret_cast<INT_PTR>(::ShellExecuteW(hOwner, pszVerb, pszFile, nullptr, nullptr, nShow)) > 32;
}

ShellOpenFn g_shellOpen = SystemShellOpen;

}  // namespace

BOOL ShellOpen(HWND hOwner, LPCWSTR pszVerb, LPCWSTR pszFile, int nShow)
{
    return g_shellOpen(hOwner, pszVerb, pszFile, nShow);
}

void SetShellOpen(ShellOpenFn fn)
{
    g_shellOpen = fn ? fn : SystemShellOpen;
}
