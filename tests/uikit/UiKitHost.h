// A framework parent window for the kit's tests: it reflects control notifications as a studio
// dialog does and records the studio's registered messages it receives (sent or posted).
#pragma once

#include "framework.h"

#include "CPosButton.h"
#include "StudioMessages.h"

#include <vector>

namespace uikit {

// One studio message as the host received it.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class HostWnd : public CWnd {
public:
    // Creates a popup tool window at rect in screen coordinates, with a double-click class, an
    // arrow cursor and a white background.
    explicit HostWnd(const RECT& rect, DWORD style = WS_POPUP | WS_VISIBLE)
    {
        LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                          static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        CreateEx(WS_EX_TOOLWINDOW, cls, L"uikit host", style, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, nullptr, nullptr);
    }
    ~HostWnd() override
    {
        if (m_hWnd)
            DestroyWindow();
    }

    // Counts how many times a message was received, sent and posted alike.
    int Count(UINT message) const
    {
        int n = 0;
        for (const Received& r : received)
            n += r.message == message;
        return n;
    }
    const Received* Last(UINT message) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->message == message)
                return &*it;
        }
        return nullptr;
    }

    std::vector<Received> received;
    // The value every recorded message returns to its sender; tests set it before triggering the
    // message.
    LRESULT answer = 0;

protected:
    LRESULT Record(WPARAM wParam, LPARAM lParam)
    {
        // AfxGetCurrentMessage supplies the message id, so one recorder serves every handler.
        received.push_back({AfxGetCurrentMessage()->message, wParam, lParam});
        return answer;
    }
    afx_msg LRESULT OnPosCommand(WPARAM w, LPARAM l) { return Record(w, l); }
    afx_msg LRESULT OnCateClick(WPARAM w, LPARAM l) { return Record(w, l); }
    afx_msg LRESULT OnEnter(WPARAM w, LPARAM l) { return Record(w, l); }
    afx_msg LRESULT OnNavigate(WPARAM w, LPARAM l) { return Record(w, l); }
    DECLARE_MESSAGE_MAP()
};

}  // namespace uikit
