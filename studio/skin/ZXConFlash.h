// The skin's Flash movie element, and the thread's mouse hook that keeps right and middle clicks
// away from every movie and gives them to the movie's skin window instead.
#pragma once

#include "FlashWnd.h"
#include "ZXConBase.h"

#include <vector>

class ZXConFlash : public ZXConBase, public CFlashWnd {
public:
    explicit ZXConFlash(ZXWindowBase* owner);
    ~ZXConFlash() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    void SetRect(int x, int y, int cx, int cy, BOOL bRepaint) override;
    void OnSize(int cx, int cy) override;

    int m_bOfflineHide = 0;
};

// One per process while a Flash control lives; used on the UI thread only.
class CFlashMouseHookMan {
public:
    struct FlashConInfo {
        ZXConFlash* control;
        HWND flashWindow;
    };

    // Counted from the first Flash control constructed to the last destroyed.
    static void AddRef();
    static void Release();
    static CFlashMouseHookMan* Get() { return s_pInstance; }

    void Add(ZXConFlash* control, HWND flashWindow);
    void Remove(ZXConFlash* control);
    HHOOK GetHook() const { return m_hHook; }
    int GetRefCount() const { return m_nRefs; }

private:
    CFlashMouseHookMan();
    ~CFlashMouseHookMan();
    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
    ZXConFlash* Find(HWND window) const;

    static CFlashMouseHookMan* s_pInstance;
    int m_nRefs = 0;
    std::vector<FlashConInfo> m_list;
    HHOOK m_hHook = nullptr;
};
