// Numbers and names of the studio skins: the skin controls that windows look up, the commands the
// skins' buttons send, the menu a skin opens and the native windows the skins place.
//
// This header is also the source of "ControlID.XML" (scripts in this folder write it at build
// time), so it keeps to one "#define NAME value" per line, and its sections say which part of that
// file a name goes to: WINDOW_CONTROL_ID for native child windows of the hosting window (placed by
// "WindowControl" elements), CONTROL_ID for everything else a skin names.
// One name per number: the control-id map would keep only one of two names of a number.
// The dialog controls the skins place and the menu they open are resource.h's: the lists at the
// end name them, and the scripts take their numbers from there.
#pragma once

#include "resource.h"

// ---- Skin controls (CONTROL_ID) ---------------------------------------------------------------
// Main window ("main.xml").
#define IDC_MAIN_TITLE               2001
#define IDC_MAIN_MAXIMIZE            2004
#define IDC_MAIN_RESTORE             2005
#define IDC_MAIN_PREVIEW             2009
#define IDC_MAIN_CAST                2010
#define IDC_MAIN_STOP                2011
#define IDC_MAIN_REC_START           2012
#define IDC_MAIN_REC_STOP            2013
#define IDC_MAIN_REC_FOLDER          2014
#define IDC_MAIN_CASTTIME            2015
#define IDC_MAIN_SETTING_SHOW        2127
#define IDC_MAIN_SETTING_HIDE        2130

// Capture-area window ("capture.xml"). Badges: 2016/2018 main and inset of window 0, 2017/2019 of
// window 1.
#define IDC_CAPTURE_BADGE_MAIN0      2016
#define IDC_CAPTURE_BADGE_MAIN1      2017
#define IDC_CAPTURE_BADGE_SUB0       2018
#define IDC_CAPTURE_BADGE_SUB1       2019
#define IDC_CAPTURE_STANDBY_ON       2020
#define IDC_CAPTURE_STANDBY_OFF      2021
#define IDC_CAPTURE_AREA             2022
#define IDC_CAPTURE_MAXIMIZE         2023
#define IDC_CAPTURE_RESTORE          2024

// Effect colour page ("Eft_Color.xml").
#define IDC_COLOR_TITLE              2026
#define IDC_COLOR_TRANSPARENCY       2056

// Settings dialog ("setting.xml"): frame and cast information pane.
#define IDC_SET_TAB_INFO_ON          2274
#define IDC_SET_TAB_INFO_OFF         2278
#define IDC_SET_TAB_SOURCE_ON        2275
#define IDC_SET_TAB_SOURCE_OFF       2279
#define IDC_SET_TAB_EFFECT_ON        2277
#define IDC_SET_TAB_EFFECT_OFF       2280
#define IDC_SET_PANEL_INFO           3198
#define IDC_SET_PANEL_SOURCE         3199
#define IDC_SET_PANEL_EFFECT         3200
#define IDC_SET_PRIVATE_ON           2110
#define IDC_SET_PRIVATE_OFF          2210
#define IDC_SET_HIDDEN_ON            2176
#define IDC_SET_HIDDEN_OFF           2276
#define IDC_SET_LIMIT_ON             2027
#define IDC_SET_LIMIT_OFF            2227
#define IDC_SET_SAVEPATH_BROWSE      2198
#define IDC_SET_INFO_APPLY           2119
// Settings dialog: source pane.
#define IDC_SET_KIND_SCREEN          2281
#define IDC_SET_CAPTURE_OPTION       2081
#define IDC_SET_KIND_DEVICE          2282
#define IDC_SET_VIDEO_CONFIG         2069
#define IDC_SET_KIND_TV              2283
#define IDC_SET_TV_TUNER             2082
#define IDC_SET_KIND_CLEAN           2292
#define IDC_SET_LABEL_LIVE           2304
#define IDC_SET_LABEL_VIDEO          2305
#define IDC_SET_LABEL_AUDIO          2098
#define IDC_SET_TYPE_CONFIG          2085
#define IDC_SET_LIVE_AUDIO_ON        2291
#define IDC_SET_LIVE_AUDIO_OFF       2191
#define IDC_SET_AUDIO_CONFIG         2083
#define IDC_SET_LABEL_VOLUME         2088
#define IDC_SET_LIVE_VOLUME          2201
#define IDC_SET_LIVE_VIDEO_INFO      2089
#define IDC_SET_LIVE_AUDIO_INFO      2094
#define IDC_SET_TYPE_VIDEO_INFO      2077
#define IDC_SET_TYPE_AUDIO_INFO      2078
#define IDC_SET_LABEL_TYPE           2084
#define IDC_SET_LABEL_AUDIO_OUT      2092
#define IDC_SET_LABEL_CHANNEL        2096
#define IDC_SET_LABEL_TV_INPUT       2071
#define IDC_SET_LABEL_TV_CHANNEL     2290
// Settings dialog: effect pane.
#define IDC_SET_MSG_FONT             2047
#define IDC_SET_MSG_COLOR_TEXT       2050
#define IDC_SET_MSG_COLOR_SHADOW     2052
#define IDC_SET_MSG_COLOR_OUTLINE    2054
#define IDC_SET_MSG_APPLY            2041
#define IDC_SET_MSG_CANCEL           2043
#define IDC_SET_LOGO_ALPHA           2099
#define IDC_SET_LOGO_FILE            2064
#define IDC_SET_LOGO_APPLY           2061
#define IDC_SET_LOGO_CANCEL          2062
#define IDC_SET_PLUGIN               2063

