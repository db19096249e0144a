// The studio's flat grey look, shared by its native controls and dialogs.
#pragma once

#include <windows.h>

namespace kit {

constexpr COLORREF kFace = RGB(204, 204, 204);
constexpr COLORREF kHighlight = RGB(255, 255, 255);
constexpr COLORREF kShadow = RGB(60, 60, 60);
constexpr COLORREF kDisabledText = RGB(153, 153, 153);

}  // namespace kit
