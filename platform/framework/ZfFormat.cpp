/*
 * Formats printf-style text into narrow or wide standard strings, appending to whatever the string
 * already holds. One Engine template per character type walks the format and parses each
 * specification into a Spec. It then asks a source for the value and renders it. VaSource reads a
 * va_list as the format dictates. ArraySource reads tagged FormatArg values that carry their own
 * kind, and yields zero or null once they run out. Sources return values at their widest and the
 * engine narrows them, converting text of the other width through the ANSI code page.
 */
#include "ZfFormat.h"

#include <windows.h>
#include <limits.h>
#include <stdio.h>

namespace zf {
namespace {

// Length modifiers reduced to what reading and narrowing need: kPointer comes from z, t and a bare
// I, kWide from w, and kLong also marks %s and %c as wide.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kPointer, kLongDouble, kWide };

// One parsed conversion. A width of 0 means no minimum, and type is the conversion letter, or '?'
// for a non-ASCII one.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Size size = Size::kDefault;
    char type = 0;
};

// Where the engine takes its arguments from. The engine says what the format expects; a source
// returns the value as wide as it can and the engine narrows it to the format's size.

class VaSource {
public:
    // Works on a copy, so reading here does not move the caller's list. The destructor ends only
    // that copy, which is why copying the source is forbidden.
    explicit VaSource(va_list args) { va_copy(m_args, args); }
    ~VaSource() { va_end(m_args); }
    VaSource(const VaSource&) = delete;
    VaSource& operator=(const VaSource&) = delete;

    int Int() { return va_arg(m_args, int); }
    // Char, short and long all arrive as int: the first two by default promotion, and long because
    // it is 32 bits on Windows.
    long long Signed(Size size)
    {
        switch (size) {
        case Size::kLongLong: return va_arg(m_args, long long);
        case Size::kPointer: return va_arg(m_args, intptr_t);
        default: return va_arg(m_args, int);
        }
    }
    unsigned long long Unsigned(Size size)
    {
        switch (size) {
        case Size::kLongLong: return va_arg(m_args, unsigned long long);
        case Size::kPointer: return va_arg(m_args, uintptr_t);
        default: return va_arg(m_args, unsigned int);
        }
    }
    // Returns true when the value is a long double (only %L asks for one).
    bool Float(Size size, double& d, long double& ld)
    {
        // A float argument is promoted to double, so only %L reads anything else.
        if (size == Size::kLongDouble) {
            ld = va_arg(m_args, long double);
            return true;
        }
        d = va_arg(m_args, double);
        return false;
    }
    // Returns true when the string is wide. A va_list carries no types: the format decides.
    bool String(bool wantWide, const char*& a, const wchar_t*& w)
    {
        if (wantWide)
            w = va_arg(m_args, const wchar_t*);
        else
            a = va_arg(m_args, const char*);
        return wantWide;
    }
    const void* Pointer() { return va_arg(m_args, const void*); }

private:
    va_list m_args;
};

class ArraySource {
public:
    // Keeps the caller's array by pointer, so it must outlive the formatting call.
    ArraySource(const FormatArg* args, size_t count) : m_args(args), m_count(count) {}

