#include "ZUsingVideoCapture.h"
#include "DsThreadName.h"

#include <new>

namespace {

class CaptureLock {
public:
    explicit CaptureLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~CaptureLock() { LeaveCriticalSection(m_cs); }
    CaptureLock(const CaptureLock&) = delete;
    CaptureLock& operator=(const CaptureLock&) = delete;

private:
    CRITICAL_SECTION* m_cs;
};

constexpr COLORREF CURSOR_KEY = RGB(0xFF, 0x00, 0xFF);
constexpr int CURSOR_SIZE = 32;
constexpr LONG MAX_STANDBY_SIDE = ZUsingVideoCapture::MAX_SIDE;

// A size the frame's DIB section can always be described with: 1 to MAX_SIDE.
int ClampSide(int side)
{
    return side < 1 ? 1 : side > ZUsingVideoCapture::MAX_SIDE ? ZUsingVideoCapture::MAX_SIDE : side;
}

// Signed 32-bit products and quotients, truncating toward zero; the intermediate product is formed
// wide so that no rectangle a caller can pass makes it overflow.
int MulDiv32(int a, int b, int c)
{
    return static_cast<int>(static_cast<LONGLONG>(a) * b / c);
}

// Wine reads a screen region larger than about 800,000 pixels a far slower way (1280 x 720 in one
// piece: 80 to 150 ms of CPU; in two halves: 1.5 ms; bench/capture/run shows it), so regions are
// read in bands of at most this many pixels.
constexpr LONGLONG READ_BAND_PIXELS = 512 * 1024;

// Copies a w x h region of `from` at (sx, sy) to (dx, dy) of `to`, band by band.
void CopyInBands(HDC to, int dx, int dy, HDC from, int sx, int sy, int w, int h)
{
    const int rows = static_cast<int>(READ_BAND_PIXELS / w > 0 ? READ_BAND_PIXELS / w : 1);
    for (int y = 0; y < h; y += rows)
        BitBlt(to, dx, dy + y, w, h - y < rows ? h - y : rows, from, sx, sy + y, SRCCOPY);
}

// The header of a 24-bit BI_RGB DIB; a negative height is top-down.
BITMAPINFO Rgb24Info(int width, int height)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    return bmi;
}

bool IsEmptyRect(const RECT& r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// Fills the frame's background where `picture` does not lie.
void FillAround(HDC frame, int width, int height, const RECT& picture, HBRUSH brush)
{
    RECT all = {0, 0, width, height}, inside;
    if (!IntersectRect(&inside, &all, &picture)) {
        FillRect(frame, &all, brush);
        return;
    }
    const RECT bands[] = {{0, 0, width, inside.top},
                          {0, inside.bottom, width, height},
                          {0, inside.top, inside.left, inside.bottom},
                          {inside.right, inside.top, width, inside.bottom}};
    for (const RECT& band : bands)
        if (band.left < band.right && band.top < band.bottom)
            FillRect(frame, &band, brush);
}

} // namespace

class SystemTicks64 : public ZTickSource64 {
public:
    ULONGLONG GetTick64() override { return GetTickCount64(); }
};

ZTickSource64* ZSystemTickSource64()
{
    static SystemTicks64 ticks;
    return &ticks;
}