// Picture-in-picture page ("Dev_PIP.xml").
#define IDC_PIP_TITLE                2049
#define IDC_PIP_MOUSE_ON             3302
#define IDC_PIP_MOUSE_OFF            3303
#define IDC_PIP_RATIO_ON             3304
#define IDC_PIP_RATIO_OFF            3305
#define IDC_PIP_USE_ON               3306
#define IDC_PIP_USE_OFF              3307

// Cast type page ("Dev_Type.xml").
#define IDC_TYPE_TITLE               2031
#define IDC_TYPE_H264_OFF            2175
#define IDC_TYPE_H264_ON             2177

// Video capture adjustment page ("Dev_VC.xml"): per property i (0-9) slider 2307 + 4i, manual
// button 2308 + 4i, automatic button 2309 + 4i and "(X)" static 2310 + 4i, in the order of the
// device's VideoProcAmp properties.
#define IDC_VC_BRIGHTNESS            2307
#define IDC_VC_BRIGHTNESS_MANUAL     2308
#define IDC_VC_BRIGHTNESS_AUTO       2309
#define IDC_VC_BRIGHTNESS_NONE       2310
#define IDC_VC_CONTRAST              2311
#define IDC_VC_CONTRAST_MANUAL       2312
#define IDC_VC_CONTRAST_AUTO         2313
#define IDC_VC_CONTRAST_NONE         2314
#define IDC_VC_HUE                   2315
#define IDC_VC_HUE_MANUAL            2316
#define IDC_VC_HUE_AUTO              2317
#define IDC_VC_HUE_NONE              2318
#define IDC_VC_SATURATION            2319
#define IDC_VC_SATURATION_MANUAL     2320
#define IDC_VC_SATURATION_AUTO       2321
#define IDC_VC_SATURATION_NONE       2322
#define IDC_VC_SHARPNESS             2323
#define IDC_VC_SHARPNESS_MANUAL      2324
#define IDC_VC_SHARPNESS_AUTO        2325
#define IDC_VC_SHARPNESS_NONE        2326
#define IDC_VC_GAMMA                 2327
#define IDC_VC_GAMMA_MANUAL          2328
#define IDC_VC_GAMMA_AUTO            2329
#define IDC_VC_GAMMA_NONE            2330
#define IDC_VC_COLORENABLE           2331
#define IDC_VC_COLORENABLE_MANUAL    2332
#define IDC_VC_COLORENABLE_AUTO      2333
#define IDC_VC_COLORENABLE_NONE      2334
#define IDC_VC_WHITEBALANCE          2335
#define IDC_VC_WHITEBALANCE_MANUAL   2336
#define IDC_VC_WHITEBALANCE_AUTO     2337
#define IDC_VC_WHITEBALANCE_NONE     2338
#define IDC_VC_BACKLIGHT             2339
#define IDC_VC_BACKLIGHT_MANUAL      2340
#define IDC_VC_BACKLIGHT_AUTO        2341
#define IDC_VC_BACKLIGHT_NONE        2342
#define IDC_VC_GAIN                  2343
#define IDC_VC_GAIN_MANUAL           2344
#define IDC_VC_GAIN_AUTO             2345
#define IDC_VC_GAIN_NONE             2346
#define IDC_VC_HEADING               2347

