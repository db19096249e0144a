/*
 * Implements a skinned slider or scroll bar that reads its images and choices from a skin XML
 * element and draws into two private buffers of its own. ComposeBackground builds the parts that
 * do not move, namely the track caps, the tiled middle and the empty image, into
 * m_backgroundImage. RenderKnob copies that buffer into m_renderImage and draws the fill and knob
 * on top, so the background must be composed first, and Paint copies the render buffer to the back
 * buffer. The mouse handlers turn pointer positions into values with ValueAt and keep m_nPos
 * inside min..max. GetPos and SetPos mirror the value for a reversed range, and Report sends each
 * change to the slider parent or, when there is none, as a notify message.
 */
#include "ZXConSlider.h"

#include "ZXConAttributes.h"
#include "ZXSkinErrors.h"
#include "ZXSkinMessages.h"

#include <algorithm>
#include <cwchar>

namespace {

// Event kinds for Report; each one selects one parent callback or one notify message.
enum { REPORT_CHANGE, REPORT_END, REPORT_SCAN };

}  // namespace

// Min and max both start at -1, so until a range is set RenderKnob shows only the background and
// the mouse handlers return FALSE.
ZXConSlider::ZXConSlider(ZXWindowBase* owner)
    : ZXConBase(owner),
      m_nReserved0(0),
      m_bDragging(0),
      m_nRenderWidth(0),
      m_nRenderHeight(0),
      m_pTrackImage(nullptr),
      m_pKnobImage(nullptr),
      m_pHotKnobImage(nullptr),
      m_pFillImage(nullptr),
      m_pEmptyImage(nullptr),
      m_pRangeImage(nullptr),
      m_nMax(-1),
      m_nMin(-1),
      m_nPos(0),
      m_nLastScanned(0),
      m_bReversed(0),
      m_nPage(-1),
      m_nLastKnobX(-1),
      m_nLastKnobY(-1),
      m_reserved{0, 0, 0, 1},
      m_nEdgeStart(0),
      m_nEdgeEnd(0),
      m_nSliderType(0),
      m_nKnobType(0),
      m_bVertical(0),
      m_nKnobLength(0),
      m_bScrollBar(0),
      m_ptPress(),
      m_pParent(nullptr),
      m_bHot(0)
{
}

ZXConSlider::~ZXConSlider() = default;

// An image attribute that is absent leaves its pointer unchanged; one that is present but does not
// resolve records an error and stops before the base class parses anything.
bool ZXConSlider::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    const struct {
        const wchar_t* name;
        ZDib** image;
    } kImages[] = {
        {L"Image", &m_pTrackImage},     {L"ImageKnob", &m_pKnobImage}, {L"ImageKnobHot", &m_pHotKnobImage},
        {L"ImageRange", &m_pRangeImage}, {L"ImageFill", &m_pFillImage}, {L"ImageEmpty", &m_pEmptyImage},
    };
    CString value;
    for (const auto& entry : kImages) {
        if (!element->GetAttribute(entry.name, value))
            continue;
        *entry.image = GetImage(value);
        if (!*entry.image) {
            SetImageError(value);
            return false;
        }
    }
    // ImageEdge holds two comma-separated lengths, the start cap and the end cap in pixels along
    // the track; a number that is missing leaves its field unchanged.
    if (element->GetAttribute(L"ImageEdge", value))
        swscanf(value, L"%d,%d", &m_nEdgeStart, &m_nEdgeEnd);
    const struct {
        const wchar_t* name;
        const wchar_t* words[2];  // the values 0 and 1
        int* field;
    } kChoices[] = {
        {L"SliderType", {L"knobonly", L"fillempty"}, &m_nSliderType},
        {L"KnobType", {L"fixed", L"variable"}, &m_nKnobType},
        {L"Orientation", {L"horizontal", L"vertical"}, &m_bVertical},
    };
    for (const auto& choice : kChoices) {
        if (!element->GetAttribute(choice.name, value))
            continue;
        // Only the two exact words are accepted; any other word is an error that names both the
        // attribute and its value.
        if (value == choice.words[0]) {
            *choice.field = 0;
        } else if (value == choice.words[1]) {
            *choice.field = 1;
        } else {
            SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=%s", choice.name, value.GetString());
            return false;
        }
    }
    element->GetAttributeInt(L"ScrollBar", m_bScrollBar);
    // The knob length defaults to the sum of the caps; a variable knob with an image uses the
    // image's length along the slider instead, for example 40 for a horizontal knob 40 pixels
    // wide.
    m_nKnobLength = m_nEdgeStart + m_nEdgeEnd;
    if (m_nKnobType == 1 && m_pKnobImage)
        m_nKnobLength = Along(m_pKnobImage, m_bVertical);
    return ZXConBase::ParseAttributes(hWnd, backBuffer, element);
}

