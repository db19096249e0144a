/*
 * Reads the skin attributes that image-and-text controls share from an XML element into a
 * ZXConBase. Text values that start with "$" are resolved through the owning window. The readers
 * cover up to six images, the font, the text slots and colours, "autosize" widths and heights, and
 * a default image index. Failures are recorded on the control through SetError or SetImageError
 * and reported by returning false. Whatever was read before a failure is kept on the control.
 */
#include "ZXConAttributes.h"

#include "ZXSkinErrors.h"
#include "ZXWindowBase.h"

CString ReadSkinValue(ZXConBase* control, const CString& value)
{
    // Without an owner the reference cannot be resolved, so the raw text, "$" included, is
    // returned unchanged.
    if (value.Left(1) == L"$" && control->GetOwner())
        return control->GetOwner()->GetSkinText(value);
    return value;
}

bool ReadImageSet(ZXConBase* control, CXmlNode* element, ZDib* images[6], bool* hasFirst)
{
    *hasFirst = false;
    // An absent attribute leaves its slot untouched, so the caller's initial values stand. The
    // loop stops at the first image that cannot be loaded, and slots filled before it keep their
    // images.
    for (int i = 0; i < 6; ++i) {
        CString attribute = L"Image";
        if (i)
            attribute.Format(L"%s%d", L"Image", i + 1);
        CString value;
        if (!element->GetAttribute(attribute, value))
            continue;
        // hasFirst reports only the unnumbered "Image" attribute; "Image2" to "Image6" do not set
        // it.
        if (i == 0)
            *hasFirst = true;
        const CString name = ReadSkinValue(control, value);
        images[i] = control->GetImage(name);
        if (!images[i]) {
            control->SetImageError(name);
            return false;
        }
    }
    return true;
}

bool ReadTextAttributes(ZXConBase* control, CXmlNode* element, int slots, bool shadowNeedsColour)
{
    CString value;
    if (element->GetAttribute(L"FontName", value)) {
        // A control without an owner cannot look fonts up, so any FontName then counts as unknown.
        control->m_pFont = control->GetOwner() ? control->GetOwner()->LookupFont(value) : nullptr;
        if (!control->m_pFont) {
            control->SetError(ZXERR_BAD_FONT_NAME, L"%s", value.GetString());
            return false;
        }
    }
    // The loop stops at whichever is smaller, the caller's slot count or the control's fixed
    // kTextSlots array.
    for (int i = 0; i < slots && i < ZXConBase::kTextSlots; ++i) {
        CString attribute = L"Text";
        if (i)
            attribute.Format(L"%s%d", L"Text", i + 1);
        if (element->GetAttribute(attribute, value))
            control->m_strText[i] = ReadSkinValue(control, value);
    }
    const bool hasColour = element->GetAttribute(L"FontColor", value) != FALSE;
    if (hasColour)
        control->m_clrText = ParseColor(value);
    // With shadowNeedsColour, a shadow colour given without a text colour is ignored and the
    // previous shadow stays.
    if ((hasColour || !shadowNeedsColour) && element->GetAttribute(L"FontShadowColor", value))
        control->m_clrShadow = ParseColor(value);
    if (element->GetAttribute(L"TextAlign", value))
        control->m_nTextFormat = ParseTextFormat(value);
    return true;
}

void ApplyAutosize(ZXConBase* control, CXmlNode* element, SLayoutParam* layout, int frameWidth, int frameHeight,
                   bool setMinimum)
{
    CString value;
    if (element->GetAttribute(L"Width", value) && value == L"autosize") {
        // The frame size plus both gaps. A 40-pixel frame with gaps 2 and 3 gives a layout width
        // of 45; with align none the right edge becomes left + 45.
        layout->nWidth = frameWidth + layout->nGapLeft + layout->nGapRight;
        if (layout->nAlign == ZXALIGN_NONE)
            layout->nRight = layout->nLeft + layout->nWidth;
        // The base leaves -1 for "no minimum": that counts as unset as much as 0 does.
        if (setMinimum && control->m_minSize.cx <= 0)
            control->m_minSize.cx = frameWidth;
    }
    if (element->GetAttribute(L"Height", value) && value == L"autosize") {
        layout->nHeight = frameHeight + layout->nGapTop + layout->nGapBottom;
        if (layout->nAlign == ZXALIGN_NONE)
            layout->nBottom = layout->nTop + layout->nHeight;
        if (setMinimum && control->m_minSize.cy <= 0)
            control->m_minSize.cy = frameHeight;
    }
}

int ReadDefaultImageNum(CXmlNode* element, ZDib* const images[6])
{
    int index = -1;
    if (!element->GetAttributeInt(L"DefaultImageNum", index))
        return -1;
    // Gives -1 when the attribute is absent, outside 0 to 5, or names a slot that holds no image.
    return index >= 0 && index < 6 && images[index] ? index : -1;
}
