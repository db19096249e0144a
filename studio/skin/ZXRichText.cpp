#include "ZXRichText.h"

#include "Win32Util.h"
#include "ZDib.h"
#include "ZXImageCache.h"
#include "ui/Win32Ui.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Letter colours a to z, as 0xRRGGBB.
const DWORD kLetterColours[26] = {
    0x9932CC, 0x0000FF, 0xFF7F50, 0x1E90FF, 0xFF00FF, 0x228B22, 0x006400, 0xFF69B4, 0x4B0082,
    0x6A5ACD, 0xB22222, 0xF08080, 0x800000, 0x000000, 0x808000, 0x800080, 0x00CED1, 0xFF0000,
    0x2E8B57, 0x008080, 0x8A2BE2, 0xEE82EE, 0xA52A2A, 0xFF6347, 0x000080, 0xDC143C,
};
const COLORREF kLinkColour = RGB(0, 0, 255);

COLORREF FromRgb(DWORD rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    c = LowerAscii(c);
    return (c >= L'a' && c <= L'f') ? c - L'a' + 10 : 0;
}

int ReadHex(const wchar_t* p, int digits)
{
    int value = 0;
    for (int i = 0; i < digits; ++i)
        value = value * 16 + HexDigit(p[i]);
    return value;
}

int PointsToPixels(int size) { return MulDiv(size, 4, 3); }

// The end of the character at p: where the platform's next-character step lands, never inside a
// surrogate pair and never past the end.
const wchar_t* NextCharacter(const wchar_t* p, const wchar_t* end)
{
    UINT32 unit = 0;
    const wchar_t* next = ReadNextChar(p, &unit);
    if (next <= p)
        next = p + 1;
    if (next == p + 1 && IS_HIGH_SURROGATE(*p) && next < end && IS_LOW_SURROGATE(*next))
        ++next;
    return std::min(next, end);
}

// The next place at or after a position where a match starts. The layout asks from positions
// that only move forward, so the last answer stands while it is still ahead: a text full of
// codes that never close is read once, not once per code.
class CForwardFind {
public:
    typedef bool (*Match)(const wchar_t* p, const wchar_t* end);
    CForwardFind(const wchar_t* end, Match match, long long& scanned) : m_end(end), m_match(match), m_scanned(scanned) {}

    const wchar_t* From(const wchar_t* from)
    {
        if (m_asked && from >= m_from && (!m_found || m_found >= from))
            return m_found;
        m_asked = true;
        m_from = from;
        m_found = nullptr;
        for (const wchar_t* p = from; p < m_end; ++p) {
            ++m_scanned;
            if (m_match(p, m_end)) {
                m_found = p;
                break;
            }
        }
        return m_found;
    }

private:
    const wchar_t* const m_end;
    const Match m_match;
    long long& m_scanned;
    bool m_asked = false;
    const wchar_t* m_from = nullptr;
    const wchar_t* m_found = nullptr;
};

}  // namespace

CString ConvertRichTextMarkup(const wchar_t* text)
{
    CString source = text ? text : L"";
    if (source.Find(L"@@") < 0 && source.Find(L"##") < 0)
        return source;
    const int n = source.GetLength();
    CString out;
    int i = 0;
    // Codes that carry characters copy what is there, never past the end; the layout decides
    // what a code cut short means.
    auto copyUpTo = [&](int count) {
        for (int k = 0; k < count && i < n; ++k)
            out += source[i++];
    };
    while (i < n) {
        const wchar_t c = source[i];
        // A pair that ends the text is no code either.
        if ((c != L'@' && c != L'#') || i + 2 >= n || source[i + 1] != c) {
            out += c;
            ++i;
            continue;
        }
        const wchar_t k = source[i + 2];
        if (c == L'@') {
            if (IsAsciiLetter(k) || (k >= L'1' && k <= L'9') || wcschr(L"*<>/\\_-", k)) {
                out += ZXRT_CODE_STYLE;
                out += LowerAscii(k);
                i += 3;
            } else if (k == L'$' || k == L'^') {
                out += ZXRT_CODE_STYLE;
                out += k;
                i += 3;
                copyUpTo(k == L'$' ? 2 : 6);
            } else {
                out += c;
                ++i;
            }
        } else {
            if (IsAsciiLetter(k) || k == L'<') {
                out += ZXRT_CODE_BACK;
                out += LowerAscii(k);
                i += 3;
            } else if (k == L'^') {
                out += ZXRT_CODE_BACK;
                out += k;
                i += 3;
                copyUpTo(6);
            } else {
                out += c;
                ++i;
            }
        }
    }
    return out;
}

