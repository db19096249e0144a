#include "CsvSplitter.h"

#include "framework.h"

#include <new>

namespace {

template <typename T>
inline bool IsWordSpace(T c)
{
    return c == T('\t') || c == T('\n') || c == T('\r') || c == T(' ');
}

// Length of the escape starting at p (2), or 0 when p holds an ordinary
// character. p[1] is read only after p[0] proved to be a backslash, so the
// terminator is never passed.
template <typename T>
inline int EscapeLength(const T* p)
{
    if (p[0] != T('\\'))
        return 0;
    T n = p[1];
    return (n == T('"') || n == T('\\') || n == T('n') || n == T('r')) ? 2 : 0;
}

template <typename T>
inline T DecodeEscape(T c)
{
    if (c == T('n'))
        return T('\n');
    if (c == T('r'))
        return T('\r');
    return c;
}

// Copies [begin, end) into a new zero-terminated field, decoding escapes when
// the field may hold them.
template <typename T>
T* MakeField(const T* begin, const T* end, bool escapes)
{
    // Decoding only shrinks text, since each two-character escape becomes one character, so the
    // raw length plus the terminator always suffices.
    T* field = new (std::nothrow) T[end - begin + 1];
    if (!field)
        return nullptr;
    T* out = field;
    for (const T* p = begin; p < end;) {
        if (escapes && EscapeLength(p)) {
            *out++ = DecodeEscape(p[1]);
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = T(0);
    return field;
}

// Takes one field's characters starting at p; stops at the terminator, at a
// double quote (quoted) or at a character for which isEnd holds (unquoted).
template <typename T, typename IsEnd>
const T* TakeField(const T* p, bool quoted, bool escapes, IsEnd isEnd)
{
    while (*p) {
        if (quoted) {
            // Skipping an escape as a pair keeps an escaped quote from ending the field: for
            // "a\"b" the field ends at the last quote, and MakeField yields a"b.
            if (escapes && EscapeLength(p)) {
                p += 2;
                continue;
            }
            if (*p == T('"'))
                break;
        } else if (isEnd(*p)) {
            break;
        }
        ++p;
    }
    return p;
}

// Stores or counts one field; false when storing failed.
template <typename T>
bool Store(const T* begin, const T* end, bool escapes, T** fields, int capacity, int& count)
{
    // With no array the call only counts, which is how Split's first pass sizes the array. With an
    // array, a field past the counted capacity fails.
    if (fields) {
        if (count >= capacity)
            return false;
        fields[count] = MakeField(begin, end, escapes);
        if (!fields[count])
            return false;
    }
    ++count;
    return true;
}

template <typename T>
void FreeFields(T**& fields, int count)
{
    if (!fields)
        return;
    for (int i = 0; i < count; ++i)
        delete[] fields[i];
    delete[] fields;
    fields = nullptr;
}

} // namespace

template <typename T>
int CCsvSplitter::ScanFields(const T* line, T** fields, int capacity)
{
    int count = 0;
    if (!line)
        return 0;
    const T* p = line;
    while (*p) {
        // The comma that ended the previous field is skipped here, but a leading comma is not. So
        // ",a" gives an empty field and then "a", and "a," gives "a" and then an empty field.
        if (*p == T(',') && count > 0)
            ++p;
        bool quoted = (*p == T('"'));
        if (quoted)
            ++p;
        const T* begin = p;
        p = TakeField(p, quoted, true, [](T c) { return c == T(','); });
        if (quoted) {
            if (*p != T('"'))
                return -1;
            // A closing quote must end the line or be followed by a comma; "ab"c makes the whole
            // line fail with -1.
            if (p[1] != T(',') && p[1] != T(0))
                return -1;
        }
        if (!Store(begin, p, quoted, fields, capacity, count))
            return -1;
        if (quoted)
            ++p;
    }
    return count;
}

template <typename T>
int CCsvSplitter::ScanWords(const T* text, bool noEscapes, T** fields, int capacity)
{
    int count = 0;
    if (!text || !*text)
        return 0;
    const T* p = text;
    for (;;) {
        while (IsWordSpace(*p))
            ++p;
        bool quoted = (*p == T('"'));
        if (quoted)
            ++p;
        const T* begin = p;
        bool escapes = quoted && !noEscapes;
        p = TakeField(p, quoted, escapes, [](T c) { return IsWordSpace(c); });
        // An unclosed quote fails the whole text. Unlike ScanFields, a closing quote may be
        // followed directly by another word, so "a"b gives two words.
        if (quoted && *p != T('"'))
            return -1;
        if (!Store(begin, p, escapes, fields, capacity, count))
            return -1;
        if (quoted)
            ++p;
        // Trailing whitespace is consumed here so that it does not start one more, empty, word.
        while (IsWordSpace(*p))
            ++p;
        if (!*p)
            return count;
    }
}

// The template definitions live only in this file, so these explicit instantiations make the
// narrow and wide scanners available elsewhere.
template int CCsvSplitter::ScanFields<char>(const char*, char**, int);
template int CCsvSplitter::ScanFields<wchar_t>(const wchar_t*, wchar_t**, int);
template int CCsvSplitter::ScanWords<char>(const char*, bool, char**, int);
template int CCsvSplitter::ScanWords<wchar_t>(const wchar_t*, bool, wchar_t**, int);

CCsvSplitter::CCsvSplitter()
    : m_ppFieldsA(nullptr), m_ppFieldsW(nullptr), m_nCount(0)
{
}

CCsvSplitter::~CCsvSplitter()
{
    Clear();
}

void CCsvSplitter::Clear()
{
    // Each Split clears first, so at most one array is non-null, and m_nCount belongs to that
    // array.
    FreeFields(m_ppFieldsA, m_nCount);
    FreeFields(m_ppFieldsW, m_nCount);
    m_nCount = 0;
}

template <typename T>
int CCsvSplitter::Split(const T* line, bool words, bool noEscapes, T**& fieldsOut)
{
    Clear();
    auto scan = [&](T** fields, int capacity) {
        return words ? ScanWords(line, noEscapes, fields, capacity) : ScanFields(line, fields, capacity);
    };

    // An empty line returns 0 here with no array and a count of 0; a malformed one returns -1.
    int count = scan(nullptr, 0);
    if (count <= 0)
        return count < 0 ? -1 : 0;

    T** fields = new (std::nothrow) T*[count]();
    if (!fields)
        return -1;
    if (scan(fields, count) != count) {
        // Only fields that were stored are non-null; the array was zeroed.
        FreeFields(fields, count);
        return -1;
    }
    fieldsOut = fields;
    m_nCount = count;
    // Success returns 0, not the count; callers read the count through GetCount.
    return 0;
}

int CCsvSplitter::Parse(const char* line)
{
    return Split(line, false, false, m_ppFieldsA);
}

int CCsvSplitter::Parse(const wchar_t* line)
{
    return Split(line, false, false, m_ppFieldsW);
}

int CCsvSplitter::ParseWords(const char* text, bool noEscapes)
{
    return Split(text, true, noEscapes, m_ppFieldsA);
}

int CCsvSplitter::ParseWords(const wchar_t* text, bool noEscapes)
{
    return Split(text, true, noEscapes, m_ppFieldsW);
}

const char* CCsvSplitter::GetFieldA(int index) const
{
    // Null for an index outside the last parse, or when the last parse used the other character
    // width.
    return (m_ppFieldsA && index >= 0 && index < m_nCount) ? m_ppFieldsA[index] : nullptr;
}

const wchar_t* CCsvSplitter::GetFieldW(int index) const
{
    return (m_ppFieldsW && index >= 0 && index < m_nCount) ? m_ppFieldsW[index] : nullptr;
}

int SplitString(const wchar_t* text, CStringArray& array, bool words, bool noEscapes)
{
    CCsvSplitter splitter;
    int result = words ? splitter.ParseWords(text, noEscapes) : splitter.Parse(text);
    if (result < 0) {
        array.RemoveAll();
        return result;
    }
    int count = splitter.GetCount();
    array.SetSize(count);
    for (int i = 0; i < count; ++i)
        array[i] = splitter.GetFieldW(i);
    return count;
}
