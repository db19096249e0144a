// Text between widths and code pages, and strings loaded from the module's string table.
#include "framework.h"

#include "TestPrint.h"

#include "FrameworkTestsRes.h"

#include <gtest/gtest.h>

namespace {

// Expected bytes computed outside the system (Python's cp949 and utf-8 codecs).
const char kKoreanCp949[] = "\xC7\xD1\xB1\xB9\xBE\xEE";                     // 한국어
const char kKoreanUtf8[] = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";            // 한국어
const char kGreetingCp949[] = "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4 ZevCast";  // 안녕하세요 ZevCast
// 똠 lies in the extended part of code page 949: its trail byte is an ASCII letter ('c').
const char kExtendedCp949[] = "\x8C\x63";

struct CodePageCase {
    const wchar_t* text;
    UINT codePage;
    const char* bytes;
};

TEST(CodePage, KoreanThrough949AndUtf8BothWays)
{
    const CodePageCase cases[] = {
        {L"한국어", 949, kKoreanCp949},
        {L"한국어", CP_UTF8, kKoreanUtf8},
        {L"안녕하세요 ZevCast", 949, kGreetingCp949},
        {L"똠", 949, kExtendedCp949},
        {L"plain", 949, "plain"},
        {L"", CP_UTF8, ""},
    };
    for (const CodePageCase& c : cases) {
        EXPECT_EQ(CStringA(c.bytes), WideToCodePage(c.text, c.codePage)) << c.text << " cp " << c.codePage;
        EXPECT_EQ(CStringW(c.text), CodePageToWide(c.bytes, c.codePage)) << c.text << " cp " << c.codePage;
    }
}

TEST(CodePage, LengthsNullsAndFailures)
{
    // An explicit length reads no further, even without a terminator.
    const char bytes[] = {'\xB0', '\xA1', 'X', 'Y'};  // 가XY
    EXPECT_EQ(CStringW(L"가"), CodePageToWide(bytes, 2, 949));
    EXPECT_EQ(CStringW(L"가XY"), CodePageToWide(bytes, 4, 949));
    EXPECT_EQ(CStringA("\xB0\xA1"), WideToCodePage(L"가나다", 1, 949));

    EXPECT_TRUE(CodePageToWide(nullptr, 949).IsEmpty());
    EXPECT_TRUE(WideToCodePage(nullptr, CP_UTF8).IsEmpty());
    EXPECT_TRUE(CodePageToWide("abc", 0, 949).IsEmpty());

    // What a code page cannot express becomes its default character; broken UTF-8 becomes U+FFFD.
    EXPECT_EQ(CStringA("a?b"), WideToCodePage(L"a\x0E01" L"b", 949));  // a Thai letter
    EXPECT_EQ(CStringW(L"a\xFFFD" L"b"), CodePageToWide("a\xFF" "b", CP_UTF8));

    // The TCHAR helpers give the project's CString.
    EXPECT_EQ(CString(L"한국어"), CodePageToString(kKoreanCp949, 949));
    EXPECT_EQ(CStringA(kKoreanUtf8), StringToCodePage(L"한국어", CP_UTF8));
}

TEST(CodePage, OtherWidthUsesTheAnsiCodePage)
{
    const wchar_t* mixed = L"ascii é 한";
    CStringA narrow(mixed);
    EXPECT_EQ(WideToCodePage(mixed, CP_ACP), narrow);
    CStringW back(narrow);
    EXPECT_EQ(CodePageToWide(narrow, CP_ACP), back);

    CStringA assigned;
    assigned = CStringW(L"text");
    EXPECT_EQ(CStringA("text"), assigned);
    CStringW wide;
    wide = "text";
    EXPECT_EQ(CStringW(L"text"), wide);
    EXPECT_EQ(CStringW(L"ab"), CStringW("abc", 2));
}

TEST(Resources, LoadStringFromTheModule)
{
    CString s;
    EXPECT_TRUE(s.LoadString(IDS_HELLO));
    EXPECT_EQ(CString(L"Hello"), s);
    EXPECT_TRUE(s.LoadString(IDS_KOREAN));
    EXPECT_EQ(CString(L"방송 시작"), s);
    EXPECT_TRUE(s.LoadString(IDS_LAST_IN_BLOCK));
    EXPECT_EQ(CString(L"last of its block"), s);

    // Missing ids report failure, whether their block exists or not.
    EXPECT_FALSE(s.LoadString(IDS_MISSING_IN_BLOCK));
    EXPECT_FALSE(s.LoadString(IDS_MISSING_BLOCK));

    // The resource-id form of the constructor and Format with a format from the table.
    EXPECT_EQ(CString(L"Hello"), CString(MAKEINTRESOURCE(IDS_HELLO)));
    s.Format(IDS_FORMAT, L"Cast", 12);
    EXPECT_EQ(CString(L"Cast has 12 viewers"), s);

    CStringA a;
    EXPECT_TRUE(a.LoadString(GetModuleHandleW(nullptr), IDS_HELLO));
    EXPECT_EQ(CStringA("Hello"), a);
}

}  // namespace
