/*
 * Holds one skin font of either kind and measures and draws text for it. A GDI font is a handle
 * the object owns, put into a DC between SelectFont and DeselectFont. An image font is a strip
 * image the window owns, cut into equal cells, with a map from character to cell. Each public
 * method first checks m_bInitialised and then branches on m_pImage, so callers take one path for
 * both kinds. ParseFontDefine builds the GDI kind from a skin element.
 */
#include "ZXSubFont.h"

#include "ZDib.h"
#include "ZXWindowBase.h"

#include <algorithm>

ZXSubFont::ZXSubFont()
    : m_bInitialised(0),
      m_pImage(nullptr),
      m_nCellCount(0),
      m_nCellWidth(0),
      m_nCellHeight(0),
      m_hFont(nullptr),
      m_hPreviousFont(nullptr),
      m_nSize(0),
      m_bBold(FALSE)
{
}

// Only the GDI kind owns a handle; the strip image belongs to the window and is not freed here.
ZXSubFont::~ZXSubFont()
{
    if (m_hFont)
        DeleteObject(m_hFont);
}

BOOL ZXSubFont::InitGdiFont(HFONT hFont)
{
    // The once-only rule: a second Init of either kind fails and leaves the first kind in place.
    if (m_bInitialised || !hFont)
        return FALSE;
    m_hFont = hFont;
    m_bInitialised = 1;
    return TRUE;
}

BOOL ZXSubFont::InitImageFont(ZXWindowBase* window, const wchar_t* imageName, const wchar_t* characters)
{
    if (m_bInitialised || !characters || !*characters || !window)
        return FALSE;
    // With bAdd set, the strip is registered in the window when first loaded, so fonts naming the
    // same file share one image.
    ZDib* image = window->GetOrLoadImage(imageName, TRUE);
    if (!image || image->IsEmpty())
        return FALSE;
    m_pImage = image;
    m_strCharacters = characters;
    m_nCellCount = m_strCharacters.GetLength();
    // Integer division of the strip's width by the character count: a 160-pixel strip for
    // "0123456789" gives cells 16 wide, and the strip's full height is the cell height.
    m_nCellWidth = image->GetWidth() / m_nCellCount;
    m_nCellHeight = image->GetHeight();
    // A character written twice shows its last cell.
    for (int i = 0; i < m_nCellCount; ++i)
        m_cellIndex[static_cast<unsigned short>(m_strCharacters[i])] = i;
    m_bInitialised = 1;
    return TRUE;
}

void ZXSubFont::SetInfo(const wchar_t* faceName, int size, BOOL bold)
{
    m_strFaceName = faceName;
    m_nSize = size;
    m_bBold = bold;
}

BOOL ZXSubFont::SelectFont(HDC hdc)
{
    if (!m_bInitialised)
        return FALSE;
    if (m_pImage)
        return TRUE;
    // A non-null saved font marks the GDI font as selected; selecting again before DeselectFont
    // fails rather than overwrite the font that must be restored.
    if (m_hPreviousFont)
        return FALSE;
    m_hPreviousFont = SelectObject(hdc, m_hFont);
    return m_hPreviousFont != nullptr;
}

BOOL ZXSubFont::DeselectFont(HDC hdc)
{
    if (!m_bInitialised)
        return FALSE;
    if (m_pImage)
        return TRUE;
    if (!m_hPreviousFont)
        return FALSE;
    // Puts back the font SelectFont displaced, so the DC holds what it held before the pair.
    SelectObject(hdc, m_hPreviousFont);
    m_hPreviousFont = nullptr;
    return TRUE;
}

BOOL ZXSubFont::MeasureText(const wchar_t* text, SIZE* size)
{
    size->cx = size->cy = 0;
    if (!m_bInitialised || !text)
        return FALSE;
    // A GDI font is measured in a memory DC of its own, so the caller's DC need not have it
    // selected.
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    if (!m_pImage) {
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, m_hFont);
    }
    // Example with 8×12 cells: "abc\n\nde" gives lines of 3, 0 and 2 characters; the empty one
    // adds nothing, so the size is 24 wide by 24 high.
    for (const wchar_t* line = text; *line;) {
        const wchar_t* end = wcschr(line, L'\n');
        const int length = end ? static_cast<int>(end - line) : static_cast<int>(wcslen(line));
        if (length > 0) {
            SIZE extent = {};
            if (m_pImage) {
                extent.cx = length * m_nCellWidth;
                extent.cy = m_nCellHeight;
            } else {
                GetTextExtentPoint32W(dc, line, length, &extent);
            }
            size->cx = std::max(size->cx, extent.cx);
            size->cy += extent.cy;
        }
        // Steps past the line feed as well; on the last line end is null and the loop stops at the
        // terminator.
        line += length + (end ? 1 : 0);
    }
    if (dc) {
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    return TRUE;
}

