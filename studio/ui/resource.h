// Resource ids of ZCStudio.exe: dialog templates and their native controls, menus, accelerators,
// the commands of those menus and accelerators, and icons.
//
// This file is also a control-id file: the language manager (and the generator of "controlid.data")
// reads its "#define NAME value" lines to find a dialog control's name, and so its [DLGTEXT] entry,
// from the control's number. Hence:
// - one name per number among dialogs (IDD_) and dialog controls (IDC_): a control number that two
//   templates share carries one name, and its DLGTEXT text serves both;
// - menus and accelerators (IDR_), icons (IDI_) and commands (ID_) sit apart by prefix, since
//   accelerator table 163 shares its number with dialog 163;
// - values are plain decimal numbers, one definition per line, nothing but a comment after it.
// The skins' own control and command numbers live in the skin kit's header, not here.
// The five balloon images are resources named by string ("IDR_TRANS_TOP" and its four siblings,
// type "TRANS"); defining those names here would turn them into numbers in the resource script.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif

// ---- Icons ------------------------------------------------------------------------------------
#define IDI_ZCSTUDIO                 128
// Tray animation frames, before XP: casting 135-137, previewing 141-143.
#define IDI_TRAY_CAST_LEGACY_0       135
#define IDI_TRAY_CAST_LEGACY_1       136
#define IDI_TRAY_CAST_LEGACY_2       137
// Tray animation frames, XP and later (32-bit colour with alpha): casting 138-140, previewing 144-146.
#define IDI_TRAY_CAST_0              138
#define IDI_TRAY_CAST_1              139
#define IDI_TRAY_CAST_2              140
#define IDI_TRAY_PREVIEW_LEGACY_0    141
#define IDI_TRAY_PREVIEW_LEGACY_1    142
#define IDI_TRAY_PREVIEW_LEGACY_2    143
#define IDI_TRAY_PREVIEW_0           144
#define IDI_TRAY_PREVIEW_1           145
#define IDI_TRAY_PREVIEW_2           146

// ---- Menus and accelerators ---------------------------------------------------------------------
#define IDR_MENU_TRAY                147
#define IDR_MENU_MAIN                164
#define IDR_ACCEL_MAIN               163

// ---- Commands of the menus and accelerators -----------------------------------------------------
#define ID_SKIN_RELOAD               2192
#define ID_TRAY_SHOW_CAPTURE1        3026
#define ID_TRAY_INIT_CAPTURE1        3028
#define ID_TRAY_SHOW_CAPTURE2        3029
#define ID_TRAY_INIT_CAPTURE2        3031
#define ID_MENU_CONTROL              3128
#define ID_MENU_ABOUT                3129
#define ID_VOLUME_UP                 3140
#define ID_VOLUME_DOWN               3141
#define ID_VOLUME_MUTE               3142
#define ID_MIC_VOLUME_UP             3143
#define ID_MIC_MUTE                  3144
#define ID_MIC_VOLUME_DOWN           3149
#define ID_TRAY_EXIT                 3154
#define ID_MENU_EXIT                 3155
#ifndef ID_HELP
#define ID_HELP                      57670
#endif

// ---- Dialog templates ---------------------------------------------------------------------------
#define IDD_BROWSER                  103
#define IDD_SETTING                  148
#define IDD_SET_DEV_PIP              154
#define IDD_SET_EFT_COLOR            156
#define IDD_SET_EFT_PLUGIN           157
#define IDD_SET_DEV_TYPE             158
#define IDD_SET_EFT_PLUGIN_REG       159
#define IDD_OLE_PROPPAGE             160
#define IDD_OPTION                   162
#define IDD_ABOUT                    163
#define IDD_SET_DEV_VC               165
#define IDD_SET_DEV_TV_ADV           166