bool ZXConSlider::ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode)
{
    if (!ZXConBase::ParseLayout(element, layout, errorCode))
        return false;
    // Autosize takes the largest width and the largest height among the track, knob, range and
    // fill images; the empty and hot knob images do not count.
    int widest = 0, highest = 0;
    for (const ZDib* image : {m_pTrackImage, m_pKnobImage, m_pRangeImage, m_pFillImage}) {
        if (image) {
            widest = std::max(widest, image->GetWidth());
            highest = std::max(highest, image->GetHeight());
        }
    }
    ApplyAutosize(this, element, layout, widest, highest, false);
    return true;
}

// For example, Span(5, 10, 8) is {0, 5, 8, 15} when vertical and {5, 0, 15, 8} when horizontal.
RECT ZXConSlider::Span(int start, int length, int thickness) const
{
    return m_bVertical ? RECT{0, start, thickness, start + length} : RECT{start, 0, start + length, thickness};
}

void ZXConSlider::ComposeBackground()
{
    // The buffers exist only after OnSize has created them.
    if (m_backgroundImage.IsEmpty())
        return;
    // The buffer only grows: what a larger size left behind must not show through the track.
    m_backgroundImage.Fill(m_backgroundImage.GetColorKey());
    const int length = Length();
    if (m_nSliderType == 1 && m_pEmptyImage) {
        // A horizontal empty image is limited to its own height, while a vertical one spans the
        // full render width.
        const int thick = m_bVertical ? Thickness() : std::min(Across(m_pEmptyImage, false), Thickness());
        m_pEmptyImage->Tile(m_backgroundImage, Span(0, length, thick), 0, 0, true);
    }
    if (!m_pTrackImage)
        return;
    const ZDib& track = *m_pTrackImage;
    const int trackLength = Along(&track, m_bVertical);
    const int across = Across(&track, m_bVertical);
    auto copyPart = [&](int to, int from, int count) {
        if (count <= 0)
            return;
        if (m_bVertical)
            track.Copy(m_backgroundImage, 0, to, 0, from, across, count);
        else
            track.Copy(m_backgroundImage, to, 0, from, 0, count, across);
    };
    // In knob-only mode the track's middle is tiled along the whole length, and the caps are
    // copied over it afterwards. Example: a 100-pixel track with 10-pixel caps gives a middle of
    // 80; on 200 pixels the tiles land at 0, 80 and 160 (40 wide), then track 0..10 goes to 0..10
    // and track 90..100 to 190..200.
    const int middle = trackLength - m_nEdgeStart - m_nEdgeEnd;
    if (m_nSliderType == 0 && middle > 0)
        for (int at = 0; at < length; at += middle)
            copyPart(at, m_nEdgeStart, std::min(middle, length - at));
    // The caps are drawn last so they overwrite the first and last tiled pixels; the start cap is
    // clipped to the track length.
    copyPart(0, 0, std::min(m_nEdgeStart, trackLength));
    copyPart(length - m_nEdgeEnd, trackLength - m_nEdgeEnd, m_nEdgeEnd);
}

