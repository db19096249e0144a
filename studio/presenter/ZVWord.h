// One run of subtitle or message text in one style: its GDI font (64 times the pixel size, so the
// outline carries 1/64-pixel precision), its width and its rasterized shape.
#pragma once

#include <windows.h>

#include <string>

#include "Rasterizer.h"
#include "ZFilterControl.h"

class ZVWord : public Rasterizer {
public:
    // The style starts as SFontStyle's defaults; then the text, `style` and the spacing apply.
    ZVWord(LPCWSTR text, const SFontStyle* style, BOOL underline, int spacingPercent, HDC dc);
    ~ZVWord() override;

    // Each of the three may be absent (null). A style replaces the font; anything given measures
    // the run again.
    void SetContent(LPCWSTR text, const SFontStyle* style, const int* spacingPercent);
    // Width in eighths of a pixel; unchanged when GDI cannot measure.
    void MeasureWidth();
    // Records TextOutW(0, 0) of the run as a path; FALSE when the text cannot be measured.
    BOOL TracePath();
    // Shape for a placement at x, y in eighths of a pixel: traced and scan-converted once, coverage
    // rebuilt only when the sub-pixel phase changes.
    void Prepare(int x, int y);

    // Removes trailing spaces, as at a wrap; a run left empty keeps its width.
    void TrimTrailingSpaces();

    const std::wstring& Text() const { return m_text; }
    int Width() const { return m_width; } // eighths of a pixel
    BOOL IsEndOfLine() const { return m_endOfLine; }
    void SetEndOfLine(BOOL endOfLine) { m_endOfLine = endOfLine; }
    BOOL IsUnderline() const { return m_underline; }
    int CharacterExtra() const { return m_characterExtra; }
    // The run's style: size is the font height (pixel size x 64), outline width and shadow depth
    // are in eighths of a pixel.
    const SFontStyle& Style() const { return m_style; }

private:
    BOOL m_prepared = FALSE;
    HDC m_dc;
    HFONT m_font = nullptr;
    std::wstring m_text;
    SFontStyle m_style;
    BOOL m_underline;
    int m_characterExtra = 0;
    int m_width = 0;
    BOOL m_endOfLine = FALSE;
    int m_lastX = 0;
    int m_lastY = 0;
};
