// BMP files made field by field, for loaders fed what no writer would write.
#pragma once

#include <windows.h>

#include <string>

namespace skintest {

inline void PutLe32(std::string& bytes, size_t at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

inline std::string Le32s(std::initializer_list<DWORD> values)
{
    std::string bytes(values.size() * 4, '\0');
    size_t at = 0;
    for (DWORD v : values) {
        PutLe32(bytes, at, v);
        at += 4;
    }
    return bytes;
}

// The file header, an info header of infoSize bytes, then `table` (colour table or bit fields)
// and the pixels, where the file header says they begin.
inline std::string Bmp(LONG width, LONG height, WORD bits, DWORD compression, const std::string& table,
                       const std::string& pixels, DWORD infoSize = 40)
{
    std::string info(infoSize, '\0');
    PutLe32(info, 0, infoSize);
    PutLe32(info, 4, static_cast<DWORD>(width));
    PutLe32(info, 8, static_cast<DWORD>(height));
    info[12] = 1;
    info[14] = static_cast<char>(bits & 0xFF);
    info[15] = static_cast<char>(bits >> 8);
    PutLe32(info, 16, compression);
    PutLe32(info, 20, static_cast<DWORD>(pixels.size()));
    std::string file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file, 2, static_cast<DWORD>(14 + info.size() + table.size() + pixels.size()));
    PutLe32(file, 10, static_cast<DWORD>(14 + info.size() + table.size()));
    return file + info + table + pixels;
}

// A grey colour table of 256 entries.
inline std::string GreyTable()
{
    std::string table;
    for (int i = 0; i < 256; ++i)
        table += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
    return table;
}

// 8-bit run-length data that paints every row of a width x height picture with one index:
// runs of 255, the row's end, and the picture's end.
inline std::string PaintedRuns(int width, int height, BYTE index)
{
    std::string row;
    for (int left = width; left > 0; left -= 255)
        row += std::string{static_cast<char>(left < 255 ? left : 255), static_cast<char>(index)};
    row += std::string(2, '\0');
    std::string data;
    data.reserve(row.size() * height + 2);
    for (int y = 0; y < height; ++y)
        data += row;
    return data + std::string{0, 1};
}

}  // namespace skintest
