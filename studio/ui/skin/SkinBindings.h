// What each studio window binds of its skin and which commands its skin sends it.
//
// A window looks its controls up with ZXWindowMain::GetControl and keeps a pointer only when the
// control is of the class listed here; a window that binds or handles one more control or command
// adds it to its table, and the skin checker (check_skin.py) then insists that the skin has it.
// The tables are read by that script too: keep one entry per line.
#pragma once

#include "SkinIds.h"
#include "resource.h"

#include <windows.h>

#include <iterator>

// These are the control classes a binding can demand. CSkinPageHost's class check turns Button,
// Static and Slider into a dynamic_cast and refuses Window.
enum class SkinClass {
    Window,  // "WindowControl" (ZXConWindow)
    Static,  // "StaticControl" (ZXConStatic)
    Button,  // "ButtonControl" or "PopupMenuButtonControl" (ZXConButton)
    Slider,  // "SliderControl" (ZXConSlider)
};

// Where a command comes from. Skin: a control of the document sends it (CMD, RCMD or its own id).
// Menu: an item of the menu that the document's popup-menu button opens. Outside: the tray menu,
// an accelerator or the framework; the skin has no part in it.
enum class SkinSource { Skin, Menu, Outside };

// One control a window keeps: the skin's control with this id is bound only when it has the class
// kind.
struct SkinBinding {
    UINT id;
    // A mismatch leaves the id unbound and looked up as null; it does not make the binding fail.
    SkinClass kind;
};

// One command a window handles, together with where it comes from. Outside entries are listed even
// though the skin never sends them.
struct SkinCommand {
    UINT id;
    SkinSource source;
};

// A skin document with its window size and its two tables. The tables are plain arrays with their
// lengths, which ZC_SKIN_PAGE fills from a namespace's kControls and kCommands.
struct SkinPage {
    // CSkinPageHost::Page matches this against a name without regard to case.
    const wchar_t* document;
    int width, height;  // the host's size, or the minimum track size of a resizable window
    // May be null with controlCount 0, as on the TV tuner page. The host loops on the count, so it
    // then reads nothing.
    const SkinBinding* controls;
    size_t controlCount;
    // Every page listed in kSkinPages has a non-empty command table here.
    const SkinCommand* commands;
    size_t commandCount;
};

