// Window shapes from magenta-keyed bitmaps, and the region-data block the shapes are built from.
#pragma once

#include <windows.h>

#include <vector>

class ZDib;

// The region covered by the image's pixels that differ from the key; null on failure. The image is
// converted to 24 bits in place first.
HRGN RegionFromBitmap(ZDib& image, COLORREF key);

// An RGNDATA block of the rectangles, in list order, for ExtCreateRegion; the caller frees it with
// free(). The list is emptied. Null when the block cannot be allocated.
RGNDATA* BuildRgnData(const RECT& bounds, std::vector<RECT>& rectangles, DWORD* size);

// Combines a piece into the result with the mode (RGN_AND ... RGN_COPY). A copy makes the result
// the piece: the system's copy would take the result's own shape and drop the piece.
int CombineRegionPiece(HRGN result, HRGN piece, int mode);
