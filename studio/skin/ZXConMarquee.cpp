/*
 * Animates a text banner. RenderTextImage draws the first text once into a 24-bit image filled
 * with kKey, turned a quarter turn when the banner is vertical. A timer started by ParseAttributes
 * moves a source offset over that image on each tick. Paint copies the control-sized window of the
 * image at that offset into the back buffer. Scroll wraps the offset so the text leaves one edge
 * and comes back at the other, and Alternate bounces it between the image's ends with a pause at
 * each. The image is rebuilt on SetText, or on the next tick when it is missing.
 */
#include "ZXConMarquee.h"

#include "ZDib.h"
#include "ZXConAttributes.h"
#include "ZXRichText.h"
#include "ZXSkinErrors.h"
#include "ZXSubFont.h"
#include "ZXWindowBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace {

// Sets flag to 1 for "true" in any case or for "1", and to 0 for any other value. An absent
// attribute returns false and leaves flag unchanged, so the constructor's default stays.
bool ReadFlag(CXmlNode* element, const wchar_t* name, int& flag)
{
    CString value;
    if (!element->GetAttribute(name, value))
        return false;
    flag = value.CompareNoCase(L"true") == 0 || value == L"1";
    return true;
}

}  // namespace

ZDib* ZXConMarquee::TurnImage(const ZDib& source, int vertical)
{
    const bool counterClockwise = vertical == VERTICAL_LEFT;
    const int w = source.GetWidth(), h = source.GetHeight();
    // Only 24-bit sources are turned, because each pixel is copied as three bytes; any other
    // depth, or an empty image, gives null.
    if (source.GetBitCount() != 24 || w <= 0 || h <= 0)
        return nullptr;
    auto* turned = new ZDib;
    if (!turned->Create(h, w, 24)) {
        delete turned;
        return nullptr;
    }
    ::GdiFlush();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const BYTE* in = source.GetPixelAddress(x, y);
            // Counter-clockwise sends source (x, y) to (y, w-1-x), clockwise to (h-1-y, x). With
            // w=3 and h=2, the source's top-right pixel (2, 0) lands at (0, 0) turning left and at
            // (1, 2) turning right.
            BYTE* out = counterClockwise ? turned->GetPixelAddress(y, w - 1 - x) : turned->GetPixelAddress(h - 1 - y, x);
            memcpy(out, in, 3);
        }
    return turned;
}

ZXConMarquee::ZXConMarquee(ZXWindowBase* owner)
    : ZXConBase(owner),
      m_pTextImage(nullptr),
      m_nBehavior(BEHAVIOR_SCROLL),
      m_nDirection(DIR_LEFT),
      m_nScrollDelay(100),
      m_nScrollAmount(1),
      m_nOffsetX(0),
      m_nOffsetY(0),
      m_nImageWidth(0),
      m_nImageHeight(0),
      m_nBounceSign(1),
      m_nPause(-1),
      m_bAlternateWhenLargeText(0),
      m_bScrollWhenLargeText(0),
      m_bAtRest(0),
      m_bFirstRest(1),
      m_nNotifyClick(0),
      m_bPressed(0),
      m_nVertical(VERTICAL_NONE),
      m_pSkinFont(nullptr)
{
}

ZXConMarquee::~ZXConMarquee() { delete m_pTextImage; }

