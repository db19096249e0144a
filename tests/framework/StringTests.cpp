// The framework string: construction, access, substrings, searching, editing, comparison and
// buffer access, for the wide string (the project's CString) and where behaviour differs by
// width, for the narrow one.
#include "framework.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringBasics, ConstructionAndValueSemantics)
{
    CString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(0, empty.GetLength());
    EXPECT_STREQ(L"", empty.GetString());

    // A null pointer builds an empty string, the same as the default constructor.
    CString fromNull(static_cast<LPCTSTR>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());

    // The count takes only the first 3 characters of the longer literal, so "abcdef" with 3 gives
    // "abc".
    CString part(L"abcdef", 3);
    EXPECT_EQ(CString(L"abc"), part);
    // The character-and-count form repeats the one character: 'x' four times.
    CString repeated(L'x', 4);
    EXPECT_EQ(CString(L"xxxx"), repeated);

    // Copies are independent: writing through one never shows in the other.
    CString a(L"hello");
    CString b = a;
    b.SetAt(0, L'j');
    b += L"!";
    EXPECT_EQ(CString(L"hello"), a);
    EXPECT_EQ(CString(L"jello!"), b);

    // Only the destination is checked after the move; b is not read again.
    CString moved = std::move(b);
    EXPECT_EQ(CString(L"jello!"), moved);

    // Embedded terminators are kept when a length is given.
    CString withNul(L"a\0b", 3);
    // The length 3 counts the embedded L'\0', so index 2 still holds 'b' instead of the string
    // ending at index 1.
    EXPECT_EQ(3, withNul.GetLength());
    EXPECT_EQ(L'b', withNul[2]);

    // Every check here mixes CString with wide literals, which holds only if CString is the wide
    // string.
    static_assert(std::is_same_v<CString, CStringW>, "the project builds with UNICODE");
}

TEST(StringBasics, AccessAndConversionToPointer)
{
    CString s(L"Korean 한국어");
    // "Korean " is 7 units and each of the three Hangul syllables is one UTF-16 unit, so the
    // length is 10 and the syllables sit at 7, 8 and 9.
    EXPECT_EQ(10, s.GetLength());
    EXPECT_EQ(L'K', s.GetAt(0));
    EXPECT_EQ(L'한', s[7]);
    // The size_t overload of the subscript is checked next to the int one.
    EXPECT_EQ(L'어', s[static_cast<size_t>(9)]);
    EXPECT_EQ(L'\0', s.GetAt(10));  // the terminator may be read

    // The implicit conversion gives the string's own terminated buffer, so wcscmp can read it
    // directly.
    LPCTSTR p = s;
    EXPECT_EQ(0, wcscmp(p, L"Korean 한국어"));

    // Index 6 is the space between the Latin word and the Hangul.
    s.SetAt(6, L'_');
    EXPECT_EQ(CString(L"Korean_한국어"), s);
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(StringBasics, Operators)
{
    CString a(L"ab");
    CString b(L"cd");
    EXPECT_EQ(CString(L"abcd"), a + b);
    EXPECT_EQ(CString(L"abx"), a + L"x");
    EXPECT_EQ(CString(L"xab"), L"x" + a);
    EXPECT_EQ(CString(L"ab!"), a + L'!');
    EXPECT_EQ(CString(L"!ab"), L'!' + a);

    CString c;
    c = L"z";
    c += a;
    c += L'y';
    c += "narrow";  // other width converts through the ANSI code page
    EXPECT_EQ(CString(L"zabynarrow"), c);

    EXPECT_TRUE(a == L"ab");
    EXPECT_TRUE(L"ab" == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a != L"abc");
    // Ordering is ordinal: 'a' sorts before 'c', and a prefix sorts before the longer string, so
    // "ab" < "abc".
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a < L"abc");
    EXPECT_TRUE(L"b" > a);
    EXPECT_TRUE(a <= L"ab" && a >= L"ab");

    // A single character replaces the whole content; a null pointer empties the string, as in
    // construction.
    c = L'q';
    EXPECT_EQ(CString(L"q"), c);
    c = static_cast<LPCTSTR>(nullptr);
    EXPECT_TRUE(c.IsEmpty());
}