BOOL ZXSubFont::DrawText(HDC hdc, ZDib* destination, const wchar_t* text, const RECT* rect, UINT format,
                         COLORREF colour)
{
    if (!m_bInitialised || !text || !rect)
        return FALSE;
    if (m_pImage) {
        DrawImageText(hdc, destination, text, *rect, format);
        return TRUE;
    }
    // The GDI branch draws with whatever font the DC holds, so it requires the SelectFont marker
    // first.
    if (!m_hPreviousFont)
        return FALSE;
    const COLORREF old = ::SetTextColor(hdc, colour);
    // DrawTextW may write to the rectangle it gets (with DT_CALCRECT), so a copy is passed and the
    // caller's stays as it was.
    RECT rc = *rect;
    ::DrawTextW(hdc, text, -1, &rc, format);
    ::SetTextColor(hdc, old);
    return TRUE;
}

void ZXSubFont::DrawImageText(HDC hdc, ZDib* destination, const wchar_t* text, const RECT& rect, UINT format)
{
    // One row of cells; a line feed is a character like any other.
    const int count = static_cast<int>(wcslen(text));
    // Example: 5 characters in 8-pixel cells are 40 wide; with DT_CENTER in a rect from 10 to 110,
    // x = 10 + (100 - 40) / 2 = 40. Text wider than the rect starts left of it.
    const int textWidth = count * m_nCellWidth;
    int x = rect.left, y = rect.top;
    if (format & DT_CENTER)
        x = rect.left + (rect.right - rect.left - textWidth) / 2;
    else if (format & DT_RIGHT)
        x = rect.right - textWidth;
    if (format & DT_VCENTER)
        y = rect.top + (rect.bottom - rect.top - m_nCellHeight) / 2;
    else if (format & DT_BOTTOM)
        y = rect.bottom - m_nCellHeight;

    RECT previousClip;
    const bool hadClip = destination && destination->GetClipRect(&previousClip);
    if (destination) {
        // Inside the clip the window paints under, and that clip is the caller's again afterwards.
        RECT clip = rect;
        // A rect wholly outside the current clip draws nothing, and the clip has not been changed
        // yet at this point.
        if (hadClip && !IntersectRect(&clip, &rect, &previousClip))
            return;
        destination->SetClipRect(&clip);
    }
    for (int i = 0; i < count; ++i) {
        int index;
        // Characters are looked up as 16-bit units, the same key InitImageFont stored.
        if (!m_cellIndex.Lookup(static_cast<unsigned short>(text[i]), index))
            continue;  // not drawn, but its cell's width is kept
        const int cellX = x + i * m_nCellWidth;
        if (destination)
            m_pImage->DrawCell(*destination, cellX, y, m_nCellCount, index, 1, 0, true, -1);
        else
            m_pImage->DrawCellToDC(hdc, cellX, y, m_nCellCount, index, 1, 0);
    }
    if (destination)
        destination->SetClipRect(hadClip ? &previousClip : nullptr);
}

CString ZXSubFont::DefaultGuiFontFace()
{
    LOGFONTW font;
    for (int stock : {DEFAULT_GUI_FONT, SYSTEM_FONT}) {
        HGDIOBJ object = GetStockObject(stock);
        if (object && GetObjectW(object, sizeof(font), &font) && font.lfFaceName[0])
            return CString(font.lfFaceName);
    }
    return CString(L"System");
}

// Rounds half up, then negates; a negative height asks CreateFont for the character height.
// Example: size 9 gives 9 × 1.3333334 + 0.5 = 12.5, truncated to 12, so -12.
int ZXSubFont::PointsToHeight(int size) { return -static_cast<int>(size * 1.3333334 + 0.5); }

BOOL ZXSubFont::ParseFontDefine(ZXWindowBase* window, CXmlNode* element, ZXSubFont** font, CString* fontName)
{
    if (!element || element->GetName() != L"Font")
        return FALSE;
    CString face;
    // The values used when the element leaves Size or Bold out: 9 points, not bold.
    int size = 9, bold = 0;
    element->GetAttribute(L"FaceName", face);
    if (fontName)
        element->GetAttribute(L"FontName", *fontName);
    // A face beginning with "$" is a key for the window's skin text, resolved before the
    // DefaultGUIFont check, so the text may itself give DefaultGUIFont.
    if (face.Left(1) == L"$" && window)
        face = window->GetSkinText(face);
    if (face == L"DefaultGUIFont")
        face = DefaultGuiFontFace();
    element->GetAttributeInt(L"Size", size);
    element->GetAttributeInt(L"Bold", bold);
    HFONT hFont = CreateFontW(PointsToHeight(size), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, face);
    if (!hFont)
        return FALSE;
    // The new font owns the handle and the caller owns the font; on any earlier failure *font is
    // left as it was.
    ZXSubFont* created = new ZXSubFont;
    created->InitGdiFont(hFont);
    created->SetInfo(face, size, bold);
    *font = created;
    return TRUE;
}
