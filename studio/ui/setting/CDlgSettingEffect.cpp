// The settings window's effect pane: the message overlay (text, font, colours, corner), the logo
// overlay (image, transparency, corner), switching both on and off while a picture runs, and the
// plug-in filters, which may only change while the studio is idle.
#include "CDlgSetting.h"

#include "CDlgSettingEftColor.h"
#include "CDlgSettingEftPlugin.h"
#include "GlobalSetting.h"
#include "LangFormat.h"
#include "LangManager.h"
#include "SkinBindings.h"
#include "StudioForwarders.h"
#include "ZXConSlider.h"
#include "resource.h"
#include "ui/MessageDlg.h"

namespace {

// The longest message text, in UTF-16 units, that apply accepts; 257 units or more are refused
// with a warning.
constexpr int kMsgMaxUnits = 256;
constexpr int kFaceUnits = LF_FACESIZE;  // the chooser's face, terminator included
constexpr wchar_t kDefaultFace[] = L"바탕체";
// The top of the logo transparency slider's range.
constexpr int kAlphaMax = 100;

// Percentages (x, y) of the six cells: top left, centre, right, then the bottom row.
struct PosCell {
    int x, y;
};
// The position buttons hold cell indexes 0 to 5. For example, (50, 100), bottom centre, is cell 4.
constexpr PosCell kCells[] = {{0, 0}, {50, 0}, {100, 0}, {0, 100}, {50, 100}, {100, 100}};

// Returns -1 for a place that is no cell.
int CellOf(int x, int y)
{
    for (int i = 0; i < static_cast<int>(std::size(kCells)); ++i) {
        if (kCells[i].x == x && kCells[i].y == y)
            return i;
    }
    return -1;
}

// A stored place that is no cell (the logo's default sits in from the right edge) keeps whatever
// the button showed: the member has not picked a cell for it.
void ShowCell(CPosButton& button, int x, int y)
{
    const int cell = CellOf(x, y);
    if (cell < 0 || !button.m_hWnd)
        return;
    button.SetPos(cell);
    button.Invalidate();
}

// A button that holds no valid cell leaves x and y as stored.
void TakeCell(const CPosButton& button, int& x, int& y)
{
    const int cell = button.GetPos();
    if (cell < 0 || cell >= static_cast<int>(std::size(kCells)))
        return;
    x = kCells[cell].x;
    y = kCells[cell].y;
}

// The default font chooser is the system font dialog, which copies its font back only on OK.
INT_PTR RunSystemFontDialog(CWnd* pParent, DWORD dwFlags, LOGFONTW& font)
{
    CFontDialog dialog(&font, dwFlags, nullptr, pParent);
    const INT_PTR result = dialog.DoModal();
    if (result == IDOK)
        dialog.GetCurrentFont(&font);
    return result;
}

// The chooser OnMsgFont calls. SetFontChooser swaps it, so the system dialog can be replaced.
CDlgSetting::FontChooser g_fontChooser = RunSystemFontDialog;

void EnableNative(CWnd& wnd, BOOL bEnable)
{
    if (wnd.m_hWnd)
        wnd.EnableWindow(bEnable);
}

}  // namespace

// A null chooser restores the system dialog. The previous chooser is returned so the caller can
// put it back.
CDlgSetting::FontChooser CDlgSetting::SetFontChooser(FontChooser chooser)
{
    const FontChooser previous = g_fontChooser;
    g_fontChooser = chooser ? chooser : RunSystemFontDialog;
    return previous;
}

void CDlgSetting::CreateEffectPosButtons()
{
    // Each button has six cells, matching kCells. Both stay hidden until the effect pane is shown.
    m_btnMsgPos.Create(this, 6, RECT{85, 130, 150, 175}, IDC_POS_EFT_MSG);
    m_btnLogoPos.Create(this, 6, RECT{85, 310, 150, 355}, IDC_POS_EFT_LOGO);
    m_btnMsgPos.ShowWindow(SW_HIDE);
    m_btnLogoPos.ShowWindow(SW_HIDE);
}

void CDlgSetting::ShowEffectPane(BOOL bShow)
{
    // Native windows outside the skin, shown and hidden along with the pane.
    static const UINT natives[] = {IDC_EDT_EFT_MSG, IDC_EDT_EFT_LOGO, IDC_POS_EFT_MSG, IDC_POS_EFT_LOGO};
    ShowPane(IDC_SET_PANEL_EFFECT, IDC_SET_TAB_EFFECT_ON, IDC_SET_TAB_EFFECT_OFF, natives, std::size(natives), bShow);
}

