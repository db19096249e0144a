// Little- and big-endian fields of picture files, for the loaders and the header readers.
#pragma once

#include <windows.h>

namespace zdib {

constexpr size_t kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;

inline DWORD Le32(const BYTE* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

inline DWORD Le16(const BYTE* p)
{
    return p[0] | (p[1] << 8);
}

inline DWORD Be16(const BYTE* p)
{
    return (p[0] << 8) | p[1];
}

inline DWORD Be32(const BYTE* p)
{
    return (static_cast<DWORD>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace zdib
