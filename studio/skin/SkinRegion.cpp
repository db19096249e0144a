#include "SkinRegion.h"

#include <stdlib.h>
#include <string.h>

#include "ZDib.h"

// The block goes to the system as it stands: its layout is the system's on both targets.
static_assert(sizeof(RGNDATAHEADER) == 32, "region data header");
static_assert(sizeof(RECT) == 16, "region rectangle");

namespace {

// Regions made of very many rectangles are slow to build in one piece: they are made in batches.
constexpr size_t kBatch = 1000;

bool AddBatch(HRGN result, const RECT& bounds, std::vector<RECT>& rectangles)
{
    DWORD size = 0;
    RGNDATA* data = BuildRgnData(bounds, rectangles, &size);
    if (!data)
        return false;
    HRGN piece = ::ExtCreateRegion(nullptr, size, data);
    free(data);
    if (!piece)
        return false;
    const int combined = ::CombineRgn(result, result, piece, RGN_OR);
    ::DeleteObject(piece);
    return combined != ERROR;
}

}  // namespace

RGNDATA* BuildRgnData(const RECT& bounds, std::vector<RECT>& rectangles, DWORD* size)
{
    const size_t count = rectangles.size();
    const size_t bytes = sizeof(RGNDATAHEADER) + count * sizeof(RECT);
    auto* data = static_cast<RGNDATA*>(malloc(bytes));
    if (!data)
        return nullptr;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(count);
    data->rdh.nRgnSize = static_cast<DWORD>(bytes);
    data->rdh.rcBound = bounds;
    if (count)
        memcpy(data->Buffer, rectangles.data(), count * sizeof(RECT));
    rectangles.clear();
    if (size)
        *size = static_cast<DWORD>(bytes);
    return data;
}

HRGN RegionFromBitmap(ZDib& image, COLORREF key)
{
    if (image.IsEmpty() || !image.ConvertDepth(24) || image.GetBitCount() != 24)
        return nullptr;
    ::GdiFlush();
    HRGN result = ::CreateRectRgn(0, 0, 0, 0);
    if (!result)
        return nullptr;
    RECT bounds;
    image.GetBounds(&bounds);
    const BYTE kb = GetBValue(key), kg = GetGValue(key), kr = GetRValue(key);
    std::vector<RECT> rectangles;
    const int width = image.GetWidth(), height = image.GetHeight();
    for (int y = 0; y < height; ++y) {
        const BYTE* row = image.GetPixelAddress(0, y);
        int x = 0;
        while (x < width) {
            while (x < width && row[x * 3] == kb && row[x * 3 + 1] == kg && row[x * 3 + 2] == kr)
                ++x;
            const int start = x;
            while (x < width && !(row[x * 3] == kb && row[x * 3 + 1] == kg && row[x * 3 + 2] == kr))
                ++x;
            if (x > start)
                rectangles.push_back({start, y, x, y + 1});
        }
        if ((rectangles.size() >= kBatch || y == height - 1) && !rectangles.empty() &&
            !AddBatch(result, bounds, rectangles)) {
            ::DeleteObject(result);
            return nullptr;
        }
    }
    return result;
}

int CombineRegionPiece(HRGN result, HRGN piece, int mode)
{
    if (mode == RGN_COPY)
        return ::CombineRgn(result, piece, nullptr, RGN_COPY);
    return ::CombineRgn(result, result, piece, mode);
}
