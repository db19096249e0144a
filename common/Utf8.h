#pragma once
// UTF-8 on the wire (cast description, session protocol), wide text inside the studio.
// The system's converter is used rather than a hand-rolled one: it pairs surrogates both ways (a
// character outside the BMP stays one 4-byte sequence, as every UTF-8 peer expects) and turns a
// malformed or truncated sequence into U+FFFD instead of reading past the end of the bytes.
#include "framework.h"

inline CStringW Utf8ToWide(const char* utf8) { return CodePageToWide(utf8, CP_UTF8); }
inline CStringW Utf8ToWide(const char* utf8, int length) { return CodePageToWide(utf8, length, CP_UTF8); }
inline CStringA WideToUtf8(const wchar_t* text) { return WideToCodePage(text, CP_UTF8); }
inline CStringA WideToUtf8(const wchar_t* text, int length) { return WideToCodePage(text, length, CP_UTF8); }