bool ZXConMarquee::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    // All five text slots are read through ReadSkinValue, but RenderTextImage only renders
    // m_strText[0].
    static const wchar_t* const kTexts[5] = {L"Text", L"Text2", L"Text3", L"Text4", L"Text5"};
    CString value;
    for (int i = 0; i < 5; ++i)
        if (element->GetAttribute(kTexts[i], value))
            m_strText[i] = ReadSkinValue(this, value);
    if (element->GetAttribute(L"Behavior", value)) {
        if (value == L"scroll")
            m_nBehavior = BEHAVIOR_SCROLL;
        else if (value == L"alternate")
            m_nBehavior = BEHAVIOR_ALTERNATE;
        else {
            SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=%s", L"Behavior", value.GetString());
            return false;
        }
    }
    if (element->GetAttribute(L"Direction", value)) {
        static const wchar_t* const kDirections[4] = {L"left", L"right", L"up", L"down"};
        const auto* found = std::find_if(std::begin(kDirections), std::end(kDirections),
                                         [&](const wchar_t* name) { return value == name; });
        if (found == std::end(kDirections)) {
            SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=%s", L"Direction", value.GetString());
            return false;
        }
        // The index in kDirections is the direction, so the list must keep the DIR_LEFT..DIR_DOWN
        // order. Matching here is case-sensitive, unlike Vertical below, where any unknown word
        // means no turn.
        m_nDirection = static_cast<int>(found - std::begin(kDirections));
    }
    // ScrollDelay is the timer period, held to at least 1 when the timer starts; ScrollAmount is
    // the offset step per tick.
    element->GetAttributeInt(L"ScrollDelay", m_nScrollDelay);
    element->GetAttributeInt(L"ScrollAmount", m_nScrollAmount);
    ReadFlag(element, L"AlternateWhenLargeText", m_bAlternateWhenLargeText);
    ReadFlag(element, L"ScrollWhenLargeText", m_bScrollWhenLargeText);
    if (element->GetAttribute(L"Vertical", value))
        m_nVertical = value.CompareNoCase(L"left") == 0 ? VERTICAL_LEFT
                      : value.CompareNoCase(L"right") == 0 ? VERTICAL_RIGHT
                                                            : VERTICAL_NONE;
    // NotifyClick 1 clicks on a release inside the control, and 2 clicks on a button event of kind
    // 4. With 0, HitTest only answers for a tooltip or an m_nNcHitTest.
    element->GetAttributeInt(L"NotifyClick", m_nNotifyClick);
    // Started before the font is checked: a failing element's timer goes with the cleared skin.
    SetTimer(kTimerKey, static_cast<UINT>(std::max(1, m_nScrollDelay)));
    if (element->GetAttribute(L"FontName", value)) {
        // The font belongs to the owner window and is looked up by name; a missing owner or an
        // unknown name fails the element.
        m_pSkinFont = m_pOwner ? m_pOwner->LookupFont(value) : nullptr;
        if (!m_pSkinFont) {
            SetError(ZXERR_BAD_FONT_NAME, L"%s", value.GetString());
            return false;
        }
    }
    if (element->GetAttribute(L"FontColor", value))
        m_clrText = ParseColor(value);
    return ZXConBase::ParseAttributes(hWnd, backBuffer, element);
}

// Rebuilds m_pTextImage from scratch and resets both offsets, so the banner restarts after each
// text change. The image stays null with both extents 0 when, in plain mode, there is no font or
// the measure fails, or when allocation fails.
void ZXConMarquee::RenderTextImage()
{
    delete m_pTextImage;
    m_pTextImage = nullptr;
    SIZE size = {0, 0};
    ZXRichText rich;
    CString text;
    if (m_bUseRichText) {
        text = ConvertRichTextMarkup(m_strControlData + m_strText[0]);
        rich.m_clrText = m_clrText;
        if (m_pSkinFont) {
            rich.m_strFaceName = m_pSkinFont->GetFaceName();
            rich.m_nBaseSize = m_pSkinFont->GetSize();
            rich.m_bBoldAll = m_pSkinFont->IsBold();
        }
        // The rich text is laid out at a width of 1000000; the image takes the widest line as its
        // width and the layout's height as its height.
        rich.Layout(text, 1000000, 0, ZXRT_TRANSPARENT, FALSE);
        for (int line = 0; line < rich.GetLineCount(); ++line)
            size.cx = std::max(size.cx, static_cast<LONG>(rich.GetLineWidth(line)));
        size.cy = rich.GetHeight();
    } else {
        text = m_strText[0];
        // Plain text needs the skin font, so a size above zero below also guarantees that
        // m_pSkinFont is set for the drawing branch.
        if (!m_pSkinFont || !m_pSkinFont->MeasureText(text, &size))
            size = SIZE{0, 0};
    }
    if (size.cx > 0 && size.cy > 0) {
        auto* image = new ZDib;
        // The image starts filled with kKey and the text is drawn with a transparent background,
        // so every pixel the text leaves untouched keeps kKey for the keyed copy in Paint.
        if (image->CreateFilled(size.cx, size.cy, 24, kKey)) {
            HDC dc = image->GetDC();
            if (dc) {
                const int oldMode = ::SetBkMode(dc, TRANSPARENT);
                if (m_bUseRichText) {
                    rich.Paint(dc, 0, 0, -1);
                } else {
                    const RECT rect = {0, 0, size.cx, size.cy};
                    m_pSkinFont->SelectFont(dc);
                    m_pSkinFont->DrawText(dc, image, text, &rect, DT_CENTER | DT_NOPREFIX, m_clrText);
                    m_pSkinFont->DeselectFont(dc);
                }
                ::SetBkMode(dc, oldMode);
                image->ReleaseDC();
            }
            // The turned image replaces the drawn one; if turning fails, the text image becomes
            // null. The extents are read after turning, so text 200 wide and 20 high gives extents
            // of 20 and 200.
            if (m_nVertical != VERTICAL_NONE) {
                ZDib* turned = TurnImage(*image, m_nVertical);
                delete image;
                image = turned;
            }
            m_pTextImage = image;
        } else {
            delete image;
        }
    }
    m_nOffsetX = m_nOffsetY = 0;
    m_nImageWidth = m_pTextImage ? m_pTextImage->GetWidth() : 0;
    m_nImageHeight = m_pTextImage ? m_pTextImage->GetHeight() : 0;
}

