// Language texts that carry a value are edited by translators: only the caller's one conversion is
// filled, whatever else the text holds.
#include "LangFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingDlgLangFormat, FillsOnlyTheExpectedConversion)
{
    const struct {
        const wchar_t* format;
        const wchar_t* number;  // with 50
        const wchar_t* text;    // with "400 x 300"
    } cases[] = {
        {L"%d viewers", L"50 viewers", L"%d viewers"},
        {L"%s (default)", L"%s (default)", L"400 x 300 (default)"},
        {L"%s %s %d", L"%s %s 50", L"400 x 300 %s %d"},  // a stray conversion stays as written
        {L"100%% of %d", L"100% of 50", L"100% of %d"},
        {L"%n%x%", L"%n%x%", L"%n%x%"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.format).GetString());
        EXPECT_EQ(CString(c.number), FormatLangText(c.format, 50));
        EXPECT_EQ(CString(c.text), FormatLangText(c.format, L"400 x 300"));
    }
    EXPECT_EQ(CString(L"x "), FormatLangText(L"x %s", static_cast<LPCWSTR>(nullptr)));
}

}  // namespace
