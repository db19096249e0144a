// A stand-in for the skin window that controls and fonts talk to: a real window on the test
// display that records the skin messages it receives, with images, cursors and texts a test puts
// in, and a real timer manager.
#pragma once

#include "SkinHarness.h"
#include "ZDib.h"
#include "ZXConBase.h"
#include "ZXManTimer.h"
#include "ZXSkinMessages.h"
#include "ZXWindowBase.h"

#include <map>
#include <string>
#include <vector>

namespace zctest {

class FakeSkinWindow : public ZXWindowBase {
public:
    struct Received {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        SNotifyRecord record;  // the record a notify message pointed at, copied on arrival
    };
    struct HostNotice {
        int code;
        LPARAM lParam;
    };

    FakeSkinWindow()
    {
        static const ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = WindowProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ZcFakeSkinWindow";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        m_hWnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"ZcFakeSkinWindow", L"skin", WS_POPUP, 0, 0, 200, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), this);
        m_timers.SetWindow(m_hWnd);
    }
    ~FakeSkinWindow() override
    {
        m_timers.KillAllTimers();
        DestroyWindow(m_hWnd);
        for (auto& image : m_images)
            delete image.second;
    }
    FakeSkinWindow(const FakeSkinWindow&) = delete;
    FakeSkinWindow& operator=(const FakeSkinWindow&) = delete;

    HWND Handle() const { return m_hWnd; }

    // Dispatches what has been posted to the window so far.
    void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, m_hWnd, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Runs the message loop until the condition holds or the time is up.
    template <class F>
    bool PumpUntil(F condition, DWORD timeoutMs = 5000)
    {
        const DWORD start = GetTickCount();
        while (!condition()) {
            if (GetTickCount() - start > timeoutMs)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            Pump();
        }
        return true;
    }

    // Takes the image over; it stands under the name.
    ZDib* AddImage(const std::wstring& name, ZDib* image)
    {
        delete m_images[name];
        m_images[name] = image;
        return image;
    }

    CString GetSkinText(const wchar_t* key) override
    {
        auto it = m_texts.find(key);
        return it == m_texts.end() ? CString(key) : CString(it->second.c_str());
    }
    HCURSOR FindCursor(const wchar_t* name) override
    {
        auto it = m_cursors.find(name);
        return it == m_cursors.end() ? nullptr : it->second;
    }
    ZDib* GetOrLoadImage(const wchar_t* fileName, BOOL bAdd) override
    {
        m_lastAddFlag = bAdd;
        auto it = m_images.find(fileName);
        return it == m_images.end() ? nullptr : it->second;
    }
    void SetControlTimer(ZXConBase* control, int key, UINT periodMs) override
    {
        m_timers.AddTimer(control, key, periodMs);
    }
    LRESULT NotifyTopHost(int code, LPARAM lParam) override
    {
        m_hostNotices.push_back(HostNotice{code, lParam});
        return 7;
    }

    std::vector<Received> m_received;
    std::vector<HostNotice> m_hostNotices;
    std::map<std::wstring, std::wstring> m_texts;
    std::map<std::wstring, HCURSOR> m_cursors;
    std::map<std::wstring, ZDib*> m_images;
    BOOL m_lastAddFlag = FALSE;
    ZXManTimer m_timers;

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = WindowObject<FakeSkinWindow>(hWnd, msg, lParam);
        if (self && (msg == WM_ZXSKINCONTROL_NOTIFY || msg == WM_ZXSKINCONTROL_INVALIDCONTROL ||
                     msg == WM_ZXSKINCONTROL_REFRESHCONTROL)) {
            Received r = {msg, wParam, lParam, {}};
            if (msg == WM_ZXSKINCONTROL_NOTIFY)
                r.record = *reinterpret_cast<const SNotifyRecord*>(wParam);
            self->m_received.push_back(r);
            return 0;
        }
        if (self && msg == WM_TIMER && self->m_timers.DispatchTimer(wParam))
            return 0;
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }

    HWND m_hWnd = nullptr;
};

}  // namespace zctest