void ZXConMarquee::SetText(const wchar_t* text, int index)
{
    ZXConBase::SetText(text, index);
    // A control too small to show anything drops its image. OnTimer renders it again on a later
    // tick whenever the text is not empty.
    if (IsTooSmall()) {
        delete m_pTextImage;
        m_pTextImage = nullptr;
        return;
    }
    RenderTextImage();
    Invalidate();
}

int ZXConMarquee::Paint()
{
    // m_nOffsetX and m_nOffsetY are source coordinates in the text image, so a growing X moves the
    // text left on screen.
    const int W = m_rect.right - m_rect.left, H = m_rect.bottom - m_rect.top;
    // Negative offsets start the image inside the control: the copy clips the source to the image.
    if (W > 0 && H > 0 && !IsTooSmall() && m_pTextImage && m_pBackBuffer)
        m_pTextImage->AlphaCopyKeyed(*m_pBackBuffer, 255, m_rect.left, m_rect.top, m_nOffsetX, m_nOffsetY, W, H);
    return ZXConBase::Paint();
}

void ZXConMarquee::OnTimer(int)
{
    // Rendering is retried on every tick while there is text but no image, for example after
    // SetText on a control that was too small.
    if (!m_strText[0].IsEmpty() && !m_pTextImage)
        RenderTextImage();
    if (IsTooSmall())
        return;
    const int W = m_rect.right - m_rect.left, H = m_rect.bottom - m_rect.top;
    const bool horizontal = m_nDirection == DIR_LEFT || m_nDirection == DIR_RIGHT;
    // Whether the text fits is judged only along the axis of movement. With DIR_UP, an image 500
    // wide and 40 high fits a control 100 wide and 60 high.
    const bool fits = horizontal ? m_nImageWidth < W : m_nImageHeight < H;
    if (m_nBehavior == BEHAVIOR_SCROLL)
        Scroll(W, H, fits);
    else
        Alternate(W, H, fits);
}

void ZXConMarquee::Scroll(int W, int H, bool fits)
{
    const int amount = m_nScrollAmount;
    // With ScrollWhenLargeText, text that fits keeps stepping until it is within one step of
    // offset 0, snaps there and then stays. The first tick that finds it at rest repaints once.
    if (m_bScrollWhenLargeText && fits) {
        if (m_nOffsetX == 0 && m_nOffsetY == 0) {
            if (m_bFirstRest) {
                m_bFirstRest = 0;
                Invalidate();
            }
            return;
        }
        if (std::abs(m_nOffsetX) <= std::abs(amount) && std::abs(m_nOffsetY) <= std::abs(amount)) {
            m_nOffsetX = m_nOffsetY = 0;
            Invalidate();
            return;
        }
    }
    // Each direction wraps once the image has fully passed the window. For DIR_LEFT with W=100, an
    // image 300 wide and amount 2, the offset counts 0, 2, ... 302, then jumps to -100 so the text
    // comes back in from the right edge.
    switch (m_nDirection) {
    case DIR_LEFT:
        m_nOffsetX += amount;
        if (m_nOffsetX > m_nImageWidth)
            m_nOffsetX = -W;
        break;
    case DIR_RIGHT:
        m_nOffsetX -= amount;
        if (m_nOffsetX < -m_nImageWidth)
            m_nOffsetX = W;
        break;
    case DIR_UP:
        m_nOffsetY += amount;
        if (m_nOffsetY > m_nImageHeight)
            m_nOffsetY = -H;
        break;
    default:
        m_nOffsetY -= amount;
        if (m_nOffsetY < -m_nImageHeight)
            m_nOffsetY = H;
        break;
    }
    Invalidate();
}

