/*
 * Checks the CComBSTR wrapper: construction from wide, narrow, counted and GUID sources, the
 * Append family, case changes, ownership transfer through CopyTo, Attach, Detach, moves and
 * assignment, and equality and ordering. Every check reads the wrapped string through Text, which
 * honours the stored length, so embedded nulls are compared too. The difference between null and
 * empty recurs throughout: an unset wrapper tests true under operator!, while some operations must
 * leave a real zero-length string instead.
 */
#include "combase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds a std::wstring of exactly Length() characters, so embedded nulls survive the conversion;
// for an unset wrapper the empty literal replaces the null pointer and the length is zero.
std::wstring Text(const CComBSTR& s)
{
    return std::wstring(s.m_str ? s.m_str : L"", s.Length());
}

TEST(ComBSTR, ConstructionFromWideNarrowSizedAndGuidText)
{
    EXPECT_TRUE(!CComBSTR());
    // An integer length of zero yields no string at all, while a positive length such as 5
    // allocates that many characters.
    EXPECT_TRUE(!CComBSTR(0));
    EXPECT_EQ(5u, CComBSTR(5).Length());
    EXPECT_EQ(L"abc", Text(CComBSTR(L"abc")));
    // The counted form copies only the first 2 characters of the three-character source.
    EXPECT_EQ(L"ab", Text(CComBSTR(2, L"abc")));
    EXPECT_EQ(L"narrow", Text(CComBSTR("narrow")));
    // A null source pointer produces an unset wrapper rather than an empty string.
    EXPECT_TRUE(!CComBSTR(static_cast<LPCOLESTR>(nullptr)));
    // A GUID is formatted as braced, upper-case text.
    EXPECT_EQ(L"{00000000-0000-0000-C000-000000000046}", Text(CComBSTR(IID_IUnknown)));
    // A copy is a separate allocation with the same contents, embedded nulls included.
    CComBSTR withNull(3, L"a\0b");
    CComBSTR copy(withNull);
    EXPECT_NE(withNull.m_str, copy.m_str);
    EXPECT_EQ(3u, copy.Length());
    EXPECT_EQ(0, std::memcmp(copy.m_str, L"a\0b", 3 * sizeof(wchar_t)));
}

TEST(ComBSTR, AppendVariantsBuildOneString)
{
    CComBSTR s;
    EXPECT_EQ(S_OK, s.Append(L"ab"));
    EXPECT_EQ(S_OK, s.Append(L'c'));
    EXPECT_EQ(S_OK, s.Append('d'));
    EXPECT_EQ(S_OK, s.Append("ef"));
    EXPECT_EQ(S_OK, s.Append(CComBSTR(L"gh")));
    // Only the first 2 characters of the source are taken, so the running string gains ij and not
    // ijkl; the later k and l then complete abcdefghijklm.
    EXPECT_EQ(S_OK, s.Append(L"ijkl", 2));
    EXPECT_EQ(S_OK, s.AppendBSTR(CComBSTR(L"k")));
    s += L"l";
    s += CComBSTR(L"m");
    EXPECT_EQ(L"abcdefghijklm", Text(s));
    // A negative count is refused rather than read as a length.
    EXPECT_EQ(E_INVALIDARG, s.Append(L"x", -1));
    // Appending a string to itself reads the old contents, not the growing copy.
    CComBSTR twice(L"xy");
    twice.Append(twice.m_str);
    EXPECT_EQ(L"xyxy", Text(twice));
    // Nothing appended to nothing still leaves a real empty string.
    CComBSTR empty;
    EXPECT_EQ(S_OK, empty.Append(L""));
    EXPECT_FALSE(!empty);
    EXPECT_EQ(0u, empty.Length());

    CComBSTR bytes;
    // AppendBytes takes a byte count, not a character count: the four bytes become two wide
    // characters, and ByteLength reports 4.
    EXPECT_EQ(S_OK, bytes.AppendBytes("\x41\x00\x42\x00", 4));
    EXPECT_EQ(L"AB", Text(bytes));
    EXPECT_EQ(4u, bytes.ByteLength());
}

