// The skin error codes and the texts the studio shows for them (Korean, as every host's message
// box around them is).
#pragma once

#include "framework.h"

enum ZXSkinErrorCode {
    ZXERR_NONE = 0,
    ZXERR_NO_ALIGN = 1,
    ZXERR_BAD_ALIGN = 2,
    ZXERR_BAD_RECT = 3,
    ZXERR_MISSING_ATTRIBUTE = 4,
    ZXERR_IMAGE_OPEN = 5,
    ZXERR_BAD_FONT_NAME = 6,
    ZXERR_BAD_ATTRIBUTE_VALUE = 7,
    ZXERR_ZERO_ITEM_HEIGHT = 8,
    ZXERR_NO_SLIDER_CONTROL = 9,
    ZXERR_NO_HEADER_ID = 10,
    ZXERR_NO_HEADER_CONTROL = 11,
    ZXERR_UNKNOWN_TYPE = 12,
    ZXERR_BAD_SKIN_PATH = 13,
    ZXERR_SKIN_READ = 14,
    ZXERR_BAD_ROOT = 16,
    ZXERR_NO_SKINWINDOW = 17,
    ZXERR_TAG_PARSE = 18,
    ZXERR_MISSING_TAG = 19,
    ZXERR_NO_BKGND_TYPE = 20,
    ZXERR_BAD_BKGND_TYPE = 21,
    ZXERR_DUPLICATE_ID = 22,
    ZXERR_DUPLICATE_WINDOW_ID = 23,
    ZXERR_NO_THEME_VALUE = 24,
    ZXERR_NO_THEME_NAME = 25,
    ZXERR_FONT_CREATE = 26,
    ZXERR_DUPLICATE_FONT = 27,
    ZXERR_NO_IMAGE_FILE = 28,
    ZXERR_NO_IMAGE_NAME = 29,
    ZXERR_CONTROLID_INFO = 30,
    ZXERR_BAD_WINDOW_ID = 32,
    ZXERR_CONTROL_CREATE = 33,
    ZXERR_BAD_CONTROL_TAG = 34,
    ZXERR_NO_CONTROL_TAG = 35,
    ZXERR_UNDEFINED_ID = 36,
    ZXERR_SCRIPT = 37,
    ZXERR_IMAGEFONT_INFO = 38,
    ZXERR_CURSOR_INFO = 39,
    ZXERR_DUPLICATE_CURSOR = 40,
    ZXERR_CURSOR_OPEN = 41,
    ZXERR_BAD_CHILD_TAG = 42,
    ZXERR_CHILD_ATTRIBUTE = 43,
    ZXERR_COMBINE_RGN = 44,
    ZXERR_BITMAP_REGION = 45,
    ZXERR_NO_SPLITTER_CONTROL = 46,
    ZXERR_BAD_MENU_ID = 47,
    ZXERR_NO_LIST_FILE = 50,
};

// The text of a code; "Code:%d" for a number without one.
CString ZXSkinErrorText(int code);
// The detail of an image-open error for a picture refused for the skin's image budget of that many
// bytes.
CString ZXSkinBudgetDetail(const wchar_t* fileName, size_t budgetBytes);