    int Int() { return static_cast<int>(Signed(Size::kDefault)); }
    // The size is ignored because each argument knows its kind. A double is truncated (3.9 prints
    // as 3), strings and pointers give their address, and a missing argument gives 0.
    long long Signed(Size)
    {
        const FormatArg* a = Next();
        if (!a)
            return 0;
        switch (a->kind) {
        case FormatArg::kInt: return a->i;
        case FormatArg::kUInt: return static_cast<long long>(a->u);
        case FormatArg::kDouble: return static_cast<long long>(a->d);
        case FormatArg::kStrA:
        case FormatArg::kStrW:
        case FormatArg::kPtr: return static_cast<long long>(reinterpret_cast<intptr_t>(a->p));
        default: return 0;
        }
    }
    // Reinterprets the signed value, so kInt -1 under %u becomes all ones, which Run narrows to
    // 4294967295.
    unsigned long long Unsigned(Size size) { return static_cast<unsigned long long>(Signed(size)); }
    // Never reports long double. A string or pointer argument, or no argument at all, yields 0.0.
    bool Float(Size, double& d, long double&)
    {
        const FormatArg* a = Next();
        d = 0;
        if (a) {
            if (a->kind == FormatArg::kDouble)
                d = a->d;
            else if (a->kind == FormatArg::kInt)
                d = static_cast<double>(a->i);
            else if (a->kind == FormatArg::kUInt)
                d = static_cast<double>(a->u);
        }
        return false;
    }
    // The argument knows its own width; an untyped pointer is read as the format says.
    bool String(bool wantWide, const char*& s, const wchar_t*& w)
    {
        const FormatArg* a = Next();
        s = nullptr;
        w = nullptr;
        if (!a)
            return wantWide;
        // A string argument's own width overrides the format's, so a plain %s can print a wide
        // string from a narrow format.
        if (a->kind == FormatArg::kStrA) {
            s = a->sa;
            return false;
        }
        if (a->kind == FormatArg::kStrW) {
            w = a->sw;
            return true;
        }
        // Only an untyped pointer is read at the width the format asks for. Any other kind leaves
        // both pointers null and prints as (null).
        if (a->kind == FormatArg::kPtr) {
            if (wantWide)
                w = static_cast<const wchar_t*>(a->p);
            else
                s = static_cast<const char*>(a->p);
        }
        return wantWide;
    }
    const void* Pointer()
    {
        const FormatArg* a = Next();
        if (!a)
            return nullptr;
        switch (a->kind) {
        case FormatArg::kInt:
        // An integer argument is taken as an address through its u field.
        case FormatArg::kUInt: return reinterpret_cast<const void*>(static_cast<uintptr_t>(a->u));
        case FormatArg::kStrA:
        case FormatArg::kStrW:
        case FormatArg::kPtr: return a->p;
        default: return nullptr;
        }
    }

private:
    // Advances only while arguments remain, so a format asking for more than count keeps getting
    // null.
    const FormatArg* Next() { return m_next < m_count ? &m_args[m_next++] : nullptr; }

    const FormatArg* m_args;
    size_t m_count;
    size_t m_next = 0;
};

// Text of the other width, through the ANSI code page.

void AppendConverted(std::string& out, const wchar_t* w, size_t n)
{
    if (n == 0)
        return;
    // Two passes: the first call only measures, and the second writes into the space just added. A
    // failed measure appends nothing.
    int cb = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(cb));
    WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(n), &out[at], cb, nullptr, nullptr);
}

void AppendConverted(std::wstring& out, const char* s, size_t n)
{
    if (n == 0)
        return;
    int cch = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(n), nullptr, 0);
    if (cch <= 0)
        return;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(cch));
    MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(n), &out[at], cch);
}

void AppendConverted(std::string& out, const char* s, size_t n) { out.append(s, n); }
void AppendConverted(std::wstring& out, const wchar_t* w, size_t n) { out.append(w, n); }

// Length of at most max units (max < 0: unbounded); never reads past the limit, so a precision
// can cut a buffer that has no terminator.
template <class C>
size_t BoundedLength(const C* p, int max)
{
    size_t n = 0;
    if (max < 0) {
        while (p[n])
            ++n;
    } else {
        while (n < static_cast<size_t>(max) && p[n])
            ++n;
    }
    return n;
}

template <class C>
class Engine {
public:
    explicit Engine(std::basic_string<C>& out) : m_out(out) {}

    template <class Source>
    void Run(const C* format, Source& src);

private:
    static constexpr bool kWide = sizeof(C) == sizeof(wchar_t);

    void Pad(int count, C ch)
    {
        if (count > 0)
            m_out.append(static_cast<size_t>(count), ch);
    }
    // Appends body (already converted) honouring width and the '-' flag.
    void AppendField(const Spec& spec, const std::basic_string<C>& body)
    {
        // A body longer than the width gives a negative pad, which Pad ignores. The 0 flag plays
        // no part here, so strings, characters and pointers always pad with spaces.
        int pad = spec.width - static_cast<int>(body.size());
        if (!spec.left)
            Pad(pad, C(' '));
        m_out += body;
        if (spec.left)
            Pad(pad, C(' '));
    }
    void Integer(const Spec& spec, unsigned long long magnitude, bool negative, bool isSigned);
    void Pointer(const Spec& spec, const void* p);
    void Float(const Spec& spec, bool isLong, double d, long double ld);
    void String(const Spec& spec, bool wide, const char* a, const wchar_t* w);
    void Character(const Spec& spec, bool wide, int value);