void CDlgSetting::LoadEffectControls()
{
    LoadEffectValues(TRUE);
}

// A FALSE bLogoPath leaves the logo path edit alone, so a path typed there but not yet stored
// survives when EnableEffectControls reloads the values.
void CDlgSetting::LoadEffectValues(BOOL bLogoPath)
{
    const CZCSMsgOptionSetting& msg = g_GlobalSetting.MsgOption;
    const SLogoOption& logo = g_GlobalSetting.LogoOption;
    if (m_edtMsg.m_hWnd)
        m_edtMsg.SetWindowText(msg.sMsg);
    ShowCell(m_btnMsgPos, msg.nPosX, msg.nPosY);
    if (bLogoPath && m_edtLogo.m_hWnd)
        m_edtLogo.SetWindowText(logo.sLogoImgPath);
    if (ZXConSlider* slider = m_skin.Slider(IDC_SET_LOGO_ALPHA)) {
        slider->SetRange(0, kAlphaMax, TRUE);
        slider->SetPos(logo.nAlphaDegree, TRUE);
    }
    ShowCell(m_btnLogoPos, logo.nCx, logo.nCy);
}

void CDlgSetting::StoreMsgOption()
{
    CZCSMsgOptionSetting& msg = g_GlobalSetting.MsgOption;
    if (m_edtMsg.m_hWnd)
        m_edtMsg.GetWindowText(msg.sMsg);
    TakeCell(m_btnMsgPos, msg.nPosX, msg.nPosY);
}

void CDlgSetting::StoreLogoOption()
{
    SLogoOption& logo = g_GlobalSetting.LogoOption;
    if (m_edtLogo.m_hWnd)
        m_edtLogo.GetWindowText(logo.sLogoImgPath);
    if (ZXConSlider* slider = m_skin.Slider(IDC_SET_LOGO_ALPHA))
        logo.nAlphaDegree = slider->GetPos();
    TakeCell(m_btnLogoPos, logo.nCx, logo.nCy);
}

void CDlgSetting::StoreEffectOptions()
{
    StoreMsgOption();
    StoreLogoOption();
}

void CDlgSetting::EnableEffectControls(int nState)
{
    // State 0 counts as idle, and states 2 and 13 as running. In any other state every control
    // here is disabled.
    const BOOL idle = nState == 0;
    const BOOL running = nState == 2 || nState == 13;
    const BOOL editable = idle || running;
    static const UINT editButtons[] = {IDC_SET_MSG_FONT, IDC_SET_MSG_COLOR_TEXT, IDC_SET_MSG_COLOR_SHADOW,
                                       IDC_SET_MSG_COLOR_OUTLINE, IDC_SET_LOGO_FILE, IDC_SET_LOGO_ALPHA};
    for (UINT id : editButtons)
        m_skin.Enable(id, editable);
    EnableNative(m_edtMsg, editable);
    EnableNative(m_edtLogo, editable);
    EnableNative(m_btnMsgPos, editable);
    EnableNative(m_btnLogoPos, editable);
    static const UINT applyButtons[] = {IDC_SET_MSG_APPLY, IDC_SET_MSG_CANCEL, IDC_SET_LOGO_APPLY,
                                        IDC_SET_LOGO_CANCEL};
    // Apply and cancel work only while running, and the plug-in button only while idle.
    for (UINT id : applyButtons)
        m_skin.Enable(id, running);
    m_skin.Enable(IDC_SET_PLUGIN, idle);
    // Entering an editable state reloads the stored message, cells and transparency into the
    // controls.
    if (editable)
        LoadEffectValues(FALSE);
}

