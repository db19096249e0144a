/*
 * Holds the presenter state and operations shared by the Direct3D presenters: reference counting,
 * the window and video rectangles, the native size and aspect, and the settings of the subtitle
 * and message overlays. Queue-backed settings go straight to the overlay queues and answer
 * E_POINTER while a queue is missing; placement settings live in fields of their own, which
 * DrawQueue reads. SetRects resizes the overlay textures and repaints under the presenter's lock,
 * and DrawOverlays places each queue's current texture, drawing the subtitle first and the message
 * second, under that queue's lock.
 */
#include "VMRAllocatorPresenterImpl.h"

#include <algorithm>

namespace {

// Raises to low first, then caps at high: Clamp(150, 0, 100) is 100 and Clamp(-5, 0, 100) is 0; if
// low exceeds high, the result is high.
int Clamp(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

// Truncated toward zero, as the placement's percentages are.
int Round(double value)
{
    // Adds 0.5 and then truncates, so a non-negative 2.5 gives 3 and 2.4 gives 2.
    return static_cast<int>(value + 0.5);
}

bool SameRect(const RECT& a, const RECT& b)
{
    // All four edges must match; two empty rectangles at different places still differ.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// The getters and setters that only reach a queue: E_POINTER without the queue.
#define QUEUE_SET(name, queue, call)                                                                \
    STDMETHODIMP IVMRAllocatorPresenterImpl::name                                                  \
    {                                                                                               \
        if (!queue)                                                                                 \
            return E_POINTER;                                                                       \
        call;                                                                                       \
        return S_OK;                                                                                \
    }
// Writes *out only after both the out pointer and the queue are checked, so a failed call leaves
// the caller's variable untouched.
#define QUEUE_GET(name, type, queue, value)                                                         \
    STDMETHODIMP IVMRAllocatorPresenterImpl::name(type* out)                                        \
    {                                                                                               \
        if (!out || !queue)                                                                         \
            return E_POINTER;                                                                       \
        *out = value;                                                                               \
        return S_OK;                                                                                \
    }
// For settings kept in the presenter's own fields; these answer even when no queue exists.
#define FIELD_GET(name, type, field)                                                                \
    STDMETHODIMP IVMRAllocatorPresenterImpl::name(type* out)                                        \
    {                                                                                               \
        if (!out)                                                                                   \
            return E_POINTER;                                                                       \
        *out = field;                                                                               \
        return S_OK;                                                                                \
    }

// Only the window is taken here; the queues and allocators are made later, by the device creation.
IVMRAllocatorPresenterImpl::IVMRAllocatorPresenterImpl(HWND window) : m_window(window) {}

IVMRAllocatorPresenterImpl::~IVMRAllocatorPresenterImpl()
{
    // Deletes the queues and allocators this object still holds when the last reference goes.
    DeleteOverlays();
}

void IVMRAllocatorPresenterImpl::DeleteOverlays()
{
    // Each queue is deleted before the allocators, and every pointer is nulled, so a later call,
    // such as the destructor's after a device re-creation, deletes nothing twice.
    delete m_subQueue;
    m_subQueue = nullptr;
    delete m_msgQueue;
    m_msgQueue = nullptr;
    delete m_subAllocator;
    m_subAllocator = nullptr;
    delete m_msgAllocator;
    m_msgAllocator = nullptr;
}

STDMETHODIMP_(ULONG) IVMRAllocatorPresenterImpl::AddRef()
{
    return static_cast<ULONG>(++m_ref);
}

STDMETHODIMP_(ULONG) IVMRAllocatorPresenterImpl::Release()
{
    // The count comes from the decrement itself, because after delete this the member can no
    // longer be read.
    const LONG left = --m_ref;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP IVMRAllocatorPresenterImpl::SetLockableBackBuffer(BOOL lockable)
{
    // Only stored; the device creation reads it.
    m_lockableBackBuffer = lockable;
    return S_OK;
}
FIELD_GET(GetLockableBackBuffer, BOOL, m_lockableBackBuffer.load())

STDMETHODIMP IVMRAllocatorPresenterImpl::SetSubtitleTime(REFERENCE_TIME time)
{
    // The clock is kept even without a queue, because DrawQueue chooses both overlays' textures by
    // it and SetRects invalidates at it; the result is still E_POINTER then.
    m_subtitleClock = time;
    if (!m_subQueue)
        return E_POINTER;
    m_subQueue->SetTime(time);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::SetRects(RECT windowRect, RECT videoRect)
{
    CAutoLock lock(&m_lock);
    // A moved window of the same size sets windowChanged but not sizeChanged: {0,0,640,480} to
    // {10,10,650,490} resizes and invalidates nothing and only calls Paint(FALSE), presenting the
    // last back buffer again.
    const bool windowChanged = !SameRect(windowRect, m_windowRect);
    const bool sizeChanged = windowRect.right - windowRect.left != m_windowRect.right - m_windowRect.left ||
                             windowRect.bottom - windowRect.top != m_windowRect.bottom - m_windowRect.top;
    m_windowRect = windowRect;
    const bool videoChanged = !SameRect(videoRect, m_videoRect);
    m_videoRect = videoRect;
    const int width = windowRect.right - windowRect.left, height = windowRect.bottom - windowRect.top;
    // The overlay textures follow the window's size; a new video rectangle alone re-sends the same
    // size.
    if (sizeChanged || videoChanged) {
        if (m_subAllocator)
            m_subAllocator->SetTextureSize(width, height);
        if (m_msgAllocator)
            m_msgAllocator->SetTextureSize(width, height);
    }
    // Only a new window size makes the queues render their text again, at the current subtitle
    // clock.
    if (sizeChanged) {
        if (m_subQueue)
            m_subQueue->Invalidate(m_subtitleClock);
        if (m_msgQueue)
            m_msgQueue->Invalidate(m_subtitleClock);
    }
    // Paint's result is not passed on; SetRects always answers S_OK.
    if (windowChanged || videoChanged)
        Paint(sizeChanged || videoChanged);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::GetVideoSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    size->cy = m_nativeHeight;
    size->cx = m_nativeWidth;
    if (m_aspectX > 0 && m_aspectY > 0)
        size->cx = static_cast<LONG>(LONGLONG(m_aspectX) * m_nativeHeight / m_aspectY);
    return S_OK;
}

// Visibility, the provider, margins, spacings and invalidation all live in the queue.
QUEUE_SET(SetSubtitleVisible(BOOL visible), m_subQueue, m_subQueue->SetVisible(visible))
QUEUE_GET(GetSubtitleVisible, BOOL, m_subQueue, m_subQueue->GetVisible())
QUEUE_SET(SetSubtitleProvider(ISubPicProvider* provider), m_subQueue, m_subQueue->SetProvider(provider))
QUEUE_GET(GetSubtitleProvider, ISubPicProvider*, m_subQueue, m_subQueue->GetProvider())

STDMETHODIMP IVMRAllocatorPresenterImpl::SetSubtitleStyle(const SFontStyle* style)
{
    // A null style and a missing queue both give E_POINTER.
    if (!style || !m_subQueue)
        return E_POINTER;
    m_subQueue->SetStyle(*style);
    return S_OK;
}
QUEUE_GET(GetSubtitleStyle, SFontStyle, m_subQueue, *m_subQueue->GetStyle())

STDMETHODIMP IVMRAllocatorPresenterImpl::SetSubtitleXPercent(int percent)
{
    // Example: 120 is stored as 100 and -3 as 0.
    m_subXPercent = Clamp(percent, 0, 100);
    return S_OK;
}
FIELD_GET(GetSubtitleXPercent, int, m_subXPercent.load())

STDMETHODIMP IVMRAllocatorPresenterImpl::SetSubtitleYPercent(int percent)
{
    m_subYPercent = Clamp(percent, 0, 100);
    return S_OK;
}
FIELD_GET(GetSubtitleYPercent, int, m_subYPercent.load())

QUEUE_SET(SetSubtitleMarginX(int percent), m_subQueue, m_subQueue->SetMarginX(percent))
QUEUE_GET(GetSubtitleMarginX, int, m_subQueue, m_subQueue->GetMarginX())
QUEUE_SET(SetSubtitleMarginY(int percent), m_subQueue, m_subQueue->SetMarginY(percent))
QUEUE_GET(GetSubtitleMarginY, int, m_subQueue, m_subQueue->GetMarginY())
QUEUE_SET(SetSubtitleCharSpacing(int percent), m_subQueue, m_subQueue->SetCharSpacing(percent))
QUEUE_GET(GetSubtitleCharSpacing, int, m_subQueue, m_subQueue->GetCharSpacing())
QUEUE_SET(SetSubtitleLineSpacing(int percent), m_subQueue, m_subQueue->SetLineSpacing(percent))
QUEUE_GET(GetSubtitleLineSpacing, int, m_subQueue, m_subQueue->GetLineSpacing())

STDMETHODIMP IVMRAllocatorPresenterImpl::SetSubtitleAlignLeft(BOOL alignLeft)
{
    // Only the subtitle has this setting; DrawOverlays never left-aligns the message.
    m_subAlignLeft = alignLeft;
    return S_OK;
}
FIELD_GET(GetSubtitleAlignLeft, BOOL, m_subAlignLeft.load())

QUEUE_SET(InvalidateSubtitle(REFERENCE_TIME time), m_subQueue, m_subQueue->Invalidate(time))
QUEUE_SET(SetMessageVisible(BOOL visible), m_msgQueue, m_msgQueue->SetVisible(visible))
QUEUE_GET(GetMessageVisible, BOOL, m_msgQueue, m_msgQueue->GetVisible())
QUEUE_SET(SetMessageText(LPCWSTR text), m_msgQueue, m_msgQueue->SetMessageText(text))
QUEUE_GET(GetMessageText, LPWSTR, m_msgQueue, const_cast<LPWSTR>(m_msgQueue->GetMessageText()))

STDMETHODIMP IVMRAllocatorPresenterImpl::SetMessageStyle(const SFontStyle* style)
{
    if (!style || !m_msgQueue)
        return E_POINTER;
    m_msgQueue->SetStyle(*style);
    return S_OK;
}
QUEUE_GET(GetMessageStyle, SFontStyle, m_msgQueue, *m_msgQueue->GetStyle())

STDMETHODIMP IVMRAllocatorPresenterImpl::SetMessageXPercent(int percent)
{
    m_msgXPercent = Clamp(percent, 0, 100);
    return S_OK;
}
FIELD_GET(GetMessageXPercent, int, m_msgXPercent.load())

STDMETHODIMP IVMRAllocatorPresenterImpl::SetMessageYPercent(int percent)
{
    m_msgYPercent = Clamp(percent, 0, 100);
    return S_OK;
}
FIELD_GET(GetMessageYPercent, int, m_msgYPercent.load())

QUEUE_SET(SetMessageMarginX(int percent), m_msgQueue, m_msgQueue->SetMarginX(percent))
QUEUE_GET(GetMessageMarginX, int, m_msgQueue, m_msgQueue->GetMarginX())
QUEUE_SET(SetMessageMarginY(int percent), m_msgQueue, m_msgQueue->SetMarginY(percent))
QUEUE_GET(GetMessageMarginY, int, m_msgQueue, m_msgQueue->GetMarginY())
QUEUE_SET(SetMessageCharSpacing(int percent), m_msgQueue, m_msgQueue->SetCharSpacing(percent))
QUEUE_GET(GetMessageCharSpacing, int, m_msgQueue, m_msgQueue->GetCharSpacing())
QUEUE_SET(SetMessageLineSpacing(int percent), m_msgQueue, m_msgQueue->SetLineSpacing(percent))
QUEUE_GET(GetMessageLineSpacing, int, m_msgQueue, m_msgQueue->GetLineSpacing())
QUEUE_SET(InvalidateMessage(REFERENCE_TIME time), m_msgQueue, m_msgQueue->Invalidate(time))

HRESULT IVMRAllocatorPresenterImpl::DrawOverlays()
{
    // Drawn in this order, the message lands over the subtitle where they overlap; the answer is
    // S_FALSE whatever either queue drew.
    DrawQueue(m_subQueue, m_subXPercent, m_subYPercent, m_subAlignLeft != 0);
    DrawQueue(m_msgQueue, m_msgXPercent, m_msgYPercent, false);
    return S_FALSE;
}

void IVMRAllocatorPresenterImpl::DrawQueue(CVMRTextTextureQueue* queue, int xPercent, int yPercent, bool alignLeft)
{
    if (!queue)
        return;
    // The queue's lock keeps its texture and line list steady while they are read and drawn.
    CAutoLock lock(&queue->GetLock());
    CVMRTexture* texture = nullptr;
    // Both queues are asked for the texture at the subtitle clock, including the message queue.
    if (!queue->GetTexture(m_subtitleClock, &texture) || !texture)
        return;
    const LONGLONG W = m_windowRect.right - m_windowRect.left, H = m_windowRect.bottom - m_windowRect.top;
    const LONGLONG TW = texture->m_logical.cx, TH = texture->m_logical.cy;
    // A texture of no size has nothing to place and would divide by zero.
    if (TW <= 0 || TH <= 0)
        return;
    // Margins are percentages of the window's size: 5 with W = 800 gives 40, so availW is TW - 80.
    const int marginX = Round(queue->GetMarginX() * 0.01 * double(W));
    const int marginY = Round(queue->GetMarginY() * 0.01 * double(H));
    // The gap between lines is the font size scaled by the line spacing: size 20 at 50 gives 10.
    const int gap = Round(queue->GetStyle()->size * (queue->GetLineSpacing() * 0.01));
    const int availW = int(TW) - 2 * marginX, availH = int(TH) - 2 * marginY;

    // Lines that do not fit are dropped from the bottom of the block.
    size_t counted = 0;
    int total = 0;
    // Each counted line adds its height plus one gap, the last included: availH 100, heights 30,
    // 30, 30 and gap 10 give 40, then 80, then 120, which breaks, leaving two lines and total 80.
    for (const RECT& line : texture->m_lines) {
        const int t = total + (line.bottom - line.top) + gap;
        if (t > availH)
            break;
        total = t;
        ++counted;
    }
    if (!counted)
        return;

    // The block is centred at yPercent and pushed back inside: availH 100, total 80 at 50 gives 50
    // - 40 = 10; at 100, 60 + 80 reaches past 100, so top becomes 20.
    int top = availH * yPercent / 100 - (total >> 1);
    if (top < 0)
        top = 0;
    if (top + total >= availH)
        top = availH - total;
    top += marginY;

    // The same placement along x for one line: availW 600, xPercent 50 and w 200 give 300 - 100 =
    // 200, before marginX is added.
    auto place = [&](int w) {
        int x = availW * xPercent / 100 - w / 2;
        if (x < 0)
            x = 0;
        if (x + w >= availW)
            x = availW - w;
        return x + marginX;
    };
    // With left alignment every line takes the smallest x any counted line would get, so the lines
    // share one left edge.
    int left = availW;
    if (alignLeft)
        for (size_t i = 0; i < counted; ++i)
            left = std::min(left, place(texture->m_lines[i].right - texture->m_lines[i].left));

    for (size_t i = 0; i < counted; ++i) {
        const RECT& line = texture->m_lines[i];
        const int w = line.right - line.left, h = line.bottom - line.top;
        const int x = alignLeft ? left : place(w);
        // Upside down: the texture holds each line with its rows reversed.
        const RECT destination = {static_cast<LONG>(W * x / TW), static_cast<LONG>(H * (top + h) / TH),
                                  static_cast<LONG>(W * (x + w) / TW), static_cast<LONG>(H * top / TH)};
        texture->Draw(&line, &destination, 0);
        // The next line starts below this one and its gap, as the counting loop reckoned.
        top += h + gap;
    }
}