// op names the member to call; first is read only by Mid and Mid1, count by all but Mid1, where it
// is left 0.
struct SubstringCase {
    const wchar_t* op;
    int first;
    int count;
    const wchar_t* expected;
};

TEST(StringSubstrings, ClampedToTheString)
{
    const CString s(L"abcdef");
    // Clamping rules: a count past the end is cut to the end, a negative count gives "", a
    // negative first moves to 0 but keeps its count (Mid(-3, 2) is "ab"), and a first at or past
    // the end gives "".
    const SubstringCase cases[] = {
        {L"Left", 0, 3, L"abc"},   {L"Left", 0, 0, L""},     {L"Left", 0, 10, L"abcdef"},
        {L"Left", 0, -1, L""},     {L"Right", 0, 2, L"ef"},  {L"Right", 0, 10, L"abcdef"},
        {L"Right", 0, -5, L""},    {L"Mid", 2, 2, L"cd"},    {L"Mid", 2, -1, L""},
        {L"Mid", 4, 10, L"ef"},    {L"Mid", -3, 2, L"ab"},   {L"Mid", 6, 1, L""},
        {L"Mid", 9, 1, L""},       {L"Mid1", 3, 0, L"def"},  {L"Mid1", -1, 0, L"abcdef"},
        {L"Mid1", 7, 0, L""},
    };
    for (const SubstringCase& c : cases) {
        CString got;
        // Anything that is not Left, Right or Mid is the one-argument Mid, which reads to the end.
        if (wcscmp(c.op, L"Left") == 0)
            got = s.Left(c.count);
        else if (wcscmp(c.op, L"Right") == 0)
            got = s.Right(c.count);
        else if (wcscmp(c.op, L"Mid") == 0)
            got = s.Mid(c.first, c.count);
        else
            got = s.Mid(c.first);
        EXPECT_EQ(CString(c.expected), got) << c.op << " " << c.first << " " << c.count;
    }
}

TEST(StringSubstrings, Spans)
{
    const CString s(L"cabbage 123");
    // SpanIncluding stops at the first character outside the set: 'g' at index 5 ends "cabba"; a
    // set with none of the leading characters gives "".
    EXPECT_EQ(CString(L"cabba"), s.SpanIncluding(L"abc"));
    EXPECT_EQ(CString(L""), s.SpanIncluding(L"xyz"));
    // SpanExcluding stops at the first character inside the set, here the space at index 7; a set
    // that matches nothing returns the whole string.
    EXPECT_EQ(CString(L"cabbage"), s.SpanExcluding(L" 0123456789"));
    EXPECT_EQ(s, s.SpanExcluding(L"#"));
}

TEST(StringSubstrings, TokenizeWalksThroughTokensAndEndsWithMinusOne)
{
    const CString s(L"%First Second#Third");
    int pos = 0;
    std::wstring tokens;
    // pos is tested before t is used, so the final call, which returns "" and sets pos to -1, adds
    // no token.
    for (CString t = s.Tokenize(L"% #", pos); pos != -1; t = s.Tokenize(L"% #", pos))
        tokens += std::wstring(t.GetString()) + L"|";
    EXPECT_EQ(L"First|Second|Third|", tokens);

    // Runs of delimiters are skipped; trailing delimiters give no empty token.
    const CString csv(L",,a,,b,,");
    pos = 0;
    EXPECT_EQ(CString(L"a"), csv.Tokenize(L",", pos));
    // pos lands one past the delimiter that ended the token: 'a' is at 2 and the comma at 3, so 4.
    EXPECT_EQ(4, pos);
    EXPECT_EQ(CString(L"b"), csv.Tokenize(L",", pos));
    // Only trailing delimiters are left, so the call returns "" and marks the end with -1.
    EXPECT_EQ(CString(L""), csv.Tokenize(L",", pos));
    EXPECT_EQ(-1, pos);
    EXPECT_EQ(CString(L""), csv.Tokenize(L",", pos));  // staying at the end is harmless
    EXPECT_EQ(-1, pos);
}

