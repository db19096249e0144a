/*
 * Draws a skinned static that is either transparent, one of up to six images drawn in a chosen
 * mode, or a solid colour, with text slot 0 drawn on top. ParseAttributes fixes the type, the
 * images, the animation frame count and the delay, and starts a timer for animated images; OnTimer
 * then steps m_nCurrentFrame and invalidates. The colour, frame and stretch buffers are created on
 * demand and owned by the control, which deletes them in its destructor. An optional click mode
 * turns presses into a script notification or a posted WM_COMMAND.
 */
#include "ZXConStatic.h"

#include "ZDib.h"
#include "ZXConAttributes.h"
#include "ZXSkinErrors.h"
#include "ZXSkinMessages.h"

#include <algorithm>

// A zero or negative size does nothing. Otherwise a null pointer gets a new image owned by the
// caller, and an image that is empty or too small is recreated at cx by cy filled with the colour.
// A large enough image is refilled, or left untouched when onlyWhenSmall is set.
void FillColorImage(ZDib*& image, int cx, int cy, COLORREF colour, bool onlyWhenSmall)
{
    if (cx <= 0 || cy <= 0)
        return;
    const bool small = !image || image->IsEmpty() || image->GetWidth() < cx || image->GetHeight() < cy;
    if (onlyWhenSmall && !small)
        return;
    if (!image)
        image = new ZDib;
    if (small)
        image->CreateFilled(cx, cy, 24, colour);
    else
        image->Fill(colour);
}

// The type stays unparsed until ParseAttributes runs, and a frame count of 1 keeps frame
// arithmetic away from zero.
ZXConStatic::ZXConStatic(ZXWindowBase* owner)
    : ZXConBase(owner),
      m_pCurrentImage(nullptr),
      m_images(),
      m_pColorImage(nullptr),
      m_pFrameImage(nullptr),
      m_nCurrentImage(0),
      m_clrControl(0),
      m_nStaticType(TYPE_UNPARSED),
      m_nImageType(IMAGE_TILE),
      m_pStretchImage(nullptr),
      m_nClickMode(0),
      m_bPressed(0),
      m_nFrameCount(1),
      m_nCurrentFrame(0)
{
    m_nTextFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
}

ZXConStatic::~ZXConStatic()
{
    delete m_pColorImage;
    delete m_pFrameImage;
    delete m_pStretchImage;
}

bool ZXConStatic::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    CString value;
    // Transparent is the default; any word other than bitmap, color or transparent is an error.
    m_nStaticType = TYPE_TRANSPARENT;
    if (element->GetAttribute(L"StaticControlType", value)) {
        if (value == L"bitmap")
            m_nStaticType = TYPE_IMAGE;
        else if (value == L"color")
            m_nStaticType = TYPE_COLOR;
        else if (value != L"transparent") {
            SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=%s", L"StaticControlType", value.GetString());
            return false;
        }
    }
    if (m_nStaticType == TYPE_COLOR && element->GetAttribute(L"ControlColor", value))
        m_clrControl = ParseColor(value);
    bool hasImage = false;
    if (!ReadImageSet(this, element, m_images, &hasImage))
        return false;
    // The bitmap type requires at least one image.
    if (m_nStaticType == TYPE_IMAGE && !hasImage) {
        SetError(ZXERR_MISSING_ATTRIBUTE, L"%s", L"Image");
        return false;
    }
    m_pCurrentImage = m_images[0];
    // A listed word stores its index in the list as the type; an unknown word falls to
    // IMAGE_PLAIN, which the drawing code handles in its default case.
    if (element->GetAttribute(L"ImageType", value)) {
        static const wchar_t* const kTypes[] = {L"tile",      L"stretch",   L"frame",     L"fillframe",
                                                L"hframe",    L"vframe",    L"animation", L"tileanimation"};
        m_nImageType = IMAGE_PLAIN;
        for (int i = 0; i < 8; ++i)
            if (value == kTypes[i])
                m_nImageType = i;
    }
    element->GetAttributeInt(L"AniSplit", m_nFrameCount);
    // Below one frame the strip would be divided by zero or less: it is one frame.
    if (m_nFrameCount < 1)
        m_nFrameCount = 1;
    // AniDelay is read after AnimDelay, so it wins when both are given; the default is 1000.
    int delay = 1000;
    element->GetAttributeInt(L"AnimDelay", delay);
    element->GetAttributeInt(L"AniDelay", delay);
    if (!ReadTextAttributes(this, element, 6, true))
        return false;
    element->GetAttribute(L"OnEvent", m_strEventScript);
    // The default image is read here but applied only after the base parse succeeds.
    const int defaultImage = ReadDefaultImageNum(element, m_images);
    element->GetAttributeInt(L"NotifyClick", m_nClickMode);
    if (!ZXConBase::ParseAttributes(hWnd, backBuffer, element))
        return false;
    if (defaultImage >= 0) {
        m_nCurrentImage = defaultImage;
        m_pCurrentImage = m_images[defaultImage];
        Invalidate();
    }
    // Only the animation image types start the timer.
    if (IsAnimation())
        SetTimer(0, static_cast<UINT>(delay));
    return true;
}

