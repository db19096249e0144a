#include "StreamUrls.h"

#include <wininet.h>

#include <cstring>
#include <string>

namespace
{

// Two bytes a character covers any ANSI code page.
std::string ToAnsi(LPCWSTR szText)
{
    size_t nLength = wcslen(szText);
    std::string strText(2 * nLength + 1, '\0');
    int nBytes = WideCharToMultiByte(CP_ACP, 0, szText, -1, strText.data(), (int)strText.size(),
                                     nullptr, nullptr);
    strText.resize(nBytes > 0 ? nBytes - 1 : 0);
    return strText;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

BOOL IsStreamSchemeUrl(LPCSTR url)
{
    if (!url)
        return FALSE;
    char szScheme[32] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = szScheme;
    parts.dwSchemeLength = sizeof(szScheme);
    if (!InternetCrackUrlA(url, 0, 0, &parts))
        return FALSE;
    return parts.dwSchemeLength == 4 && _stricmp(szScheme, "zevs") == 0;
}

BOOL IsStreamSchemeUrl(LPCWSTR url)
{
    return url && IsStreamSchemeUrl(ToAnsi(url).c_str());
}

BOOL IsLengthPrefixedKey(LPCSTR key)
{
    if (!key)
        return FALSE;
    size_t nLength = strlen(key);
    for (size_t i = 0; i < nLength; ++i)
    {
        if (key[i] < '0' || key[i] > 'z')
            return FALSE;
    }
    // Without a single hexadecimal digit there is no length to compare, which also keeps the
    // empty string from passing as a key of length 0.
    size_t nValue = 0, nDigits = 0;
    while (nDigits < 4 && nDigits < nLength && HexValue(key[nDigits]) >= 0)
        nValue = nValue * 16 + HexValue(key[nDigits++]);
    return nDigits > 0 && nValue == nLength;
}

BOOL IsLengthPrefixedKey(LPCWSTR key)
{
    return key && IsLengthPrefixedKey(ToAnsi(key).c_str());
}
