/*
 * Serves a local file to CAsyncIo, and on Open picks the file's media subtype by matching its
 * bytes against check-byte values in the registry. Open takes the file's size and runs
 * DetectSubtype, which enumerates the subtype subkeys and tests each value string with
 * MatchesCheckBytes; then it seeks back to 0. SetPointer, Read and the matcher all take m_csLock,
 * which callers of the stream also take through Lock and Unlock. The matcher holds the lock across
 * its own seek and read so the two stay paired.
 */
#include "CSrcFileStream.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The stream major type's key; one subkey per subtype holds values "0", "1", ...
const WCHAR kCheckBytesKey[] = L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}";
// Registered with patterns that match far too much to tell a subtype.
const WCHAR kSkippedSubtype[] = L"{90B118A8-6974-4F9A-83A9-DCD7EF91825C}";
const DWORD kMaxValueChars = 256;

std::wstring Trim(const std::wstring& text)
{
    // Only leading and trailing whitespace is dropped; inner spaces are kept.
    size_t first = 0, last = text.size();
    while (first < last && iswspace(text[first]))
        ++first;
    while (last > first && iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::vector<std::wstring> SplitFields(LPCWSTR pszValue)
{
    std::vector<std::wstring> fields;
    std::wstring field;
    // "0, 4 ,,A" gives "0", "4", "" and "A"; a trailing comma yields a last empty field, and an
    // empty string gives one empty field.
    for (const WCHAR* p = pszValue;; ++p)
    {
        if (*p == L',' || *p == 0)
        {
            fields.push_back(Trim(field));
            field.clear();
            if (*p == 0)
                break;
        }
        else
        {
            field += *p;
        }
    }
    return fields;
}

int HexDigit(WCHAR c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Pairs of hex digits; a lone last digit or anything that is not a digit ends the bytes.
std::vector<BYTE> HexBytes(const std::wstring& text)
{
    std::vector<BYTE> bytes;
    // "ABC" gives the single byte 0xAB.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back((BYTE)(high << 4 | low));
    }
    return bytes;
}

}  // namespace

CSrcFileStream::CSrcFileStream() = default;

CSrcFileStream::~CSrcFileStream()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
}

HRESULT CSrcFileStream::Open(LPCWSTR pszPath)
{
    CAutoLock lock(&m_csLock);
    if (m_hFile != INVALID_HANDLE_VALUE)
        return E_FAIL;
    // Recordings are played while they are written, and may be renamed meanwhile.
    m_hFile = CreateFileW(pszPath ? pszPath : L"", GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        return E_FAIL;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size))
    {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        return E_FAIL;
    }
    m_llSize = size.QuadPart;
    // Detection moves the file pointer, so the pointer is reset after it.
    DetectSubtype();
    SetPointer(0);
    return S_OK;
}

HRESULT CSrcFileStream::SetPointer(LONGLONG llPos)
{
    LARGE_INTEGER at;
    at.QuadPart = llPos;
    CAutoLock lock(&m_csLock);
    return SetFilePointerEx(m_hFile, at, nullptr, FILE_BEGIN) ? S_OK : E_FAIL;
}

HRESULT CSrcFileStream::Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead)
{
    (void)bAlign;
    CAutoLock lock(&m_csLock);
    DWORD dwRead = 0;
    const BOOL ok = ReadFile(m_hFile, pbBuffer, dwBytesToRead, &dwRead, nullptr);
    if (pdwBytesRead)
        *pdwBytesRead = ok ? dwRead : 0;
    return ok ? S_OK : E_FAIL;
}

LONGLONG CSrcFileStream::Size(LONGLONG* pSizeAvailable)
{
    if (pSizeAvailable)
        *pSizeAvailable = m_llSize;
    return m_llSize;
}

