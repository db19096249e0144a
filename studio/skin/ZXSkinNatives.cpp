/*
 * Binds a skin window's controls to a script engine as native calls, and runs event scripts
 * through that engine. Each helper turns a control name into an id through the window, then into a
 * control, and acts on it. A name that can't be found leaves the call doing nothing, except in
 * ShowControl. RegisterSkinNatives registers each helper under its signature string, once under
 * its name and once under any short alias. RunSkinEventScript compiles text with the window's
 * script, traces any result, and on failure records a script error and notifies the top host with
 * code 1.
 */
#include "ZXSkinNatives.h"

#include "DebugTrace.h"
#include "ZXConButton.h"
#include "ZXConStatic.h"
#include "ZXSkinErrors.h"
#include "ZXWindowMain.h"
#include "script/ZXScript.h"
#include "ui/Win32Ui.h"

#include <cwchar>

namespace {

// The control of a name known to the window, its parents or its nested windows.
bool ResolveName(ZXWindowMain* window, const wchar_t* name, int* id)
{
    return window->GetControlIDByName(name, id, TRUE) != 0;
}

ZXConBase* FindControl(ZXWindowMain* window, const wchar_t* name)
{
    int id = 0;
    // A name can resolve and GetControl still return null, so every caller checks the result for
    // null.
    return ResolveName(window, name, &id) ? window->GetControl(static_cast<DWORD>(id)) : nullptr;
}

void SendCommand(ZXWindowMain* window, const wchar_t* name)
{
    int id = 0;
    // The message is sent, so the window handles the command before the script goes on; the high
    // word of wParam is 0.
    if (ResolveName(window, name, &id))
        ::SendMessageW(window->GetHwnd(), WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// The machine copies a text result at once; the window keeps the text until then, and longer.
const wchar_t* GetControlText(ZXWindowMain* window, const wchar_t* name)
{
    ZXConBase* control = FindControl(window, name);
    // This is overwritten by each call, so a pointer from an earlier GetControlText is stale after
    // the next one. A missing control gives empty text.
    window->m_strNativeText = control ? control->GetText(0) : CString();
    return window->m_strNativeText.GetString();
}

void SetControlText(ZXWindowMain* window, const wchar_t* name, const wchar_t* text)
{
    if (ZXConBase* control = FindControl(window, name))
        control->SetText(text, 0);
}

void SetControlTextColor(ZXWindowMain* window, const wchar_t* name, int rgb)
{
    if (ZXConBase* control = FindControl(window, name)) {
        // Scripts pass 0xRRGGBB but RGB puts red in the low byte: 0xFF8000 gives RGB(255,128,0),
        // which is the COLORREF 0x0080FF.
        control->SetTextColor(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        control->Refresh();
    }
}

void ShowMessage(ZXWindowMain* window, const wchar_t* text)
{
    ::MessageBoxW(window->GetHwnd(), text, L"", MB_OK);
}

void ShowMessageNumber(ZXWindowMain* window, int number)
{
    CString text;
    text.Format(L"%d", number);
    ::MessageBoxW(window->GetHwnd(), text, L"ZXS", MB_OK);
}

void ShowControl(ZXWindowMain* window, const wchar_t* name, int show)
{
    int id = 0;
    // Unlike the other natives, both failures here are reported in a message box.
    if (!ResolveName(window, name, &id)) {
        ::MessageBoxW(window->GetHwnd(), L"ShowControl() Failed - Can't Find Control ID", L"ZXS", MB_OK);
        return;
    }
    ZXConBase* control = window->GetControl(static_cast<DWORD>(id));
    if (!control) {
        ::MessageBoxW(window->GetHwnd(), L"ShowControl() Failed - Can't Find Child Control", L"ZXS", MB_OK);
        return;
    }
    control->SetShow(show, TRUE);
}

int GetControlShow(ZXWindowMain* window, const wchar_t* name)
{
    ZXConBase* control = FindControl(window, name);
    return control ? control->m_bShow : 0;
}

void RefreshAll(ZXWindowMain* window, const wchar_t* name)
{
    // An empty name refreshes this window. Otherwise only a nested ZXWindowMain with that id is
    // refreshed, and a plain control with that name is ignored.
    if (!*name) {
        window->RefreshAll();
        return;
    }
    int id = 0;
    if (!ResolveName(window, name, &id))
        return;
    if (auto* nested = dynamic_cast<ZXWindowMain*>(window->FindChildWindow(static_cast<DWORD>(id))))
        nested->RefreshAll();
}

void SetImageNum(ZXWindowMain* window, const wchar_t* name, int index)
{
    ZXConBase* control = FindControl(window, name);
    // Static and button controls each have their own SetImageNum; other kinds of control ignore
    // the call.
    if (auto* image = dynamic_cast<ZXConStatic*>(control))
        image->SetImageNum(index, TRUE);
    else if (auto* button = dynamic_cast<ZXConButton*>(control))
        button->SetImageNum(index, TRUE);
}

void Navigate(ZXWindowMain* window, const wchar_t* name, const wchar_t* url)
{
    if (auto* browser = dynamic_cast<ZXConNavigable*>(FindControl(window, name)))
        browser->Navigate(url);
}

void OpenHomepage(const wchar_t* url) { OpenUrlInBrowser(url); }

// Only leading digits count: "12ab" gives 12 and "ab" gives 0.
int TextToInt(const wchar_t* text) { return static_cast<int>(wcstol(text, nullptr, 10)); }

// One buffer for every call, as scripts were written against; the machine copies it at once.
const wchar_t* IntToText(int number)
{
    static wchar_t s_buffer[16];
    // 16 characters hold any int: -2147483648 is 11 characters plus the terminator.
    swprintf(s_buffer, 16, L"%d", number);
    return s_buffer;
}

}  // namespace

bool RegisterSkinNatives(ZXWindowMain* window, ZXScript* script)
{
    bool ok = true;
    // Under its name and under its alias (an empty alias is no second name).
    auto both = [&](auto registerOne, const wchar_t* name, const wchar_t* alias) {
        // The call comes before && ok, so a failure makes the result false but every later
        // registration is still tried.
        ok = registerOne(name) && ok;
        if (alias && *alias)
            ok = registerOne(alias) && ok;
    };
// The first letter of a signature is the return type and the rest are parameters (V none, s/S
// text, i/I int). Member natives also receive the window as their first argument.
#define ZX_MEMBER(sig, fn) [&](const wchar_t* n) { return ZXSRegisterMember<sig, &fn>(*script, n, window) != 0; }
#define ZX_GLOBAL(sig, fn) [&](const wchar_t* n) { return ZXSRegisterGlobal<sig, &fn>(*script, n) != 0; }
    both(ZX_MEMBER(L"Vs", SendCommand), L"SendCommand", L"SCMD");
    both(ZX_MEMBER(L"Ss", GetControlText), L"GetControlText", L"GCT");
    both(ZX_MEMBER(L"Vss", SetControlText), L"SetControlText", L"SCT");
    both(ZX_MEMBER(L"Vsi", SetControlTextColor), L"SetControlTextColor", L"SCTC");
    both(ZX_MEMBER(L"Vs", ShowMessage), L"MessageBox", L"MB");
    both(ZX_MEMBER(L"Vi", ShowMessageNumber), L"MessageBoxNum", L"MBN");
    both(ZX_MEMBER(L"Vsi", ShowControl), L"ShowControl", L"SC");
    both(ZX_MEMBER(L"Is", GetControlShow), L"GetControlShow", nullptr);
    both(ZX_MEMBER(L"Vs", RefreshAll), L"RefreshAll", L"RA");
    both(ZX_MEMBER(L"Vsi", SetImageNum), L"SetImageNum", L"SETIN");
    // The empty alias registers Navigate under its full name only.
    both(ZX_MEMBER(L"Vss", Navigate), L"Navigate", L"");
    both(ZX_GLOBAL(L"Vs", OpenHomepage), L"OpenHomepage", nullptr);
    both(ZX_GLOBAL(L"Is", TextToInt), L"atoi", nullptr);
    both(ZX_GLOBAL(L"Si", IntToText), L"itoa", nullptr);
#undef ZX_MEMBER
#undef ZX_GLOBAL
    return ok;
}

LRESULT RunSkinEventScript(ZXWindowMain* window, const wchar_t* text)
{
    ZXScript* script = window->m_pScript;
    if (!script || !text)
        return 0;
    CString source(text);
    // Every single quote becomes a double quote, including those inside strings:
    // SetControlText('a','b') runs as SetControlText("a","b").
    source.Replace(L'\'', L'"');
    ZXSVal result;
    int code = 0;
    if (script->Compile(source, result, code)) {
        CString shown;
        if (result.type == ZXS_DOUBLE)
            shown.Format(L"%f", result.dbl);
        else if (result.type == ZXS_INT)
            shown.Format(L"%d", result.num);
        else if (result.type == ZXS_STRING)
            shown = result.text;
        // Results of other types, and empty text, are not traced.
        if (!shown.IsEmpty())
            DebugTrace(L"ZXSCRIPT RESULT : %s", shown);
        return 0;
    }
    CString message;
    script->GetErrorMessage(message);
    // code is the number Compile filled in; GetErrorText turns it into text, which is stored next
    // to the engine's message.
    window->SetError(ZXERR_SCRIPT, L"EXP:%s CODE:%s", message.GetString(), ZXScript::GetErrorText(code).GetString());
    // The error is recorded before the host is told, so the host can read it when code 1 arrives.
    // The return is 0 either way.
    window->NotifyTopHost(1, 0);
    return 0;
}