void ZXConSlider::RenderKnob(BOOL bForce)
{
    if (m_renderImage.IsEmpty() || m_backgroundImage.IsEmpty())
        return;
    // The hot image is used only while hovered and only if one was given.
    const ZDib* knob = m_bHot && m_pHotKnobImage ? m_pHotKnobImage : m_pKnobImage;
    // An empty range shows the bare background and also keeps MulDiv from dividing by zero.
    if (m_nMin == m_nMax) {
        m_backgroundImage.Copy(m_renderImage, 0, 0);
        return;
    }
    const int range = m_nMax - m_nMin;
    const int edges = m_nEdgeStart + m_nEdgeEnd;
    // The offset runs over the length minus the caps. Example: width 200, caps 10 and 10, range
    // 0..100, position 50 gives x = MulDiv(180, 50, 100) = 90.
    const int x = MulDiv(m_nRenderWidth - edges, m_nPos - m_nMin, range);
    const int y = MulDiv(m_nRenderHeight - edges, m_nPos - m_nMin, range);
    // Unless forced, nothing is redrawn when the knob's pixel along the slider's direction is
    // unchanged.
    if (!bForce && (m_bVertical ? y == m_nLastKnobY : x == m_nLastKnobX))
        return;
    m_nLastKnobX = x;
    m_nLastKnobY = y;
    const int offset = m_bVertical ? y : x;
    // Every redraw starts from a fresh copy of the background, so the previous knob and fill do
    // not remain.
    m_backgroundImage.Copy(m_renderImage, 0, 0);
    if (m_nSliderType == 1 && m_pFillImage) {
        const int thick = m_bVertical ? Thickness() : std::min(Across(m_pFillImage, false), Thickness());
        // The fill runs from the start up to the knob's centre, at offset + m_nEdgeStart.
        m_pFillImage->Tile(m_renderImage, Span(0, offset + m_nEdgeStart, thick), 0, 0, true);
    }
    if (!knob)
        return;
    const int knobAlong = Along(knob, m_bVertical);
    const int knobAcross = Across(knob, m_bVertical);
    // A fixed knob is centred on m_nEdgeStart + offset; offset 90, a start cap of 10 and a
    // 20-pixel knob put it at 90.
    if (m_nKnobType == 0) {
        const int start = m_nEdgeStart + offset - knobAlong / 2;
        if (m_bVertical)
            knob->TransparentCopy(m_renderImage, 0, start);
        else
            knob->TransparentCopy(m_renderImage, start, 0);
        return;
    }
    const int length = Length();
    // With a page, the thumb takes page / (page + range) of the length but is never shorter than
    // the knob image. For example, length 200, page 10 and range 90 give 20. The result replaces
    // m_nKnobLength, which ValueAt reads later.
    if (m_nPage >= 0)
        m_nKnobLength = std::max(knobAlong, MulDiv(length, m_nPage, m_nPage + range));
    else
        m_nKnobLength = knobAlong;
    // The 64-bit product keeps large ranges from overflowing, and start runs from 0 up to length -
    // m_nKnobLength.
    const int start = static_cast<int>(static_cast<long long>(m_nPos - m_nMin) * (length - m_nKnobLength) / range);
    auto copyPart = [&](int to, int from, int count) {
        if (count <= 0)
            return;
        if (m_bVertical)
            knob->TransparentCopy(m_renderImage, 0, to, 0, from, knobAcross, count);
        else
            knob->TransparentCopy(m_renderImage, to, 0, from, 0, count, knobAcross);
    };
    // The caps are clipped so they fit inside a thumb shorter than both edges together; the end
    // cap is taken from the end of the knob image.
    const int capStart = std::min(m_nEdgeStart, m_nKnobLength);
    const int capEnd = std::min(m_nEdgeEnd, m_nKnobLength - capStart);
    copyPart(start, 0, capStart);
    copyPart(start + m_nKnobLength - capEnd, knobAlong - capEnd, capEnd);
    // The knob image's middle is tiled between the caps, and middleEnd is where the end cap
    // begins.
    const int middle = knobAlong - m_nEdgeStart - m_nEdgeEnd;
    const int middleEnd = start + m_nKnobLength - capEnd;
    if (middle > 0)
        for (int at = start + capStart; at < middleEnd; at += middle)
            copyPart(at, m_nEdgeStart, std::min(middle, middleEnd - at));
}

void ZXConSlider::OnSize(int cx, int cy)
{
    // A negative size is ignored completely; a zero size is recorded but nothing is drawn.
    if (cx < 0 || cy < 0)
        return;
    m_nRenderWidth = cx;
    m_nRenderHeight = cy;
    if (cx == 0 || cy == 0)
        return;
    // The buffers are recreated only when one is too small in either dimension, so they can be
    // larger than the control, and drawing uses the recorded render size.
    if (m_renderImage.GetWidth() < cx || m_renderImage.GetHeight() < cy || m_backgroundImage.GetWidth() < cx ||
        m_backgroundImage.GetHeight() < cy) {
        m_renderImage.Create(cx, cy, 24);
        m_backgroundImage.Create(cx, cy, 24);
    }
    // The background has to come first because RenderKnob copies from it.
    ComposeBackground();
    RenderKnob(TRUE);
}

void ZXConSlider::Rebuild()
{
    ComposeBackground();
    RenderKnob(TRUE);
}

int ZXConSlider::Paint()
{
    if (IsTooSmall())
        return 1;
    if (m_renderImage.IsEmpty() || !m_pBackBuffer)
        return 0;
    // Only the render-sized part of the buffer is copied, with transparency.
    m_renderImage.TransparentCopy(*m_pBackBuffer, m_rect.left, m_rect.top, 0, 0, m_nRenderWidth, m_nRenderHeight);
    return ZXConBase::Paint();
}

// Example of mirroring: for range 0..100, an internal 30 reads back as 70.
int ZXConSlider::GetPos() const { return m_bReversed ? m_nMin + m_nMax - m_nPos : m_nPos; }

// A first value above the second makes the range reversed. The page -1 that SetRange passes gives
// a thumb of the knob image's length.
void ZXConSlider::SetRangeAndPage(int first, int second, int page, BOOL bRedraw)
{
    m_nMin = std::min(first, second);
    m_nMax = std::max(first, second);
    m_bReversed = second < first;
    m_nPos = first;
    m_nPage = page;
    RenderKnob(TRUE);
    if (bRedraw)
        Invalidate();
}