namespace SkinMain {
// IDC_MAIN_VIDEO is the one Window entry. CSkinPageHost would never bind it, because its class
// check refuses Window. The buttons include pairs such as maximize/restore, record start/stop and
// setting show/hide.
inline constexpr SkinBinding kControls[] = {
    {IDC_MAIN_VIDEO, SkinClass::Window},
    {IDC_MAIN_TITLE, SkinClass::Static},
    {IDC_MAIN_MAXIMIZE, SkinClass::Button},
    {IDC_MAIN_RESTORE, SkinClass::Button},
    {IDC_MAIN_PREVIEW, SkinClass::Button},
    {IDC_MAIN_CAST, SkinClass::Button},
    {IDC_MAIN_STOP, SkinClass::Button},
    {IDC_MAIN_REC_START, SkinClass::Button},
    {IDC_MAIN_REC_STOP, SkinClass::Button},
    {IDC_MAIN_REC_FOLDER, SkinClass::Button},
    {IDC_MAIN_CASTTIME, SkinClass::Static},
    {IDC_MAIN_SETTING_SHOW, SkinClass::Button},
    {IDC_MAIN_SETTING_HIDE, SkinClass::Button},
};
// Mixes all three sources: 13 Skin, 3 Menu and 14 Outside entries. CMD_SETTING_CLOSE is Outside
// here, while the setting, type and color tables list the same id as Skin, so one id's source
// depends on the window that handles it.
inline constexpr SkinCommand kCommands[] = {
    {CMD_MAIN_CLOSE, SkinSource::Skin},
    {CMD_MAIN_MAXIMIZE, SkinSource::Skin},
    {CMD_MAIN_RESTORE, SkinSource::Skin},
    {CMD_MAIN_MINIMIZE, SkinSource::Skin},
    {CMD_MAIN_PREVIEW, SkinSource::Skin},
    {CMD_MAIN_CAST, SkinSource::Skin},
    {CMD_MAIN_STOP, SkinSource::Skin},
    {CMD_MAIN_REC_START, SkinSource::Skin},
    {CMD_MAIN_REC_STOP, SkinSource::Skin},
    {CMD_MAIN_REC_FOLDER, SkinSource::Skin},
    {CMD_MAIN_SETTING_SHOW, SkinSource::Skin},
    {CMD_MAIN_SETTING_HIDE, SkinSource::Skin},
    {CMD_MAIN_OPTION, SkinSource::Skin},
    {ID_MENU_CONTROL, SkinSource::Menu},
    {ID_MENU_ABOUT, SkinSource::Menu},
    {ID_MENU_EXIT, SkinSource::Menu},
    {CMD_SETTING_CLOSE, SkinSource::Outside},  // the settings dialog's close, through the engine
    {ID_TRAY_SHOW_CAPTURE1, SkinSource::Outside},
    {ID_TRAY_INIT_CAPTURE1, SkinSource::Outside},
    {ID_TRAY_SHOW_CAPTURE2, SkinSource::Outside},
    {ID_TRAY_INIT_CAPTURE2, SkinSource::Outside},
    {ID_TRAY_EXIT, SkinSource::Outside},
    {ID_HELP, SkinSource::Outside},
    {ID_SKIN_RELOAD, SkinSource::Outside},
    {ID_VOLUME_UP, SkinSource::Outside},
    {ID_VOLUME_DOWN, SkinSource::Outside},
    {ID_VOLUME_MUTE, SkinSource::Outside},
    {ID_MIC_VOLUME_UP, SkinSource::Outside},
    {ID_MIC_MUTE, SkinSource::Outside},
    {ID_MIC_VOLUME_DOWN, SkinSource::Outside},
};
}  // namespace SkinMain

namespace SkinCapture {
// The capture window binds only statics and buttons: four badge statics, the capture area, a
// standby on/off pair and a maximize/restore pair.
inline constexpr SkinBinding kControls[] = {
    {IDC_CAPTURE_AREA, SkinClass::Static},
    {IDC_CAPTURE_BADGE_MAIN0, SkinClass::Static},
    {IDC_CAPTURE_BADGE_MAIN1, SkinClass::Static},
    {IDC_CAPTURE_BADGE_SUB0, SkinClass::Static},
    {IDC_CAPTURE_BADGE_SUB1, SkinClass::Static},
    {IDC_CAPTURE_STANDBY_ON, SkinClass::Button},
    {IDC_CAPTURE_STANDBY_OFF, SkinClass::Button},
    {IDC_CAPTURE_MAXIMIZE, SkinClass::Button},
    {IDC_CAPTURE_RESTORE, SkinClass::Button},
};
// All 12 capture commands come from the skin; this window handles no menu or outside command.
inline constexpr SkinCommand kCommands[] = {
    {CMD_BTN_CAPTURE_STANDBY_USE, SkinSource::Skin},
    {CMD_BTN_CAPTURE_STANDBY_UNUSE, SkinSource::Skin},
    {CMD_BTN_CAPTURE_OPTIMIZE, SkinSource::Skin},
    {CMD_BTN_CAPTURE_RATIO, SkinSource::Skin},
    {CMD_BTN_CAPTURE_SELECT, SkinSource::Skin},
    {CMD_BTN_CAPTURE_SELECT_OFFSET, SkinSource::Skin},
    {CMD_BTN_CAPTURE_DRAG, SkinSource::Skin},
    {CMD_BTN_CAPTURE_OTHER, SkinSource::Skin},
    {CMD_BTN_CAPTURE_OPTION, SkinSource::Skin},
    {CMD_BTN_CAPTURE_MAXIMIZE, SkinSource::Skin},
    {CMD_BTN_CAPTURE_RESTORE, SkinSource::Skin},
    {CMD_BTN_CAPTURE_TRAY, SkinSource::Skin},
};
}  // namespace SkinCapture

