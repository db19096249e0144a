// The skin's slider and scroll bar: a track, an optional fill that grows with the value and a
// knob (a fixed image, or a thumb whose length follows a page). Positions go to the window's host
// as registered messages, or to the list box that adopted the slider as its scroll bar.
#pragma once

#include "ZDib.h"
#include "ZXConBase.h"

class ZXConSliderParent {
public:
    virtual void OnSliderPosChange(int, int) {}
    virtual void OnSliderPosChangeEnd(int, int) {}
    virtual void OnSliderScanning(int, int) {}

protected:
    ~ZXConSliderParent() = default;
};

class ZXConSlider : public ZXConBase {
public:
    explicit ZXConSlider(ZXWindowBase* owner);
    ~ZXConSlider() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    int Paint() override;
    bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode) override;
    void OnSize(int cx, int cy) override;
    void Rebuild() override;
    BOOL OnMouseMove(int x, int y, BOOL bCaptured, int* pTrackLeave) override;
    BOOL OnMouseLeave() override;
    BOOL OnButtonDown(int kind, int x, int y, int* pCapture) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;

    // The position as callers see it: a reversed range counts from its other end.
    int GetPos() const;
    void SetRange(int first, int second, BOOL bRedraw) { SetRangeAndPage(first, second, -1, bRedraw); }
    void SetRangeAndPage(int first, int second, int page, BOOL bRedraw);
    // Ignored while the user drags unless forced, so a playing stream does not fight the user.
    void SetPos(int value, BOOL bForce);
    void SetSliderParent(ZXConSliderParent* parent) { m_pParent = parent; }
    void RenderKnob(BOOL bForce);
    // The internal value under a point of the control.
    int ValueAt(int x, int y) const;

    int m_nReserved0;
    int m_bDragging;
    int m_nRenderWidth;
    int m_nRenderHeight;
    ZDib m_renderImage;
    ZDib m_backgroundImage;
    ZDib* m_pTrackImage;
    ZDib* m_pKnobImage;
    ZDib* m_pHotKnobImage;
    ZDib* m_pFillImage;
    ZDib* m_pEmptyImage;
    ZDib* m_pRangeImage;
    int m_nMax;
    int m_nMin;
    int m_nPos;
    int m_nLastScanned;
    int m_bReversed;
    int m_nPage;
    int m_nLastKnobX;
    int m_nLastKnobY;
    int m_reserved[4];
    int m_nEdgeStart;
    int m_nEdgeEnd;
    int m_nSliderType;  // 0 knob only, 1 fill and empty
    int m_nKnobType;    // 0 fixed, 1 variable
    int m_bVertical;
    int m_nKnobLength;
    int m_bScrollBar;
    POINT m_ptPress;
    ZXConSliderParent* m_pParent;
    int m_bHot;

private:
    void ComposeBackground();
    void Report(int event, int value);
    int Length() const { return m_bVertical ? m_nRenderHeight : m_nRenderWidth; }
    int Thickness() const { return m_bVertical ? m_nRenderWidth : m_nRenderHeight; }
    static int Along(const ZDib* image, bool vertical) { return vertical ? image->GetHeight() : image->GetWidth(); }
    static int Across(const ZDib* image, bool vertical) { return vertical ? image->GetWidth() : image->GetHeight(); }
    // A rectangle given along and across the slider's direction.
    RECT Span(int start, int length, int thickness) const;
};
