// Language texts that carry a value: the files are edited by translators, so a text is never
// handed to printf. Only the one conversion the caller expects is filled ("%d" or "%s", the first
// one); "%%" gives "%", and every other '%' stays as written.
#pragma once

#include "framework.h"

CString FormatLangText(LPCWSTR pszFormat, int nValue);
CString FormatLangText(LPCWSTR pszFormat, LPCWSTR pszValue);

// The language text of a channel count in the summaries: mono for 1, stereo for 2, else empty.
CString AudioChannelText(int nChannels);
