// Format follows the Microsoft printf grammar on every target: %s is text of the format's own
// width, %S the other width, I64 and ll are 64-bit, %p is pointer-wide upper-case hex.
#include "framework.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

#include <stdarg.h>
#include <string>

namespace {

template <class... A>
CStringW W(const wchar_t* format, const A&... args)
{
    CStringW s;
    s.Format(format, args...);
    return s;
}

template <class... A>
CStringA N(const char* format, const A&... args)
{
    CStringA s;
    s.Format(format, args...);
    return s;
}

CStringW WV(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    CStringW s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

CStringA NV(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CStringA s;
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
        {L"wide 한국어", W(L"%s", L"wide 한국어")},
        {L"cstr", W(L"%s", cs)},
        {L"narrow", W(L"%S", "narrow")},
        {L"narrow", W(L"%hs", "narrow")},
        {L"wide", W(L"%ls", L"wide")},
        {L"wide", W(L"%ws", L"wide")},
        {L"narrow-cstr", W(L"%S", ca)},
        {L"(null)", W(L"%s", static_cast<const wchar_t*>(nullptr))},
        {L"ab", W(L"%.2s", L"abcdef")},
        {L"   ab|ab   |", W(L"%5s|%-5s|", L"ab", L"ab")},
        {L"-5", W(L"%d", -5)},
        {L"   42|42   |", W(L"%5d|%-5d|", 42, 42)},
        {L"-0042", W(L"%05d", -42)},
        {L"+5 5", W(L"%+d% d", 5, 5)},
        {L"007|", W(L"%.3d|%.0d", 7, 0)},
        {L"4294967295", W(L"%u", 4294967295u)},
        {L"4294967295", W(L"%u", -1)},
        {L"ff FF 0xff 0XFF", W(L"%x %X %#x %#X", 255, 255, 255, 255)},
        {L"0000BEEF", W(L"%08X", 0xBEEF)},
        {L"10 010", W(L"%o %#o", 8, 8)},
        {L"-9223372036854775808", W(L"%I64d", kMin64)},
        {L"18446744073709551615", W(L"%I64u", kMaxU64)},
        {L"1234567890123", W(L"%lld", 1234567890123LL)},
        {L"123456789ABCDEF0", W(L"%I64X", 0x123456789ABCDEF0ULL)},
        {L"7|8", W(L"%I32d|%Id", 7, static_cast<INT_PTR>(8))},
        {L"9", W(L"%zu", static_cast<size_t>(9))},
        {L"-1 65535 -1", W(L"%hd %hu %hhd", 65535, 65535, 255)},
        {L"한", W(L"%c", L'한')},
        {L"A", W(L"%hc", 'A')},
        {L"z", W(L"%C", 'z')},
        {L"  x", W(L"%3c", L'x')},
        {L"03.14", W(L"%05.2f", 3.14159)},
        {L"  -1.500", W(L"%8.3f", -1.5)},
        {L"1.235e+04", W(L"%.3e", 12345.678)},
        {L"0.5 1e+06", W(L"%g %g", 0.5, 1e6)},
        {L"   42|3.14", W(L"%*d|%.*f", 5, 42, 2, 3.14159)},
        {L"42   ", W(L"%*d", -5, 42)},
        {pointer.c_str(), W(L"[%p]", reinterpret_cast<void*>(0x1234))},
        {L"100% done", W(L"100%% done")},
        {L"Cast cstr: 3 of 10 (narrow)", W(L"Cast %s: %d of %u (%S)", cs, 3, 10u, "narrow")},
    };
    for (const WideCase& c : cases)
        EXPECT_EQ(CStringW(c.expected), c.got) << "expected " << c.expected;
}

TEST(Format, NarrowTable)
{
    const CStringA ca("cstr");
    const NarrowCase cases[] = {
        {"narrow", N("%s", "narrow")},
        {"cstr", N("%s", ca)},
        {"wide", N("%S", L"wide")},
        {"wide", N("%ls", L"wide")},
        {"narrow", N("%hs", "narrow")},
        {"x y", N("%c %C", 'x', L'y')},
        {"-9223372036854775808 18446744073709551615", N("%I64d %I64u", kMin64, kMaxU64)},
        {"1234567890123 ff", N("%lld %x", 1234567890123LL, 255)},
        {"03.14", N("%05.2f", 3.14159)},
        {"(null)", N("%s", static_cast<const char*>(nullptr))},
    };
    for (const NarrowCase& c : cases)
        EXPECT_EQ(CStringA(c.expected), c.got) << "expected " << c.expected;
}

TEST(Format, VaListFollowsTheFormatsWidths)
{
    // Through a va_list the format alone says what each argument is, exactly as in C.
    EXPECT_EQ(CStringW(L"w n w 한"), WV(L"%s %S %ls %c", L"w", "n", L"w", L'한'));
    EXPECT_EQ(CStringW(L"-9223372036854775808 7 1234567890123 8"),
              WV(L"%I64d %d %lld %d", kMin64, 7, 1234567890123LL, 8));
    EXPECT_EQ(CStringW(L"18446744073709551615|FF|03.14"), WV(L"%I64u|%X|%05.2f", kMaxU64, 255, 3.14159));
    EXPECT_EQ(CStringW(L"narrow"), WV(L"%hs", "narrow"));
    EXPECT_EQ(CStringW(PointerText(0xABC).c_str()), WV(L"%p", reinterpret_cast<void*>(0xABC)));
    EXPECT_EQ(CStringW(L"7"), WV(L"%Id", static_cast<INT_PTR>(7)));
    EXPECT_EQ(CStringA("n w 5"), NV("%s %S %I64d", "n", L"w", 5LL));
}

TEST(Format, TypedArgumentsCannotMisalignTheRest)
{
    // The variadic Format knows each argument's real type: a 64-bit value under %d is cut to
    // int, and the next argument is still read correctly.
    EXPECT_EQ(CStringW(L"5|after"), W(L"%d|%s", 0x100000005LL, L"after"));
    EXPECT_EQ(CStringW(L"5|after"), W(L"%I64d|%s", 5, L"after"));
    // A string of the other width under %s is converted instead of misread.
    EXPECT_EQ(CStringW(L"narrow"), W(L"%s", CStringA("narrow")));
    EXPECT_EQ(CStringA("wide"), N("%s", L"wide"));
    // Missing arguments print as zero or "(null)"; extra ones are ignored.
    EXPECT_EQ(CStringW(L"0 (null)"), W(L"%d %s"));
    EXPECT_EQ(CStringW(L"1"), W(L"%d", 1, 2, 3));
}

TEST(Format, LongOutputIsNotCut)
{
    std::wstring big(5000, L'가');
    CStringW s = W(L"%s|%d", big.c_str(), 7);
    ASSERT_EQ(5002, s.GetLength());
    EXPECT_EQ(CStringW(L"|7"), s.Right(2));
    EXPECT_EQ(L'가', s[4999]);

    CStringW v = WV(L"%s|%d", big.c_str(), 7);
    EXPECT_EQ(s, v);

    CStringW padded = W(L"%6000d", 1);
    EXPECT_EQ(6000, padded.GetLength());
    EXPECT_EQ(L'1', padded[5999]);

    std::string bigA(9000, 'n');
    EXPECT_EQ(9001, NV("%s.", bigA.c_str()).GetLength());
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
    EXPECT_EQ(CStringW(L"ab"), W(L"a%nb", &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(CStringW(L"%y!"), W(L"%y!"));
    EXPECT_EQ(CStringW(L"end"), W(L"end%"));
}

}  // namespace