bool ZXConStatic::ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode)
{
    if (!ZXConBase::ParseLayout(element, layout, errorCode))
        return false;
    if (m_pCurrentImage) {
        // An animated strip is autosized to one frame: 400 pixels with 4 frames gives 100.
        const int width = m_pCurrentImage->GetWidth() / (IsAnimation() ? m_nFrameCount : 1);
        ApplyAutosize(this, element, layout, width, m_pCurrentImage->GetHeight(), true);
    }
    return true;
}

void ZXConStatic::OnSize(int cx, int cy)
{
    // The colour buffer is created or recreated only when it is too small; Rebuild refills it with
    // the current colour.
    if (m_nStaticType == TYPE_COLOR)
        FillColorImage(m_pColorImage, cx, cy, m_clrControl, true);
}

void ZXConStatic::SetText(const wchar_t* text, int index)
{
    // An index outside the text slots is ignored.
    if (index < 0 || index >= kTextSlots)
        return;
    m_strText[index] = text;
    if (!IsTooSmall())
        Invalidate();
}

void ZXConStatic::Rebuild()
{
    if (m_pColorImage && !m_pColorImage->IsEmpty())
        m_pColorImage->Fill(m_clrControl);
    Paint();
}

bool ZXConStatic::SetImageNum(int index, BOOL bRedraw)
{
    // Six image slots; an empty slot is refused and false is returned.
    if (index < 0 || index >= 6 || !m_images[index])
        return false;
    m_nCurrentImage = index;
    m_pCurrentImage = m_images[index];
    if (bRedraw)
        Invalidate();
    return true;
}

