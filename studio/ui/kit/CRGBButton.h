// A colour swatch: a button whose face is the colour it holds.
#pragma once

#include "CFlatButton.h"

class CRGBButton : public CFlatButton {
public:
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }

protected:
    void Draw(CDC& dc, const CRect& rect, bool pressed, bool enabled) override;

private:
    COLORREF m_color = RGB(0, 0, 0);
};