    std::basic_string<C>& m_out;
};

template <class C>
void Engine<C>::Integer(const Spec& spec, unsigned long long magnitude, bool negative, bool isSigned)
{
    unsigned base = 10;
    const char* digitSet = "0123456789abcdef";
    if (spec.type == 'o')
        base = 8;
    else if (spec.type == 'x' || spec.type == 'X')
        base = 16;
    if (spec.type == 'X')
        digitSet = "0123456789ABCDEF";

    char buf[32];
    int n = 0;
    // Digits come out least significant first and are reversed below, and the value 0 yields none.
    // 32 places cover the 22 octal digits of a 64-bit value.
    for (unsigned long long v = magnitude; v; v /= base)
        buf[n++] = digitSet[v % base];
    std::basic_string<C> digits;
    // Precision is the minimum digit count; precision 0 prints nothing for the value 0.
    int minDigits = spec.precision >= 0 ? spec.precision : 1;
    // Leading zeros fill up to the precision: 5 with precision 3 gives 005.
    for (int i = n; i < minDigits; ++i)
        digits += C('0');
    for (int i = n - 1; i >= 0; --i)
        digits += C(buf[i]);
    // With '#', octal keeps one leading 0, added only if none is there, so 0 with precision 0
    // still prints 0.
    if (spec.alt && base == 8 && (digits.empty() || digits[0] != C('0')))
        digits.insert(digits.begin(), C('0'));

    std::basic_string<C> prefix;
    if (isSigned) {
        if (negative)
            prefix += C('-');
        else if (spec.plus)
            prefix += C('+');
        else if (spec.space)
            prefix += C(' ');
    }
    // The 0x or 0X prefix appears only for a nonzero value.
    if (spec.alt && base == 16 && magnitude != 0) {
        prefix += C('0');
        prefix += C(spec.type);
    }

    // Zero padding goes between the sign or prefix and the digits, and only when no precision is
    // given. For example, %#08x of 255 gives 0x0000ff, since 8 - 2 - 2 leaves 4 zeros.
    int pad = spec.width - static_cast<int>(prefix.size() + digits.size());
    if (spec.left) {
        m_out += prefix;
        m_out += digits;
        Pad(pad, C(' '));
    } else if (spec.zero && spec.precision < 0) {
        m_out += prefix;
        Pad(pad, C('0'));
        m_out += digits;
    } else {
        Pad(pad, C(' '));
        m_out += prefix;
        m_out += digits;
    }
}

template <class C>
void Engine<C>::Pointer(const Spec& spec, const void* p)
{
    // Upper-case hex, as wide as a pointer, no prefix.
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    std::basic_string<C> body;
    // Walks the nibbles from the top, giving 16 digits on a 64-bit build and 8 on a 32-bit one.
    for (int shift = static_cast<int>(sizeof(uintptr_t) * 8) - 4; shift >= 0; shift -= 4)
        body += C("0123456789ABCDEF"[(v >> shift) & 0xF]);
    AppendField(spec, body);
}

template <class C>
void Engine<C>::Float(const Spec& spec, bool isLong, double d, long double ld)
{
    // Rebuilds the spec as a C format with width and precision passed as * arguments. A precision
    // of -1 arrives negative, which snprintf treats as none. At most 12 characters go into the 16
    // bytes.
    char format[16];
    int f = 0;
    format[f++] = '%';
    if (spec.left) format[f++] = '-';
    if (spec.plus) format[f++] = '+';
    if (spec.space) format[f++] = ' ';
    if (spec.alt) format[f++] = '#';
    if (spec.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    if (isLong) format[f++] = 'L';
    format[f++] = spec.type;
    format[f] = 0;

    char small[128];
    // __mingw_snprintf accepts %L with a long double and returns the full length needed, even when
    // the text is cut. An error appends nothing.
    int n = isLong ? __mingw_snprintf(small, sizeof small, format, spec.width, spec.precision, ld)
                   : __mingw_snprintf(small, sizeof small, format, spec.width, spec.precision, d);
    if (n < 0)
        return;
    std::string text;
    // n excludes the terminator, so the text fits only when n is below 128. Otherwise the second
    // pass needs n + 1 bytes, and the terminator is trimmed afterwards.
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        // Huge values or precisions: measure, then format into a buffer of the right size.
        text.resize(static_cast<size_t>(n) + 1);
        if (isLong)
            __mingw_snprintf(&text[0], text.size(), format, spec.width, spec.precision, ld);
        else
            __mingw_snprintf(&text[0], text.size(), format, spec.width, spec.precision, d);
        text.resize(static_cast<size_t>(n));
    }
    // Each byte is widened by value rather than through the code page.
    for (char ch : text)
        m_out += C(static_cast<unsigned char>(ch));
}

