// The screen grabber: at a fixed frame period it composes one frame from up to ten desktop
// rectangles (or the standby picture), with the cursor and letterbox options, and hands the
// 24-bit bottom-up frame to its receiver.
#pragma once

#include <windows.h>

#include <vector>

#include "DsThread.h"
#include "ZTickSource64.h"

struct ZCaptureItem {
    RECT source;
    RECT dest;
    BOOL standby;
    BOOL drawCursor;
    BOOL keepAspect;
    BYTE red, green, blue;
};

class ZFrameReceiver {
public:
    virtual ~ZFrameReceiver() = default;
    // On the grab thread, outside the capture lock; time in 100 ns units on the tick clock. The bits
    // are the grabber's own frame: copy them before returning.
    virtual void OnFrame(const BYTE* bits, DWORD size, LONGLONG time) = 0;
    // On the grab thread: `count` frame periods from `firstTime` on passed without a frame, because
    // the grabber came late (a busy machine).
    virtual void OnFramesMissed(LONGLONG firstTime, LONGLONG count)
    {
        (void)firstTime;
        (void)count;
    }
};

// Resource ids of the capture module the grabber draws with.
enum : int {
    IDC_ZCF_ARROW = 104,
    IDB_ZCF_STANDBY = 110,
    IDB_ZCF_CURSOR_CANVAS = 116,
};

class ZUsingVideoCapture : public CAMThread {
public:
    static constexpr int MAX_ITEMS = 10;
    static constexpr LONGLONG MIN_FRAME_TIME = 166666;
    static constexpr LONGLONG MAX_FRAME_TIME = 2000000;
    static constexpr DWORD CMD_END = 100;
    // The largest frame side; also the largest standby picture side.
    static constexpr int MAX_SIDE = 4096;

    // resources: the module holding the standby picture, the cursor canvas and the cursor.
    ZUsingVideoCapture(int width, int height, const RECT& defaultSource, int itemCount, LONGLONG frameTime,
                       ZFrameReceiver* receiver, HINSTANCE resources, ZTickSource64* ticks);
    ~ZUsingVideoCapture() override;

    // Item operations: TRUE done, FALSE for a bad index or without items.
    BOOL SelectMainItem(UINT item);
    BOOL SetDestRect(UINT item, const RECT& rect);
    BOOL GetDestRect(UINT item, BOOL* isMain, RECT* rect) const;
    BOOL SetSourceRect(UINT item, const RECT& rect);
    BOOL GetSourceRect(UINT item, RECT* rect) const;
    BOOL SetStandby(UINT item, BOOL on);
    BOOL GetStandby(UINT item, BOOL* on) const;
    BOOL SetDrawCursor(UINT item, BOOL on);
    BOOL GetDrawCursor(UINT item, BOOL* on) const;
    BOOL SetKeepAspect(UINT item, BOOL on);
    BOOL GetKeepAspect(UINT item, BOOL* on) const;
    BOOL SetBackgroundColor(UINT item, COLORREF color);
    BOOL GetBackgroundColor(UINT item, COLORREF* color) const;
    // NULL selects the built-in picture; FALSE when the picture was refused (built-in shown).
    BOOL SetStandbyImage(const BITMAPINFO* picture);

    BOOL HasItems() const { return !m_items.empty(); }
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    int MainItem() const { return m_items.empty() ? -1 : m_main; }
    int FrameWidth() const { return m_W; }
    int FrameHeight() const { return m_H; }
    LONGLONG FrameTime() const { return m_frameTime; }

    // The grab thread: started at pause, ended at stop.
    BOOL StartGrabbing();
    void StopGrabbing();

    // One round of the grab loop at tick `nowMs`: a frame when it is due. Public for tests that
    // step the clock themselves.
    void GrabIfDue(ULONGLONG nowMs);
    // Composes one frame stamped `time` and hands it to the receiver.
    void RenderAndDeliver(LONGLONG time);
    // Milliseconds from `nowMs` until the next frame is due (0 when it is due), at most one period.
    DWORD MsUntilDue(ULONGLONG nowMs) const;

private:
    DWORD ThreadProc() override;
    BOOL ValidIndex(UINT item) const { return item < m_items.size(); }
    // Setters change an item under the capture lock; getters read without it.
    template <class F>
    BOOL Change(UINT item, F change)
    {
        if (!ValidIndex(item))
            return FALSE;
        EnterCriticalSection(&m_lock);
        change(m_items[item]);
        LeaveCriticalSection(&m_lock);
        return TRUE;
    }
    template <class T, class F>
    BOOL Read(UINT item, T* out, F read) const
    {
        if (!ValidIndex(item) || !out)
            return FALSE;
        *out = read(m_items[item]);
        return TRUE;
    }
    void DrawStandby(const ZCaptureItem& item);
    // Where an item's picture lies in the frame (letterboxed when it keeps its aspect), and whether
    // it is drawn at all.
    struct Placement {
        enum Shape { SAME, WIDER, TALLER } shape = SAME;
        bool drawn = false;
        RECT rect = {};
    };
    static Placement Place(const ZCaptureItem& item);
    void DrawFromScreen(const ZCaptureItem& item, bool isMain);
    void UseBuiltInStandby();
    // A memory context with a 24-bit section of at least width x height; null when none can be had.
    HDC Stage(int width, int height);

    std::vector<ZCaptureItem> m_items;
    int m_main = 0;
    int m_w, m_h, m_W, m_H;
    LONGLONG m_frameTime;
    ZFrameReceiver* m_receiver;
    HINSTANCE m_resources;
    ZTickSource64* m_ticks;

    HDC m_screenDC = nullptr;
    HDC m_frameDC = nullptr;
    HBITMAP m_frameBitmap = nullptr;
    HGDIOBJ m_frameOld = nullptr;
    BYTE* m_frameBits = nullptr;
    HDC m_standbyDC = nullptr;
    HBITMAP m_standbyBitmap = nullptr;
    HGDIOBJ m_standbyOld = nullptr;
    HDC m_cursorDC = nullptr;
    HBITMAP m_cursorBitmap = nullptr;
    HGDIOBJ m_cursorOld = nullptr;
    HBRUSH m_background = nullptr;
    // Where a scaled source is read 1:1 before it is scaled (grab thread only).
    HDC m_stageDC = nullptr;
    HBITMAP m_stageBitmap = nullptr;
    HGDIOBJ m_stageOld = nullptr;
    int m_stageW = 0, m_stageH = 0;

    LONGLONG m_due = 0;
    bool m_dueSet = false;
    CRITICAL_SECTION m_lock;
};
