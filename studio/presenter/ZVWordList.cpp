#include "ZVWordList.h"

#include <cwchar>
#include <cwctype>

namespace {

// A stray character reads as 0 rather than cutting the colour short.
int HexDigit(WCHAR c)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    const wchar_t* at = c ? wcschr(digits, towlower(c)) : nullptr;
    return at ? int(at - digits) : 0;
}

// RRGGBB, red first, as the parsers write it.
COLORREF ReadColorCode(LPCWSTR digits)
{
    int channel[3];
    for (int i = 0; i < 3; ++i)
        channel[i] = HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]);
    return RGB(channel[0], channel[1], channel[2]);
}

bool IsLowSurrogate(WCHAR c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

DWORD OverlayColor(COLORREF color, BYTE transparency)
{
    return (DWORD(255 - transparency) << 24) | (DWORD(GetRValue(color)) << 16) | (DWORD(GetGValue(color)) << 8) |
           GetBValue(color);
}

} // namespace

void ZVWordList::AddRun(const std::wstring& text, const SFontStyle& style, BOOL underline, int spacingPercent,
                        HDC dc, int maxWidth, BOOL lineFeed)
{
    auto word = std::make_unique<ZVWord>(text.c_str(), &style, underline, spacingPercent, dc);
    size_t half = text.size() / 2;
    if (half > 0 && IsLowSurrogate(text[half]))
        --half; // a character is not cut between its two code units
    if ((word->Width() >> 3) <= maxWidth || half == 0) {
        word->SetEndOfLine(lineFeed);
        m_words.push_back(std::move(word));
        return;
    }
    // One cut only: the halves may still be too wide, and are drawn so.
    for (const std::wstring& part : {text.substr(0, half), text.substr(half)}) {
        auto piece = std::make_unique<ZVWord>(part.c_str(), &style, underline, spacingPercent, dc);
        piece->SetEndOfLine(lineFeed);
        m_words.push_back(std::move(piece));
    }
}

void ZVWordList::Layout(LPCWSTR text, const SFontStyle& base, int spacingPercent, HDC dc, int maxWidth)
{
    Clear();
    if (!text)
        text = L"";
    const size_t length = wcslen(text);
    SFontStyle style = base;
    BOOL underline = FALSE;
    std::wstring gathered;
    auto endRun = [&](BOOL lineFeed) {
        if (gathered.empty())
            return false;
        AddRun(gathered, style, underline, spacingPercent, dc, maxWidth, lineFeed);
        gathered.clear();
        return true;
    };

    for (size_t i = 0; i < length;) {
        const WCHAR c = text[i];
        if (c == L'@' && i + 2 < length && text[i + 1] == L'@') {
            const WCHAR code = text[i + 2];
            size_t consumed = 3;
            switch (code) {
            case SUBSTYLE_BOLD_ON:
            case SUBSTYLE_BOLD_OFF:
            case SUBSTYLE_ITALIC_ON:
            case SUBSTYLE_ITALIC_OFF:
            case SUBSTYLE_UNDERLINE_ON:
            case SUBSTYLE_UNDERLINE_OFF:
                break;
            case SUBSTYLE_COLOR:
                consumed = i + 3 + SUBSTYLE_COLOR_DIGITS <= length ? 3 + SUBSTYLE_COLOR_DIGITS : 0;
                break;
            default:
                consumed = 0;
                break;
            }
            if (consumed == 0) {
                gathered += c;
                ++i;
                continue;
            }
            endRun(FALSE);
            switch (code) {
            case SUBSTYLE_BOLD_ON: style.weight = FW_BOLD; break;
            case SUBSTYLE_BOLD_OFF: style.weight = base.weight; break;
            case SUBSTYLE_ITALIC_ON: style.italic = 1; break;
            case SUBSTYLE_ITALIC_OFF: style.italic = base.italic; break;
            case SUBSTYLE_UNDERLINE_ON: underline = TRUE; break;
            case SUBSTYLE_UNDERLINE_OFF: underline = FALSE; break;
            default: style.bodyColor = ReadColorCode(text + i + 3); break;
            }
            i += consumed;
            continue;
        }
        if (c == L' ') {
            while (i < length && text[i] == L' ')
                gathered += text[i++];
            endRun(FALSE);
            continue;
        }
        if (c == L'\n') {
            // A break before any run (a cue opening with a break) has no line to end.
            if (!endRun(TRUE) && !m_words.empty())
                m_words.back()->SetEndOfLine(TRUE);
            while (i < length && (text[i] == L'\n' || text[i] == L' '))
                ++i;
            continue;
        }
        gathered += c;
        ++i;
    }
    endRun(FALSE);
    if (m_words.empty())
        m_words.push_back(std::make_unique<ZVWord>(L" ", &style, underline, spacingPercent, dc));
    m_words.back()->SetEndOfLine(TRUE);

    const int limit = maxWidth * 8;
    int sum = 0;
    for (size_t i = 0; i + 1 < m_words.size(); ++i) {
        ZVWord& word = *m_words[i];
        if (word.IsEndOfLine()) {
            sum = 0;
            continue;
        }
        sum += word.Width();
        if (limit < sum + m_words[i + 1]->Width()) {
            word.SetEndOfLine(TRUE);
            word.TrimTrailingSpaces();
            sum = 0;
        }
    }
}

BOOL ZVWordList::DrawLine(const BITMAP& bitmap, int x, int y, int& index, RECT& drawn)
{
    SetRectEmpty(&drawn);
    if (index < 0 || index >= GetCount())
        return FALSE;
    int last = index;
    while (last + 1 < GetCount() && !m_words[last]->IsEndOfLine())
        ++last;
    x *= 8;
    y *= 8;
    const RECT clip = {0, 0, bitmap.bmWidth, bitmap.bmHeight};

    enum { SHADOW, OUTLINE, BODY };
    for (int pass = SHADOW; pass <= BODY; ++pass) {
        int runX = x;
        for (int i = index; i <= last; ++i) {
            ZVWord& word = *m_words[i];
            const SFontStyle& style = word.Style(); // outline and shadow already in eighths
            const BOOL hasOutline = style.outlineWidth > 0;
            int offset = int(style.outlineWidth + 0.5);
            DWORD color = 0;
            BOOL body = FALSE, border = FALSE, draw = TRUE;
            switch (pass) {
            case SHADOW:
                draw = style.shadowDepth > 0;
                offset = int(style.shadowDepth + style.outlineWidth + 0.5);
                color = OverlayColor(style.shadowColor, style.shadowAlpha);
                body = style.bodyAlpha < 255;
                border = hasOutline;
                break;
            case OUTLINE:
                draw = hasOutline;
                color = OverlayColor(style.outlineColor, style.outlineAlpha);
                body = style.bodyAlpha == 0;
                border = TRUE;
                break;
            default:
                color = OverlayColor(style.bodyColor, style.bodyAlpha);
                body = TRUE;
                break;
            }
            if (draw) {
                word.Prepare(runX + offset, y + offset);
                const RECT area = word.Blend(bitmap, clip, runX + offset, y + offset, color, body, border);
                UnionRect(&drawn, &drawn, &area);
            }
            runX += word.Width();
        }
    }
    index = last + 1;
    return TRUE;
}