// With sub set, ch is ignored; the start index applies to both searches.
struct FindCase {
    const wchar_t* text;
    const wchar_t* sub;  // nullptr: search for ch
    wchar_t ch;
    int start;
    int expected;
};

TEST(StringSearch, FindReverseFindFindOneOf)
{
    // A start past the end (99, 7) or a character search starting at the length gives -1; an empty
    // substring is found at its start, 3; positions count UTF-16 units, so the second Hangul pair,
    // after the space, is at 4.
    const FindCase cases[] = {
        {L"abcabc", nullptr, L'b', 0, 1},   {L"abcabc", nullptr, L'b', 2, 4},
        {L"abcabc", nullptr, L'z', 0, -1},  {L"abcabc", nullptr, L'a', 6, -1},
        {L"abcabc", nullptr, L'a', 99, -1}, {L"abcabc", L"ca", 0, 0, 2},
        {L"abcabc", L"bc", 0, 2, 4},        {L"abcabc", L"bcd", 0, 0, -1},
        {L"abcabc", L"", 0, 3, 3},          {L"abcabc", L"c", 0, 7, -1},
        {L"한국어 한국", L"한국", 0, 1, 4},
    };
    for (const FindCase& c : cases) {
        CString s(c.text);
        int got = c.sub ? s.Find(c.sub, c.start) : s.Find(c.ch, c.start);
        EXPECT_EQ(c.expected, got) << c.text << " start " << c.start;
    }
    CString s(L"a/b/c");
    // ReverseFind gives the last occurrence: the second slash at 3.
    EXPECT_EQ(3, s.ReverseFind(L'/'));
    EXPECT_EQ(-1, s.ReverseFind(L'x'));
    // FindOneOf gives the earliest position of any set member: '/' at 1 comes before 'c' at 4; an
    // empty set finds nothing.
    EXPECT_EQ(1, s.FindOneOf(L"/c"));
    EXPECT_EQ(-1, s.FindOneOf(L"xyz"));
    EXPECT_EQ(-1, s.FindOneOf(L""));
}

TEST(StringEditing, ReplaceRemoveInsertDelete)
{
    CString s(L"one two one two");
    // Replace returns how many replacements it made, here both occurrences of "one".
    EXPECT_EQ(2, s.Replace(L"one", L"three"));
    EXPECT_EQ(CString(L"three two three two"), s);
    EXPECT_EQ(2, s.Replace(L"two", L""));
    // Only the pattern is removed, so the spaces around each "two" stay and one double space
    // appears.
    EXPECT_EQ(CString(L"three  three "), s);
    // An empty pattern replaces nothing and returns 0 rather than matching everywhere.
    EXPECT_EQ(0, s.Replace(L"", L"x"));
    EXPECT_EQ(0, s.Replace(L"zz", L"x"));
    EXPECT_EQ(4, s.Replace(L'e', L'E'));
    EXPECT_EQ(CString(L"thrEE  thrEE "), s);

    // The replacement containing the pattern does not recurse.
    CString grow(L"aa");
    // Scanning resumes after each inserted replacement, so each of the two original 'a's is
    // replaced once: 2 replacements, "aaaa".
    EXPECT_EQ(2, grow.Replace(L"a", L"aa"));
    EXPECT_EQ(CString(L"aaaa"), grow);

    CString r(L"a-b-c-");
    EXPECT_EQ(3, r.Remove(L'-'));
    EXPECT_EQ(CString(L"abc"), r);

    // Insert returns the new length; an index past the end appends and a negative one is treated
    // as 0.
    EXPECT_EQ(4, r.Insert(1, L'X'));
    EXPECT_EQ(CString(L"aXbc"), r);
    EXPECT_EQ(6, r.Insert(99, L"YZ"));  // past the end appends
    EXPECT_EQ(CString(L"aXbcYZ"), r);
    EXPECT_EQ(7, r.Insert(-5, L"<"));
    EXPECT_EQ(CString(L"<aXbcYZ"), r);

    // Delete returns the new length: removing 'a' and 'X' from "<aXbcYZ" leaves "<bcYZ", 5
    // characters.
    EXPECT_EQ(5, r.Delete(1, 2));
    EXPECT_EQ(CString(L"<bcYZ"), r);
    // Without a count one character goes: "<bcYZ" becomes "bcYZ"; the next count, 100, is cut to
    // the 2 that remain after index 2.
    EXPECT_EQ(4, r.Delete(0));
    EXPECT_EQ(2, r.Delete(2, 100));
    EXPECT_EQ(CString(L"bc"), r);
    // An index past the end deletes nothing and returns the current length.
    EXPECT_EQ(2, r.Delete(5, 1));
}

