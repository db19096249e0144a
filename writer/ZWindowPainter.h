// Hands a video encoder's preview step to the filter's preview window.
#pragma once

#include "ZPreviewWindow.h"
#include "ZVideoEncoderBase.h"

class ZWindowPainter : public ZPreviewPainter {
public:
    explicit ZWindowPainter(ZPreviewWindow& window) : m_window(window) {}
    void PaintPreview() override { m_window.Paint(); }

private:
    ZPreviewWindow& m_window;
};
