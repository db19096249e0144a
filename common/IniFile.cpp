/*
 * Reads a sectioned key=value text into owned lists of sections and entries, then answers lookups
 * from memory. LoadFile reads the whole file and hands its bytes to ParseBytes. ParseBytes picks
 * UTF-16LE when the bytes open with FF FE, and otherwise converts narrow text in m_nCodePage to
 * wide text. Parse walks that text line by line, with ReadLine and ClassifyLine sharing m_pszPos
 * and m_strLine, and adds each entry line to the section most recently opened. Section names and
 * keys match without regard to case; a repeated section name reopens the earlier section, and
 * lookups return the first matching key.
 */
#include "IniFile.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

inline bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

const wchar_t* SkipBlanks(const wchar_t* p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void CIniSection::AddEntry(const CNameValue& entry)
{
    // The list holds a heap copy of the entry; RemoveAll, which the destructor runs, deletes it.
    m_entries.AddTail(new CNameValue(entry));
}

const CNameValue* CIniSection::FindEntry(LPCWSTR key) const
{
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) {
        const CNameValue* entry = m_entries.GetNext(pos);
        // The scan runs in file order and stops at the first hit, so a later entry with the same
        // key is never returned.
        if (entry->m_strName.CompareNoCase(key) == 0)
            return entry;
    }
    return nullptr;
}

void CIniSection::RemoveAll()
{
    while (!m_entries.IsEmpty())
        delete m_entries.RemoveHead();
}

// ---------------------------------------------------------------------------------------------

CIniFile::CIniFile()
    : m_nCodePage(0), m_pszPos(nullptr)
{
}

CIniFile::~CIniFile()
{
    RemoveAll();
}

void CIniFile::RemoveAll()
{
    while (!m_sections.IsEmpty())
        delete m_sections.RemoveHead();
}

BOOL CIniFile::LoadFile(LPCWSTR path)
{
    // Unlike Parse and ParseBytes, a load first drops every section held, even when the file then
    // fails to open or read.
    RemoveAll();

    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;

    // The full 64-bit size: a file of 4 GiB plus a little must not pass as small.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart > kMaxFileSize) {
        CloseHandle(file);
        return FALSE;
    }
    // The size is at most kMaxFileSize here, so it fits a DWORD.
    DWORD length = static_cast<DWORD>(size.QuadPart);
    // Two zero bytes lie beyond the file's length; ParseBytes is told only length and does not
    // depend on them.
    std::vector<BYTE> bytes(length + 2, 0);
    DWORD read = 0;
    // A short read counts as failure, so a partly read file is never parsed.
    BOOL ok = ReadFile(file, bytes.data(), length, &read, nullptr) && read == length;
    CloseHandle(file);
    if (!ok)
        return FALSE;

    ParseBytes(bytes.data(), static_cast<int>(length));
    return TRUE;
}

void CIniFile::ParseBytes(const BYTE* bytes, int length)
{
    // Fewer than two bytes add nothing, so a one-byte narrow file yields no sections.
    if (!bytes || length < 2)
        return;

    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // An odd last byte pairs with a zero, as it would in a zero-padded buffer.
        int units = (length - 1) / 2;
        std::vector<wchar_t> text(units + 1, L'\0');
        for (int i = 0; i < units; ++i) {
            int at = 2 + 2 * i;
            BYTE hi = at + 1 < length ? bytes[at + 1] : 0;
            text[i] = static_cast<wchar_t>(bytes[at] | (hi << 8));
        }
        Parse(text.data());
        return;
    }

    // Narrow text ends at the first zero byte: for the bytes "a=1", zero, "x", count is 3.
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
    int count = zero ? static_cast<int>(static_cast<const BYTE*>(zero) - bytes) : length;
    CStringW text = CodePageToWide(reinterpret_cast<const char*>(bytes), count, m_nCodePage);
    Parse(text);
}

BOOL CIniFile::Parse(LPCWSTR text)
{
    m_pszPos = text;
    CIniSection* current = nullptr;
    while (ReadLine()) {
        switch (ClassifyLine()) {
        case kSectionLine: {
            // Mid drops the brackets and Trim drops the blanks inside them: "[ Main ]" names
            // section "Main".
            CStringW name = m_strLine.Mid(1, m_strLine.GetLength() - 2);
            name.Trim();
            // An empty name drops the entries up to the next section line.
            current = name.IsEmpty() ? nullptr : AddSection(name);
            break;
        }
        case kEntryLine:
            // Entry lines before the first section line, or after one with an empty name, are
            // dropped.
            if (current) {
                CNameValue entry;
                if (ParseKeyValue(m_strLine, entry))
                    current->AddEntry(entry);
            }
            break;
        default:
            break;
        }
    }
    // The text may be a temporary such as ParseBytes' buffer, so no pointer into it is kept, and
    // ReadLine returns FALSE until the next Parse.
    m_pszPos = nullptr;
    m_strLine.Empty();
    return TRUE;
}