void ZXConMarquee::Alternate(int W, int H, bool fits)
{
    const bool horizontal = m_nDirection == DIR_LEFT || m_nDirection == DIR_RIGHT;
    const int extent = horizontal ? W : H, size = horizontal ? m_nImageWidth : m_nImageHeight;
    // When the image is within one pixel of the extent it has no room to travel, so nothing moves.
    if (std::abs(size - extent) < 2)
        return;
    if (m_bAlternateWhenLargeText && fits) {
        if (!m_bAtRest) {
            m_bAtRest = 1;
            m_nOffsetX = m_nOffsetY = 0;
            Invalidate();
        }
        return;
    }
    m_bAtRest = 0;
    // m_nPause starts at -1, so the first moving tick begins a pause of kPauseTicks with a
    // repaint. Each later tick uses up one unit of pause before any movement.
    if (m_nPause < 0) {
        m_nPause = kPauseTicks;
        Invalidate();
    }
    if (m_nPause > 0) {
        --m_nPause;
        return;
    }
    int& offset = horizontal ? m_nOffsetX : m_nOffsetY;
    // The offset travels between 0 and size-extent. An image 300 wide in a control 100 wide
    // travels 0..200; one 60 wide travels -40..0 and so bounces inside the control.
    const int low = std::min(0, size - extent), high = std::max(0, size - extent);
    const int next = offset + m_nBounceSign * m_nScrollAmount;
    // A step that would leave the range reverses the direction and pauses instead of moving, so
    // the ends are not always reached exactly: with amount 3 and a high end of 200, the offset
    // stops at 198.
    if (next < low || next > high) {
        m_nBounceSign = -m_nBounceSign;
        m_nPause = kPauseTicks;
    } else {
        offset = next;
    }
    Invalidate();
}

// The command id is m_CMD when it is non-zero, otherwise the control's m_ID.
void ZXConMarquee::Click() { PostNotify(WM_COMMAND, static_cast<WPARAM>(m_CMD ? m_CMD : m_ID), 0); }

BOOL ZXConMarquee::OnButtonDown(int kind, int, int, int* pCapture)
{
    if (!m_bEnable)
        return FALSE;
    // Mode 1 captures a press of kind 1 and waits for the release; mode 2 clicks at once on kind 4
    // and does not claim the event.
    if (m_nNotifyClick == 1 && kind == 1) {
        m_bPressed = 1;
        *pCapture = 1;
        return TRUE;
    }
    if (m_nNotifyClick == 2 && kind == 4)
        Click();
    return FALSE;
}

BOOL ZXConMarquee::OnButtonUp(int, int x, int y, BOOL)
{
    // A click needs the release to fall inside the base hit area. m_bPressed is cleared on every
    // release, so a release outside ends the press without a click.
    if (m_nNotifyClick == 1 && m_bPressed && ZXConBase::HitTest(x, y))
        Click();
    m_bPressed = 0;
    return FALSE;
}

BOOL ZXConMarquee::HitTest(int x, int y)
{
    if (IsTooSmall())
        return FALSE;
    // A tooltip, or an m_nNcHitTest of 0 or more, makes the control answer TRUE whatever the
    // point. Otherwise only a shown, enabled control with NotifyClick set is hit.
    if (m_nNcHitTest >= 0 || !m_strTooltip.IsEmpty())
        return TRUE;
    return m_nNotifyClick && m_bShow && m_bEnable && ZXConBase::HitTest(x, y);
}
