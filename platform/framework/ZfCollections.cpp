#include "ZfCollections.h"

namespace zf {
namespace {

// FNV-1a over the code units: cheap, and spreads short keys that differ in one character.
template <class C>
UINT Fnv(const C* p, size_t n)
{
    UINT h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<UINT>(static_cast<std::make_unsigned_t<C>>(p[i]));
        h *= 16777619u;
    }
    return h;
}

template <class C>
size_t Length(const C* p)
{
    size_t n = 0;
    if (p)
        while (p[n])
            ++n;
    return n;
}

}  // namespace

UINT HashText(const char* psz) { return Fnv(psz, Length(psz)); }
UINT HashText(const wchar_t* psz) { return Fnv(psz, Length(psz)); }
UINT HashText(const char* pch, size_t nLength) { return Fnv(pch, nLength); }
UINT HashText(const wchar_t* pch, size_t nLength) { return Fnv(pch, nLength); }

}  // namespace zf
