// A balloon the owner places and shows: a coloured box with clipped corners, white bold text and a
// pointer on its top edge, shaped by a window region from five small images in the program's
// resources (type "TRANS"). It never takes input.
#pragma once

#include "framework.h"

// The height of the pointer row above the box.
constexpr int kBalloonTailHeight = 12;
// The narrowest text area.
constexpr int kBalloonMinWidth = 48;

// Where the parts of a balloon go, for a measured text size, a maximum text width (at least 48),
// a margin and a requested pointer position. Window coordinates before the box moves down by the
// pointer row; corners are the top-left points of the four 12 x 12 corner images.
struct SBalloonLayout {
    int textWidth;
    int textHeight;
    int lines;
    RECT body;          // (0, 0, w + m, h + m + 12)
    POINT corners[4];   // LT, RT, LB, RB
    int tail;           // x of the pointer image
    SIZE window;        // (w + m) x (h + m + 12)
};
SBalloonLayout ComputeBalloonLayout(SIZE text, int maxWidth, int margin, int tailPos);

class ZBToolTip : public CWnd {
public:
    ZBToolTip();
    ~ZBToolTip() override;

    void SetText(LPCTSTR text);
    void SetBkColor(COLORREF color);
    void SetMaxWidth(int width);
    void SetTailPos(int x);
    void SetMargin(int pixels);
    // Only before the first Show: the owner is the window's parent.
    void SetOwner(CWnd* owner);
    void MoveTo(int x, int y);
    void Show();
    void Hide();

    const CString& GetText() const { return m_strText; }
    POINT GetPosition() const { return {m_x, m_y}; }

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateBalloon();
    // FALSE when an image or a region is missing: the window keeps its shape, size and place.
    BOOL Layout();
    void RelayoutIfVisible();
    HFONT CreateBalloonFont() const;

    CString m_strText;
    int m_x = 0;
    int m_y = 0;
    int m_nMaxWidth = 1000;
    CWnd* m_pOwner = nullptr;
    int m_nTailPos = 10;
    BYTE m_bkRed = 100;
    BYTE m_bkGreen = 100;
    BYTE m_bkBlue = 100;
    int m_nMargin = 10;
};
