/*
 * Draws the player's overlays onto a 32-bit BGRA picture: a logo image loaded through WIC, the
 * text of a text subtitle provider, and a message. Draw applies them in that order, so the message
 * lands on top. Settings are kept in the object between pictures, and two values carry over from
 * call to call: the subtitle lookup hint and the time the logo was first drawn. Text is rendered
 * once into a GDI mask and blended per pixel; every colour goes through Blend.
 */
#include "ZVideoOverlay.h"

#include <wincodec.h>

#include <algorithm>
#include <cmath>

namespace {

// Percent of a span, as the presenter places its message: centred on the percentage, kept inside.
int PlaceInSpan(int avail, int percent, int size)
{
    // Centres size on the percentage point, then pulls it back inside; e.g. avail 1000, percent
    // 50, size 200 gives 500 - 100 = 400. A size above avail ends negative.
    int pos = avail * percent / 100 - size / 2;
    if (pos < 0)
        pos = 0;
    if (pos + size >= avail)
        pos = avail - size;
    return pos;
}

// The subtitle markup ("@@<", "@@^RRGGBB", ...) is style; the stand-in draws the plain text.
std::wstring StripMarkup(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A markup code is "@@" plus one character; the bound check makes sure that character
        // exists before it is read.
        if (text[i] == L'@' && i + 2 < text.size() && text[i + 1] == L'@') {
            const wchar_t code = text[i + 2];
            if (wcschr(L"<>/\\_-", code)) {
                // Adding 2 here plus the loop's ++i skips all three characters of the code.
                i += 2;
                continue;
            }
            if (code == L'^' && i + 8 < text.size()) {
                // "@@^RRGGBB" is nine characters: 8 here plus the loop's ++i.
                i += 8;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(L'\n', from);
        // Every piece is kept, so "a\nb\n" gives "a", "b" and an empty line, and empty text gives
        // one empty line.
        lines.push_back(text.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from));
        if (at == std::wstring::npos)
            break;
        from = at + 1;
    }
    return lines;
}

void Blend(BYTE* px, COLORREF color, int alpha)
{
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    // Byte 0 is blue, matching BGRA order. Alpha 0 keeps the pixel and 255 replaces it; e.g. pixel
    // 100, colour 200, alpha 128 gives (12700 + 25600) / 255 = 150.
    px[0] = BYTE((px[0] * (255 - alpha) + b * alpha) / 255);
    px[1] = BYTE((px[1] * (255 - alpha) + g * alpha) / 255);
    px[2] = BYTE((px[2] * (255 - alpha) + r * alpha) / 255);
}

} // namespace

ZVideoOverlay::~ZVideoOverlay()
{
    if (m_provider)
        m_provider->Release();
}

bool ZVideoOverlay::LoadImage(const wchar_t* path, Image* out)
{
    if (!path || !path[0])
        return false;
    // CoUninitialize is called only when this call succeeded, so a thread already in another COM
    // mode is left as it was.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = false;
    // The chain stops at the first failing step; whatever was obtained is released below either
    // way.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                     &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
        UINT w = 0, h = 0;
        converter->GetSize(&w, &h);
        // Each side is capped at 4096. Rows are packed at w * 4 bytes with no padding, which is
        // how DrawLogo steps through them.
        if (w > 0 && h > 0 && w <= 4096 && h <= 4096) {
            out->width = int(w);
            out->height = int(h);
            out->bgra.resize(size_t(w) * h * 4);
            ok = SUCCEEDED(converter->CopyPixels(nullptr, w * 4, UINT(out->bgra.size()), out->bgra.data()));
        }
    }
    if (converter)
        converter->Release();
    if (frame)
        frame->Release();
    if (decoder)
        decoder->Release();
    if (factory)
        factory->Release();
    if (SUCCEEDED(init))
        CoUninitialize();
    return ok;
}