TEST(StringEditing, CaseAndReverse)
{
    CString s(L"MiXed Ünïcode 한");
    CString upper(s);
    upper.MakeUpper();
    // Latin letters with diacritics change case too; the Hangul character has no case and stays.
    EXPECT_EQ(CString(L"MIXED ÜNÏCODE 한"), upper);
    CString lower(s);
    lower.MakeLower();
    EXPECT_EQ(CString(L"mixed ünïcode 한"), lower);
    CString rev(L"abc한");
    // Reversal works per UTF-16 unit and its result is compared directly.
    EXPECT_EQ(CString(L"한cba"), rev.MakeReverse());

    CStringA a("MiXed");
    // The same object is upper-cased, then lower-cased, so the second result starts from "MIXED".
    EXPECT_EQ(CStringA("MIXED"), a.MakeUpper());
    EXPECT_EQ(CStringA("mixed"), a.MakeLower());
}

struct TrimCase {
    const wchar_t* text;
    // Each case is checked through Trim, TrimLeft and TrimRight with the overload the mode picks.
    int mode;  // 0 white space, 1 a character, 2 a set
    const wchar_t* expectedBoth;
    const wchar_t* expectedLeft;
    const wchar_t* expectedRight;
};

TEST(StringEditing, Trim)
{
    const TrimCase cases[] = {
        {L" \t\r\n x y \n", 0, L"x y", L"x y \n", L" \t\r\n x y"},
        {L"\x3000wide space\x3000", 0, L"wide space", L"wide space\x3000", L"\x3000wide space"},
        {L"   ", 0, L"", L"", L""},
        {L"xxaxbxx", 1, L"axb", L"axbxx", L"xxaxb"},
        {L"<[a]>", 2, L"a", L"a]>", L"<[a"},
        {L"", 2, L"", L"", L""},
    };
    for (const TrimCase& c : cases) {
        // Three copies, so each variant starts from the same text.
        CString both(c.text), left(c.text), right(c.text);
        switch (c.mode) {
        case 0: both.Trim(); left.TrimLeft(); right.TrimRight(); break;
        case 1: both.Trim(L'x'); left.TrimLeft(L'x'); right.TrimRight(L'x'); break;
        default: both.Trim(L"<>[]"); left.TrimLeft(L"<>[]"); right.TrimRight(L"<>[]"); break;
        }
        EXPECT_EQ(CString(c.expectedBoth), both) << c.text;
        EXPECT_EQ(CString(c.expectedLeft), left) << c.text;
        EXPECT_EQ(CString(c.expectedRight), right) << c.text;
    }
}

struct CompareCase {
    const wchar_t* a;
    const wchar_t* b;
    // Both fields hold the expected sign, -1, 0 or 1, not the raw return.
    int compare;
    int noCase;
};

