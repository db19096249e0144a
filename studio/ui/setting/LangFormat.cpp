/*
 * Fills a translated text with one value: each overload formats its value as text, and Fill copies
 * the format, turns "%%" into "%" and replaces only the first matching conversion.
 */
#include "LangFormat.h"

#include "LangManager.h"

namespace {

// For 'd' and "5", "%d of %d%%" gives "5 of %d%": the second %d is copied as written. A null
// format gives an empty text.
CString Fill(LPCWSTR pszFormat, wchar_t conversion, const CString& value)
{
    CString out;
    bool filled = false;
    for (const wchar_t* p = pszFormat ? pszFormat : L""; *p; ++p) {
        if (*p == L'%' && p[1] == L'%') {
            out += L'%';
            ++p;
        } else if (*p == L'%' && p[1] == conversion && !filled) {
            out += value;
            filled = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

CString FormatLangText(LPCWSTR pszFormat, int nValue)
{
    CString value;
    value.Format(L"%d", nValue);
    return Fill(pszFormat, L'd', value);
}

CString FormatLangText(LPCWSTR pszFormat, LPCWSTR pszValue)
{
    return Fill(pszFormat, L's', pszValue ? pszValue : L"");
}

CString AudioChannelText(int nChannels)
{
    if (nChannels == 1)
        return g_LangManager.GetText(L"TEXT_CAST_TYPEAUDIO_MONO");
    if (nChannels == 2)
        return g_LangManager.GetText(L"TEXT_CAST_TYPEAUDIO_STEREO");
    return CString();
}