bool ZVideoOverlay::SetLogo(const SLogoParam& logo)
{
    // The old logo is dropped first, so a failed load leaves no logo drawn.
    m_logoOn = false;
    m_logo = Image();
    if (!LoadImage(logo.logoPath, &m_logo))
        return false;
    Image alpha;
    // An alpha picture of the same size replaces the opacity with its brightness, weighted (B + 2G
    // + R) / 4. Otherwise logo.alpha scales the existing opacity over 0..65535; e.g. 32768 turns
    // 255 into 127.
    if (LoadImage(logo.alphaPath, &alpha) && alpha.width == m_logo.width && alpha.height == m_logo.height) {
        // An alpha picture: its brightness is the logo's opacity.
        for (size_t i = 0; i < m_logo.bgra.size(); i += 4)
            m_logo.bgra[i + 3] = BYTE((alpha.bgra[i] + alpha.bgra[i + 1] * 2 + alpha.bgra[i + 2]) / 4);
    } else if (logo.alpha != 0xFFFF) {
        for (size_t i = 0; i < m_logo.bgra.size(); i += 4)
            m_logo.bgra[i + 3] = BYTE(m_logo.bgra[i + 3] * logo.alpha / 65535);
    }
    m_logoX = logo.x;
    m_logoY = logo.y;
    m_logoMarginX = logo.marginX;
    m_logoMarginY = logo.marginY;
    m_logoStart = logo.start;
    m_logoStop = logo.stop;
    m_logoFade = logo.fade;
    // -1 makes DrawLogo record the time of the first picture drawn with this logo.
    m_logoFrom = -1;
    m_logoOn = true;
    return true;
}

void ZVideoOverlay::SetMessagePlace(int which, int value)
{
    // Indexes outside PosX..SpaceChar are ignored.
    if (which >= PosX && which <= SpaceChar)
        m_place[which] = value;
}

void ZVideoOverlay::SetSubtitleProvider(ISubPicProvider* provider)
{
    // AddRef comes before Release so passing the current provider again cannot drop its last
    // reference.
    if (provider)
        provider->AddRef();
    if (m_provider)
        m_provider->Release();
    m_provider = provider;
    // The hint is a position in the old provider and must not be passed to the new one.
    m_subtitleHint = nullptr;
}

std::wstring ZVideoOverlay::SubtitleAt(REFERENCE_TIME t)
{
    // Only text subtitles are read; any other kind yields no subtitle.
    if (!m_provider || !m_subtitlesOn || m_provider->GetKind() != SUBPIC_KIND_TEXT)
        return std::wstring();
    // The hint from the previous lookup is passed in and replaced by the new position.
    const POSITION pos = m_provider->FindAt(m_subtitleHint, t);
    m_subtitleHint = pos;
    LPCWSTR text = nullptr;
    if (!pos || m_provider->GetText(pos, &text) != S_OK || !text)
        return std::wstring();
    return StripMarkup(text);
}

bool ZVideoOverlay::Active(REFERENCE_TIME t)
{
    // Short-circuit: the subtitle lookup, which moves the hint, runs only when there is no logo
    // and no message.
    return m_logoOn || !m_message.empty() || !SubtitleAt(t).empty();
}

void ZVideoOverlay::Draw(BYTE* bgra, int width, int height, int stride, REFERENCE_TIME t)
{
    if (m_logoOn)
        DrawLogo(bgra, width, height, stride, t);
    const std::wstring subtitle = SubtitleAt(t);
    if (!subtitle.empty())
        DrawText(bgra, width, height, stride, subtitle, m_subtitleStyle, 50, 90, 0, 0);
    if (!m_message.empty())
        DrawText(bgra, width, height, stride, m_message, m_messageStyle, m_place[PosX], m_place[PosY],
                 m_place[MarginX], m_place[MarginY]);
}

void ZVideoOverlay::DrawLogo(BYTE* bgra, int width, int height, int stride, REFERENCE_TIME t)
{
    // Start and stop are seconds of stream time; a start of -1 counts from the first picture drawn.
    const double seconds = double(t) / 1e7;
    if (m_logoFrom < 0)
        m_logoFrom = t;
    // A start of -1 means the first drawn time. A stop of 0x7FFFFFFF, or of zero or less, means no
    // end.
    const double start = m_logoStart == -1 ? double(m_logoFrom) / 1e7 : m_logoStart;
    const double stop = m_logoStop == 0x7FFFFFFF || m_logoStop <= 0 ? 1e300 : m_logoStop;
    if (seconds < start || seconds >= stop)
        return;
    double fade = 1.0;
    if (m_logoFade)
        fade = std::clamp(std::min(seconds - start, stop - seconds), 0.0, 1.0);
    // The logo is cropped to the picture. Position is a percentage of the free space, and the
    // margin pushes inward; e.g. width 1920, logo 200, x 100, margin 20 gives 1720 - 20 = 1700.
    const int w = std::min(m_logo.width, width), h = std::min(m_logo.height, height);
    int left = (width - w) * std::clamp(m_logoX, 0, 100) / 100;
    int top = (height - h) * std::clamp(m_logoY, 0, 100) / 100;
    left += m_logoX <= 50 ? m_logoMarginX : -m_logoMarginX;
    top += m_logoY <= 50 ? m_logoMarginY : -m_logoMarginY;
    left = std::clamp(left, 0, width - w);
    top = std::clamp(top, 0, height - h);
    for (int y = 0; y < h; ++y) {
        // Rows are read at the logo's full width, so cropping trims only the right and bottom.
        const BYTE* src = m_logo.bgra.data() + size_t(y) * m_logo.width * 4;
        BYTE* dst = bgra + size_t(top + y) * stride + size_t(left) * 4;
        for (int x = 0; x < w; ++x, src += 4, dst += 4)
            Blend(dst, RGB(src[2], src[1], src[0]), int(src[3] * fade));
    }
}

