// Attribute readers the image-and-text controls share: image sets, text slots with their font
// and colours, and the "autosize" layout from an image frame.
#pragma once

#include "ZXConBase.h"

// A value that starts with "$" is a skin text reference.
CString ReadSkinValue(ZXConBase* control, const CString& value);
// "Image", "Image2" ... "Image6" into images[0..5]; an image the window cannot give is error 5
// with the name. *hasFirst tells whether "Image" was present.
bool ReadImageSet(ZXConBase* control, CXmlNode* element, ZDib* images[6], bool* hasFirst);
// "FontName" (error 6 when unknown), "Text" ... "Text<slots>", "FontColor", "FontShadowColor"
// (read only with "FontColor" when shadowNeedsColour) and "TextAlign".
bool ReadTextAttributes(ZXConBase* control, CXmlNode* element, int slots, bool shadowNeedsColour);
// "Width"/"Height" "autosize": the frame size plus the gaps (the far edge for align none) and,
// when no minimum is set, the frame size as the minimum.
void ApplyAutosize(ZXConBase* control, CXmlNode* element, SLayoutParam* layout, int frameWidth, int frameHeight,
                   bool setMinimum);
// The image set's entry made current by "DefaultImageNum" when 0-5 and present; -1 otherwise.
int ReadDefaultImageNum(CXmlNode* element, ZDib* const images[6]);
