// A moving banner: the text is rendered once into an image (rich text or a skin font, optionally
// turned for vertical banners) and a timer slides the control's window over it, either round and
// round or back and forth between its ends.
#pragma once

#include "ZXConBase.h"

class ZXConMarquee : public ZXConBase {
public:
    enum { BEHAVIOR_SCROLL = 0, BEHAVIOR_ALTERNATE = 1 };
    enum { DIR_LEFT = 0, DIR_RIGHT = 1, DIR_UP = 2, DIR_DOWN = 3 };
    enum { VERTICAL_NONE = 0, VERTICAL_LEFT = 1, VERTICAL_RIGHT = 2 };
    static const int kTimerKey = 1000;
    static const int kPauseTicks = 30;
    static const COLORREF kKey = RGB(255, 0, 255);

    explicit ZXConMarquee(ZXWindowBase* owner);
    ~ZXConMarquee() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    int Paint() override;
    void SetText(const wchar_t* text, int index) override;
    BOOL OnButtonDown(int kind, int x, int y, int* pCapture) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;
    BOOL HitTest(int x, int y) override;
    void OnTimer(int key) override;

    void RenderTextImage();
    // A new image of swapped size: VERTICAL_LEFT turns counter-clockwise (the text then reads
    // upwards), VERTICAL_RIGHT clockwise. Null when it cannot be made.
    static ZDib* TurnImage(const ZDib& source, int vertical);

    ZDib* m_pTextImage;  // owned, 24 bits
    int m_nBehavior;
    int m_nDirection;
    int m_nScrollDelay;
    int m_nScrollAmount;
    int m_nOffsetX;
    int m_nOffsetY;
    int m_nImageWidth;
    int m_nImageHeight;
    int m_nBounceSign;
    int m_nPause;
    int m_bAlternateWhenLargeText;
    int m_bScrollWhenLargeText;
    int m_bAtRest;
    int m_bFirstRest;
    int m_nNotifyClick;
    int m_bPressed;
    int m_nVertical;
    ZXSubFont* m_pSkinFont;  // the window's

private:
    void Scroll(int W, int H, bool fits);
    void Alternate(int W, int H, bool fits);
    void Click();
};