// ---- Skin commands (CONTROL_ID) ----------------------------------------------------------------
// Main window.
#define CMD_MAIN_CLOSE               3001
#define CMD_MAIN_MAXIMIZE            3002
#define CMD_MAIN_RESTORE             3003
#define CMD_MAIN_MINIMIZE            3004
#define CMD_MAIN_PREVIEW             3007
#define CMD_MAIN_CAST                3008
#define CMD_MAIN_STOP                3009
#define CMD_MAIN_REC_START           3010
#define CMD_MAIN_REC_STOP            3011
#define CMD_MAIN_REC_FOLDER          3012
#define CMD_MAIN_SETTING_SHOW        3023
#define CMD_MAIN_SETTING_HIDE        3024
#define CMD_MAIN_OPTION              3123

// Capture-area window; 3030 and 3115 have no name of their own elsewhere.
#define CMD_BTN_CAPTURE_STANDBY_USE    3013
#define CMD_BTN_CAPTURE_STANDBY_UNUSE  3014
#define CMD_BTN_CAPTURE_OPTIMIZE       3015
#define CMD_BTN_CAPTURE_RATIO          3016
#define CMD_BTN_CAPTURE_SELECT         3017
#define CMD_BTN_CAPTURE_OTHER          3018
#define CMD_BTN_CAPTURE_OPTION         3019
#define CMD_BTN_CAPTURE_MAXIMIZE       3020
#define CMD_BTN_CAPTURE_RESTORE        3021
#define CMD_BTN_CAPTURE_TRAY           3022
#define CMD_BTN_CAPTURE_SELECT_OFFSET  3030
#define CMD_BTN_CAPTURE_DRAG           3115

// The close box of the settings dialog and of the pages that close on it.
#define CMD_SETTING_CLOSE            3118

// Effect colour page.
#define CMD_COLOR_OK                 3184
#define CMD_COLOR_CANCEL             3185

// Settings dialog.
#define CMD_SET_PAGE_INFO            3201
#define CMD_SET_PAGE_SOURCE          3202
#define CMD_SET_PAGE_EFFECT          3203
#define CMD_SET_INFO_APPLY           3204
#define CMD_SET_PRIVATE              3205
#define CMD_SET_LIMIT                3206
#define CMD_SET_SAVEPATH             3207
#define CMD_SET_HIDDEN               3210
#define CMD_SET_VIDEO_CONFIG         3220
#define CMD_SET_CAPTURE_OPTION       3222
#define CMD_SET_TV_TUNER             3224
#define CMD_SET_VOLUME_MIXER         3226
#define CMD_SET_AUDIO_CONFIG         3228
#define CMD_SET_LIVE_AUDIO           3230
#define CMD_SET_TYPE_CONFIG          3233
#define CMD_SET_MSG_FONT             3236
#define CMD_SET_MSG_COLOR_TEXT       3237
#define CMD_SET_MSG_COLOR_SHADOW     3238
#define CMD_SET_MSG_COLOR_OUTLINE    3239
#define CMD_SET_PLUGIN               3240
#define CMD_SET_MSG_APPLY            3241
#define CMD_SET_MSG_CANCEL           3242
#define CMD_SET_LOGO_FILE            3243
#define CMD_SET_LOGO_APPLY           3244
#define CMD_SET_LOGO_CANCEL          3245