template <class C>
void Engine<C>::String(const Spec& spec, bool wide, const char* a, const wchar_t* w)
{
    std::basic_string<C> body;
    // A null string prints as (null), itself cut by the precision: %.3s gives (nu.
    if (wide ? w == nullptr : a == nullptr) {
        static const C kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
        body.assign(kNull, BoundedLength(kNull, spec.precision));
    } else if (wide) {
        // The precision limits how many source units are read, so a buffer without a terminator is
        // read no further than the precision.
        AppendConverted(body, w, BoundedLength(w, spec.precision));
    } else {
        AppendConverted(body, a, BoundedLength(a, spec.precision));
    }
    // Cut again after conversion, because the unit count can change. In the narrow engine, two
    // wide characters that each need two bytes in a double-byte code page give four bytes, cut
    // back to two.
    if (spec.precision >= 0 && body.size() > static_cast<size_t>(spec.precision))
        body.resize(static_cast<size_t>(spec.precision));
    AppendField(spec, body);
}

template <class C>
void Engine<C>::Character(const Spec& spec, bool wide, int value)
{
    std::basic_string<C> body;
    if (wide) {
        // Same-width characters and NUL are appended as one unit; only a character of the other
        // width goes through the code page.
        wchar_t ch = static_cast<wchar_t>(value);
        if (ch == 0 || kWide)
            body += static_cast<C>(ch);
        else
            AppendConverted(body, &ch, 1);
    } else {
        char ch = static_cast<char>(value);
        if (ch == 0 || !kWide)
            body += static_cast<C>(static_cast<unsigned char>(ch));
        else
            AppendConverted(body, &ch, 1);
    }
    AppendField(spec, body);
}