ZUsingVideoCapture::ZUsingVideoCapture(int width, int height, const RECT& defaultSource, int itemCount,
                                       LONGLONG frameTime, ZFrameReceiver* receiver, HINSTANCE resources,
                                       ZTickSource64* ticks)
    : m_w(ClampSide(width)), m_h(ClampSide(height)), m_W((m_w + 3) & ~3), m_H((m_h + 1) & ~1), m_frameTime(frameTime),
      m_receiver(receiver), m_resources(resources), m_ticks(ticks ? ticks : ZSystemTickSource64())
{
    InitializeCriticalSection(&m_lock);
    if (itemCount < 1)
        itemCount = 1;
    if (itemCount > MAX_ITEMS)
        itemCount = MAX_ITEMS;
    if (m_frameTime < MIN_FRAME_TIME)
        m_frameTime = MIN_FRAME_TIME;
    if (m_frameTime > MAX_FRAME_TIME)
        m_frameTime = MAX_FRAME_TIME;

    try {
        m_items.assign(itemCount, ZCaptureItem{});
    } catch (const std::bad_alloc&) {
        return;
    }
    for (ZCaptureItem& item : m_items)
        item.source = defaultSource;
    m_items[0].dest = RECT{0, 0, m_w, m_h};

    m_screenDC = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    // The frame is a DIB section, so its rows can be read straight after GdiFlush: a bitmap
    // selected into a device context cannot be read with GetDIBits.
    m_frameDC = CreateCompatibleDC(m_screenDC);
    const BITMAPINFO bmi = Rgb24Info(m_W, m_H);
    void* bits = nullptr;
    m_frameBitmap = CreateDIBSection(m_screenDC, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_frameBits = static_cast<BYTE*>(bits);
    m_frameOld = SelectObject(m_frameDC, m_frameBitmap);
    SetStretchBltMode(m_frameDC, COLORONCOLOR);
    m_background = CreateSolidBrush(RGB(0, 0, 0));
    RECT all = {0, 0, m_W, m_H};
    FillRect(m_frameDC, &all, m_background);

    m_standbyDC = CreateCompatibleDC(m_screenDC);
    SetStretchBltMode(m_standbyDC, COLORONCOLOR);
    UseBuiltInStandby();

    m_cursorDC = CreateCompatibleDC(m_screenDC);
    m_cursorBitmap = static_cast<HBITMAP>(LoadImageW(m_resources, MAKEINTRESOURCEW(IDB_ZCF_CURSOR_CANVAS), IMAGE_BITMAP,
                                                     0, 0, LR_CREATEDIBSECTION));
    m_cursorOld = SelectObject(m_cursorDC, m_cursorBitmap);
    if (HICON arrow = LoadCursorW(m_resources, MAKEINTRESOURCEW(IDC_ZCF_ARROW)))
        DrawIcon(m_cursorDC, 0, 0, arrow);

    if (!m_frameBits)
        m_items.clear();
}

ZUsingVideoCapture::~ZUsingVideoCapture()
{
    StopGrabbing();
    if (m_frameDC) {
        SelectObject(m_frameDC, m_frameOld);
        DeleteDC(m_frameDC);
    }
    if (m_frameBitmap)
        DeleteObject(m_frameBitmap);
    if (m_standbyDC) {
        SelectObject(m_standbyDC, m_standbyOld);
        DeleteDC(m_standbyDC);
    }
    if (m_standbyBitmap)
        DeleteObject(m_standbyBitmap);
    if (m_cursorDC) {
        SelectObject(m_cursorDC, m_cursorOld);
        DeleteDC(m_cursorDC);
    }
    if (m_cursorBitmap)
        DeleteObject(m_cursorBitmap);
    if (m_stageDC) {
        SelectObject(m_stageDC, m_stageOld);
        DeleteDC(m_stageDC);
    }
    if (m_stageBitmap)
        DeleteObject(m_stageBitmap);
    if (m_background)
        DeleteObject(m_background);
    if (m_screenDC)
        DeleteDC(m_screenDC);
    DeleteCriticalSection(&m_lock);
}

BOOL ZUsingVideoCapture::SelectMainItem(UINT item)
{
    if (!ValidIndex(item))
        return FALSE;
    CaptureLock lock(&m_lock);
    m_items[item].dest = RECT{0, 0, m_w, m_h};
    if (static_cast<int>(item) != m_main)
        m_items[m_main].dest = RECT{};
    m_main = static_cast<int>(item);
    return TRUE;
}

BOOL ZUsingVideoCapture::SetDestRect(UINT item, const RECT& rect)
{
    return Change(item, [&](ZCaptureItem& it) { it.dest = rect; });
}

BOOL ZUsingVideoCapture::GetDestRect(UINT item, BOOL* isMain, RECT* rect) const
{
    if (!ValidIndex(item))
        return FALSE;
    if (isMain)
        *isMain = static_cast<int>(item) == m_main;
    if (rect)
        *rect = m_items[item].dest;
    return TRUE;
}

BOOL ZUsingVideoCapture::SetSourceRect(UINT item, const RECT& rect)
{
    return Change(item, [&](ZCaptureItem& it) { it.source = rect; });
}

BOOL ZUsingVideoCapture::GetSourceRect(UINT item, RECT* rect) const
{
    return Read(item, rect, [](const ZCaptureItem& it) { return it.source; });
}

BOOL ZUsingVideoCapture::SetStandby(UINT item, BOOL on)
{
    return Change(item, [&](ZCaptureItem& it) { it.standby = on; });
}

BOOL ZUsingVideoCapture::GetStandby(UINT item, BOOL* on) const
{
    return Read(item, on, [](const ZCaptureItem& it) { return it.standby ? TRUE : FALSE; });
}

BOOL ZUsingVideoCapture::SetDrawCursor(UINT item, BOOL on)
{
    return Change(item, [&](ZCaptureItem& it) { it.drawCursor = on; });
}

BOOL ZUsingVideoCapture::GetDrawCursor(UINT item, BOOL* on) const
{
    return Read(item, on, [](const ZCaptureItem& it) { return it.drawCursor ? TRUE : FALSE; });
}

BOOL ZUsingVideoCapture::SetKeepAspect(UINT item, BOOL on)
{
    return Change(item, [&](ZCaptureItem& it) { it.keepAspect = on; });
}

BOOL ZUsingVideoCapture::GetKeepAspect(UINT item, BOOL* on) const
{
    return Read(item, on, [](const ZCaptureItem& it) { return it.keepAspect; });
}

BOOL ZUsingVideoCapture::SetBackgroundColor(UINT item, COLORREF color)
{
    const COLORREF rgb = RGB(GetRValue(color), GetGValue(color), GetBValue(color));
    return Change(item, [&](ZCaptureItem& it) {
        it.red = GetRValue(rgb);
        it.green = GetGValue(rgb);
        it.blue = GetBValue(rgb);
        if (HBRUSH brush = CreateSolidBrush(rgb)) {
            DeleteObject(m_background);
            m_background = brush;
        }
    });
}

BOOL ZUsingVideoCapture::GetBackgroundColor(UINT item, COLORREF* color) const
{
    return Read(item, color, [](const ZCaptureItem& it) { return RGB(it.red, it.green, it.blue); });
}

void ZUsingVideoCapture::UseBuiltInStandby()
{
    HBITMAP builtIn = LoadBitmapW(m_resources, MAKEINTRESOURCEW(IDB_ZCF_STANDBY));
    HGDIOBJ old = SelectObject(m_standbyDC, builtIn);
    if (!m_standbyOld)
        m_standbyOld = old;
    m_standbyBitmap = builtIn;
}

BOOL ZUsingVideoCapture::SetStandbyImage(const BITMAPINFO* picture)
{
    CaptureLock lock(&m_lock);
    if (m_standbyBitmap) {
        SelectObject(m_standbyDC, m_standbyOld);
        DeleteObject(m_standbyBitmap);
        m_standbyBitmap = nullptr;
    }
    if (!picture) {
        UseBuiltInStandby();
        return TRUE;
    }
    // The picture is outside input: its header decides how far its rows are read, so a header
    // that promises more rows than the block holds, or rows we cannot size, is refused. No side may
    // exceed the largest frame's, which bounds the bitmap at 64 MiB.
    const BITMAPINFOHEADER& h = picture->bmiHeader;
    const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool sane = h.biSize >= sizeof(BITMAPINFOHEADER) && (h.biBitCount == 24 || h.biBitCount == 32) &&
                      h.biCompression == BI_RGB && h.biWidth > 0 && h.biWidth <= MAX_STANDBY_SIDE && height > 0 &&
                      height <= MAX_STANDBY_SIDE && h.biHeight != LONG_MIN;
    HBITMAP made = nullptr;
    if (sane) {
        const ULONGLONG stride = (static_cast<ULONGLONG>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
        const ULONGLONG image = stride * static_cast<ULONGLONG>(height);
        if (h.biSizeImage == 0 || h.biSizeImage >= image) {
            const BYTE* rows = reinterpret_cast<const BYTE*>(picture) + h.biSize + h.biClrUsed * sizeof(RGBQUAD);
            BITMAPINFO header = {};
            header.bmiHeader = h;
            header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            header.bmiHeader.biClrUsed = 0;
            header.bmiHeader.biSizeImage = static_cast<DWORD>(image);
            // The bitmap holds its own copy of the rows, so the caller's block may go away at once;
            // a failed allocation is a failed creation, never an exception.
            made = CreateDIBitmap(m_screenDC, &header.bmiHeader, CBM_INIT, rows, &header, DIB_RGB_COLORS);
        }
    }
    if (!made) {
        UseBuiltInStandby();
        return FALSE;
    }
    SelectObject(m_standbyDC, made);
    m_standbyBitmap = made;
    return TRUE;
}

void ZUsingVideoCapture::DrawStandby(const ZCaptureItem& item)
{
    BITMAP bm = {};
    if (!m_standbyBitmap || !GetObjectW(m_standbyBitmap, sizeof bm, &bm))
        return;
    StretchBlt(m_frameDC, item.dest.left, item.dest.top, item.dest.right - item.dest.left, item.dest.bottom - item.dest.top,
               m_standbyDC, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
}

HDC ZUsingVideoCapture::Stage(int width, int height)
{
    if (width > MAX_SIDE || height > MAX_SIDE)
        return nullptr;
    // Made larger when a source needs more, never per frame.
    if (m_stageBitmap && width <= m_stageW && height <= m_stageH)
        return m_stageDC;
    if (!m_stageDC) {
        m_stageDC = CreateCompatibleDC(m_screenDC);
        if (!m_stageDC)
            return nullptr;
        SetStretchBltMode(m_stageDC, COLORONCOLOR);
    }
    const BITMAPINFO bmi = Rgb24Info(width > m_stageW ? width : m_stageW, -(height > m_stageH ? height : m_stageH));
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(m_screenDC, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made)
        return nullptr;
    HGDIOBJ old = SelectObject(m_stageDC, made);
    if (m_stageBitmap)
        DeleteObject(m_stageBitmap);
    else
        m_stageOld = old;
    m_stageBitmap = made;
    m_stageW = bmi.bmiHeader.biWidth;
    m_stageH = -bmi.bmiHeader.biHeight;
    return m_stageDC;
}

void ZUsingVideoCapture::DrawFromScreen(const ZCaptureItem& item, bool isMain)
{
    const Placement place = Place(item);
    if (!place.drawn)
        return;
    const int srcW = item.source.right - item.source.left;
    const int srcH = item.source.bottom - item.source.top;
    const int dW = item.dest.right - item.dest.left;
    const int dH = item.dest.bottom - item.dest.top;
    const int x = place.rect.left, y = place.rect.top;
    const int width = place.rect.right - place.rect.left, height = place.rect.bottom - place.rect.top;
    // A 1:1 region is copied straight into the frame. One that is scaled is read 1:1 into a staging
    // section first and scaled from memory, as Wine's scaling from the screen takes its slow path for
    // the whole source; a source too large to stage is scaled from the screen.
    if (width == srcW && height == srcH)
        CopyInBands(m_frameDC, x, y, m_screenDC, item.source.left, item.source.top, srcW, srcH);
    else if (HDC staged = Stage(srcW, srcH)) {
        CopyInBands(staged, 0, 0, m_screenDC, item.source.left, item.source.top, srcW, srcH);
        StretchBlt(m_frameDC, x, y, width, height, staged, 0, 0, srcW, srcH, SRCCOPY);
    } else
        StretchBlt(m_frameDC, x, y, width, height, m_screenDC, item.source.left, item.source.top, srcW, srcH, SRCCOPY);

    POINT pt;
    if (!item.drawCursor || !GetCursorPos(&pt) || !PtInRect(&item.source, pt))
        return;
    int cx = MulDiv32(pt.x - item.source.left, dW, srcW);
    int cy = MulDiv32(pt.y - item.source.top, dH, srcH);
    if (place.shape == Placement::WIDER)
        cy = MulDiv32(pt.y - item.source.top, height, srcH) + (dH - height) / 2;
    else if (place.shape == Placement::TALLER)
        cx = MulDiv32(pt.x - item.source.left, width, srcW) + (dW - width) / 2;
    if (!isMain) {
        cx += item.dest.left;
        cy += item.dest.top;
    }
    // The image's corner goes to the cursor position: the arrow's hot spot is its tip.
    TransparentBlt(m_frameDC, cx, cy, MulDiv32(dW, CURSOR_SIZE, srcW), MulDiv32(dH, CURSOR_SIZE, srcH), m_cursorDC, 0, 0,
                   CURSOR_SIZE, CURSOR_SIZE, CURSOR_KEY);
}

ZUsingVideoCapture::Placement ZUsingVideoCapture::Place(const ZCaptureItem& item)
{
    Placement place;
    const int srcW = item.source.right - item.source.left;
    const int srcH = item.source.bottom - item.source.top;
    const int dW = item.dest.right - item.dest.left;
    const int dH = item.dest.bottom - item.dest.top;
    // A capture window dragged down to nothing has nothing to show, and the ratios below would
    // divide by zero.
    if (srcW <= 0 || srcH <= 0 || dW <= 0 || dH <= 0)
        return place;
    int x = item.dest.left, y = item.dest.top, width = dW, height = dH;
    if (item.keepAspect) {
        const int dstRatio = MulDiv32(dW, 100, dH);
        const int srcRatio = MulDiv32(srcW, 100, srcH);
        if (srcRatio > dstRatio) {
            place.shape = Placement::WIDER;
            height = MulDiv32(dW, srcH, srcW);
            y = item.dest.top + (dH - height) / 2;
        } else if (srcRatio < dstRatio) {
            place.shape = Placement::TALLER;
            width = MulDiv32(dH, srcW, srcH);
            x = item.dest.left + (dW - width) / 2;
        }
    }
    place.drawn = true;
    place.rect = {x, y, x + width, y + height};
    return place;
}

void ZUsingVideoCapture::RenderAndDeliver(LONGLONG time)
{
    if (m_items.empty())
        return;
    {
        CaptureLock lock(&m_lock);
        const ZCaptureItem& main = m_items[m_main];
        if (main.standby) {
            DrawStandby(main);
        } else {
            // The background only where the picture will not lie: a whole-frame fill before a copy
            // that covers the frame writes every pixel twice. A source reaching past the desktop
            // may leave its part of the picture unwritten, so it gets the whole fill.
            const Placement place = Place(main);
            const RECT desktop = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                                  GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                  GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
            RECT onDesktop;
            const bool whole = place.drawn && IntersectRect(&onDesktop, &main.source, &desktop) &&
                               EqualRect(&onDesktop, &main.source);
            FillAround(m_frameDC, m_W, m_H, whole ? place.rect : RECT{}, m_background);
            DrawFromScreen(main, true);
        }
        for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
            const ZCaptureItem& item = m_items[i];
            if (i == m_main || IsEmptyRect(item.dest))
                continue;
            if (item.standby)
                DrawStandby(item);
            else
                DrawFromScreen(item, false);
        }
        GdiFlush();
    }
    // Outside the lock, so a capture window that moves meanwhile never waits for the receiver. Only
    // this thread draws into the frame, so its bits stay as they are while the receiver copies them
    // (once, into a reused packet).
    if (m_receiver)
        m_receiver->OnFrame(m_frameBits, static_cast<DWORD>(m_W) * 3 * m_H, time);
}

void ZUsingVideoCapture::GrabIfDue(ULONGLONG nowMs)
{
    const LONGLONG now = static_cast<LONGLONG>(nowMs) * 10000;
    if (!m_dueSet) {
        m_due = now;
        m_dueSet = true;
    }
    if (now < m_due)
        return;
    // Late frames are skipped, not caught up: this frame fills the latest period that is due, and
    // the receiver learns first how many went by empty before it.
    const LONGLONG periods = (now - m_due) / m_frameTime + 1;
    if (periods > 1 && m_receiver)
        m_receiver->OnFramesMissed(m_due, periods - 1);
    RenderAndDeliver(now);
    m_due += periods * m_frameTime;
}

DWORD ZUsingVideoCapture::MsUntilDue(ULONGLONG nowMs) const
{
    const LONGLONG now = static_cast<LONGLONG>(nowMs) * 10000;
    if (!m_dueSet || m_due <= now)
        return 0;
    LONGLONG ms = (m_due - now + 9999) / 10000;
    const LONGLONG periodMs = (m_frameTime + 9999) / 10000;
    return static_cast<DWORD>(ms < periodMs ? ms : periodMs);
}

BOOL ZUsingVideoCapture::StartGrabbing()
{
    if (ThreadExists())
        return TRUE;
    m_dueSet = false;
    return Create();
}

void ZUsingVideoCapture::StopGrabbing()
{
    if (!ThreadExists())
        return;
    CallWorker(CMD_END);
    Close();
}

DWORD ZUsingVideoCapture::ThreadProc()
{
    NameThisThread(L"screen grab");
    GrabIfDue(m_ticks->GetTick64());
    for (;;) {
        // Asleep until the next frame is due (or a command comes), not polling every millisecond:
        // each wake-up under Wine is a trip to its server.
        const DWORD wait = MsUntilDue(m_ticks->GetTick64());
        DWORD command = 0;
        if (WaitForSingleObject(GetRequestHandle(), wait) == WAIT_OBJECT_0 && CheckRequest(&command) &&
            command == CMD_END)
            break;
        GrabIfDue(m_ticks->GetTick64());
    }
    Reply(CMD_END);
    return 0;
}