// Compare only promises a sign, so each result is reduced to -1, 0 or 1 before it is checked.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StringCompare, OrdinalAndCaseless)
{
    const CompareCase cases[] = {
        {L"abc", L"abc", 0, 0},   {L"abc", L"abd", -1, -1}, {L"abc", L"ab", 1, 1},
        {L"", L"a", -1, -1},      {L"ABC", L"abc", -1, 0},  {L"a", L"B", 1, -1},
        // Case folding goes to lower case: '_' (0x5F) sorts after 'A' but before 'a'.
        {L"_", L"A", 1, -1},      {L"Ärger", L"ärger", -1, 0},
        {L"\xFFFF", L"a", 1, 1},  // code units compare unsigned
    };
    for (const CompareCase& c : cases) {
        CString a(c.a);
        EXPECT_EQ(c.compare, Sign(a.Compare(c.b))) << c.a << " vs " << c.b;
        EXPECT_EQ(c.noCase, Sign(a.CompareNoCase(c.b))) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(0, CString(L"abc").Collate(L"abc"));
    // EXPECT_GT(0, x) asserts that x is negative.
    EXPECT_GT(0, CString(L"abc").Collate(L"abd"));
    EXPECT_EQ(0, CString(L"ABC").CollateNoCase(L"abc"));

    CStringA n("ABC");
    EXPECT_EQ(0, n.CompareNoCase("abc"));
    EXPECT_EQ(1, Sign(n.Compare("ABB")));
    EXPECT_EQ(1, Sign(CStringA("\xC7").Compare("a")));  // bytes compare unsigned
}

TEST(StringBuffer, GetBufferAndRelease)
{
    CString s(L"abc");
    // GetBuffer(11) guarantees room for 11 characters plus the terminator, with the old text
    // copied in.
    LPTSTR p = s.GetBuffer(11);
    EXPECT_EQ(0, wcscmp(p, L"abc"));  // the old text is kept
    wcscpy(p, L"longer text");      // 11 characters plus the terminator fit
    // With no length, ReleaseBuffer measures the text up to the first terminator.
    s.ReleaseBuffer();
    EXPECT_EQ(CString(L"longer text"), s);
    EXPECT_EQ(11, s.GetLength());

    // An API that fills a buffer and terminates it early.
    p = s.GetBuffer(MAX_PATH);
    DWORD n = GetEnvironmentVariableW(L"ZF_UNSET_VARIABLE_FOR_TEST", p, MAX_PATH);
    // The variable is unset, so nothing is written; the explicit terminator makes ReleaseBuffer
    // measure an empty string.
    p[0] = L'\0';
    s.ReleaseBuffer();
    EXPECT_EQ(0u, n);
    EXPECT_TRUE(s.IsEmpty());

    // GetBufferSetLength sets the length to 4 at once, before any release.
    p = s.GetBufferSetLength(4);
    EXPECT_EQ(4, s.GetLength());
    p[0] = L'w';
    p[1] = L'x';
    p[2] = L'y';
    p[3] = L'z';
    // An explicit length wins over the terminator: only "wx" of "wxyz" is kept.
    s.ReleaseBuffer(2);
    EXPECT_EQ(CString(L"wx"), s);

    // GetBuffer keeps the old text; a length beyond the buffer is clamped.
    p = s.GetBuffer();
    EXPECT_EQ(L'w', p[0]);
    s.ReleaseBuffer(100);
    EXPECT_EQ(CString(L"wx"), s);

    // Filled by a real API through GetBuffer(length) + ReleaseBuffer(-1).
    CString dir;
    // GetWindowsDirectoryW returns the count without the terminator, which must match the length
    // ReleaseBuffer measures.
    UINT cch = GetWindowsDirectoryW(dir.GetBuffer(MAX_PATH), MAX_PATH);
    dir.ReleaseBuffer();
    EXPECT_EQ(static_cast<int>(cch), dir.GetLength());
    EXPECT_GT(cch, 0u);
}

TEST(StringBuffer, AllocSysString)
{
    CString s(L"bstr 한국어");
    BSTR b = s.AllocSysString();
    ASSERT_NE(nullptr, b);
    // SysStringLen counts UTF-16 units: 5 for "bstr " and 3 for the Hangul.
    EXPECT_EQ(8u, SysStringLen(b));
    EXPECT_EQ(0, wcscmp(b, L"bstr 한국어"));
    CString t(L"second");
    // SetSysString replaces *b with a new BSTR holding "second" and also returns it, so b and
    // returned agree.
    BSTR returned = t.SetSysString(&b);
    EXPECT_EQ(returned, b);
    EXPECT_EQ(0, wcscmp(b, L"second"));
    SysFreeString(b);

    CStringA a("ascii");
    // The narrow string is widened into the BSTR.
    b = a.AllocSysString();
    EXPECT_EQ(0, wcscmp(b, L"ascii"));
    SysFreeString(b);
}

}  // namespace