bool CSrcFileStream::MatchesCheckBytes(LPCWSTR pszValue)
{
    const std::vector<std::wstring> fields = SplitFields(pszValue);
    size_t matches = 0;
    // Fields are read in groups of offset, length, mask and value, and every group must match.
    for (size_t q = 0; q + 4 <= fields.size(); q += 4)
    {
        const LONGLONG offset = _wtoi64(fields[q].c_str());
        const LONGLONG length = _wtoi64(fields[q + 1].c_str());
        std::vector<BYTE> mask = HexBytes(fields[q + 2]);
        const std::vector<BYTE> value = HexBytes(fields[q + 3]);
        // The value's own length bounds the read, so a registry entry cannot ask for more.
        if (length <= 0 || value.size() != (size_t)length)
            return false;
        // A mask shorter than the value is padded with 0xFF, so the missing bytes are compared
        // whole; an empty mask compares every bit.
        mask.resize(value.size(), 0xFF);

        std::vector<BYTE> bytes(value.size());
        DWORD dwRead = 0;
        // SetPointer and Read take m_csLock again, which a critical section allows on its owning
        // thread; holding it here keeps this group's seek and read together.
        CAutoLock lock(&m_csLock);
        // A negative offset cannot be seeked to directly, so it is counted from the end: offset -4
        // in a 100-byte file reads at 96.
        if (FAILED(SetPointer(offset)) && FAILED(SetPointer(offset + m_llSize)))
            return false;
        if (FAILED(Read(bytes.data(), (DWORD)bytes.size(), FALSE, &dwRead)) || dwRead != bytes.size())
            return false;
        for (size_t i = 0; i < bytes.size(); ++i)
            if ((bytes[i] & mask[i]) != value[i])
                return false;
        ++matches;
    }
    // Leftover fields also fail the value: with 6 fields one group is checked, and 1 * 4 is not 6.
    return matches > 0 && matches * 4 == fields.size();
}

void CSrcFileStream::DetectSubtype()
{
    // Reset first, so a file with no match, or a missing key, reports GUID_NULL.
    m_subtype = GUID_NULL;
    HKEY hTypes = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kCheckBytesKey, 0, KEY_READ, &hTypes) != ERROR_SUCCESS)
        return;
    WCHAR szSubtype[256];
    for (DWORD index = 0;; ++index)
    {
        DWORD cchName = ARRAYSIZE(szSubtype);
        if (RegEnumKeyExW(hTypes, index, szSubtype, &cchName, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        if (_wcsicmp(szSubtype, kSkippedSubtype) == 0)
            continue;
        HKEY hSubtype = nullptr;
        if (RegOpenKeyExW(hTypes, szSubtype, 0, KEY_READ, &hSubtype) != ERROR_SUCCESS)
            continue;
        bool found = false;
        // Values are tried in order "0", "1" and so on until one is missing or matches; the first
        // subkey with a match wins.
        for (DWORD valueIndex = 0; !found; ++valueIndex)
        {
            WCHAR szValue[kMaxValueChars + 2] = {};
            // One WCHAR of the buffer is held back, so a terminator can always be written after
            // the returned data.
            DWORD cbValue = (kMaxValueChars + 1) * sizeof(WCHAR);
            DWORD type = 0;
            const std::wstring name = std::to_wstring(valueIndex);
            // A longer value counts as missing, like any other that cannot be read whole.
            if (RegQueryValueExW(hSubtype, name.c_str(), nullptr, &type, (LPBYTE)szValue, &cbValue) !=
                    ERROR_SUCCESS ||
                type != REG_SZ)
                break;
            // Registry strings need not be terminated, so one is written at the end of the
            // returned bytes.
            szValue[cbValue / sizeof(WCHAR)] = 0;
            if (wcslen(szValue) > kMaxValueChars)
                break;
            GUID subtype;
            // The subkey name must also parse as a GUID string; otherwise the match does not count
            // and the next value is tried.
            found = MatchesCheckBytes(szValue) && SUCCEEDED(CLSIDFromString(szSubtype, &subtype));
            if (found)
                m_subtype = subtype;
        }
        RegCloseKey(hSubtype);
        if (found)
            break;
    }
    RegCloseKey(hTypes);
}
