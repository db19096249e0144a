/*
 * Checks the CSV splitter in its two modes. Comma mode splits at commas, quotes a field only when
 * the quote comes directly after a comma, and unescapes some backslash pairs inside quotes. Word
 * mode splits at whitespace, lets quotes group words, and can turn escapes off. Every table case
 * runs through both the narrow and the wide entry points, and the fields are compared as narrow
 * strings. Further tests show that a failed or new parse drops earlier fields, that the static
 * scanners count without storing, and that SplitString fills a CStringArray.
 */
#include "CsvSplitter.h"

#include "framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// One comma-mode input. fields is empty for failures because a failed parse leaves no fields.
struct LineCase
{
    const char* line;
    int result;     // 0 or -1
    Fields fields;  // expected when result is 0
};

// Copies each char into a wchar_t one by one, which is exact only for ASCII; every table input is
// ASCII.
std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Wide fields are narrowed character by character, again exact only for ASCII. A null field
// becomes "<null>", so a missing field fails the comparison instead of crashing.
Fields FieldsOf(const CCsvSplitter& s, bool wide)
{
    Fields out;
    for (int i = 0; i < s.GetCount(); ++i) {
        if (wide) {
            const wchar_t* f = s.GetFieldW(i);
            out.push_back(f ? std::string(f, f + wcslen(f)) : "<null>");
        } else {
            const char* f = s.GetFieldA(i);
            out.push_back(f ? f : "<null>");
        }
    }
    return out;
}

// Backslashes below are the line's own characters.
const LineCase kCommaCases[] = {
    { "", 0, {} },
    { "a", 0, { "a" } },
    { "Auth,12,err_ok", 0, { "Auth", "12", "err_ok" } },
    { "a,,b", 0, { "a", "", "b" } },
    { ",a", 0, { "", "a" } },
    { "a,", 0, { "a", "" } },
    { ",", 0, { "", "" } },
    { "a, b", 0, { "a", " b" } },
    // A quote opens a quoted field only directly after the comma.
    { "a, \"b\"", 0, { "a", " \"b\"" } },
    { "a\"b,c\\d", 0, { "a\"b", "c\\d" } },
    { "\"x,y\"", 0, { "x,y" } },
    { "\"x,y\",z", 0, { "x,y", "z" } },
    { "\"\"", 0, { "" } },
    { "\"\",\"\"", 0, { "", "" } },
    { "\"a\",", 0, { "a", "" } },
    { ",\"a\"", 0, { "", "a" } },
    { "\"a\\nb\\rc\\\\d\\\"e\"", 0, { "a\nb\rc\\d\"e" } },
    { "\"a\\tb\\\"\"", 0, { "a\\tb\"" } },
    { "\"C:\\dir\\x\"", 0, { "C:\\dir\\x" } },
    // Malformed: doubled quote, text after the closing quote, no closing quote.
    { "\"a\"\"b\"", -1, {} },
    { "\"ab\"c,d", -1, {} },
    { "x,\"ab\" ,d", -1, {} },
    { "\"abc", -1, {} },
    { "a,\"abc", -1, {} },
    { "\"abc\\\"", -1, {} },
    { "\"abc\\", -1, {} },
};

// Each word case carries two outcomes: ParseWords with escapes (second argument false) and without
// them (true). For example, "a\\b" in quotes gives a\b with escapes and keeps both backslashes
// without.
struct WordCase
{
    const char* text;
    int withEscapes;   // result with escapes
    Fields escaped;
    int withoutEscapes;
    Fields plain;
};

