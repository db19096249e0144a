/*
 * Covers CComVariant: which VARTYPE each constructor picks, how copies and assignment own
 * interface pointers and strings, Attach and Detach, CopyTo, ChangeType and comparison. Counted is
 * a stack object whose Release only decrements, so the tests can read its reference count without
 * the object ever being deleted.
 */
#include "combase.h"

#include "TestInterfaces.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ComVariant, EachConstructorPicksItsType)
{
    struct Case {
        CComVariant v;
        VARTYPE vt;
    };
    // Currency is filled through its int64 member only.
    CY cy;
    cy.int64 = 12345;
    // Each case pairs a constructor call with the VARTYPE it must produce, so any overload
    // resolving differently shows up here.
    const Case cases[] = {
        {CComVariant(), VT_EMPTY},
        {CComVariant(true), VT_BOOL},
        {CComVariant(42), VT_I4},
        {CComVariant(42, VT_INT), VT_INT},
        {CComVariant(42L), VT_I4},
        {CComVariant(static_cast<long>(E_FAIL), VT_ERROR), VT_ERROR},
        {CComVariant(static_cast<BYTE>(1)), VT_UI1},
        {CComVariant('c'), VT_I1},
        {CComVariant(static_cast<short>(2)), VT_I2},
        {CComVariant(static_cast<unsigned short>(3)), VT_UI2},
        {CComVariant(4u), VT_UI4},
        {CComVariant(4u, VT_UINT), VT_UINT},
        {CComVariant(5ul), VT_UI4},
        {CComVariant(static_cast<LONGLONG>(6)), VT_I8},
        {CComVariant(static_cast<ULONGLONG>(7)), VT_UI8},
        {CComVariant(1.5f), VT_R4},
        {CComVariant(2.5), VT_R8},
        {CComVariant(2.5, VT_DATE), VT_DATE},
        {CComVariant(cy), VT_CY},
        {CComVariant(L"wide"), VT_BSTR},
        {CComVariant("narrow"), VT_BSTR},
        {CComVariant(CComBSTR(L"bstr")), VT_BSTR},
        // A type the constructor cannot make is reported in the variant itself.
        {CComVariant(1, VT_BSTR), VT_ERROR},
    };
    // The case index in the failure message tells which constructor picked the wrong type.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].vt, cases[i].v.vt) << "case " << i;
    // A true bool becomes VARIANT_TRUE, the all-bits-set value, not 1.
    EXPECT_EQ(VARIANT_TRUE, CComVariant(true).boolVal);
    // A narrow string is widened into a BSTR.
    EXPECT_STREQ(L"narrow", CComVariant("narrow").bstrVal);
}

// Counts references so the variant's handling of interface pointers shows.
class Counted : public IZcTestCounter {
public:
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes: the object lives on the stack, and refs is the whole result.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Next(LONG*) override { return S_OK; }
};

TEST(ComVariant, CopiesOwnTheirContents)
{
    Counted unk;
    {
        // Holding the interface adds a reference, so refs is 2.
        CComVariant a(static_cast<IUnknown*>(&unk));
        EXPECT_EQ(2, unk.refs);
        CComVariant b(a);
        EXPECT_EQ(3, unk.refs);
        // Replacing the contents releases the interface held by b.
        b = CComVariant(1);
        EXPECT_EQ(2, unk.refs);
        CComVariant c;
        // Copy adds a reference for the new holder; a null source is refused.
        EXPECT_EQ(S_OK, c.Copy(&a));
        EXPECT_EQ(3, unk.refs);
        EXPECT_EQ(E_POINTER, c.Copy(nullptr));
        // Clear releases the interface and leaves the variant VT_EMPTY.
        EXPECT_EQ(S_OK, c.Clear());
        EXPECT_EQ(VT_EMPTY, c.vt);
        EXPECT_EQ(2, unk.refs);
    }
    // With all variants gone out of scope, only the initial reference remains.
    EXPECT_EQ(1, unk.refs);

    CComVariant s(L"text");
    CComVariant t = s;
    // Copying a string variant allocates a new BSTR with the same text.
    EXPECT_NE(s.bstrVal, t.bstrVal);
    EXPECT_STREQ(L"text", t.bstrVal);
    t = L"other";  // assignment from any constructor argument replaces the contents
    EXPECT_EQ(VT_BSTR, t.vt);
    EXPECT_STREQ(L"other", t.bstrVal);
    t = 3.0;
    EXPECT_EQ(VT_R8, t.vt);
}