ZXRichText::ZXRichText()
    : m_clrText(0),
      m_nBaseSize(10),
      m_bBoldAll(FALSE),
      m_hFont(nullptr),
      m_hOldFont(nullptr),
      m_nLayoutWidth(0),
      m_nLineSpacing(0),
      m_nFlags(0),
      m_nTotalHeight(0),
      m_nRunCount(0),
      m_nScanned(0)
{
}

ZXRichText::~ZXRichText()
{
    if (m_hFont)
        DeleteObject(m_hFont);
}

HFONT ZXRichText::CreateRunFont(int size, UINT style) const
{
    const CString face = m_strFaceName.IsEmpty() ? CString(GetUIFontFaceName()) : m_strFaceName;
    return CreateFontW(-PointsToPixels(size), 0, 0, 0, (style & ZXRUN_BOLD) ? FW_HEAVY : FW_NORMAL,
                       (style & ZXRUN_ITALIC) != 0, (style & ZXRUN_UNDERLINE) != 0, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       face);
}

int ZXRichText::GetLineTop(int line) const
{
    int top = 0;
    for (int i = 0; i < line; ++i)
        top += m_lineHeights[i];
    return top;
}

int ZXRichText::GetWidth() const
{
    int widest = 0;
    for (INT_PTR i = 0; i < m_lineWidths.GetSize(); ++i)
        widest = std::max(widest, m_lineWidths[i]);
    return widest;
}