// A quoted run need not be a whole word: "a"b splits into a and b, while a quote inside a word, as
// in a"b, is kept as it stands. Whitespace-only text yields one empty word, and empty text yields
// none.
const WordCase kWordCases[] = {
    { "", 0, {}, 0, {} },
    { "   ", 0, { "" }, 0, { "" } },
    { "a b  c", 0, { "a", "b", "c" }, 0, { "a", "b", "c" } },
    { " a ", 0, { "a" }, 0, { "a" } },
    { "\ta\r\nb\n", 0, { "a", "b" }, 0, { "a", "b" } },
    { "\"\"", 0, { "" }, 0, { "" } },
    { "\"a b\" c", 0, { "a b", "c" }, 0, { "a b", "c" } },
    { "\"a\"b", 0, { "a", "b" }, 0, { "a", "b" } },
    { "\"a\"\"b\"", 0, { "a", "b" }, 0, { "a", "b" } },
    { "a\"b c\"", 0, { "a\"b", "c\"" }, 0, { "a\"b", "c\"" } },
    { "/UserID \"C:\\Program Files\\x\" /a", 0, { "/UserID", "C:\\Program Files\\x", "/a" },
      0, { "/UserID", "C:\\Program Files\\x", "/a" } },
    { "\"a\\\"b\"", 0, { "a\"b" }, 0, { "a\\", "b\"" } },
    { "\"a\\\\b\"", 0, { "a\\b" }, 0, { "a\\\\b" } },
    { "\"\\n\\r\"", 0, { "\n\r" }, 0, { "\\n\\r" } },
    { "\"C:\\dir\\\"", -1, {}, 0, { "C:\\dir\\" } },
    { "\"abc", -1, {}, -1, {} },
    { "a \"b c", -1, {}, -1, {} },
};

} // namespace

TEST(CsvSplitter, CommaModeNarrowAndWide)
{
    for (const auto& c : kCommaCases) {
        CCsvSplitter narrow;
        EXPECT_EQ(narrow.Parse(c.line), c.result) << c.line;
        EXPECT_EQ(FieldsOf(narrow, false), c.fields) << c.line;

        CCsvSplitter wide;
        // The widened temporary dies at the end of this statement, yet the next line still reads
        // the fields, so Parse must keep copies of its own.
        EXPECT_EQ(wide.Parse(Widen(c.line).c_str()), c.result) << c.line;
        EXPECT_EQ(FieldsOf(wide, true), c.fields) << c.line;
    }
}

TEST(CsvSplitter, CommaModeKeepsWideCharacters)
{
    CCsvSplitter s;
    // The commas inside the quoted field stay in it because the quote directly follows a comma.
    ASSERT_EQ(s.Parse(L"StartCast,3,\"방송, 하나\",호스트"), 0);
    ASSERT_EQ(s.GetCount(), 4);
    EXPECT_STREQ(s.GetFieldW(2), L"방송, 하나");
    EXPECT_STREQ(s.GetFieldW(3), L"호스트");
    ASSERT_EQ(s.Parse(L"a,\"방송"), -1);
}

TEST(CsvSplitter, CommaModeLeavesUtf8BytesAlone)
{
    // The session server's lines are UTF-8; their multi-byte sequences never
    // contain a comma, quote or backslash byte.
    const char line[] = "x,\"\xEB\xB0\xA9\xEC\x86\xA1\",\xEB\xB0\xA9";
    CCsvSplitter s;
    ASSERT_EQ(s.Parse(line), 0);
    ASSERT_EQ(s.GetCount(), 3);
    EXPECT_STREQ(s.GetFieldA(1), "\xEB\xB0\xA9\xEC\x86\xA1");
    EXPECT_STREQ(s.GetFieldA(2), "\xEB\xB0\xA9");
}

TEST(CsvSplitter, WordModeWithAndWithoutEscapes)
{
    for (const auto& c : kWordCases) {
        for (bool wide : { false, true }) {
            CCsvSplitter s;
            int r = wide ? s.ParseWords(Widen(c.text).c_str(), false) : s.ParseWords(c.text, false);
            EXPECT_EQ(r, c.withEscapes) << c.text << (wide ? " (wide)" : "");
            EXPECT_EQ(FieldsOf(s, wide), c.escaped) << c.text << (wide ? " (wide)" : "");

            // The same object is reused, so the second ParseWords must replace the fields of the
            // first rather than add to them.
            r = wide ? s.ParseWords(Widen(c.text).c_str(), true) : s.ParseWords(c.text, true);
            EXPECT_EQ(r, c.withoutEscapes) << c.text << " no escapes" << (wide ? " (wide)" : "");
            EXPECT_EQ(FieldsOf(s, wide), c.plain) << c.text << " no escapes" << (wide ? " (wide)" : "");
        }
    }
}