namespace SkinSetting {
// The settings dialog's ON/OFF ids come in pairs, the form CSkinPageHost's check-pair helpers
// take. The three tab pairs sit beside three panel statics, and the only two sliders are the live
// volume and the logo alpha.
inline constexpr SkinBinding kControls[] = {
    {IDC_SET_TAB_INFO_ON, SkinClass::Button},
    {IDC_SET_TAB_INFO_OFF, SkinClass::Button},
    {IDC_SET_TAB_SOURCE_ON, SkinClass::Button},
    {IDC_SET_TAB_SOURCE_OFF, SkinClass::Button},
    {IDC_SET_TAB_EFFECT_ON, SkinClass::Button},
    {IDC_SET_TAB_EFFECT_OFF, SkinClass::Button},
    {IDC_SET_PANEL_INFO, SkinClass::Static},
    {IDC_SET_PANEL_SOURCE, SkinClass::Static},
    {IDC_SET_PANEL_EFFECT, SkinClass::Static},
    {IDC_SET_PRIVATE_ON, SkinClass::Button},
    {IDC_SET_PRIVATE_OFF, SkinClass::Button},
    {IDC_SET_HIDDEN_ON, SkinClass::Button},
    {IDC_SET_HIDDEN_OFF, SkinClass::Button},
    {IDC_SET_LIMIT_ON, SkinClass::Button},
    {IDC_SET_LIMIT_OFF, SkinClass::Button},
    {IDC_SET_SAVEPATH_BROWSE, SkinClass::Button},
    {IDC_SET_INFO_APPLY, SkinClass::Button},
    {IDC_SET_KIND_SCREEN, SkinClass::Static},
    {IDC_SET_CAPTURE_OPTION, SkinClass::Button},
    {IDC_SET_KIND_DEVICE, SkinClass::Static},
    {IDC_SET_VIDEO_CONFIG, SkinClass::Button},
    {IDC_SET_KIND_TV, SkinClass::Static},
    {IDC_SET_TV_TUNER, SkinClass::Button},
    {IDC_SET_KIND_CLEAN, SkinClass::Static},
    {IDC_SET_LABEL_LIVE, SkinClass::Static},
    {IDC_SET_LABEL_VIDEO, SkinClass::Static},
    {IDC_SET_LABEL_AUDIO, SkinClass::Static},
    {IDC_SET_TYPE_CONFIG, SkinClass::Button},
    {IDC_SET_LIVE_AUDIO_ON, SkinClass::Button},
    {IDC_SET_LIVE_AUDIO_OFF, SkinClass::Button},
    {IDC_SET_AUDIO_CONFIG, SkinClass::Button},
    {IDC_SET_LABEL_VOLUME, SkinClass::Static},
    {IDC_SET_LIVE_VOLUME, SkinClass::Slider},
    {IDC_SET_LIVE_VIDEO_INFO, SkinClass::Static},
    {IDC_SET_LIVE_AUDIO_INFO, SkinClass::Static},
    {IDC_SET_TYPE_VIDEO_INFO, SkinClass::Static},
    {IDC_SET_TYPE_AUDIO_INFO, SkinClass::Static},
    {IDC_SET_LABEL_TYPE, SkinClass::Static},
    {IDC_SET_LABEL_AUDIO_OUT, SkinClass::Static},
    {IDC_SET_LABEL_CHANNEL, SkinClass::Static},
    {IDC_SET_LABEL_TV_INPUT, SkinClass::Static},
    {IDC_SET_LABEL_TV_CHANNEL, SkinClass::Static},
    {IDC_SET_MSG_FONT, SkinClass::Button},
    {IDC_SET_MSG_COLOR_TEXT, SkinClass::Button},
    {IDC_SET_MSG_COLOR_SHADOW, SkinClass::Button},
    {IDC_SET_MSG_COLOR_OUTLINE, SkinClass::Button},
    {IDC_SET_MSG_APPLY, SkinClass::Button},
    {IDC_SET_MSG_CANCEL, SkinClass::Button},
    {IDC_SET_LOGO_ALPHA, SkinClass::Slider},
    {IDC_SET_LOGO_FILE, SkinClass::Button},
    {IDC_SET_LOGO_APPLY, SkinClass::Button},
    {IDC_SET_LOGO_CANCEL, SkinClass::Button},
    {IDC_SET_PLUGIN, SkinClass::Button},
};
// All 26 commands come from the skin. CMD_SETTING_CLOSE is sent by a skin control here, unlike the
// main table, which lists it as Outside.
inline constexpr SkinCommand kCommands[] = {
    {CMD_SETTING_CLOSE, SkinSource::Skin},
    {CMD_SET_PAGE_INFO, SkinSource::Skin},
    {CMD_SET_PAGE_SOURCE, SkinSource::Skin},
    {CMD_SET_PAGE_EFFECT, SkinSource::Skin},
    {CMD_SET_INFO_APPLY, SkinSource::Skin},
    {CMD_SET_PRIVATE, SkinSource::Skin},
    {CMD_SET_LIMIT, SkinSource::Skin},
    {CMD_SET_SAVEPATH, SkinSource::Skin},
    {CMD_SET_HIDDEN, SkinSource::Skin},
    {CMD_SET_VIDEO_CONFIG, SkinSource::Skin},
    {CMD_SET_CAPTURE_OPTION, SkinSource::Skin},
    {CMD_SET_TV_TUNER, SkinSource::Skin},
    {CMD_SET_VOLUME_MIXER, SkinSource::Skin},
    {CMD_SET_AUDIO_CONFIG, SkinSource::Skin},
    {CMD_SET_LIVE_AUDIO, SkinSource::Skin},
    {CMD_SET_TYPE_CONFIG, SkinSource::Skin},
    {CMD_SET_MSG_FONT, SkinSource::Skin},
    {CMD_SET_MSG_COLOR_TEXT, SkinSource::Skin},
    {CMD_SET_MSG_COLOR_SHADOW, SkinSource::Skin},
    {CMD_SET_MSG_COLOR_OUTLINE, SkinSource::Skin},
    {CMD_SET_PLUGIN, SkinSource::Skin},
    {CMD_SET_MSG_APPLY, SkinSource::Skin},
    {CMD_SET_MSG_CANCEL, SkinSource::Skin},
    {CMD_SET_LOGO_FILE, SkinSource::Skin},
    {CMD_SET_LOGO_APPLY, SkinSource::Skin},
    {CMD_SET_LOGO_CANCEL, SkinSource::Skin},
};
}  // namespace SkinSetting

