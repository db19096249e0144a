// A named skin font: a GDI font made from a face, a size in points and a bold flag, or an image
// font (a strip of equal cells and the string of characters they show). Controls measure and
// draw through it without caring which kind it is.
#pragma once

#include "framework.h"
#include "xml/XmlNode.h"

// windowsx.h's macro of that name would swallow the member below.
#undef SelectFont

class ZDib;
class ZXWindowBase;

class ZXSubFont {
public:
    ZXSubFont();
    virtual ~ZXSubFont();
    ZXSubFont(const ZXSubFont&) = delete;
    ZXSubFont& operator=(const ZXSubFont&) = delete;

    // Each succeeds once, on a font that is neither kind yet. InitGdiFont takes the handle over.
    BOOL InitGdiFont(HFONT hFont);
    BOOL InitImageFont(ZXWindowBase* window, const wchar_t* imageName, const wchar_t* characters);
    void SetInfo(const wchar_t* faceName, int size, BOOL bold);

    // In pairs per DC. An image font needs no selection and always succeeds.
    BOOL SelectFont(HDC hdc);
    BOOL DeselectFont(HDC hdc);
    // Lines split at line feeds (empty lines skipped): the widest line by the summed heights.
    BOOL MeasureText(const wchar_t* text, SIZE* size);
    // A GDI font draws only while selected. An image font draws its cells into the destination
    // image (within its current clip) or, without one, onto the DC; the colour is not used.
    BOOL DrawText(HDC hdc, ZDib* destination, const wchar_t* text, const RECT* rect, UINT format,
                  COLORREF colour);

    // A font from a "Font" define element; the name it is registered under goes to fontName.
    static BOOL ParseFontDefine(ZXWindowBase* window, CXmlNode* element, ZXSubFont** font, CString* fontName);
    // The face of the stock GUI font, else of the system font, else "System".
    static CString DefaultGuiFontFace();
    // The CreateFont height of a size in points.
    static int PointsToHeight(int size);

    bool IsImageFont() const { return m_pImage != nullptr; }
    HFONT GetFont() const { return m_hFont; }
    int GetCellWidth() const { return m_nCellWidth; }
    int GetCellHeight() const { return m_nCellHeight; }
    const CString& GetFaceName() const { return m_strFaceName; }
    int GetSize() const { return m_nSize; }
    BOOL IsBold() const { return m_bBold; }

private:
    void DrawImageText(HDC hdc, ZDib* destination, const wchar_t* text, const RECT& rect, UINT format);

    int m_bInitialised;
    ZDib* m_pImage;
    CString m_strCharacters;
    int m_nCellCount;
    int m_nCellWidth;
    int m_nCellHeight;
    CMap<unsigned short, unsigned short, int, int> m_cellIndex;
    HFONT m_hFont;
    HGDIOBJ m_hPreviousFont;
    CString m_strFaceName;
    int m_nSize;
    BOOL m_bBold;
};