int ZXConStatic::Paint()
{
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    if (width <= 0 || height <= 0 || !m_pBackBuffer)
        return 1;
    if (IsTooSmall())
        return ZXConBase::Paint();
    ZDib& back = *m_pBackBuffer;
    ZDib* image = m_pCurrentImage;
    if (m_nStaticType == TYPE_IMAGE && image && !image->IsEmpty()) {
        const RECT whole = {0, 0, image->GetWidth(), image->GetHeight()};
        switch (m_nImageType) {
        case IMAGE_TILE:
            image->Tile(back, m_rect, 0, 0, true);
            break;
        case IMAGE_STRETCH:
            // The stretch buffer only grows, and the image is stretched into it on every paint.
            if (!m_pStretchImage)
                m_pStretchImage = new ZDib;
            if (m_pStretchImage->IsEmpty() || m_pStretchImage->GetWidth() < width ||
                m_pStretchImage->GetHeight() < height)
                m_pStretchImage->Create(width, height, 24);
            image->StretchCopy(*m_pStretchImage, 0, 0, width, height, 0, 0, image->GetWidth(), image->GetHeight());
            m_pStretchImage->Copy(back, m_rect.left, m_rect.top, 0, 0, width, height);
            break;
        case IMAGE_FRAME:
        case IMAGE_FILLFRAME:
            DrawNinePart(*image, back, whole, m_rect, true, m_nImageType == IMAGE_FILLFRAME);
            break;
        case IMAGE_HFRAME:
            DrawThreePartH(*image, back, whole, m_rect, true);
            break;
        case IMAGE_VFRAME:
            DrawThreePartV(*image, back, whole, m_rect, true);
            break;
        case IMAGE_ANIMATION:
            image->DrawFrame(back, m_rect.left, m_rect.top, m_nFrameCount, m_nCurrentFrame, true, true, -1);
            break;
        case IMAGE_TILEANIMATION: {
            // The width per frame is zero when the image is narrower than the frame count, and
            // then nothing is drawn.
            const int frameWidth = image->GetWidth() / m_nFrameCount;
            if (frameWidth <= 0)
                break;
            if (!m_pFrameImage)
                m_pFrameImage = new ZDib;
            if (m_pFrameImage->GetWidth() != frameWidth || m_pFrameImage->GetHeight() != image->GetHeight())
                m_pFrameImage->Create(frameWidth, image->GetHeight(), 24);
            // The frame's keyed pixels must stay key in the tile, not keep an older frame's.
            m_pFrameImage->Fill(m_pFrameImage->GetColorKey());
            image->DrawFrame(*m_pFrameImage, 0, 0, m_nFrameCount, m_nCurrentFrame, true, true, -1);
            m_pFrameImage->Tile(back, m_rect, 0, 0, true);
            break;
        }
        default:
            // Any other type is an unscaled transparent copy clipped to the control's size.
            image->TransparentCopy(back, m_rect.left, m_rect.top, 0, 0, std::min(width, image->GetWidth()),
                                   std::min(height, image->GetHeight()));
            break;
        }
    } else if (m_nStaticType == TYPE_COLOR && m_pColorImage && !m_pColorImage->IsEmpty()) {
        m_pColorImage->Copy(back, m_rect.left, m_rect.top, 0, 0, width, height);
    }
    // Text slot 0 is drawn over every type, including a transparent static.
    DrawTextSlot(0);
    return ZXConBase::Paint();
}

void ZXConStatic::OnTimer(int)
{
    if (IsRectEmpty(&m_rect))
        return;
    // The frame wraps modulo the frame count and does not advance while the rectangle is empty.
    m_nCurrentFrame = (m_nCurrentFrame + 1) % m_nFrameCount;
    Invalidate();
}

BOOL ZXConStatic::HitTest(int x, int y)
{
    // With a non-client hit-test value or a tooltip the control always hits; otherwise it hits
    // only when clickable, shown, enabled and inside its rectangle.
    if (m_nNcHitTest >= 0 || !m_strTooltip.IsEmpty())
        return TRUE;
    return m_nClickMode && m_bShow && m_bEnable && ZXConBase::HitTest(x, y);
}

void ZXConStatic::SendClick()
{
    // An event script takes precedence and is sent synchronously with a pointer to its string;
    // otherwise WM_COMMAND is posted with m_CMD, or with the ID when m_CMD is zero.
    if (!m_strEventScript.IsEmpty())
        SendNotify(WM_ZXSTRCMD, reinterpret_cast<WPARAM>(m_strEventScript.GetString()), 0);
    else
        PostNotify(WM_COMMAND, static_cast<WPARAM>(m_CMD ? m_CMD : m_ID), 0);
}

BOOL ZXConStatic::OnButtonDown(int kind, int, int, int* pCapture)
{
    if (!m_bEnable)
        return FALSE;
    // Mode 1 captures a kind-1 press and clicks on release; mode 2 clicks at once on a kind-4
    // press.
    if (m_nClickMode == 1 && kind == 1) {
        m_bPressed = 1;
        *pCapture = 1;
        return TRUE;
    }
    if (m_nClickMode == 2 && kind == 4)
        SendClick();
    return FALSE;
}

BOOL ZXConStatic::OnButtonUp(int, int x, int y, BOOL)
{
    // A release outside the rectangle sends no click, and the pressed flag is cleared either way.
    if (m_nClickMode == 1 && m_bPressed && ZXConBase::HitTest(x, y))
        SendClick();
    m_bPressed = 0;
    return FALSE;
}
