// Starts a program or document through the shell. Tests put a recorder in its place, so that no
// system program starts on the test display.
#pragma once

#include <windows.h>

using ShellOpenFn = BOOL (*)(HWND hOwner, LPCWSTR pszVerb, LPCWSTR pszFile, int nShow);

// TRUE when the shell started it.
BOOL ShellOpen(HWND hOwner, LPCWSTR pszVerb, LPCWSTR pszFile, int nShow);
// Null restores the shell.
void SetShellOpen(ShellOpenFn fn);
