/*
 * Turns skin elements into GDI regions for the window's shape. A ZXConRgn holds one region in its
 * own coordinates. A bitmap region is made once while parsing, from the image with kRegionKey.
 * Rect, ellipse and round-rect regions are remade by OnSize at each new control size. The window
 * reads the region, its combine mode and its position through the ZXRegionPiece methods.
 * BuildWindowRegion instead combines the Rgn children of a SetWindowRgn element, in order, into
 * one region with fixed coordinates.
 */
#include "ZXConRgn.h"

#include "SkinRegion.h"
#include "ZDib.h"
#include "ZXSkinErrors.h"

#include <algorithm>
#include <cwchar>

namespace {

// The key colour that both region builders pass to RegionFromBitmap.
const COLORREF kRegionKey = RGB(255, 0, 255);

// GDI's time for an ellipse or a rounded corner grows with its size, so a size read from a skin
// is held to what a window can measure, or one region can keep the UI thread for minutes.
const int kMaxRegionCoordinate = 32767;

// Clamps to -32767..32767, so a skin value of 100000 reaches GDI as 32767.
int Coordinate(int value)
{
    return std::clamp(value, -kMaxRegionCoordinate, kMaxRegionCoordinate);
}

}  // namespace

int ParseRegionMode(const wchar_t* text)
{
    static const struct {
        const wchar_t* name;
        int mode;
    } kModes[] = {{L"and", RGN_AND}, {L"copy", RGN_COPY}, {L"diff", RGN_DIFF}, {L"or", RGN_OR}, {L"xor", RGN_XOR}};
    // Matching is exact and case-sensitive, so a null or unknown text such as "AND" gives RGN_OR.
    for (const auto& entry : kModes)
        if (text && wcscmp(text, entry.name) == 0)
            return entry.mode;
    return RGN_OR;
}

ZXConRgn::ZXConRgn(ZXWindowBase* owner)
    : ZXConBase(owner),
      m_ptRegion{0, 0},
      m_hRegion(nullptr),
      m_nMode(RGN_OR),
      m_nBitmapWidth(0),
      m_nBitmapHeight(0),
      m_nType(kNone),
      m_nCornerWidth(0),
      m_nCornerHeight(0),
      m_nLastWidth(-1),
      m_nLastHeight(-1)
{
}

ZXConRgn::~ZXConRgn()
{
    if (m_hRegion)
        ::DeleteObject(m_hRegion);
}

bool ZXConRgn::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    // An absent Type means kNone, which leaves m_hRegion null and makes OnSize build nothing.
    CString type = element->GetAttributeString(L"Type", L"none");
    CString param = element->GetAttributeString(L"Param", L"");
    m_nMode = ParseRegionMode(element->GetAttributeString(L"Mode", L""));
    if (type == L"none") {
        m_nType = kNone;
    } else if (type == L"rect") {
        m_nType = kRect;
    } else if (type == L"ellipse") {
        m_nType = kEllipse;
    } else if (type == L"roundrect") {
        if (param.IsEmpty()) {
            SetError(ZXERR_MISSING_ATTRIBUTE, L"Param");
            return false;
        }
        m_nType = kRoundRect;
        // Numbers that fail to parse keep their values, 0 from the constructor, so a Param of "8"
        // alone gives corners 8 wide and 0 high.
        swscanf(param, L"%d,%d", &m_nCornerWidth, &m_nCornerHeight);
    } else if (type == L"bitmap") {
        if (param.IsEmpty()) {
            SetError(ZXERR_MISSING_ATTRIBUTE, L"Param");
            return false;
        }
        ZDib* image = GetImage(param);
        if (!image) {
            SetImageError(param);
            return false;
        }
        m_nType = kBitmap;
        // The bitmap region is made once here in image coordinates, and OnSize never replaces it.
        // Its shape therefore keeps the image's pixel size whatever the layout, and that size is
        // kept for autosize.
        m_hRegion = RegionFromBitmap(*image, kRegionKey);
        m_nBitmapWidth = image->GetWidth();
        m_nBitmapHeight = image->GetHeight();
        m_ptRegion = POINT{0, 0};
    } else {
        SetError(ZXERR_UNKNOWN_TYPE, L"%s", type.GetString());
        return false;
    }
    return ZXConBase::ParseAttributes(hWnd, backBuffer, element);
}

bool ZXConRgn::ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode)
{
    if (!ZXConBase::ParseLayout(element, layout, errorCode))
        return false;
    // Only bitmap regions have a natural size, so autosize is ignored for every other type.
    if (m_nType != kBitmap)
        return true;
    CString value;
    if (element->GetAttribute(L"Width", value) && value == L"autosize")
        layout->nWidth = m_nBitmapWidth + layout->nGapLeft + layout->nGapRight;
    if (element->GetAttribute(L"Height", value) && value == L"autosize")
        layout->nHeight = m_nBitmapHeight + layout->nGapTop + layout->nGapBottom;
    // Right and Bottom are inclusive: Left 10 with a 32-pixel bitmap gives Right 41, while Width
    // adds the gaps on both sides.
    if (element->GetAttribute(L"Right", value) && value == L"autosize")
        layout->nRight = layout->nLeft + m_nBitmapWidth - 1;
    if (element->GetAttribute(L"Bottom", value) && value == L"autosize")
        layout->nBottom = layout->nTop + m_nBitmapHeight - 1;
    return true;
}