namespace SkinPIP {
// A title static plus three ON/OFF button pairs.
inline constexpr SkinBinding kControls[] = {
    {IDC_PIP_TITLE, SkinClass::Static},
    {IDC_PIP_MOUSE_ON, SkinClass::Button},
    {IDC_PIP_MOUSE_OFF, SkinClass::Button},
    {IDC_PIP_RATIO_ON, SkinClass::Button},
    {IDC_PIP_RATIO_OFF, SkinClass::Button},
    {IDC_PIP_USE_ON, SkinClass::Button},
    {IDC_PIP_USE_OFF, SkinClass::Button},
};
// Unlike the one-command toggles in the settings table, each PIP pair has separate ON and OFF
// commands, listed OFF first, followed by OK, CLOSE and CANCEL.
inline constexpr SkinCommand kCommands[] = {
    {CMD_PIP_MOUSE_OFF, SkinSource::Skin},
    {CMD_PIP_MOUSE_ON, SkinSource::Skin},
    {CMD_PIP_RATIO_OFF, SkinSource::Skin},
    {CMD_PIP_RATIO_ON, SkinSource::Skin},
    {CMD_PIP_USE_OFF, SkinSource::Skin},
    {CMD_PIP_USE_ON, SkinSource::Skin},
    {CMD_PIP_OK, SkinSource::Skin},
    {CMD_PIP_CLOSE, SkinSource::Skin},
    {CMD_PIP_CANCEL, SkinSource::Skin},
};
}  // namespace SkinPIP