// ---- Dialog controls ----------------------------------------------------------------------------
// Settings dialog (148): cast information pane.
#define IDC_EDT_CAST_PASSWORD        2029
#define IDC_EDT_CAST_COMMENT         2044
#define IDC_EDT_CAST_TITLE           2116
#define IDC_CMB_CAST_CATEGORY        2117
#define IDC_CMB_CAST_LIMIT           2118
#define IDC_CMB_CAST_LANG            2121
// Recording folder: the settings dialog's edit (148) and the option dialog's edit (162).
#define IDC_EDT_SAVEPATH             2197
// Settings dialog (148): source pane.
#define IDC_CMB_DEV_VIDEO            2068
#define IDC_CMB_DEV_AUDIO            2079
#define IDC_CMB_CAST_PRESET          2080
#define IDC_CMB_LIVE_AUDIO_OUT       2100
#define IDC_CMB_LIVE_CHANNEL         2189
#define IDC_CMB_TV_INPUT             2299
// 2301 and 2302: the TV channel edit and its spin in the settings dialog (148); the TV tuner page
// (166) uses the same numbers for its tuner input and tuner mode lists.
#define IDC_EDT_TV_CHANNEL           2301
#define IDC_SPN_TV_CHANNEL           2302
// Settings dialog (148): effect pane; the two position buttons are created in code.
#define IDC_EDT_EFT_MSG              2095
#define IDC_EDT_EFT_LOGO             2097
#define IDC_POS_EFT_MSG              2297
#define IDC_POS_EFT_LOGO             2298

// Picture-in-picture page (154); the position button is created in code.
#define IDC_CMB_PIP_MAINVIEW         2129
#define IDC_CMB_PIP_MARGIN           2131
#define IDC_CMB_PIP_SIZE             2133
#define IDC_POS_PIP                  2233

// Effect colour page (156).
#define IDC_SLD_COLOR_TRANS          2056
#define IDC_STC_COLOR_TRANS          2143
#define IDC_STC_COLOR                2144
#define IDC_BTN_COLOR_SWATCH         2145
#define IDC_BTN_COLOR_OK             3190
#define IDC_BTN_COLOR_CANCEL         3191

// Plug-in dialog (157).
#define IDC_BTN_PLUGIN_ADD           2033
#define IDC_BTN_PLUGIN_DOWN          2035
#define IDC_BTN_PLUGIN_REMOVE        2037
#define IDC_BTN_PLUGIN_CONFIG        2038
#define IDC_BTN_PLUGIN_REG           2040
#define IDC_BTN_PLUGIN_UP            2042
#define IDC_GRP_PLUGIN_TOTAL         2146
#define IDC_GRP_PLUGIN_USED          2147
#define IDC_GRP_PLUGIN_TYPE          2149
#define IDC_RAD_PLUGIN_VIDEO         2153
#define IDC_RAD_PLUGIN_AUDIO         2155
#define IDC_LST_PLUGIN_TOTAL         2157
#define IDC_LST_PLUGIN_USED          2158

// Cast type page (158).
#define IDC_CMB_TYPE_RESOLUTION      2030
#define IDC_CMB_TYPE_FRAMERATE       2032
#define IDC_CMB_TYPE_BITRATE         2036
#define IDC_CMB_TYPE_SAMPLERATE      2065
#define IDC_CMB_TYPE_CHANNELS        2066
#define IDC_CMB_TYPE_AUDIOQUALITY    2067

// Plug-in registration dialog (159).
#define IDC_LVW_PLUGIN_REG           2161
#define IDC_GRP_PLUGIN_REG           2162
#define IDC_BTN_PLUGIN_REG_CLEAR     2173

// Option dialog (162) and about dialog (163).
#define IDC_GRP_CASTRECORD           2195
#define IDC_STC_SAVEPATH             2196
// 2198: the option dialog's folder button; the about dialog's version label has the same number.
#define IDC_BTN_SAVEPATH             2198
#define IDC_BTN_SAVEPATH_OPEN        2199
#define IDC_BTN_ABOUT_CLOSE          2202
#define IDC_STC_ABOUT_TITLE          2203
#define IDC_GRP_ABOUT                2204
#define IDC_STC_ABOUT_LINE1          2205
#define IDC_STC_ABOUT_LINE2          2206

// TV tuner advanced page (166); its tuner input and mode lists are 2301 and 2302 (above).
#define IDC_CMB_TVADV_COUNTRY        2300
#define IDC_CMB_TVADV_INPUTTYPE      2349