void ZVideoOverlay::DrawText(BYTE* bgra, int width, int height, int stride, const std::wstring& text,
                             const SFontStyle& style, int posX, int posY, int marginX, int marginY)
{
    // The text is drawn white on black into a mask once; the shadow, the outline and the body are
    // that mask moved and widened, each blended in its colour and transparency.
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so mask rows line up with picture rows.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // If either GDI object cannot be made, nothing is drawn.
    if (!dc || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontW(-std::max(1, style.size), 0, 0, 0, style.weight, style.italic ? TRUE : FALSE, FALSE,
                             FALSE, DWORD(style.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH, style.faceName);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));

    // Margins are percentages of the picture size. The line gap is SpaceChar percent of the font
    // size; e.g. size 40 and 25 give 10.
    const int mx = int(marginX * 0.01 * width + 0.5), my = int(marginY * 0.01 * height + 0.5);
    const int gap = int(style.size * (m_place[SpaceChar] * 0.01) + 0.5);
    const int availW = width - 2 * mx, availH = height - 2 * my;
    std::vector<std::wstring> lines = SplitLines(text);
    std::vector<SIZE> sizes;
    int total = 0;
    for (const std::wstring& line : lines) {
        SIZE s = {0, 0};
        GetTextExtentPoint32W(dc, line.c_str(), int(line.size()), &s);
        // Lines that no longer fit the height are dropped, but the first line is always kept.
        if (total + s.cy + gap > availH && !sizes.empty())
            break;
        sizes.push_back(s);
        total += s.cy + gap;
    }
    // The block is placed vertically as a whole; each line is then placed horizontally on its own.
    int top = PlaceInSpan(availH, posY, total) + my;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int x = PlaceInSpan(availW, posX, sizes[i].cx) + mx;
        TextOutW(dc, x, top, lines[i].c_str(), int(lines[i].size()));
        top += sizes[i].cy + gap;
    }
    // GDI must finish writing into the DIB before its bits are read.
    GdiFlush();

    const BYTE* mask = static_cast<const BYTE*>(bits);
    auto coverage = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        // The text is white, so the green byte serves as coverage. Outside the picture there is
        // none.
        return mask[(size_t(y) * width + x) * 4 + 1];
    };
    const int outline = int(std::lround(style.outlineWidth));
    const int shadow = int(std::lround(style.shadowDepth));
    for (int y = 0; y < height; ++y) {
        BYTE* row = bgra + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            BYTE* px = row + x * 4;
            int around = 0;
            // Each pixel gets shadow, then outline, then body, so the body stays on top. The
            // shadow is the mask widened by a disc of the outline radius and shifted down-right by
            // the shadow depth. The *Alpha fields are transparency: 0 is opaque and 255 invisible.
            if (outline > 0 || shadow > 0) {
                const int reach = outline;
                // The search stops once a fully covered neighbour is found.
                for (int dy = -reach; dy <= reach && around < 255; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx)
                        if (dx * dx + dy * dy <= reach * reach)
                            around = std::max(around, coverage(x - dx - shadow, y - dy - shadow));
                if (shadow > 0 && around)
                    Blend(px, style.shadowColor, around * (255 - style.shadowAlpha) / 255);
                around = 0;
                for (int dy = -reach; dy <= reach && around < 255; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx)
                        if (dx * dx + dy * dy <= reach * reach)
                            around = std::max(around, coverage(x - dx, y - dy));
                if (outline > 0 && around)
                    Blend(px, style.outlineColor, around * (255 - style.outlineAlpha) / 255);
            }
            const int body = coverage(x, y);
            if (body)
                Blend(px, style.bodyColor, body * (255 - style.bodyAlpha) / 255);
        }
    }
    // The original objects are selected back before the font and bitmap are deleted.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
