// A piece of the window's shape that follows the layout ("Rgn" controls), and the builder of the
// fixed shape a "SetWindowRgn" element gives.
#pragma once

#include "ZXConBase.h"
#include "ZXWindowMain.h"

class ZXConRgn : public ZXConBase, public ZXRegionPiece {
public:
    enum EType { kNone = 0, kRect = 1, kEllipse = 2, kRoundRect = 3, kBitmap = 4 };

    explicit ZXConRgn(ZXWindowBase* owner);
    ~ZXConRgn() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode) override;
    void OnSize(int cx, int cy) override;

    // ZXRegionPiece
    HRGN GetRegion() override { return m_hRegion; }
    POINT GetRegionPos() override { return m_ptRegion; }
    void SetRegionPos(POINT position) override { m_ptRegion = position; }
    int GetCombineMode() override { return m_nMode; }

    int GetType() const { return m_nType; }

    POINT m_ptRegion;
    HRGN m_hRegion;
    int m_nMode;
    int m_nBitmapWidth;
    int m_nBitmapHeight;
    int m_nType;
    int m_nCornerWidth;
    int m_nCornerHeight;
    int m_nLastWidth;
    int m_nLastHeight;
};

// RGN_AND ... RGN_XOR of the words "and", "copy", "diff", "or", "xor"; RGN_OR for anything else.
int ParseRegionMode(const wchar_t* text);

// The region of a "SetWindowRgn" element in window coordinates. false with the code and detail
// set when a piece fails (the result combined so far is deleted, region null); false without a
// code for an element of another name.
bool BuildWindowRegion(CXmlNode* element, HRGN* region, int* errorCode, CString* detail, ZXWindowBase* window);