// The TV tuner page binds no skin control.
namespace SkinTVAdv {
// Only commands are listed. Its kSkinPages entry is written by hand with a null control table and
// count 0, because ZC_SKIN_PAGE would need a kControls here.
inline constexpr SkinCommand kCommands[] = {
    {CMD_TVADV_OK, SkinSource::Skin},
    {CMD_TVADV_CANCEL, SkinSource::Skin},
};
}  // namespace SkinTVAdv

namespace SkinType {
// The H264 pair is listed OFF before ON. Order does not matter for binding, which is keyed by id.
inline constexpr SkinBinding kControls[] = {
    {IDC_TYPE_TITLE, SkinClass::Static},
    {IDC_TYPE_H264_OFF, SkinClass::Button},
    {IDC_TYPE_H264_ON, SkinClass::Button},
};
// Like the settings and color pages, this page takes CMD_SETTING_CLOSE as a Skin command.
inline constexpr SkinCommand kCommands[] = {
    {CMD_TYPE_H264_ON, SkinSource::Skin},
    {CMD_TYPE_H264_OFF, SkinSource::Skin},
    {CMD_TYPE_OK, SkinSource::Skin},
    {CMD_TYPE_CANCEL, SkinSource::Skin},
    {CMD_SETTING_CLOSE, SkinSource::Skin},
};
}  // namespace SkinType

namespace SkinVC {
// Ten properties, each with four entries in the same order: the value slider, the manual and auto
// buttons, and a NONE static. One heading button is added, for 41 entries in all.
inline constexpr SkinBinding kControls[] = {
    {IDC_VC_BRIGHTNESS, SkinClass::Slider},
    {IDC_VC_BRIGHTNESS_MANUAL, SkinClass::Button},
    {IDC_VC_BRIGHTNESS_AUTO, SkinClass::Button},
    {IDC_VC_BRIGHTNESS_NONE, SkinClass::Static},
    {IDC_VC_CONTRAST, SkinClass::Slider},
    {IDC_VC_CONTRAST_MANUAL, SkinClass::Button},
    {IDC_VC_CONTRAST_AUTO, SkinClass::Button},
    {IDC_VC_CONTRAST_NONE, SkinClass::Static},
    {IDC_VC_HUE, SkinClass::Slider},
    {IDC_VC_HUE_MANUAL, SkinClass::Button},
    {IDC_VC_HUE_AUTO, SkinClass::Button},
    {IDC_VC_HUE_NONE, SkinClass::Static},
    {IDC_VC_SATURATION, SkinClass::Slider},
    {IDC_VC_SATURATION_MANUAL, SkinClass::Button},
    {IDC_VC_SATURATION_AUTO, SkinClass::Button},
    {IDC_VC_SATURATION_NONE, SkinClass::Static},
    {IDC_VC_SHARPNESS, SkinClass::Slider},
    {IDC_VC_SHARPNESS_MANUAL, SkinClass::Button},
    {IDC_VC_SHARPNESS_AUTO, SkinClass::Button},
    {IDC_VC_SHARPNESS_NONE, SkinClass::Static},
    {IDC_VC_GAMMA, SkinClass::Slider},
    {IDC_VC_GAMMA_MANUAL, SkinClass::Button},
    {IDC_VC_GAMMA_AUTO, SkinClass::Button},
    {IDC_VC_GAMMA_NONE, SkinClass::Static},
    {IDC_VC_COLORENABLE, SkinClass::Slider},
    {IDC_VC_COLORENABLE_MANUAL, SkinClass::Button},
    {IDC_VC_COLORENABLE_AUTO, SkinClass::Button},
    {IDC_VC_COLORENABLE_NONE, SkinClass::Static},
    {IDC_VC_WHITEBALANCE, SkinClass::Slider},
    {IDC_VC_WHITEBALANCE_MANUAL, SkinClass::Button},
    {IDC_VC_WHITEBALANCE_AUTO, SkinClass::Button},
    {IDC_VC_WHITEBALANCE_NONE, SkinClass::Static},
    {IDC_VC_BACKLIGHT, SkinClass::Slider},
    {IDC_VC_BACKLIGHT_MANUAL, SkinClass::Button},
    {IDC_VC_BACKLIGHT_AUTO, SkinClass::Button},
    {IDC_VC_BACKLIGHT_NONE, SkinClass::Static},
    {IDC_VC_GAIN, SkinClass::Slider},
    {IDC_VC_GAIN_MANUAL, SkinClass::Button},
    {IDC_VC_GAIN_AUTO, SkinClass::Button},
    {IDC_VC_GAIN_NONE, SkinClass::Static},
    {IDC_VC_HEADING, SkinClass::Button},
};
// One AUTO command per property, in the same order as the controls, then DEFAULT, OK and CANCEL.
inline constexpr SkinCommand kCommands[] = {
    {CMD_VC_AUTO_BRIGHTNESS, SkinSource::Skin},
    {CMD_VC_AUTO_CONTRAST, SkinSource::Skin},
    {CMD_VC_AUTO_HUE, SkinSource::Skin},
    {CMD_VC_AUTO_SATURATION, SkinSource::Skin},
    {CMD_VC_AUTO_SHARPNESS, SkinSource::Skin},
    {CMD_VC_AUTO_GAMMA, SkinSource::Skin},
    {CMD_VC_AUTO_COLORENABLE, SkinSource::Skin},
    {CMD_VC_AUTO_WHITEBALANCE, SkinSource::Skin},
    {CMD_VC_AUTO_BACKLIGHT, SkinSource::Skin},
    {CMD_VC_AUTO_GAIN, SkinSource::Skin},
    {CMD_VC_DEFAULT, SkinSource::Skin},
    {CMD_VC_OK, SkinSource::Skin},
    {CMD_VC_CANCEL, SkinSource::Skin},
};
}  // namespace SkinVC