int ZXRichText::Layout(const wchar_t* source, int width, int lineSpacing, UINT flags, BOOL bConvert)
{
    const CString text = bConvert ? ConvertRichTextMarkup(source) : CString(source ? source : L"");
    m_runs.clear();
    m_lineHeights.RemoveAll();
    m_lineWidths.RemoveAll();
    m_nLayoutWidth = width;
    m_nLineSpacing = lineSpacing;
    m_nFlags = flags;

    HDC dc = CreateCompatibleDC(nullptr);
    int size = m_nBaseSize;
    UINT style = m_bBoldAll ? ZXRUN_BOLD : 0;
    COLORREF colour = m_clrText, background = ZXRT_NO_COLOR, savedColour = m_clrText;
    CString link;
    int fontHeight = 0;
    auto makeFont = [&] {
        if (m_hFont) {
            SelectObject(dc, m_hOldFont);
            DeleteObject(m_hFont);
        }
        m_hFont = CreateRunFont(size, style);
        m_hOldFont = SelectObject(dc, m_hFont);
        TEXTMETRICW tm = {};
        GetTextMetricsW(dc, &tm);
        fontHeight = tm.tmHeight;
    };
    makeFont();

    m_lineHeights.Add(PointsToPixels(m_nBaseSize));
    m_lineWidths.Add(0);
    int line = 0, lineTop = 0, x = 0, total = 0;
    bool runOpen = false;
    auto closeRun = [&] { runOpen = false; };
    auto newLine = [&](int firstHeight) {
        closeRun();
        lineTop += m_lineHeights[line];
        m_lineHeights.Add(firstHeight);
        m_lineWidths.Add(0);
        ++line;
        x = 0;
    };
    // Puts an item of the size on the current line or, when it does not fit, on a new one.
    auto place = [&](int w, int h, bool lineFeed, int newLineHeight) {
        if (!(flags & ZXRT_SINGLELINE) && (lineFeed || x + w > width))
            newLine(newLineHeight);
        const int spacing = lineSpacing == kQuarterSpacing ? h / 4 : lineSpacing;
        m_lineHeights[line] = std::max(m_lineHeights[line], h + spacing);
        m_lineWidths[line] += w;
        total += w;
    };
    auto addRun = [&](UINT runStyle, int w, int h, const CString& runText, const CString& target) {
        m_runs.push_back(SRichRun{x, lineTop, size, colour, background, line, runStyle, w, h, runText, target});
    };

    const wchar_t* p = text.GetString();
    const wchar_t* const end = p + text.GetLength();
    m_nScanned = 0;
    CForwardFind bars(end, [](const wchar_t* at, const wchar_t*) { return *at == L'|'; }, m_nScanned);
    CForwardFind linkEnds(
        end, [](const wchar_t* at, const wchar_t* last) { return *at == ZXRT_CODE_STYLE && at + 1 < last && at[1] == L']'; },
        m_nScanned);
    CForwardFind tagEnds(end, [](const wchar_t* at, const wchar_t*) { return *at == L'>'; }, m_nScanned);
    CForwardFind imageEnds(end, [](const wchar_t* at, const wchar_t*) { return *at == L'}'; }, m_nScanned);
    // Widths of single characters in each size and style: GDI measures each one only once.
    std::unordered_map<unsigned long long, SIZE> extents;
    while (p < end) {
        const wchar_t ch = *p;
        if (ch == ZXRT_CODE_STYLE || ch == ZXRT_CODE_BACK) {
            closeRun();
            if (p + 1 >= end) {
                ++p;
                continue;
            }
            const wchar_t code = p[1];
            const size_t left = static_cast<size_t>(end - p) - 2;  // characters after the code
            if (ch == ZXRT_CODE_STYLE) {
                if (IsAsciiLetter(code)) {
                    colour = FromRgb(kLetterColours[LowerAscii(code) - L'a']);
                } else if (code >= L'1' && code <= L'9') {
                    size = m_nBaseSize + 3 * (code - L'1');
                    makeFont();
                } else if (code == L'$' || code == L'^') {
                    const size_t need = code == L'$' ? 2 : 6;
                    if (left >= need) {
                        if (code == L'$') {
                            size = ReadHex(p + 2, 2);
                            makeFont();
                        } else {
                            colour = FromRgb(static_cast<DWORD>(ReadHex(p + 2, 6)));
                        }
                        p += need;
                    }
                } else if (code == L'*') {
                    size = m_nBaseSize;
                    style = m_bBoldAll ? ZXRUN_BOLD : 0;
                    makeFont();
                } else if (wcschr(L"<>/\\_-", code)) {
                    const UINT bit = (code == L'<' || code == L'>') ? ZXRUN_BOLD
                                     : (code == L'/' || code == L'\\') ? ZXRUN_ITALIC
                                                                       : ZXRUN_UNDERLINE;
                    if (code == L'<' || code == L'/' || code == L'_')
                        style |= bit;
                    else
                        style &= ~bit;
                    makeFont();
                } else if (code == L'[') {
                    // A link needs its '|' and a closing code after it; else it is plain text.
                    const wchar_t* bar = bars.From(p + 2);
                    const wchar_t* close = bar ? linkEnds.From(bar + 1) : nullptr;
                    if (close) {
                        link = CString(p + 2, static_cast<int>(bar - (p + 2)));
                        savedColour = colour;
                        colour = kLinkColour;
                        style |= ZXRUN_LINK;
                        p = bar + 1;
                        continue;
                    }
                } else if (code == L']') {
                    if (style & ZXRUN_LINK)
                        colour = savedColour;
                    style &= ~ZXRUN_LINK;
                    link.Empty();
                } else {
                    ++p;  // only the code itself is dropped
                    continue;
                }
                p += 2;
                continue;
            }
            // Background codes and elements.
            if (IsAsciiLetter(code)) {
                background = FromRgb(kLetterColours[LowerAscii(code) - L'a']);
            } else if (code == L'^') {
                if (left >= 6) {
                    background = FromRgb(static_cast<DWORD>(ReadHex(p + 2, 6)));
                    p += 6;
                }
            } else if (code == L'<') {
                const wchar_t* gt = tagEnds.From(p + 2);
                if (gt) {
                    CString tag = CString(L"<") + CString(p + 2, static_cast<int>(gt - (p + 2)));
                    CXmlDocument doc;
                    // Written as a start tag; read as the empty element it stands for.
                    if (!doc.ParseString(tag + L">") && !doc.ParseString(tag + L"/>"))
                        doc.Clear();
                    CXmlNode* element = doc.GetRoot();
                    CString linkText, url;
                    if (element && element->GetName() == L"Link" && element->GetAttribute(L"Text", linkText) &&
                        element->GetAttribute(L"Url", url)) {
                        const CString shown = L" " + linkText + L" ";
                        const int w = GetTextWidth(dc, shown);
                        place(w, fontHeight, false, PointsToPixels(size));
                        const COLORREF before = colour;
                        colour = kLinkColour;
                        addRun(style | ZXRUN_LINK | ZXRUN_ELEMENT, w, fontHeight, shown, url);
                        colour = before;
                        x += w;
                    }
                    p = gt + 1;
                    continue;
                }
            } else {
                ++p;
                continue;
            }
            p += 2;
            continue;
        }
        if (ch == ZXRT_CODE_IMAGE) {
            closeRun();
            if (p + 1 < end && p[1] == L'{') {
                const wchar_t* close = imageEnds.From(p + 2);
                if (!close) {
                    p += 2;  // cut short: what follows is text
                    continue;
                }
                CString path(p + 2, static_cast<int>(close - (p + 2)));
                path.Replace(L"<thispath>", GetProgramFolder());
                ZDib* image = ZXImageCache::Instance().GetImage(path, 0);
                const int w = image ? image->GetWidth() : 0, h = image ? image->GetHeight() : 0;
                place(w, h, false, h);
                addRun(ZXRUN_IMAGE, w, h, path, CString());
                x += w;
                p = close + 1;
                continue;
            }
            ++p;
            continue;
        }

        const wchar_t* next = NextCharacter(p, end);
        const bool lineFeed = ch == L'\n';
        SIZE extent = {0, fontHeight};
        if (!lineFeed && !(ch == L'&' && (flags & ZXRT_PREFIX))) {
            if (next - p == 1) {
                const unsigned long long key = (static_cast<unsigned long long>(static_cast<unsigned>(size)) << 32) |
                                               (static_cast<unsigned long long>(style & (ZXRUN_BOLD | ZXRUN_ITALIC | ZXRUN_UNDERLINE)) << 16) | ch;
                auto known = extents.find(key);
                if (known == extents.end()) {
                    GetTextExtentPoint32W(dc, p, 1, &extent);
                    extents.emplace(key, extent);
                } else {
                    extent = known->second;
                }
            } else {
                GetTextExtentPoint32W(dc, p, static_cast<int>(next - p), &extent);
            }
        }
        place(extent.cx, extent.cy, lineFeed, PointsToPixels(size));
        if (!lineFeed) {
            if (!runOpen) {
                addRun(style, 0, fontHeight, CString(), link);
                runOpen = true;
            }
            SRichRun& run = m_runs.back();
            run.text += CString(p, static_cast<int>(next - p));
            run.width += extent.cx;
            x += extent.cx;
        }
        p = next;
    }
    closeRun();
    SelectObject(dc, m_hOldFont);
    DeleteObject(m_hFont);
    m_hFont = nullptr;
    m_hOldFont = nullptr;
    DeleteDC(dc);

    m_nTotalHeight = 0;
    for (INT_PTR i = 0; i < m_lineHeights.GetSize(); ++i)
        m_nTotalHeight += m_lineHeights[i];
    m_nRunCount = static_cast<int>(m_runs.size());
    return total;
}