TEST(ComBSTR, CaseChangesCoverEmbeddedNulls)
{
    // The embedded null sits in the middle of the five characters, so a conversion that stopped at
    // the first null would leave Cd untouched.
    CComBSTR s(5, L"Ab\0Cd");
    EXPECT_EQ(S_OK, s.ToLower());
    EXPECT_EQ(0, std::memcmp(s.m_str, L"ab\0cd", 5 * sizeof(wchar_t)));
    EXPECT_EQ(S_OK, s.ToUpper());
    EXPECT_EQ(0, std::memcmp(s.m_str, L"AB\0CD", 5 * sizeof(wchar_t)));
    CComBSTR none;
    // Changing the case of an unset wrapper succeeds with nothing to convert.
    EXPECT_EQ(S_OK, none.ToLower());
}

TEST(ComBSTR, OwnershipTransfers)
{
    CComBSTR s(L"own");
    BSTR copy = nullptr;
    EXPECT_EQ(E_POINTER, s.CopyTo(static_cast<BSTR*>(nullptr)));
    EXPECT_EQ(S_OK, s.CopyTo(&copy));
    EXPECT_NE(copy, s.m_str);
    EXPECT_STREQ(L"own", copy);
    SysFreeString(copy);

    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(S_OK, s.CopyTo(&v));
    EXPECT_EQ(VT_BSTR, v.vt);
    EXPECT_STREQ(L"own", v.bstrVal);
    VariantClear(&v);

    BSTR detached = s.Detach();
    EXPECT_TRUE(!s);
    s.Attach(detached);
    EXPECT_EQ(detached, s.m_str);
    s.Attach(s.m_str);  // attaching what we hold must not free it
    EXPECT_EQ(L"own", Text(s));

    CComBSTR out;
    *&out = SysAllocString(L"filled");  // the out-parameter pattern
    EXPECT_EQ(L"filled", Text(out));
    out.Empty();
    EXPECT_TRUE(!out);

    CComBSTR moved(std::move(s));
    EXPECT_TRUE(!s);
    EXPECT_EQ(L"own", Text(moved));
    CComBSTR assigned;
    assigned = moved;
    EXPECT_NE(assigned.m_str, moved.m_str);
    assigned = "narrow";
    EXPECT_EQ(L"narrow", Text(assigned));
}

TEST(ComBSTR, ComparisonsTreatNullAsEmptyOnlyBetweenBstrs)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
        int less;  // -1: the order is the locale's business
    };
    const Case cases[] = {
        {L"abc", L"abc", true, 0},
        {L"abc", L"abd", false, 1},
        {L"abd", L"abc", false, 0},
        {L"ABC", L"abc", false, -1},  // case matters
        {nullptr, L"", true, 0},     // a null BSTR is the empty string to COM
        {nullptr, L"a", false, 1},
    };
    for (const Case& c : cases) {
        const CComBSTR a(c.a);
        const CComBSTR b(c.b);
        EXPECT_EQ(c.equal, a == b) << (c.a ? c.a : L"(null)") << " vs " << c.b;
        EXPECT_EQ(!c.equal, a != b);
        if (c.less >= 0) {
            EXPECT_EQ(c.less == 1, a < b) << (c.a ? c.a : L"(null)") << " vs " << c.b;
        }
    }
    // Against a C string an unset BSTR is told apart from an empty one.
    EXPECT_TRUE(CComBSTR() == static_cast<LPCOLESTR>(nullptr));
    EXPECT_FALSE(CComBSTR() == L"");
    EXPECT_TRUE(CComBSTR(L"x") == L"x");
    EXPECT_TRUE(CComBSTR() == nullptr);
}

} // namespace
