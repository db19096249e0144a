// The framework's printf engine. It follows the Microsoft C runtime's format grammar on every
// target, independent of which printf flavour mingw-w64 selects (__USE_MINGW_ANSI_STDIO changes
// what %s means in the standard wide printf names):
//   - %s / %c take a string / character of the format's own width, %S / %C the other width;
//     %hs %hc are always narrow, %ls %lc %ws %wc always wide;
//   - size prefixes h hh l ll L I I32 I64 z j t; l is 32 bits (Windows LLP64), I is pointer-sized;
//   - %p prints the pointer as upper-case hex digits, zero-padded to the pointer's width;
//   - %n writes nothing (the argument is skipped);
//   - a null string prints "(null)"; strings of the other width convert through the ANSI code page.
// Floating-point conversions are delegated to mingw's own C99 formatter (two-digit exponents).
//
// Arguments come either from a va_list (typed by the format, as in C) or from a typed argument
// list built by the variadic Format templates; the latter reads each argument by what it really
// is, so a framework string can be passed for %s directly and a width mismatch cannot corrupt the
// remaining arguments.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <string>
#include <type_traits>

namespace zf {

class FormatArg {
public:
    enum Kind : unsigned char { kNone, kInt, kUInt, kDouble, kStrA, kStrW, kPtr };

    FormatArg() : kind(kNone), i(0) {}

    template <class A>
    FormatArg(const A& a) : kind(kNone), i(0) { Set(a); }

    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* sa;
        const wchar_t* sw;
        const void* p;
    };

private:
    template <class A>
    void Set(const A& a)
    {
        using D = std::remove_cv_t<A>;
        if constexpr (std::is_same_v<D, bool>) {
            kind = kInt; i = a ? 1 : 0;
        } else if constexpr (std::is_integral_v<D>) {
            if constexpr (std::is_signed_v<D>) { kind = kInt; i = static_cast<long long>(a); }
            else { kind = kUInt; u = static_cast<unsigned long long>(a); }
        } else if constexpr (std::is_enum_v<D>) {
            Set(static_cast<std::underlying_type_t<D>>(a));
        } else if constexpr (std::is_floating_point_v<D>) {
            kind = kDouble; d = static_cast<double>(a);
        } else if constexpr (std::is_array_v<D>) {
            SetPointer(static_cast<const std::remove_extent_t<D>*>(a));
        } else if constexpr (std::is_pointer_v<D>) {
            SetPointer(a);
        } else if constexpr (std::is_null_pointer_v<D>) {
            kind = kPtr; p = nullptr;
        } else if constexpr (requires { a.GetString(); }) {
            SetPointer(a.GetString());
        } else if constexpr (std::is_convertible_v<const A&, const wchar_t*>) {
            SetPointer(static_cast<const wchar_t*>(a));
        } else if constexpr (std::is_convertible_v<const A&, const char*>) {
            SetPointer(static_cast<const char*>(a));
        } else {
            static_assert(sizeof(A) == 0, "this type cannot be passed to a printf-style format");
        }
    }

    template <class P>
    void SetPointer(P* ptr)
    {
        using D = std::remove_cv_t<P>;
        if constexpr (std::is_same_v<D, char>) { kind = kStrA; sa = ptr; }
        else if constexpr (std::is_same_v<D, wchar_t>) { kind = kStrW; sw = ptr; }
        else if constexpr (std::is_function_v<P>) { kind = kPtr; p = reinterpret_cast<const void*>(ptr); }
        else { kind = kPtr; p = const_cast<const void*>(static_cast<const volatile void*>(ptr)); }
    }
};

// Appends the formatted text to out.
void FormatArgs(std::string& out, const char* format, const FormatArg* args, size_t count);
void FormatArgs(std::wstring& out, const wchar_t* format, const FormatArg* args, size_t count);
void FormatVa(std::string& out, const char* format, va_list args);
void FormatVa(std::wstring& out, const wchar_t* format, va_list args);

}  // namespace zf