void ZXConRgn::OnSize(int cx, int cy)
{
    // The last size is recorded before the type is checked, so repeated layouts at the same size
    // keep the existing region.
    if (cx == m_nLastWidth && cy == m_nLastHeight)
        return;
    m_nLastWidth = cx;
    m_nLastHeight = cy;
    HRGN made = nullptr;
    cx = Coordinate(cx);
    cy = Coordinate(cy);
    switch (m_nType) {
    case kRect:
        made = ::CreateRectRgn(0, 0, cx, cy);
        break;
    case kEllipse:
        made = ::CreateEllipticRgn(0, 0, cx, cy);
        break;
    case kRoundRect:
        made = ::CreateRoundRectRgn(0, 0, cx, cy, Coordinate(m_nCornerWidth), Coordinate(m_nCornerHeight));
        break;
    // kNone and kBitmap leave here, so any bitmap region stays untouched.
    default:
        return;
    }
    // The old region is deleted only after the new one is made; a failed GDI call leaves m_hRegion
    // null.
    if (m_hRegion)
        ::DeleteObject(m_hRegion);
    m_hRegion = made;
    m_ptRegion = POINT{0, 0};
}

bool BuildWindowRegion(CXmlNode* element, HRGN* region, int* errorCode, CString* detail, ZXWindowBase* window)
{
    *region = nullptr;
    if (!element || element->GetName() != L"SetWindowRgn")
        return false;
    // Pieces join this region, which starts empty, in document order, and each Rgn's Mode says how
    // it combines with the shape built so far.
    HRGN result = ::CreateRectRgn(0, 0, 0, 0);
    // Every failure path deletes the partial result and leaves *region null, as set above.
    auto fail = [&](int code, const CString& text) {
        *errorCode = code;
        *detail = text;
        ::DeleteObject(result);
        return false;
    };
    for (POSITION pos = element->GetFirstChildPosition(); pos;) {
        CXmlNode* child = element->GetNextChild(pos);
        // Text and other non-element children are skipped, but any element not named Rgn fails the
        // whole build.
        if (child->GetKind() != XmlNodeElement)
            continue;
        if (child->GetName() != L"Rgn")
            return fail(ZXERR_BAD_CHILD_TAG, child->GetName());
        CString type, text;
        if (!child->GetAttribute(L"Type", type)) {
            text.Format(L"%s,%s", L"Rgn", L"Type");
            return fail(ZXERR_CHILD_ATTRIBUTE, text);
        }
        const CString param = child->GetAttributeString(L"Param", L"");
        const int mode = ParseRegionMode(child->GetAttributeString(L"Mode", L""));
        // Param is required for every type, including bitmap, where it names the image.
        if (param.IsEmpty()) {
            text.Format(L"%s,%s", L"Type", L"Param");
            return fail(ZXERR_MISSING_ATTRIBUTE, text);
        }
        int v[6] = {};
        HRGN piece = nullptr;
        if (type == L"rect") {
            // Rect coordinates go to GDI unclamped. Numbers missing from Param stay 0, so "10,10"
            // gives the empty rectangle from 10,10 to 0,0.
            swscanf(param, L"%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]);
            const RECT rect = {v[0], v[1], v[2], v[3]};
            piece = ::CreateRectRgnIndirect(&rect);
        } else if (type == L"ellipse") {
            swscanf(param, L"%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]);
            piece = ::CreateEllipticRgn(Coordinate(v[0]), Coordinate(v[1]), Coordinate(v[2]), Coordinate(v[3]));
        } else if (type == L"roundrect") {
            swscanf(param, L"%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            piece = ::CreateRoundRectRgn(Coordinate(v[0]), Coordinate(v[1]), Coordinate(v[2]), Coordinate(v[3]),
                                         Coordinate(v[4]), Coordinate(v[5]));
        } else if (type == L"bitmap") {
            ZDib* image = window ? window->GetOrLoadImage(param, TRUE) : nullptr;
            if (!image)
                return fail(ZXERR_IMAGE_OPEN, window ? window->ImageErrorDetail(param) : param);
            piece = RegionFromBitmap(*image, kRegionKey);
            if (!piece)
                return fail(ZXERR_BITMAP_REGION, CString());
        } else {
            return fail(ZXERR_UNKNOWN_TYPE, type);
        }
        // A null piece counts as a failed combine; a piece that exists is deleted after the
        // combine, whether it succeeded or not.
        const int combined = piece ? CombineRegionPiece(result, piece, mode) : ERROR;
        if (piece)
            ::DeleteObject(piece);
        if (combined == ERROR)
            return fail(ZXERR_COMBINE_RGN, CString());
    }
    *region = result;
    // An element with no Rgn children yields the empty region and succeeds.
    return true;
}
