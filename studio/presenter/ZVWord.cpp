#include "ZVWord.h"

ZVWord::ZVWord(LPCWSTR text, const SFontStyle* style, BOOL underline, int spacingPercent, HDC dc)
    : m_dc(dc), m_underline(underline)
{
    SetContent(text, style, &spacingPercent);
}

ZVWord::~ZVWord()
{
    if (m_font)
        DeleteObject(m_font);
}

void ZVWord::SetContent(LPCWSTR text, const SFontStyle* style, const int* spacingPercent)
{
    if (text) {
        m_text = text;
        m_prepared = FALSE;
    }
    if (style) {
        m_style = *style;
        m_style.faceName[255] = 0;
        // Converted once here: everything after works in font units and eighths of a pixel.
        m_style.size = style->size * 64;
        m_style.outlineWidth = style->outlineWidth * 8;
        m_style.shadowDepth = style->shadowDepth * 8;
        if (m_font)
            DeleteObject(m_font);
        m_font = CreateFontW(m_style.size, 0, 0, 0, m_style.weight, m_style.italic, m_underline, FALSE,
                             m_style.charset, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH, m_style.faceName);
        m_prepared = FALSE;
    }
    if (spacingPercent)
        m_characterExtra = int(m_style.size * *spacingPercent * 0.01 + 0.5);
    if (text || style || spacingPercent)
        MeasureWidth();
}

void ZVWord::MeasureWidth()
{
    if (!m_font)
        return;
    HGDIOBJ oldFont = SelectObject(m_dc, m_font);
    const int oldExtra = SetTextCharacterExtra(m_dc, m_characterExtra);
    SIZE extent;
    if (GetTextExtentPoint32W(m_dc, m_text.c_str(), int(m_text.size()), &extent))
        m_width = extent.cx >> 3;
    SetTextCharacterExtra(m_dc, oldExtra);
    SelectObject(m_dc, oldFont);
}

BOOL ZVWord::TracePath()
{
    if (!m_font)
        return FALSE;
    HGDIOBJ oldFont = SelectObject(m_dc, m_font);
    const int oldExtra = SetTextCharacterExtra(m_dc, m_characterExtra);
    SIZE extent;
    BOOL ok = GetTextExtentPoint32W(m_dc, m_text.c_str(), int(m_text.size()), &extent);
    if (ok) {
        ok = StartPath(m_dc);
        if (ok) {
            TextOutW(m_dc, 0, 0, m_text.c_str(), int(m_text.size()));
            ok = FinishPath(m_dc);
        }
    }
    SetTextCharacterExtra(m_dc, oldExtra);
    SelectObject(m_dc, oldFont);
    return ok;
}

void ZVWord::Prepare(int x, int y)
{
    if (m_text.empty())
        return;
    const BOOL border = m_style.outlineWidth > 0;
    if (!m_prepared) {
        if (!TracePath() || !BuildSpans())
            return;
        if (border)
            WidenSpans(int(m_style.outlineWidth + 0.5));
        m_prepared = TRUE;
        FillCoverage(x, y, border, m_style.blur != 0);
    } else if (((x ^ m_lastX) & 7) || ((y ^ m_lastY) & 7)) {
        FillCoverage(x, y, border, m_style.blur != 0);
    }
    m_lastX = x;
    m_lastY = y;
}

void ZVWord::TrimTrailingSpaces()
{
    const size_t kept = m_text.find_last_not_of(L' ');
    m_text.erase(kept == std::wstring::npos ? 0 : kept + 1);
    m_prepared = FALSE;
    if (!m_text.empty())
        MeasureWidth();
}