TEST(ComVariant, AttachAndDetachMoveWithoutCopying)
{
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(L"moved");
    const BSTR original = raw.bstrVal;

    CComVariant v(5);
    // Attach clears the old integer and takes the BSTR as it is, leaving raw VT_EMPTY.
    EXPECT_EQ(S_OK, v.Attach(&raw));
    EXPECT_EQ(VT_EMPTY, raw.vt);
    EXPECT_EQ(original, v.bstrVal);

    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BSTR;
    out.bstrVal = SysAllocString(L"cleared first");
    // Detach frees the string already in out before moving its own BSTR there.
    EXPECT_EQ(S_OK, v.Detach(&out));
    EXPECT_EQ(VT_EMPTY, v.vt);
    EXPECT_EQ(original, out.bstrVal);
    // out now owns the moved string and must free it.
    VariantClear(&out);
}

TEST(ComVariant, CopyToGivesOnlyStrings)
{
    BSTR s = nullptr;
    EXPECT_EQ(S_OK, CComVariant(L"str").CopyTo(&s));
    EXPECT_STREQ(L"str", s);
    SysFreeString(s);
    s = nullptr;
    // A non-string variant gives DISP_E_TYPEMISMATCH and leaves the out BSTR null.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, CComVariant(12).CopyTo(&s));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(E_POINTER, CComVariant(L"x").CopyTo(nullptr));
}

TEST(ComVariant, ChangeTypeConvertsInPlaceOrFromAnother)
{
    CComVariant v(42);
    // In-place conversion of 42 yields the string "42".
    ASSERT_EQ(S_OK, v.ChangeType(VT_BSTR));
    EXPECT_EQ(VT_BSTR, v.vt);
    EXPECT_STREQ(L"42", v.bstrVal);

    CComVariant n;
    const CComVariant text(L"17");
    // With a source given, the converted value goes into n and text keeps its type.
    ASSERT_EQ(S_OK, n.ChangeType(VT_I4, &text));
    EXPECT_EQ(VT_I4, n.vt);
    EXPECT_EQ(17, n.lVal);
    EXPECT_EQ(VT_BSTR, text.vt);  // the source is left alone

    CComVariant bad(L"not a number");
    // A failed conversion leaves the variant as it was, still VT_BSTR.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, bad.ChangeType(VT_I4));
    EXPECT_EQ(VT_BSTR, bad.vt);
}

TEST(ComVariant, ComparisonNeedsTheSameTypeAndValue)
{
    Counted one;
    Counted two;
    struct Case {
        CComVariant a;
        CComVariant b;
        bool equal;
        bool less;
    };
    // Equal needs the same VARTYPE and the same value; interfaces compare by pointer, and two
    // different pointers are neither equal nor ordered.
    const Case cases[] = {
        {CComVariant(1), CComVariant(1), true, false},
        {CComVariant(1), CComVariant(2), false, true},
        {CComVariant(1), CComVariant(static_cast<short>(1)), false, false},  // I4 vs I2
        {CComVariant(L"abc"), CComVariant(L"abc"), true, false},
        {CComVariant(L"abc"), CComVariant(L"abd"), false, true},
        {CComVariant(), CComVariant(), true, false},
        {CComVariant(2.5), CComVariant(2.5), true, false},
        {CComVariant(static_cast<IUnknown*>(&one)), CComVariant(static_cast<IUnknown*>(&one)), true, false},
        {CComVariant(static_cast<IUnknown*>(&one)), CComVariant(static_cast<IUnknown*>(&two)), false, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.equal, c.a == c.b) << "case " << i;
        EXPECT_EQ(!c.equal, c.a != c.b) << "case " << i;
        EXPECT_EQ(c.less, c.a < c.b) << "case " << i;
        // Greater-than must mirror less-than with the operands swapped.
        EXPECT_EQ(c.less, c.b > c.a) << "case " << i;
    }
}

} // namespace
