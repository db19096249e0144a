// The skin's picture, label, frame and animation element: an image drawn one of nine ways, a
// colour or nothing, with its first text on top. It lets the mouse through unless it has a
// hit-test code, a tooltip or a click mode.
#pragma once

#include "ZXConBase.h"

class ZXConStatic : public ZXConBase {
public:
    enum { TYPE_IMAGE = 0, TYPE_TRANSPARENT = 1, TYPE_COLOR = 2, TYPE_UNPARSED = 3 };
    enum {
        IMAGE_TILE = 0,
        IMAGE_STRETCH = 1,
        IMAGE_FRAME = 2,
        IMAGE_FILLFRAME = 3,
        IMAGE_HFRAME = 4,
        IMAGE_VFRAME = 5,
        IMAGE_ANIMATION = 6,
        IMAGE_TILEANIMATION = 7,
        IMAGE_PLAIN = 8,
    };

    explicit ZXConStatic(ZXWindowBase* owner);
    ~ZXConStatic() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    int Paint() override;
    bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode) override;
    void OnSize(int cx, int cy) override;
    void SetText(const wchar_t* text, int index) override;
    void Rebuild() override;
    BOOL OnButtonDown(int kind, int x, int y, int* pCapture) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;
    BOOL HitTest(int x, int y) override;
    void OnTimer(int key) override;

    bool SetImageNum(int index, BOOL bRedraw);

    ZDib* m_pCurrentImage;
    ZDib* m_images[6];
    ZDib* m_pColorImage;  // owned
    ZDib* m_pFrameImage;  // owned
    int m_nCurrentImage;
    COLORREF m_clrControl;
    int m_nStaticType;
    int m_nImageType;
    ZDib* m_pStretchImage;  // owned
    int m_nClickMode;
    int m_bPressed;
    int m_nFrameCount;
    int m_nCurrentFrame;
    CString m_strEventScript;

protected:
    // The event script when there is one, else the command.
    void SendClick();
    bool IsAnimation() const { return m_nImageType == IMAGE_ANIMATION || m_nImageType == IMAGE_TILEANIMATION; }
};

// The colour image grown to the size when it is smaller (or missing) and filled; shared with the
// buttons, whose colour type paints the same way.
void FillColorImage(ZDib*& image, int cx, int cy, COLORREF colour, bool onlyWhenSmall);
