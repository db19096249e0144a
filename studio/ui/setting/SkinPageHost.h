// The one way every settings window hosts its skin page: the settings dialog and the device pages
// differ only in the document, the size and the controls they bind (SkinBindings.h).
#pragma once

#include "SkinBindings.h"
#include "framework.h"

#include <map>

class ZXConBase;
class ZXConButton;
class ZXConStatic;
class ZXConSlider;
class ZXWindowMain;

class CSkinPageHost {
public:
    CSkinPageHost() = default;
    ~CSkinPageHost();
    CSkinPageHost(const CSkinPageHost&) = delete;
    CSkinPageHost& operator=(const CSkinPageHost&) = delete;

    // The folder the pages take their skin, language and control-id files from: the program's own
    // folder, unless a test points it at a kit of its own (empty restores the program's).
    static CString GetHomeFolder();
    static void SetHomeFolder(LPCWSTR pszFolder);

    // Builds the page's skin as a hidden child of the dialog, sized as the page says. FALSE when the
    // skin source is missing or cannot be read (silently) or the window cannot be made.
    BOOL CreateSkin(CWnd* pDialog, const SkinPage& page);
    // Loads the control ids, builds the skin and keeps the page's controls that have the expected
    // class; writes the trace line (a format with one %d, the milliseconds) when one is given.
    // FALSE, after the Korean message box, when the control ids or the skin cannot be loaded: the
    // skin window is then gone too.
    BOOL BindSkinControls(LPCWSTR pszTraceFormat);
    // Shows the skin window under the dialog's own controls.
    void ShowSkin();
    // The page of the skin document (SkinBindings.h).
    static const SkinPage& Page(LPCWSTR pszDocument);
    void DestroySkin();

    ZXWindowMain* GetSkinWindow() const { return m_pSkin; }
    // A bound control, or null when the skin lacks it (or has it with another class).
    ZXConBase* Control(UINT nId) const;
    ZXConButton* Button(UINT nId) const;
    ZXConStatic* Static(UINT nId) const;
    ZXConSlider* Slider(UINT nId) const;

    // Check pairs: checked means the first button is shown.
    BOOL IsChecked(UINT nCheckedId) const;
    void SetChecked(UINT nCheckedId, UINT nUncheckedId, BOOL bChecked);
    // Shows or hides both buttons (a pair that is not offered shows neither).
    void ShowPair(UINT nCheckedId, UINT nUncheckedId, BOOL bShow);
    void EnablePair(UINT nCheckedId, UINT nUncheckedId, BOOL bEnable);
    void Show(UINT nId, BOOL bShow);
    void Enable(UINT nId, BOOL bEnable);
    void SetText(UINT nId, LPCWSTR pszText);

private:
    void ForgetControls();

    ZXWindowMain* m_pSkin = nullptr;
    CWnd* m_pDialog = nullptr;
    const SkinPage* m_pPage = nullptr;
    std::map<UINT, ZXConBase*> m_controls;
};