template <class C>
template <class Source>
void Engine<C>::Run(const C* format, Source& src)
{
    const C* p = format;
    while (*p) {
        if (*p != C('%')) {
            const C* run = p;
            while (*p && *p != C('%'))
                ++p;
            m_out.append(run, static_cast<size_t>(p - run));
            continue;
        }
        const C* specStart = p++;
        Spec spec;
        for (;; ++p) {
            if (*p == C('-')) spec.left = true;
            else if (*p == C('+')) spec.plus = true;
            else if (*p == C(' ')) spec.space = true;
            else if (*p == C('#')) spec.alt = true;
            else if (*p == C('0')) spec.zero = true;
            else break;
        }
        if (*p == C('*')) {
            ++p;
            // A * width is read from the arguments before the value. A negative width means
            // left-justify, and INT_MIN, which cannot be negated, becomes width 0.
            spec.width = src.Int();
            if (spec.width < 0) {
                spec.left = true;
                spec.width = spec.width == INT_MIN ? 0 : -spec.width;
            }
        } else {
            while (*p >= C('0') && *p <= C('9'))
                spec.width = spec.width * 10 + (*p++ - C('0'));
        }
        if (*p == C('.')) {
            ++p;
            spec.precision = 0;
            if (*p == C('*')) {
                ++p;
                spec.precision = src.Int();
                // A negative * precision counts as none, while a bare '.' means precision 0.
                if (spec.precision < 0)
                    spec.precision = -1;
            } else {
                while (*p >= C('0') && *p <= C('9'))
                    spec.precision = spec.precision * 10 + (*p++ - C('0'));
            }
        }
        switch (*p) {
        case C('h'):
            ++p;
            spec.size = Size::kShort;
            if (*p == C('h')) { ++p; spec.size = Size::kChar; }
            break;
        case C('l'):
            ++p;
            spec.size = Size::kLong;
            if (*p == C('l')) { ++p; spec.size = Size::kLongLong; }
            break;
        case C('L'): ++p; spec.size = Size::kLongDouble; break;
        case C('w'): ++p; spec.size = Size::kWide; break;
        case C('j'): ++p; spec.size = Size::kLongLong; break;
        case C('z'):
        case C('t'): ++p; spec.size = Size::kPointer; break;
        case C('I'):
            ++p;
            if (p[0] == C('6') && p[1] == C('4')) { p += 2; spec.size = Size::kLongLong; }
            else if (p[0] == C('3') && p[1] == C('2')) { p += 2; spec.size = Size::kDefault; }
            else spec.size = Size::kPointer;
            break;
        default: break;
        }
        // The format ended inside a specification: stop without writing the partial one.
        if (*p == 0)
            break;
        // Non-ASCII units become '?', which matches no case and takes the verbatim path. Otherwise
        // a wide 0x0164 would truncate to 0x64 and be read as 'd'.
        spec.type = static_cast<char>(*p < 0x80 ? *p : '?');
        ++p;

        switch (spec.type) {
        case 'd':
        case 'i': {
            long long v = src.Signed(spec.size);
            switch (spec.size) {
            // Narrow to the requested size: %hhd of 300 prints 44, as 300 - 256.
            case Size::kChar: v = static_cast<signed char>(v); break;
            case Size::kShort: v = static_cast<short>(v); break;
            case Size::kLongLong: break;
            case Size::kPointer: v = static_cast<intptr_t>(v); break;
            default: v = static_cast<int>(v); break;
            }
            // Negating in unsigned arithmetic keeps LLONG_MIN from overflowing.
            unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            Integer(spec, mag, v < 0, true);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long v = src.Unsigned(spec.size);
            switch (spec.size) {
            // %hx of 0x12345 keeps the low 16 bits and prints 2345.
            case Size::kChar: v = static_cast<unsigned char>(v); break;
            case Size::kShort: v = static_cast<unsigned short>(v); break;
            case Size::kLongLong: break;
            case Size::kPointer: v = static_cast<uintptr_t>(v); break;
            default: v = static_cast<unsigned int>(v); break;
            }
            Integer(spec, v, false, false);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            double d = 0;
            long double ld = 0;
            bool isLong = src.Float(spec.size, d, ld);
            Float(spec, isLong, d, ld);
            break;
        }
        case 's':
        case 'S':
        case 'c':
        case 'C': {
            // Lower-case letters mean the format's own width, upper-case the other one; h forces
            // narrow and l / w force wide.
            bool lower = spec.type == 's' || spec.type == 'c';
            // In the narrow engine %S is wide and %s narrow; in the wide engine it is the reverse.
            bool wide = spec.size == Size::kShort ? false
                        : (spec.size == Size::kLong || spec.size == Size::kWide) ? true
                        : (lower == kWide);
            if (spec.type == 's' || spec.type == 'S') {
                const char* a = nullptr;
                const wchar_t* w = nullptr;
                bool isWide = src.String(wide, a, w);
                String(spec, isWide, a, w);
            } else {
                // A character argument is promoted to int, so it is read as one and then cut to
                // the chosen width.
                Character(spec, wide, src.Int());
            }
            break;
        }
        case 'p':
            Pointer(spec, src.Pointer());
            break;
        case 'n':
            // Writing through a format argument is never wanted here: skip the argument.
            src.Pointer();
            break;
        case '%':
            m_out += C('%');
            break;
        default:
            // Not a conversion: keep the text as written.
            m_out.append(specStart, static_cast<size_t>(p - specStart));
            break;
        }
    }
}

}  // namespace

// Appends to out without clearing it; a specification beyond count reads 0 or null.
void FormatArgs(std::string& out, const char* format, const FormatArg* args, size_t count)
{
    ArraySource src(args, count);
    Engine<char>(out).Run(format, src);
}

void FormatArgs(std::wstring& out, const wchar_t* format, const FormatArg* args, size_t count)
{
    ArraySource src(args, count);
    Engine<wchar_t>(out).Run(format, src);
}

// Reads a copy of args, so the caller's list is untouched and still needs the caller's own va_end.
void FormatVa(std::string& out, const char* format, va_list args)
{
    VaSource src(args);
    Engine<char>(out).Run(format, src);
}

void FormatVa(std::wstring& out, const wchar_t* format, va_list args)
{
    VaSource src(args);
    Engine<wchar_t>(out).Run(format, src);
}

}  // namespace zf
