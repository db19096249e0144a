// The window under a video filter: a top-level window created hidden on the calling thread,
// whose messages reach the object through OnReceiveMessage, sized to the video when the filter's
// pin connects, and shown or brought forward from any thread by posted messages.
#pragma once

#include <windows.h>

#include "DsSync.h"

class CBaseWindow {
public:
    // bDoGetDC: keep the window's DC (and a memory DC compatible with it) for the window's life.
    explicit CBaseWindow(BOOL bDoGetDC = TRUE);
    virtual ~CBaseWindow();
    CBaseWindow(const CBaseWindow&) = delete;
    CBaseWindow& operator=(const CBaseWindow&) = delete;

    // Registers the class of GetClassWindowStyles (once per module) and creates the window, hidden,
    // on the calling thread: that thread must dispatch its messages.
    virtual HRESULT PrepareWindow();
    // Hides and destroys the window. From a thread other than the window's the destruction is
    // posted to the window's thread, and the window stops calling into this object: once this
    // returns, no message of the window is being handled by the object, nor will be.
    virtual HRESULT DoneWithWindow();

    // Sizes the window so that its client area is GetDefaultRect; once until CompleteConnect.
    virtual HRESULT ActivateWindow();
    virtual HRESULT InactivateWindow();
    // The pin connected with a new video size: the next ActivateWindow adapts, and it runs now.
    HRESULT CompleteConnect();

    virtual HRESULT DoShowWindow(LONG ShowCmd);
    // Invalidates the client area (erasing the background when asked) and repaints it.
    virtual void PaintWindow(BOOL bErase);
    // Shows the window, and with bFocus makes it the foreground window; posted, so it may be called
    // from any thread without waiting for the window's thread.
    virtual void DoSetWindowForeground(BOOL bFocus);

    // The client rectangle the video wants; empty in the base.
    virtual RECT GetDefaultRect();
    // The class name (kept for the window's life) and the class, window and extended styles.
    virtual LPCTSTR GetClassWindowStyles(DWORD* pClassStyles, DWORD* pWindowStyles, DWORD* pWindowStylesEx) = 0;

    // Every message of the window that PossiblyEatMessage leaves: handles size, close and the
    // show messages, the rest goes to DefWindowProc.
    virtual LRESULT OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Records the new client size.
    virtual BOOL OnSize(LONG Width, LONG Height);
    // Hides the window: closing a video window never destroys it.
    virtual BOOL OnClose();
    // TRUE takes the message away before OnReceiveMessage (for a message drain).
    virtual BOOL PossiblyEatMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND GetWindowHWND() const { return m_hwnd; }
    HDC GetWindowHDC() const { return m_hdc; }
    HDC GetMemoryHDC() const { return m_MemoryDC; }
    LONG GetWindowWidth();
    LONG GetWindowHeight();

protected:
    // Just after creation and just before destruction, on the window's thread.
    virtual HRESULT InitialiseWindow(HWND hwnd);
    virtual HRESULT UninitialiseWindow();

    HWND m_hwnd;
    HDC m_hdc;
    HDC m_MemoryDC;
    LONG m_Width;
    LONG m_Height;
    BOOL m_bActivated;
    const BOOL m_bDoGetDC;
    DWORD m_ClassStyles;
    DWORD m_WindowStyles;
    DWORD m_WindowStylesEx;
    // Private messages that show the window (with and without the foreground).
    const UINT m_ShowStageMessage;
    const UINT m_ShowStageTop;
    CCritSec m_WindowLock;

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // One message of the window, handled by this object.
    LRESULT Dispatch(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Gives back the window's DC (got for hwnd) and deletes the memory DC.
    void FreeDCs(HWND hwnd);
    // Messages of the window being handled by this object now (nested ones too), and whether a
    // DoneWithWindow of another thread waits for them to end; both under the module's binding lock.
    LONG m_callsUnderWay;
    BOOL m_awaitingCalls;
};
