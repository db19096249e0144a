// A flat owner-drawn push button in the studio's grey.
#pragma once

#include "CFlatButton.h"

class CButtonEx : public CFlatButton {
public:
    CButtonEx();

protected:
    void Draw(CDC& dc, const CRect& rect, bool pressed, bool enabled) override;

private:
    CFont m_font;
};