void ZXConSlider::SetPos(int value, BOOL bForce)
{
    // While the user drags, outside updates are dropped unless forced.
    if (m_bDragging && !bForce)
        return;
    if (m_bReversed)
        value = m_nMin + m_nMax - value;
    // The upper bound is never below the lower one, which std::clamp requires.
    m_nPos = std::clamp(value, m_nMin, std::max(m_nMin, m_nMax));
    // This call is not forced, so the knob is redrawn only if its pixel moves, while the control
    // is always invalidated.
    RenderKnob(FALSE);
    Invalidate();
}

int ZXConSlider::ValueAt(int x, int y) const
{
    const int length = Length();
    // The travel is how far the knob can move. Example: length 200, knob 20 and scroll-bar mode
    // give travel 180 and offset 10, and x = 100 then gives pixel 90, which is 50 for a range of
    // 0..100.
    const int travel = length - m_nKnobLength;
    const int offset = m_bScrollBar ? m_nKnobLength / 2 : m_nEdgeStart;
    const int pixel = std::clamp((m_bVertical ? y : x) - offset, 0, std::max(travel, 0));
    // A zero or negative travel maps every point to the minimum.
    if (pixel == 0 || travel <= 0)
        return m_nMin;
    return m_nMin + MulDiv(pixel, m_nMax - m_nMin, travel);
}

void ZXConSlider::Report(int event, int value)
{
    // When a parent is set it receives the event and no message is sent.
    if (m_pParent) {
        if (event == REPORT_CHANGE)
            m_pParent->OnSliderPosChange(value, m_ID);
        else if (event == REPORT_END)
            m_pParent->OnSliderPosChangeEnd(value, m_ID);
        else
            m_pParent->OnSliderScanning(value, m_ID);
        return;
    }
    // The value goes in wParam and the control ID in lParam.
    const UINT message = event == REPORT_CHANGE ? WM_ZXCONSLIDER_POSCHANGE
                         : event == REPORT_END  ? WM_ZXCONSLIDER_POSCHANGE_END
                                                : WM_ZXCONSLIDER_POSSCANNING;
    SendNotify(message, static_cast<WPARAM>(value), static_cast<LPARAM>(m_ID));
}

BOOL ZXConSlider::OnButtonDown(int kind, int x, int y, int* pCapture)
{
    // Only kind 1 starts a drag; a disabled control or an empty range leaves the press unhandled.
    if (kind != 1 || !m_bEnable || m_nMin == m_nMax)
        return FALSE;
    // The knob jumps to the pressed point before the drag starts with capture.
    m_nPos = std::clamp(ValueAt(x, y), m_nMin, m_nMax);
    RenderKnob(FALSE);
    Invalidate();
    m_bDragging = 1;
    *pCapture = 1;
    m_ptPress = POINT{x, y};
    Report(REPORT_CHANGE, GetPos());
    return TRUE;
}

BOOL ZXConSlider::OnMouseMove(int x, int y, BOOL, int* pTrackLeave)
{
    if (m_nMin == m_nMax)
        return FALSE;
    // Leave tracking is requested whenever the slider is not dragging or a hot image exists, so
    // that OnMouseLeave can clear the hot state.
    if (!m_bDragging || m_pHotKnobImage)
        *pTrackLeave = 1;
    // The hot state depends only on whether a hot image exists, not on whether the pointer is over
    // the knob.
    const int hot = m_pHotKnobImage ? 1 : 0;
    const int value = ValueAt(x, y);
    if (m_bDragging || hot != m_bHot) {
        // When neither the value nor the hot state changed, it returns at once and no scan report
        // is sent.
        if (value == m_nPos && hot == m_bHot)
            return FALSE;
        m_bHot = hot;
        if (m_bDragging) {
            m_nPos = std::clamp(value, m_nMin, m_nMax);
            RenderKnob(FALSE);
            Invalidate();
            Report(REPORT_CHANGE, GetPos());
        } else {
            // When only the hover state changed, the redraw is forced because the knob's pixel is
            // the same.
            RenderKnob(TRUE);
            Invalidate();
        }
    }
    // Scans report the internal, unmirrored value whenever it changes under the pointer, during
    // drags and while hovering alike.
    if (value != m_nLastScanned) {
        m_nLastScanned = value;
        Report(REPORT_SCAN, value);
    }
    return FALSE;
}

BOOL ZXConSlider::OnMouseLeave()
{
    if (m_bHot) {
        m_bHot = 0;
        RenderKnob(TRUE);
        Invalidate();
    }
    return FALSE;
}

BOOL ZXConSlider::OnButtonUp(int, int, int, BOOL)
{
    if (m_nMin == m_nMax || !m_bDragging)
        return FALSE;
    // The end report is sent before the drag flag is cleared.
    Report(REPORT_END, GetPos());
    m_bDragging = 0;
    return TRUE;
}
