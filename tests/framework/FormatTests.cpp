// Format follows the Microsoft printf grammar on every target: %s is text of the format's own
// width, %S the other width, I64 and ll are 64-bit, %p is pointer-wide upper-case hex.
#include "framework.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

#include <stdarg.h>
#include <string>

namespace {

// Through Format, with typed arguments ...
template <class TChar, class... A>
CStringT<TChar> Fmt(const TChar* format, const A&... args)
{
    CStringT<TChar> s;
    s.Format(format, args...);
    return s;
}

// ... and through FormatV, with C varargs, as callers that hold a va_list use it.
template <class TChar>
CStringT<TChar> FmtV(const TChar* format, ...)
{
    va_list args;
    va_start(args, format);
    CStringT<TChar> s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

std::wstring PointerText(UINT_PTR v)
{
    wchar_t buf[32];
    int digits = static_cast<int>(sizeof(void*) * 2);
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        buf[i] = L"0123456789ABCDEF"[v & 15];
    buf[digits] = 0;
    return buf;
}

struct WideCase {
    const wchar_t* expected;
    CStringW got;
};

struct NarrowCase {
    const char* expected;
    CStringA got;
};

const long long kMin64 = -9223372036854775807LL - 1;
const unsigned long long kMaxU64 = 18446744073709551615ULL;

TEST(Format, WideTable)
{
    const CStringW cs(L"cstr");
    const CStringA ca("narrow-cstr");
    const std::wstring pointer = L"[" + PointerText(0x1234) + L"]";
    const WideCase cases[] = {
        {L"wide 한국어", Fmt(L"%s", L"wide 한국어")},
        {L"cstr", Fmt(L"%s", cs)},
        {L"narrow", Fmt(L"%S", "narrow")},
        {L"narrow", Fmt(L"%hs", "narrow")},
        {L"wide", Fmt(L"%ls", L"wide")},
        {L"wide", Fmt(L"%ws", L"wide")},
        {L"narrow-cstr", Fmt(L"%S", ca)},
        {L"(null)", Fmt(L"%s", static_cast<const wchar_t*>(nullptr))},
        {L"ab", Fmt(L"%.2s", L"abcdef")},
        {L"   ab|ab   |", Fmt(L"%5s|%-5s|", L"ab", L"ab")},
        {L"-5", Fmt(L"%d", -5)},
        {L"   42|42   |", Fmt(L"%5d|%-5d|", 42, 42)},
        {L"-0042", Fmt(L"%05d", -42)},
        {L"+5 5", Fmt(L"%+d% d", 5, 5)},
        {L"007|", Fmt(L"%.3d|%.0d", 7, 0)},
        {L"4294967295", Fmt(L"%u", 4294967295u)},
        {L"4294967295", Fmt(L"%u", -1)},
        {L"ff FF 0xff 0XFF", Fmt(L"%x %X %#x %#X", 255, 255, 255, 255)},
        {L"0000BEEF", Fmt(L"%08X", 0xBEEF)},
        {L"10 010", Fmt(L"%o %#o", 8, 8)},
        {L"-9223372036854775808", Fmt(L"%I64d", kMin64)},
        {L"18446744073709551615", Fmt(L"%I64u", kMaxU64)},
        {L"1234567890123", Fmt(L"%lld", 1234567890123LL)},
        {L"123456789ABCDEF0", Fmt(L"%I64X", 0x123456789ABCDEF0ULL)},
        {L"7|8", Fmt(L"%I32d|%Id", 7, static_cast<INT_PTR>(8))},
        {L"9", Fmt(L"%zu", static_cast<size_t>(9))},
        {L"-1 65535 -1", Fmt(L"%hd %hu %hhd", 65535, 65535, 255)},
        {L"한", Fmt(L"%c", L'한')},
        {L"A", Fmt(L"%hc", 'A')},
        {L"z", Fmt(L"%C", 'z')},
        {L"  x", Fmt(L"%3c", L'x')},
        {L"03.14", Fmt(L"%05.2f", 3.14159)},
        {L"  -1.500", Fmt(L"%8.3f", -1.5)},
        {L"1.235e+04", Fmt(L"%.3e", 12345.678)},
        {L"0.5 1e+06", Fmt(L"%g %g", 0.5, 1e6)},
        {L"   42|3.14", Fmt(L"%*d|%.*f", 5, 42, 2, 3.14159)},
        {L"42   ", Fmt(L"%*d", -5, 42)},
        {pointer.c_str(), Fmt(L"[%p]", reinterpret_cast<void*>(0x1234))},
        {L"100% done", Fmt(L"100%% done")},
        {L"Cast cstr: 3 of 10 (narrow)", Fmt(L"Cast %s: %d of %u (%S)", cs, 3, 10u, "narrow")},
    };
    for (const WideCase& c : cases)
        EXPECT_EQ(CStringW(c.expected), c.got) << "expected " << c.expected;
}

TEST(Format, NarrowTable)
{
    const CStringA ca("cstr");
    const NarrowCase cases[] = {
        {"narrow", Fmt("%s", "narrow")},
        {"cstr", Fmt("%s", ca)},
        {"wide", Fmt("%S", L"wide")},
        {"wide", Fmt("%ls", L"wide")},
        {"narrow", Fmt("%hs", "narrow")},
        {"x y", Fmt("%c %C", 'x', L'y')},
        {"-9223372036854775808 18446744073709551615", Fmt("%I64d %I64u", kMin64, kMaxU64)},
        {"1234567890123 ff", Fmt("%lld %x", 1234567890123LL, 255)},
        {"03.14", Fmt("%05.2f", 3.14159)},
        {"(null)", Fmt("%s", static_cast<const char*>(nullptr))},
    };
    for (const NarrowCase& c : cases)
        EXPECT_EQ(CStringA(c.expected), c.got) << "expected " << c.expected;
}

TEST(Format, VaListFollowsTheFormatsWidths)
{
    // Through a va_list the format alone says what each argument is, exactly as in C.
    EXPECT_EQ(CStringW(L"w n w 한"), FmtV(L"%s %S %ls %c", L"w", "n", L"w", L'한'));
    EXPECT_EQ(CStringW(L"-9223372036854775808 7 1234567890123 8"),
              FmtV(L"%I64d %d %lld %d", kMin64, 7, 1234567890123LL, 8));
    EXPECT_EQ(CStringW(L"18446744073709551615|FF|03.14"), FmtV(L"%I64u|%X|%05.2f", kMaxU64, 255, 3.14159));
    EXPECT_EQ(CStringW(L"narrow"), FmtV(L"%hs", "narrow"));
    EXPECT_EQ(CStringW(PointerText(0xABC).c_str()), FmtV(L"%p", reinterpret_cast<void*>(0xABC)));
    EXPECT_EQ(CStringW(L"7"), FmtV(L"%Id", static_cast<INT_PTR>(7)));
    EXPECT_EQ(CStringA("n w 5"), FmtV("%s %S %I64d", "n", L"w", 5LL));
}

TEST(Format, TypedArgumentsCannotMisalignTheRest)
{
    // The variadic Format knows each argument's real type: a 64-bit value under %d is cut to
    // int, and the next argument is still read correctly.
    EXPECT_EQ(CStringW(L"5|after"), Fmt(L"%d|%s", 0x100000005LL, L"after"));
    EXPECT_EQ(CStringW(L"5|after"), Fmt(L"%I64d|%s", 5, L"after"));
    // A string of the other width under %s is converted instead of misread.
    EXPECT_EQ(CStringW(L"narrow"), Fmt(L"%s", CStringA("narrow")));
    EXPECT_EQ(CStringA("wide"), Fmt("%s", L"wide"));
    // Missing arguments print as zero or "(null)"; extra ones are ignored.
    EXPECT_EQ(CStringW(L"0 (null)"), Fmt(L"%d %s"));
    EXPECT_EQ(CStringW(L"1"), Fmt(L"%d", 1, 2, 3));
}

TEST(Format, LongOutputIsNotCut)
{
    std::wstring big(5000, L'가');
    CStringW s = Fmt(L"%s|%d", big.c_str(), 7);
    ASSERT_EQ(5002, s.GetLength());
    EXPECT_EQ(CStringW(L"|7"), s.Right(2));
    EXPECT_EQ(L'가', s[4999]);

    CStringW v = FmtV(L"%s|%d", big.c_str(), 7);
    EXPECT_EQ(s, v);

    CStringW padded = Fmt(L"%6000d", 1);
    EXPECT_EQ(6000, padded.GetLength());
    EXPECT_EQ(L'1', padded[5999]);

    std::string bigA(9000, 'n');
    EXPECT_EQ(9001, FmtV("%s.", bigA.c_str()).GetLength());
}

TEST(Format, AppendFormatAndNonConversions)
{
    CStringW s(L"a");
    s.AppendFormat(L"-%d", 1);
    s.AppendFormat(L"-%s", L"b");
    EXPECT_EQ(CStringW(L"a-1-b"), s);
    s.Format(L"only text");
    EXPECT_EQ(CStringW(L"only text"), s);

    // %n writes nothing and takes no effect; an unknown conversion stays as written.
    int count = 0;
    EXPECT_EQ(CStringW(L"ab"), Fmt(L"a%nb", &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(CStringW(L"%y!"), Fmt(L"%y!"));
    EXPECT_EQ(CStringW(L"end"), Fmt(L"end%"));
}

}  // namespace