namespace SkinColor {
// The color page binds a transparency slider and a title static.
inline constexpr SkinBinding kControls[] = {
    {IDC_COLOR_TRANSPARENCY, SkinClass::Slider},
    {IDC_COLOR_TITLE, SkinClass::Static},
};
// OK and CANCEL, plus the shared CMD_SETTING_CLOSE as a Skin command.
inline constexpr SkinCommand kCommands[] = {
    {CMD_COLOR_OK, SkinSource::Skin},
    {CMD_COLOR_CANCEL, SkinSource::Skin},
    {CMD_SETTING_CLOSE, SkinSource::Skin},
};
}  // namespace SkinColor

// Builds a SkinPage from a namespace's two tables, taking each length with std::size so that
// editing a table needs no count change. The namespace must hold both kControls and kCommands, and
// the macro is undefined right after kSkinPages.
#define ZC_SKIN_PAGE(document, width, height, ns) \
    {document, width, height, ns::kControls, std::size(ns::kControls), ns::kCommands, std::size(ns::kCommands)}

// Every skin document of the studio with its window's size.
inline constexpr SkinPage kSkinPages[] = {
    ZC_SKIN_PAGE(L"main.xml", 468, 419, SkinMain),
    ZC_SKIN_PAGE(L"capture.xml", 416, 335, SkinCapture),
    ZC_SKIN_PAGE(L"setting.xml", 293, 566, SkinSetting),
    ZC_SKIN_PAGE(L"Dev_PIP.xml", 278, 340, SkinPIP),
    {L"Dev_TV_ADV.xml", 285, 255, nullptr, 0, SkinTVAdv::kCommands, std::size(SkinTVAdv::kCommands)},
    ZC_SKIN_PAGE(L"Dev_Type.xml", 278, 438, SkinType),
    ZC_SKIN_PAGE(L"Dev_VC.xml", 345, 375, SkinVC),
    ZC_SKIN_PAGE(L"Eft_Color.xml", 252, 163, SkinColor),
};

#undef ZC_SKIN_PAGE
