#pragma once

#include <windows.h>

// Recognisers for the system's own stream names. The wide forms convert with the ANSI code page
// and call the narrow ones.

// Whether the URL's scheme is the own streaming scheme "zevs" (in any case).
BOOL IsStreamSchemeUrl(LPCSTR url);
BOOL IsStreamSchemeUrl(LPCWSTR url);

// Whether the key's first (up to) four characters, read as a hexadecimal number, give its length.
// Keys hold only the characters '0' to 'z'.
BOOL IsLengthPrefixedKey(LPCSTR key);
BOOL IsLengthPrefixedKey(LPCWSTR key);