TEST(CsvSplitter, FailedOrNewSplitDropsThePreviousFields)
{
    CCsvSplitter s;
    ASSERT_EQ(s.Parse("a,b,c"), 0);
    ASSERT_EQ(s.GetCount(), 3);
    // A failed parse clears what was held: the count drops to 0, and index 0 gives nullptr instead
    // of the old "a".
    EXPECT_EQ(s.Parse("\"open"), -1);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetFieldA(0), nullptr);

    ASSERT_EQ(s.Parse("a,b"), 0);
    // Narrow and wide results are kept apart: after a wide parse GetFieldA no longer returns the
    // earlier narrow fields, and indexes outside [0, count), such as 1 and -1, give nullptr.
    ASSERT_EQ(s.Parse(L"x"), 0);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetFieldA(0), nullptr) << "narrow fields of the earlier split";
    EXPECT_STREQ(s.GetFieldW(0), L"x");
    EXPECT_EQ(s.GetFieldW(1), nullptr);
    EXPECT_EQ(s.GetFieldW(-1), nullptr);

    s.Clear();
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetFieldW(0), nullptr);
}

TEST(CsvSplitter, ScansCountWithoutStoring)
{
    // With no output buffer the scanners only count. "a,"b,c",,d" has 4 fields because the quoted
    // comma does not split and ",," makes an empty one; the word text gives a, b c and d, which is
    // 3.
    EXPECT_EQ(CCsvSplitter::ScanFields<char>("a,\"b,c\",,d", nullptr, 0), 4);
    EXPECT_EQ(CCsvSplitter::ScanFields<wchar_t>(L"\"a", nullptr, 0), -1);
    EXPECT_EQ(CCsvSplitter::ScanWords<wchar_t>(L" a \"b c\"d ", false, nullptr, 0), 3);
    EXPECT_EQ(CCsvSplitter::ScanWords<char>("", false, nullptr, 0), 0);
}

TEST(CsvSplitter, SplitStringFillsTheArray)
{
    // words selects word mode, and noEscapes is passed on but has an effect only there. result is
    // the field count, or -1 on failure.
    struct {
        const wchar_t* text;
        bool words;
        bool noEscapes;
        int result;
        std::vector<std::wstring> fields;
    } cases[] = {
        { L"a,\"b\\nc\",", false, false, 3, { L"a", L"b\nc", L"" } },
        { L"a,\"b\\nc\",", false, true, 3, { L"a", L"b\nc", L"" } },   // no effect in comma mode
        { L"", false, false, 0, {} },
        { L"/UserID u1 /SessionKey \"k\\x\" /ZCInfo \"http://h/i?a=1&b=2\"", true, true, 6,
          { L"/UserID", L"u1", L"/SessionKey", L"k\\x", L"/ZCInfo", L"http://h/i?a=1&b=2" } },
        { L"\"a\\\"b\"", true, false, 1, { L"a\"b" } },
        { L"   ", true, true, 1, { L"" } },
        { L"\"open", true, true, -1, {} },
        { L"\"a\"x,b", false, false, -1, {} },
    };
    for (const auto& c : cases) {
        CStringArray array;
        // A stale entry goes in first, so each case shows that SplitString empties the array, on
        // failure as well as on success.
        array.Add(L"stale");
        EXPECT_EQ(SplitString(c.text, array, c.words, c.noEscapes), c.result) << CStringA(c.text).GetString();
        std::vector<std::wstring> got;
        for (INT_PTR i = 0; i < array.GetSize(); ++i)
            got.push_back(array[i].GetString());
        EXPECT_EQ(got, c.fields) << CStringA(c.text).GetString();
    }
}
