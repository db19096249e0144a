// Skins inside a skin: a nested skin window (a small popup tool window that snaps to screen edges
// and other windows, built from its own "SkinWindow" element and sharing its parent's script
// engine, images and cursor files), and a native window of the host placed by the layout.
#pragma once

#include "ZXWindowMain.h"
#include "ui/SnapWindow.h"

class ZXWindowChild : public ZXWindowMain {
public:
    explicit ZXWindowChild(ZXWindowMain* parent);
    ~ZXWindowChild() override;

    // Creates the popup under the parent skin window.
    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    bool CreatePopup(HWND parent);

    CSnapWindow m_snap;
};

// A native child window of the host that the skin lays out but never paints nor routes input to.
class ZXConWindow : public ZXConBase {
public:
    explicit ZXConWindow(ZXWindowBase* owner) : ZXConBase(owner), m_nReserved(0) {}

    void SetRect(int x, int y, int cx, int cy, BOOL bRepaint) override;
    int Paint() override { return 1; }
    BOOL HitTest(int, int) override { return FALSE; }

    int m_nReserved;
};
