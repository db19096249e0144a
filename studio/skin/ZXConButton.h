// The skin's push button (an image strip, a colour or text alone, up to four texts following the
// state) and the button that opens a popup menu from the program's menu resources.
#pragma once

#include "ZXConBase.h"

class ZXConButton : public ZXConBase {
public:
    enum { TYPE_IMAGE = 0, TYPE_TRANSPARENT = 1, TYPE_COLOR = 2, TYPE_UNPARSED = 3 };
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2 };

    explicit ZXConButton(ZXWindowBase* owner);
    ~ZXConButton() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    int Paint() override;
    void GetRect(RECT* rect) override;
    bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode) override;
    void OnSize(int cx, int cy) override;
    BOOL OnMouseMove(int x, int y, BOOL bCaptured, int* pTrackLeave) override;
    BOOL OnMouseLeave() override;
    BOOL OnButtonDown(int kind, int x, int y, int* pCapture) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;

    bool SetImageNum(int index, BOOL bRedraw);
    bool RunEventScript();
    // The frame of the strip the current state shows.
    int FrameForState() const;

    ZDib* m_images[6];
    int m_nCurrentImage;
    ZDib* m_pCurrentImage;
    ZDib* m_pColorImage;  // owned
    COLORREF m_clrControl;
    int m_nButtonType;
    int m_nReserved1;
    int m_nSplit;
    int m_nState;
    int m_nPressedKind;
    int m_nNaturalWidth;
    int m_nNaturalHeight;
    int m_bFrameDrawing;
    int m_nReserved2;
    CString m_strEventScript;

protected:
    bool Inside(int x, int y);
    bool TracksLeave() const { return m_nSplit == 4 || m_nSplit == 5 || m_nSplit == -3; }
    void UpdateNaturalSize();
};

class ZXConPopupMenuButton : public ZXConButton {
public:
    explicit ZXConPopupMenuButton(ZXWindowBase* owner);
    ~ZXConPopupMenuButton() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;

    int m_nMenuID;
    int m_nSubMenu;
    int m_nMenuPosition;  // 1 down, 0 up
    int m_bJustClosed;
};