void CDlgSetting::OnMsgFont()
{
    CZCSMsgOptionSetting& style = g_GlobalSetting.MsgOption;
    LOGFONTW font = {};
    // The overlay draws the size as the characters' height, which a font's negative height means;
    // a positive one would be the cell, and every OK would shrink the text a little more.
    font.lfHeight = -style.size;
    font.lfWidth = style.size;
    font.lfWeight = style.weight;
    font.lfItalic = static_cast<BYTE>(style.italic);
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_CHARACTER_PRECIS;
    font.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = 0;
    lstrcpynW(font.lfFaceName, style.faceName, kFaceUnits);
    if (g_fontChooser(this, CF_SCREENFONTS | CF_NOSCRIPTSEL | CF_NOVERTFONTS, font) != IDOK)
        return;
    // Either sign of the returned height becomes a positive size: -24 and 24 both store 24.
    style.size = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    style.weight = font.lfWeight;
    style.italic = font.lfItalic;
    // The face is terminated before copying, and an empty face falls back to kDefaultFace.
    font.lfFaceName[kFaceUnits - 1] = 0;
    lstrcpynW(style.faceName, font.lfFaceName[0] ? font.lfFaceName : kDefaultFace, kFaceUnits);
}

void CDlgSetting::EditMsgColor(LPCWSTR pszWhichKey, BYTE* pAlpha, COLORREF* pColor)
{
    // The title joins the localized colour title with the name of the part being edited.
    const CString title =
        FormatLangText(g_LangManager.GetText(L"TEXT_EFT_COLOR_TITLE"), g_LangManager.GetText(pszWhichKey));
    CDlgSettingEftColor dialog(this);
    dialog.SetTarget(title, pAlpha, pColor);
    // The colour page writes through pAlpha and pColor only on OK, so a cancel leaves the style
    // unchanged.
    dialog.DoModal();
}

void CDlgSetting::OnMsgTextColor()
{
    CZCSMsgOptionSetting& style = g_GlobalSetting.MsgOption;
    EditMsgColor(L"TEXT_EFT_COLOR_TITLE_FONT", &style.bodyAlpha, &style.bodyColor);
}

void CDlgSetting::OnMsgShadowColor()
{
    CZCSMsgOptionSetting& style = g_GlobalSetting.MsgOption;
    EditMsgColor(L"TEXT_EFT_COLOR_TITLE_SHADOW", &style.shadowAlpha, &style.shadowColor);
}

void CDlgSetting::OnMsgOutlineColor()
{
    CZCSMsgOptionSetting& style = g_GlobalSetting.MsgOption;
    EditMsgColor(L"TEXT_EFT_COLOR_TITLE_OUTLINE", &style.outlineAlpha, &style.outlineColor);
}

void CDlgSetting::OnPlugIn()
{
    CDlgSettingEftPlugin dialog(this);
    dialog.DoModal();
}

void CDlgSetting::OnMsgApply()
{
    // The member asked for the message: it stays wanted even when this text is refused, and shows
    // with the stored text when the next picture starts.
    g_GlobalSetting.bMsgShow = 1;
    // A text over the limit leaves the stored text, the cell and the overlay as they were.
    if (m_edtMsg.m_hWnd && m_edtMsg.GetWindowTextLength() > kMsgMaxUnits) {
        ShowMessageDlg(m_hWnd, g_LangManager.GetText(L"TEXT_CAPTION_WORNING_MSG"),
                       g_LangManager.GetText(L"TEXT_APP_NAME"));
        m_edtMsg.SetFocus();
        return;
    }
    StoreMsgOption();
    ShowMsg(TRUE);
}

void CDlgSetting::OnMsgCancel()
{
    // Clears the wish as well as hiding the message, so the next picture starts without it.
    g_GlobalSetting.bMsgShow = 0;
    ShowMsg(FALSE);
}

void CDlgSetting::OnLogoFile()
{
    CFileDialog dialog(TRUE, L"bmp", L"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"Image File|*.jpeg;*.jpg;*.bmp|All Files|*.*||", this);
    if (dialog.DoModal() != IDOK)
        return;
    // The chosen path is stored at once, before Apply, so it stays stored even if the logo is
    // never applied.
    g_GlobalSetting.LogoOption.sLogoImgPath = dialog.GetPathName();
    if (m_edtLogo.m_hWnd)
        m_edtLogo.SetWindowText(g_GlobalSetting.LogoOption.sLogoImgPath);
}

void CDlgSetting::OnLogoApply()
{
    // Unlike the message, the logo has no length check, so apply always stores and shows it.
    g_GlobalSetting.bLogoShow = 1;
    StoreLogoOption();
    ShowLogo(TRUE);
}

void CDlgSetting::OnLogoCancel()
{
    g_GlobalSetting.bLogoShow = 0;
    ShowLogo(FALSE);
}
