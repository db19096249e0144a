#include "Win32Util.h"

#include <time.h>
#include <wchar.h>

#include <vector>

namespace {

const int CURRENT_TIME_MAX_CHARS = 128;

int HexDigitValue(WCHAR ch)
{
    if (ch >= L'0' && ch <= L'9')
        return ch - L'0';
    if (ch >= L'A' && ch <= L'F')
        return ch - L'A' + 10;
    return -1;
}

}  // namespace

void HexStringToBytes(LPCWSTR pszText, CByteArray& bytes)
{
    CString text(pszText);
    text.Remove(L' ');
    text.MakeUpper();
    const int length = text.GetLength();
    bytes.RemoveAll();
    bytes.SetSize(length / 2);
    for (INT_PTR i = 0; i < bytes.GetSize(); ++i)
        bytes[i] = 0;
    int high = 0;
    for (int i = 0; i < length; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            break;
        if (i % 2 == 0) {
            high = digit;
        } else {
            bytes[i / 2] = static_cast<BYTE>((high << 4) | digit);
        }
    }
}

ULONGLONG ParseDecimalInt64(LPCWSTR pszText, ULONGLONG nDefault)
{
    if (!pszText)
        return nDefault;
    ULONGLONG value = 0;
    bool anyDigit = false;
    for (const WCHAR* p = pszText; *p; ++p) {
        if (*p >= L'0' && *p <= L'9') {
            value = value * 10 + static_cast<ULONGLONG>(*p - L'0');
            anyDigit = true;
        }
    }
    return anyDigit ? value : nDefault;
}

CString FormatCurrentTime(LPCWSTR pszFormat)
{
    if (!pszFormat)
        return CString();
    const time_t now = time(NULL);
    struct tm local;
    if (localtime_s(&local, &now) != 0)
        return CString();
    // Some C runtimes (Wine's among them) write past the size they are given when the text does
    // not fit, so the text is made in room to spare (far more than any conversion of the format
    // can make) and measured afterwards.
    const size_t room = 64 * (wcslen(pszFormat) + 1) + 256;
    std::vector<WCHAR> text(room + 16, 0);
    const size_t length = wcsftime(text.data(), room, pszFormat, &local);
    if (length == 0 || length > static_cast<size_t>(CURRENT_TIME_MAX_CHARS))
        return CString();
    return CString(text.data(), static_cast<int>(length));
}