BOOL CIniFile::ReadLine()
{
    m_strLine.Empty();
    if (!m_pszPos)
        return FALSE;

    const wchar_t* p = m_pszPos;
    const wchar_t* run = p;
    // Every carriage return is cut out, not only one before the newline: "a\rb" reads as "ab".
    for (; *p && *p != L'\n'; ++p) {
        if (*p == L'\r') {
            m_strLine.Append(run, static_cast<int>(p - run));
            run = p + 1;
        }
    }
    m_strLine.Append(run, static_cast<int>(p - run));
    bool atEnd = (*p == L'\0');
    // After a newline the next read starts past it; at the terminator it stays, so the following
    // call sees an empty line at the end and returns FALSE.
    m_pszPos = atEnd ? p : p + 1;
    m_strLine.Trim();
    // Reading stops only at the end of the text with nothing left on the line. Blank lines inside
    // the text return TRUE with an empty line, and a last line without a newline is still
    // returned.
    return !(atEnd && m_strLine.IsEmpty());
}

CIniFile::LineKind CIniFile::ClassifyLine() const
{
    int length = m_strLine.GetLength();
    if (length == 0)
        return kEmptyLine;
    // The bracket test comes first, so "[a]=b" is a section line; a line without '=' that is
    // neither a section nor a comment is ignored.
    if (length >= 2 && m_strLine[0] == L'[' && m_strLine[length - 1] == L']')
        return kSectionLine;
    if (m_strLine[0] == L';')
        return kCommentLine;
    if (m_strLine.Find(L'=') >= 0)
        return kEntryLine;
    return kOtherLine;
}

BOOL CIniFile::ParseKeyValue(const CStringW& line, CNameValue& entry)
{
    const wchar_t* p = line.GetString();
    CStringW key;
    // A quoted key keeps the text between the quotes unchanged, blanks included; a line that ends
    // at the closing quote is refused, since no '=' can follow.
    if (*p == L'"') {
        const wchar_t* close = std::wcschr(p + 1, L'"');
        if (!close || close[1] == L'\0')
            return FALSE;
        key.SetString(p + 1, static_cast<int>(close - (p + 1)));
        p = close + 1;
    } else {
        const wchar_t* equals = std::wcschr(p, L'=');
        if (!equals)
            return FALSE;
        // An unquoted key runs to the first '=' and is trimmed, so "a b = 1" gives key "a b".
        key.SetString(p, static_cast<int>(equals - p));
        key.Trim();
        p = equals;
    }
    // "= x" and "\"\"=x" have empty keys and are refused.
    if (key.IsEmpty())
        return FALSE;

    p = SkipBlanks(p);
    if (*p != L'=')
        return FALSE;
    p = SkipBlanks(p + 1);

    CStringW value;
    if (*p == L'"') {
        const wchar_t* begin = p + 1;
        const wchar_t* close = std::wcschr(begin, L'"');
        // A quoted value runs to the next quote, or to the end when none closes it, and keeps
        // semicolons and blanks.
        value.SetString(begin, static_cast<int>(close ? close - begin : std::wcslen(begin)));
    } else {
        const wchar_t* semicolon = std::wcschr(p, L';');
        // An unquoted value ends at the first ';' and is trimmed: "k = 5 ; note" gives "5". An
        // empty value is accepted.
        value.SetString(p, static_cast<int>(semicolon ? semicolon - p : std::wcslen(p)));
        value.Trim();
    }

    entry.m_strName = key;
    entry.m_strValue = value;
    return TRUE;
}

CIniSection* CIniFile::FindSection(LPCWSTR name) const
{
    for (POSITION pos = m_sections.GetHeadPosition(); pos;) {
        CIniSection* section = m_sections.GetNext(pos);
        if (section->GetName().CompareNoCase(name) == 0)
            return section;
    }
    return nullptr;
}

CIniSection* CIniFile::AddSection(LPCWSTR name)
{
    // A name that already exists in any case returns that section, so its entries continue there.
    CIniSection* section = FindSection(name);
    if (!section) {
        section = new CIniSection(name);
        m_sections.AddTail(section);
    }
    return section;
}

const CNameValue* CIniFile::FindEntry(LPCWSTR section, LPCWSTR key) const
{
    const CIniSection* found = FindSection(section);
    return found ? found->FindEntry(key) : nullptr;
}

BOOL CIniFile::FindEntry(LPCWSTR section, LPCWSTR key, CNameValue& entry) const
{
    const CNameValue* found = FindEntry(section, key);
    if (!found)
        return FALSE;
    entry = *found;
    return TRUE;
}

BOOL CIniFile::Lookup(LPCWSTR section, LPCWSTR key, CStringW& value) const
{
    const CNameValue* found = FindEntry(section, key);
    if (!found)
        return FALSE;
    value = found->m_strValue;
    return TRUE;
}

CStringW CIniFile::GetString(LPCWSTR section, LPCWSTR key, LPCWSTR pszDefault) const
{
    const CNameValue* found = FindEntry(section, key);
    return found ? found->m_strValue : CStringW(pszDefault);
}

int CIniFile::GetInt(LPCWSTR section, LPCWSTR key, int nDefault, int radix) const
{
    const CNameValue* found = FindEntry(section, key);
    if (!found)
        return nDefault;
    // The runtime treats any other radix as an invalid parameter and may end the process.
    if (radix != 0 && (radix < 2 || radix > 36))
        return 0;
    // wcstol reads the leading number and stops at the first character it cannot use. Text with no
    // number gives 0, and radix 0 reads a 0x or 0 prefix. Out-of-range values are clamped to
    // LONG_MIN or LONG_MAX, which fit an int on Windows.
    return static_cast<int>(std::wcstol(found->m_strValue, nullptr, radix));
}
