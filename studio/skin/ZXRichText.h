// Skin texts with inline style markup: colours, sizes, bold, italic, underline, links and small
// images, laid out in lines of a given width as styled runs and painted with GDI.
#pragma once

#include "framework.h"

#include <vector>

// Layout and paint flags.
const UINT ZXRT_TRANSPARENT = 0x01;
const UINT ZXRT_SINGLELINE = 0x04;
const UINT ZXRT_CENTER = 0x08;
const UINT ZXRT_RIGHT = 0x10;
const UINT ZXRT_ENDELLIPSIS = 0x20;
const UINT ZXRT_VCENTER = 0x40;
const UINT ZXRT_PREFIX = 0x100;

// Run style bits.
const UINT ZXRUN_UNDERLINE = 0x01;
const UINT ZXRUN_BOLD = 0x02;
const UINT ZXRUN_ITALIC = 0x04;
const UINT ZXRUN_LINK = 0x10;
const UINT ZXRUN_IMAGE = 0x20;
const UINT ZXRUN_ELEMENT = 0x40;

// The control codes the markup turns into: 7 sets a style, 8 a background or an element; 11
// introduces an inline image ({path}).
const wchar_t ZXRT_CODE_STYLE = 7;
const wchar_t ZXRT_CODE_BACK = 8;
const wchar_t ZXRT_CODE_IMAGE = 11;

// No background: the text is drawn over what is there.
const COLORREF ZXRT_NO_COLOR = static_cast<COLORREF>(-1);

struct SRichRun {
    int x;  // within the line
    int top;  // of its line
    int size;  // points
    COLORREF colour;
    COLORREF background;
    int line;
    UINT style;
    int width;
    int height;
    CString text;  // the characters, or the image path
    CString link;
};

// '@@' and '##' markup to control codes; a text with neither comes back as it is.
CString ConvertRichTextMarkup(const wchar_t* text);

class ZXRichText {
public:
    ZXRichText();
    ~ZXRichText();
    ZXRichText(const ZXRichText&) = delete;
    ZXRichText& operator=(const ZXRichText&) = delete;

    // A line spacing of kQuarterSpacing is a quarter of each character's height. Returns the
    // summed width of all characters.
    static const int kQuarterSpacing = 0x7FFFFFFF;
    int Layout(const wchar_t* text, int width, int lineSpacing, UINT flags, BOOL bConvert);
    // height -1: the total height.
    void Paint(HDC hdc, int x, int y, int height);
    int GetWidth() const;
    int GetHeight() const { return m_nTotalHeight; }

    const std::vector<SRichRun>& GetRuns() const { return m_runs; }
    int GetLineCount() const { return static_cast<int>(m_lineHeights.GetSize()); }
    int GetLineHeight(int line) const { return m_lineHeights[line]; }
    int GetLineWidth(int line) const { return m_lineWidths[line]; }
    int GetLineTop(int line) const;
    // Characters the last layout read while looking for where codes close.
    long long GetScanCount() const { return m_nScanned; }

    COLORREF m_clrText;
    int m_nBaseSize;
    BOOL m_bBoldAll;
    CString m_strFaceName;  // empty: the UI font

private:
    struct LayoutState;
    HFONT CreateRunFont(int size, UINT style) const;

    HFONT m_hFont;
    HGDIOBJ m_hOldFont;
    int m_nLayoutWidth;
    int m_nLineSpacing;
    CArray<int> m_lineHeights;
    CArray<int> m_lineWidths;
    std::vector<SRichRun> m_runs;
    UINT m_nFlags;
    int m_nTotalHeight;
    int m_nRunCount;
    long long m_nScanned;
};

// Lays the text out (markup converted) at the width and paints it at (x, y); colour -1 is black.
void DrawRichText(HDC hdc, const wchar_t* text, int x, int y, int width, int height, UINT flags, int lineSpacing,
                  COLORREF colour);
