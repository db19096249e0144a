// Bars that resize parts of a skin window by dragging: a bar drawn like a static that grows or
// shrinks one associated control, and a cross of two bars that divides its area into four panes
// laid out as its siblings.
#pragma once

#include "ZXConStatic.h"

class ZXManAlign;
class ZXWindowMain;

class ZXConSplitter : public ZXConStatic {
public:
    explicit ZXConSplitter(ZXWindowBase* owner);

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode) override;
    BOOL OnMouseMove(int x, int y, BOOL bCaptured, int* pTrackLeave) override;
    BOOL OnButtonDown(int kind, int x, int y, int* pCapture) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;
    BOOL HitTest(int x, int y) override;

    int m_bDragging;
    int m_nAssociateID;
    ZXManAlign* m_pAssociateNode;  // not owned
    POINT m_ptPress;  // screen
    int m_nStartWidth;
    int m_nStartHeight;
};

class ZXConXSplitter : public ZXConBase {
public:
    enum { PART_NONE = 0, PART_HBAR = 1, PART_VBAR = 2, PART_CROSS = 3 };
    enum { PANE_LT = 0, PANE_RT = 1, PANE_LB = 2, PANE_RB = 3 };

    explicit ZXConXSplitter(ZXWindowBase* owner);

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    void SetRect(int x, int y, int cx, int cy, BOOL bRepaint) override;
    int Paint() override;
    void OnSize(int cx, int cy) override;
    void Rebuild() override;
    HCURSOR GetCursor(POINT point) override;
    BOOL OnMouseMove(int x, int y, BOOL bCaptured, int* pTrackLeave) override;
    BOOL OnButtonDown(int kind, int x, int y, int* pCapture) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;
    BOOL HitTest(int x, int y) override;

    // Widths of the left and right panes, heights of the top and bottom ones.
    struct SPanes {
        int left, right, top, bottom;
    };
    SPanes ComputePanes() const;
    int GetHitPart(int x, int y) const;
    void Relayout();

    ZXConBase* m_panes[4];
    int m_paneIDs[4];
    ZDib* m_pHFrame;
    ZDib* m_pVFrame;
    ZDib* m_pCenter;
    ZDib* m_pHPadding;
    ZDib* m_pVPadding;
    int m_nBarWidth;
    int m_nBarHeight;
    int m_nPaneWidth;
    int m_nPaneHeight;
    int m_bAlignToLeft;
    int m_bAlignToTop;
    HCURSOR m_hCursorH;
    HCURSOR m_hCursorV;
    HCURSOR m_hCursorCenter;
    RECT m_rcMinPane;  // left width, top height, right width, bottom height
    int m_bDragging;
    int m_nDragPart;
    int m_bRelayout = 0;  // a pass is placing the panes
};