void ZXRichText::Paint(HDC hdc, int x, int y, int height)
{
    if (height == -1)
        height = m_nTotalHeight;
    const int oldMode = GetBkMode(hdc);
    const COLORREF oldText = GetTextColor(hdc), oldBack = GetBkColor(hdc);
    UINT format = DT_SINGLELINE | DT_NOCLIP;
    if (!(m_nFlags & ZXRT_PREFIX))
        format |= DT_NOPREFIX;
    if (m_nFlags & ZXRT_ENDELLIPSIS)
        format |= DT_END_ELLIPSIS;
    if ((m_nFlags & ZXRT_VCENTER) && (m_nFlags & ZXRT_SINGLELINE))
        format |= DT_VCENTER;
    for (const SRichRun& run : m_runs) {
        const int free = m_nLayoutWidth - m_lineWidths[run.line];
        int left = x + run.x;
        if (m_nFlags & ZXRT_CENTER)
            left += free / 2;
        else if (m_nFlags & ZXRT_RIGHT)
            left += free;
        // Every run sits on the bottom of its line.
        const int top = y + run.top + m_lineHeights[run.line] - run.height;
        if (run.style & ZXRUN_IMAGE) {
            ZDib* image = ZXImageCache::Instance().GetImage(run.text, 0);
            HDC source = image ? image->GetDC() : nullptr;
            if (source && run.width > 0 && run.height > 0)
                TransparentBlt(hdc, left, top, run.width, run.height, source, 0, 0, run.width, run.height,
                               RGB(255, 0, 255));
            if (image)
                image->ReleaseDC();
            continue;
        }
        RECT rc = {left, top, x + m_nLayoutWidth, y + height};
        if ((m_nFlags & ZXRT_SINGLELINE) && rc.right - rc.left < 12)
            continue;
        HFONT font = CreateRunFont(run.size, run.style);
        HGDIOBJ oldFont = SelectObject(hdc, font);
        const bool opaque = !(m_nFlags & ZXRT_TRANSPARENT) && run.background != ZXRT_NO_COLOR;
        SetBkMode(hdc, opaque ? OPAQUE : TRANSPARENT);
        if (opaque)
            SetBkColor(hdc, run.background);
        SetTextColor(hdc, run.colour);
        DrawTextW(hdc, run.text, run.text.GetLength(), &rc, format);
        SelectObject(hdc, oldFont);
        DeleteObject(font);
    }
    SetBkMode(hdc, oldMode);
    SetTextColor(hdc, oldText);
    SetBkColor(hdc, oldBack);
}

void DrawRichText(HDC hdc, const wchar_t* text, int x, int y, int width, int height, UINT flags, int lineSpacing,
                  COLORREF colour)
{
    ZXRichText rich;
    rich.m_clrText = colour == ZXRT_NO_COLOR ? 0 : colour;
    rich.Layout(text, width, lineSpacing, flags, TRUE);
    rich.Paint(hdc, x, y, height);
}