// Cast type page.
#define CMD_TYPE_H264_ON             3174
#define CMD_TYPE_H264_OFF            3175
#define CMD_TYPE_OK                  3180
#define CMD_TYPE_CANCEL              3181

// Video capture adjustment page: the automatic/manual switch of each property, then the rest.
#define CMD_VC_AUTO_BRIGHTNESS       3218
#define CMD_VC_AUTO_CONTRAST         3219
#define CMD_VC_AUTO_HUE              3221
#define CMD_VC_AUTO_SATURATION       3223
#define CMD_VC_AUTO_SHARPNESS        3225
#define CMD_VC_AUTO_GAMMA            3227
#define CMD_VC_AUTO_COLORENABLE      3229
#define CMD_VC_AUTO_WHITEBALANCE     3231
#define CMD_VC_AUTO_BACKLIGHT        3232
#define CMD_VC_AUTO_GAIN             3234
#define CMD_VC_DEFAULT               3235
#define CMD_VC_OK                    3216
#define CMD_VC_CANCEL                3217

// Picture-in-picture page.
#define CMD_PIP_CLOSE                3308
#define CMD_PIP_MOUSE_OFF            3309
#define CMD_PIP_RATIO_OFF            3310
#define CMD_PIP_USE_OFF              3311
#define CMD_PIP_USE_ON               3312
#define CMD_PIP_MOUSE_ON             3313
#define CMD_PIP_RATIO_ON             3314
#define CMD_PIP_OK                   3382
#define CMD_PIP_CANCEL               3383

// TV tuner advanced page.
#define CMD_TVADV_OK                 3400
#define CMD_TVADV_CANCEL             3401

// ---- Native windows the skins place (WINDOW_CONTROL_ID) ----------------------------------------
// The engine's video window in the main window.
#define IDC_MAIN_VIDEO               2000

// ---- Lists of resource.h names --------------------------------------------------------------
// The dialog controls the skins place by "WindowControl" (WINDOW_CONTROL_ID): the settings dialog
// (148), the picture-in-picture page (154), the colour page's swatch (156), the cast type page
// (158) and the TV tuner page (166), whose tuner input and mode lists are 2301 and 2302.
inline constexpr unsigned kSkinDialogControls[] = {
    IDC_EDT_CAST_PASSWORD,
    IDC_EDT_CAST_COMMENT,
    IDC_EDT_CAST_TITLE,
    IDC_CMB_CAST_CATEGORY,
    IDC_CMB_CAST_LIMIT,
    IDC_CMB_CAST_LANG,
    IDC_EDT_SAVEPATH,
    IDC_CMB_DEV_VIDEO,
    IDC_CMB_DEV_AUDIO,
    IDC_CMB_CAST_PRESET,
    IDC_CMB_LIVE_AUDIO_OUT,
    IDC_CMB_LIVE_CHANNEL,
    IDC_CMB_TV_INPUT,
    IDC_EDT_TV_CHANNEL,
    IDC_SPN_TV_CHANNEL,
    IDC_EDT_EFT_MSG,
    IDC_EDT_EFT_LOGO,
    IDC_CMB_PIP_MAINVIEW,
    IDC_CMB_PIP_MARGIN,
    IDC_CMB_PIP_SIZE,
    IDC_BTN_COLOR_SWATCH,
    IDC_CMB_TYPE_RESOLUTION,
    IDC_CMB_TYPE_FRAMERATE,
    IDC_CMB_TYPE_BITRATE,
    IDC_CMB_TYPE_SAMPLERATE,
    IDC_CMB_TYPE_CHANNELS,
    IDC_CMB_TYPE_AUDIOQUALITY,
    IDC_CMB_TVADV_COUNTRY,
    IDC_CMB_TVADV_INPUTTYPE,
};
// The menus the skins' popup-menu buttons open (CONTROL_ID).
inline constexpr unsigned kSkinMenus[] = {
    IDR_MENU_MAIN,
};
