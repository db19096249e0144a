// Compiled, never run: the ways the studio's windows, dialogs and application object use the
// framework. A change to the framework that breaks one of these shapes breaks the build here,
// before it reaches the studio.
#include "framework.h"

namespace shapes {

// RegisterWindowMessageW gives the same id for the same string to every caller in the session, so
// the engine and tray sources can agree on it. ON_REGISTERED_MESSAGE refers to this variable, so
// the id must be set before any window dispatches messages; dynamic initialisation does that.
UINT WM_ENGINE_STATE = ::RegisterWindowMessageW(L"WM_SHAPES_ENGINE_STATE");
UINT WM_TRAY = ::RegisterWindowMessageW(L"WM_SHAPES_TRAY");

// A child window of a registered class that takes only registered messages.
class CEngineWnd : public CWnd {
public:
    // RegisterClassW's result is ignored: a second call fails because the class already exists,
    // and CreateEx still finds the class registered by the first. MFC hooks the window during
    // CreateEx, so messages reach the message map even though the class procedure is
    // DefWindowProcW.
    BOOL Create(CWnd* pParent, UINT nID)
    {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
        wc.lpszClassName = L"ShapesEngine";
        ::RegisterClassW(&wc);
        // The window starts with zero size, and nID becomes its child id. The result is nonzero
        // only if the HWND was created.
        return CWnd::CreateEx(0, L"ShapesEngine", L"ShapesEngine", 0x58000000, CRect(0, 0, 0, 0), pParent, nID);
    }
    virtual void OnCastEnd(HRESULT) {}

protected:
    // wParam carries the HRESULT sent with WM_ENGINE_STATE. It is passed unchanged to the virtual
    // OnCastEnd so derived classes can react, and the message always returns 0.
    afx_msg LRESULT OnEngineState(WPARAM wParam, LPARAM) { OnCastEnd(static_cast<HRESULT>(wParam)); return 0; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEngineWnd, CWnd)
    ON_REGISTERED_MESSAGE(WM_ENGINE_STATE, OnEngineState)
END_MESSAGE_MAP()

// A top-level window with accelerators, timers, a tray menu and caption dragging.
class CMainShape : public CWnd {
public:
    // Only WM_KEYDOWN is tried against the accelerator table. A match sends WM_COMMAND to this
    // window, and returning TRUE keeps the key from being dispatched again. With a null table,
    // translation fails and the message falls through to the base.
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN && ::TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg))
            return TRUE;
        return CWnd::PreTranslateMessage(pMsg);
    }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs)
    {
        // A -1 from the base aborts creation, so nothing below runs.
        if (CWnd::OnCreate(cs) == -1)
            return -1;
        // 163 is IDR_MAIN_ACCEL from AppProbeRes.h. If loading fails, m_hAccel stays null and
        // PreTranslateMessage never translates.
        m_hAccel = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(163));
        // Timer 7 fires after 100 ms. OnTimer kills it, so it fires once.
        SetTimer(7, 100, nullptr);
        // The engine child needs this HWND as its parent, so it can only be created here. If it
        // fails, returning -1 makes the main window's CreateEx fail too.
        return m_engine.Create(this, 2000) ? 0 : -1;
    }
    // The timer is killed while the HWND is still valid.
    afx_msg void OnDestroy() { KillTimer(7); CWnd::OnDestroy(); }
    afx_msg void OnSize(UINT nType, int cx, int cy) { CWnd::OnSize(nType, cx, cy); }
    afx_msg void OnClose() { CWnd::OnClose(); }
    // WS_SYSMENU is removed only while the default handler processes the non-client click; for a
    // caption that runs the move loop until the button is released. The style is restored
    // afterwards.
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point)
    {
        ModifyStyle(WS_SYSMENU, 0);
        CWnd::OnNcLButtonDown(nHitTest, point);
        ModifyStyle(0, WS_SYSMENU);
    }
    // 468 matches the initial width given in CAppShape::InitInstance, so the user cannot shrink
    // the window below its starting width.
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI) { CWnd::OnGetMinMaxInfo(lpMMI); lpMMI->ptMinTrackSize.x = 468; }
    afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos) { CWnd::OnWindowPosChanged(lpwndpos); }
    // Killing whichever timer fired makes every timer here one-shot.
    afx_msg void OnTimer(UINT_PTR nIDEvent) { KillTimer(nIDEvent); }
    afx_msg void OnLButtonDown(UINT, CPoint)
    {
        // Posting a caption hit to the main window lets a click anywhere in the client area drag
        // the window. This is the window itself when CAppShape created it.
        AfxGetMainWnd()->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
    afx_msg void OnRButtonUp(UINT, CPoint)
    {
        CMenu menu;
        // 164 is a menu resource. If loading fails, no menu is shown.
        if (!menu.LoadMenu(164))
            return;
        CMenu* pPopup = menu.GetSubMenu(0);
        // The menu is reloaded on every click, so item 3128 must be checked again each time.
        pPopup->CheckMenuItem(3128, MF_BYCOMMAND | MF_CHECKED);
        CPoint pt;
        ::GetCursorPos(&pt);
        // TPM_RIGHTBUTTON lets the right button pick an item. Commands go to this window, and the
        // menu is destroyed when `menu` leaves scope.
        pPopup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, this);
    }
    // WM_CLOSE is posted, so closing starts only after the command handler has returned.
    afx_msg void OnClose3001() { PostMessage(WM_CLOSE); }
    // Receives the command id, from 3140 through 3144 inclusive.
    afx_msg void OnVolumeKeys(UINT) {}
    // lParam holds the mouse message from the tray icon. Only a left-button release brings the
    // window to the front.
    afx_msg LRESULT OnTray(WPARAM, LPARAM lParam)
    {
        if (lParam == WM_LBUTTONUP) {
            SetForegroundWindow();
            SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
        return 0;
    }
    // Null until OnCreate loads the table.
    HACCEL m_hAccel = nullptr;
    // Its HWND is created in OnCreate as child 2000.
    CEngineWnd m_engine;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainShape, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_CLOSE()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_GETMINMAXINFO()
    ON_WM_WINDOWPOSCHANGED()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_COMMAND(3001, OnClose3001)
    ON_COMMAND_RANGE(3140, 3144, OnVolumeKeys)
    ON_REGISTERED_MESSAGE(WM_TRAY, OnTray)
END_MESSAGE_MAP()

// A framed, self-deleting popup that draws on the screen while it picks a window.
class CFrameShape : public CWnd {
protected:
    // The object deletes itself after its window is gone, so it must be allocated with new and not
    // used after destruction.
    void PostNcDestroy() override { delete this; }
    afx_msg void OnMove(int x, int y) { CWnd::OnMove(x, y); }
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus) { CWnd::OnShowWindow(bShow, nStatus); }
    afx_msg void OnSettingChange(UINT uFlags, LPCTSTR lpszSection) { CWnd::OnSettingChange(uFlags, lpszSection); }
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) { CWnd::OnKeyDown(nChar, nRepCnt, nFlags); }
    afx_msg void OnNcDestroy() { CWnd::OnNcDestroy(); }
    // Draws a 4-pixel red frame inside the picked window and a drag rectangle on the screen. It
    // then gives this popup a frame-shaped region the size of the picked window. For a 400x300
    // window the hole spans (8,27)-(392,292), leaving 8-pixel sides and bottom and a 27-pixel top
    // band.
    void Outline(HWND hPicked)
    {
        CWindowDC dc(CWnd::FromHandle(hPicked));
        CBrush brush(RGB(255, 0, 0));
        CRgn rgn;
        CRect rect;
        ::GetWindowRect(hPicked, &rect);
        // The region uses window coordinates (origin 0,0), matching the picked window's DC.
        rgn.CreateRectRgn(0, 0, rect.Width(), rect.Height());
        dc.FrameRgn(&rgn, &brush, 4, 4);
        CWindowDC screen(nullptr);
        CRect last;
        // The rectangle is in screen coordinates, matching the screen DC.
        screen.DrawDragRect(&rect, CSize(3, 3), &last, CSize(3, 3));
        CRgn hole;
        hole.CreateRectRgn(8, 27, rect.Width() - 8, rect.Height() - 8);
        rgn.CombineRgn(&rgn, &hole, RGN_XOR);
        // After SetWindowRgn the system owns the region. Detach stops CRgn from deleting it.
        SetWindowRgn(static_cast<HRGN>(rgn.Detach()), TRUE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFrameShape, CWnd)
    ON_WM_MOVE()
    ON_WM_SHOWWINDOW()
    ON_WM_SETTINGCHANGE()
    ON_WM_KEYDOWN()
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

// Owner-drawn and behaviour-changing controls.
class CFlatButton : public CButton {
public:
    // The framework calls this for owner-drawn buttons. It fills with 0xCCCCCC, the same grey as
    // the settings dialog's brush, then centres the caption. DT_VCENTER only works together with
    // DT_SINGLELINE.
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override
    {
        CDC* pDC = CDC::FromHandle(lpDIS->hDC);
        CRect rect(lpDIS->rcItem);
        pDC->FillSolidRect(&rect, 0xCCCCCC);
        CString text;
        GetWindowText(text);
        pDC->DrawText(text, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        pDC->Draw3dRect(&rect, 0xFFFFFF, (lpDIS->itemState & ODS_SELECTED) ? 0x3C3C3C : 0x3C3C3C);
    }

protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CFont* pOld = dc.SelectObject(&m_font);
        dc.SetTextColor(IsWindowEnabled() ? RGB(0, 0, 0) : 0x999999);
        // The previous font is selected back before the paint DC is released.
        dc.SelectObject(pOld);
    }
    // Repaints so the enabled or disabled look shows immediately.
    afx_msg void OnEnable(BOOL bEnable) { CButton::OnEnable(bEnable); Invalidate(); }
    afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct)
    {
        CButton::OnStyleChanged(nStyleType, lpStyleStruct);
        Invalidate();
    }
    CFont m_font;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFlatButton, CButton)
    ON_WM_PAINT()
    ON_WM_ENABLE()
    ON_WM_STYLECHANGED()
END_MESSAGE_MAP()

class CPickerCombo : public CComboBox {
protected:
    // The base handler is not called, so the combo does not react to the click itself. The parent
    // instead gets WM_TRAY synchronously with the combo's HWND in wParam; CSettingsShape maps it
    // to OnPicker.
    afx_msg void OnLButtonDown(UINT, CPoint) { GetParent()->SendMessage(WM_TRAY, reinterpret_cast<WPARAM>(m_hWnd)); }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { GetParent()->SendMessage(WM_TRAY, reinterpret_cast<WPARAM>(m_hWnd)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPickerCombo, CComboBox)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

class CEnterEditShape : public CEdit {
protected:
    // The key is handled by the base first; only Enter then notifies the parent with this edit's
    // HWND.
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags)
    {
        CEdit::OnKeyUp(nChar, nRepCnt, nFlags);
        if (nChar == VK_RETURN)
            GetParent()->SendMessage(WM_TRAY, reinterpret_cast<WPARAM>(m_hWnd));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEnterEditShape, CEdit)
    ON_WM_KEYUP()
END_MESSAGE_MAP()

// A dialog with bound controls, its own colours, common dialogs and a property sheet.
class CSettingsShape : public CDialog {
public:
    // 148 is the dialog template. The brush's grey, RGB(204, 204, 204), equals CFlatButton's
    // 0xCCCCCC fill.
    explicit CSettingsShape(CWnd* pParent) : CDialog(148, pParent), m_brush(RGB(204, 204, 204)) {}

protected:
    // DDX_Control subclasses each control with its id, so the members' own message maps take
    // effect. Id 1 is the OK button.
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, 2117, m_category);
        DDX_Control(pDX, 2301, m_channel);
        DDX_Control(pDX, 2302, m_spin);
        DDX_Control(pDX, 2099, m_slider);
        DDX_Control(pDX, 2161, m_list);
        DDX_Control(pDX, 2157, m_plugins);
        DDX_Control(pDX, 1, m_ok);
    }
    BOOL OnInitDialog() override
    {
        // The base calls DoDataExchange, so the members are bound before being used below.
        CDialog::OnInitDialog();
        m_spin.SetRange32(1, 125);
        m_spin.SetPos(1);
        m_slider.SetRange(0, 100, TRUE);
        m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        // DeleteColumn returns FALSE once no column remains, so the loop empties the header
        // whatever the template held.
        while (m_list.DeleteColumn(0)) {
        }
        CRect rect;
        m_list.GetClientRect(&rect);
        m_list.InsertColumn(0, L"Name", LVCFMT_LEFT, rect.Width());
        int item = m_list.InsertItem(0, L"filter");
        m_list.SetItemData(item, 0);
        m_list.SetCheck(item, TRUE);
        // The dialog pointer becomes the item data of the string at the index AddString returns.
        m_plugins.SetItemDataPtr(m_plugins.AddString(L"plug-in"), this);
        m_category.ResetContent();
        // The box was just emptied, so "Music" is the only entry and is selected.
        m_category.SetCurSel(m_category.AddString(L"Music"));
        SetTimer(1, 100, nullptr);
        // TRUE lets the system give focus to the first control.
        return TRUE;
    }
    // Empty overrides mean Enter, Esc, OK and Cancel never end the dialog.
    void OnOK() override {}
    void OnCancel() override {}
    // Control 2197 keeps the default colours. Every other control draws text with a transparent
    // background over m_brush, which lives as long as the dialog.
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
    {
        HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
        if (pWnd->GetDlgCtrlID() == 2197)
            return hbr;
        pDC->SetBkMode(TRANSPARENT);
        return m_brush;
    }
    afx_msg BOOL OnNcActivate(BOOL bActive)
    {
        // The dialog is hidden on every activation change, both gaining and losing focus.
        ShowWindow(SW_HIDE);
        return CDialog::OnNcActivate(bActive);
    }
    afx_msg void OnPaint() { CDialog::OnPaint(); }
    afx_msg void OnVScroll(UINT nSBCode, UINT, CScrollBar* pScrollBar)
    {
        // Only the spin control's final thumb position resets the channel text.
        if (nSBCode == SB_THUMBPOSITION && reinterpret_cast<CWnd*>(pScrollBar) == &m_spin)
            m_channel.SetWindowText(L"1");
    }
    afx_msg void OnPresetChange() {}
    afx_msg void OnLogoFile()
    {
        // TRUE makes this an Open dialog with "bmp" as the default extension. The filter pairs are
        // separated by | and end with ||. The chosen path goes to control 2097.
        CFileDialog dlg(TRUE, L"bmp", L"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        L"Image File|*.jpeg;*.jpg;*.bmp|All Files|*.*||", this);
        if (dlg.DoModal() == IDOK)
            SetDlgItemText(2097, dlg.GetPathName());
    }
    afx_msg void OnFont()
    {
        // A zeroed LOGFONT is the starting choice, and GetCurrentFont overwrites it with the
        // selected font.
        LOGFONTW lf{};
        CFontDialog dlg(&lf, CF_SCREENFONTS | CF_NOSCRIPTSEL | CF_NOVERTFONTS, nullptr, this);
        if (dlg.DoModal() == IDOK) {
            dlg.GetCurrentFont(&lf);
            (void)dlg.GetWeight();
            (void)dlg.IsItalic();
        }
    }
    afx_msg void OnColour()
    {
        // Starts from colour 0 with no extra flags.
        CColorDialog dlg(0, 0, nullptr);
        if (dlg.DoModal() == IDOK)
            (void)dlg.GetColor();
    }
    afx_msg void OnTimer(UINT_PTR nIDEvent) { KillTimer(nIDEvent); }
    // Receives WM_TRAY from the combo and the edit control and always returns 0.
    afx_msg LRESULT OnPicker(WPARAM, LPARAM) { return 0; }
    CPickerCombo m_category;
    CEnterEditShape m_channel;
    CSpinButtonCtrl m_spin;
    CSliderCtrl m_slider;
    CListCtrl m_list;
    CListBox m_plugins;
    CFlatButton m_ok;
    CBrush m_brush;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsShape, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_NCACTIVATE()
    ON_WM_PAINT()
    ON_WM_VSCROLL()
    ON_WM_TIMER()
    ON_CBN_SELCHANGE(2080, OnPresetChange)
    ON_COMMAND(3243, OnLogoFile)
    ON_COMMAND(3236, OnFont)
    ON_BN_CLICKED(2145, OnColour)
    ON_REGISTERED_MESSAGE(WM_TRAY, OnPicker)
END_MESSAGE_MAP()

class CSheetShape : public CPropertySheet {
public:
    CSheetShape(LPCTSTR pszCaption, CWnd* pParent) : CPropertySheet(pszCaption, pParent)
    {
        // Clearing PSH_HASHELP removes the sheet's Help button.
        m_psh.dwFlags &= ~PSH_HASHELP;
    }
    BOOL OnInitDialog() override
    {
        BOOL result = CPropertySheet::OnInitDialog();
        // Centred only when the sheet is top-level, not embedded as a child.
        if (!(GetStyle() & WS_CHILD))
            CenterWindow();
        CRect rect;
        GetTabControl()->GetWindowRect(&rect);
        GetTabControl()->AdjustRect(TRUE, &rect);
        // Clears the modified state, and so Apply, for the first page shown, if there is one.
        if (CPropertyPage* pPage = GetActivePage())
            pPage->SetModified(FALSE);
        return result;
    }
};

class CPageShape : public CPropertyPage {
public:
    // 160 is the page template. m_title keeps the string alive because m_psp.pszTitle points into
    // it, and PSP_USETITLE makes the tab show it instead of the template caption.
    explicit CPageShape(LPCTSTR pszTitle) : CPropertyPage(160)
    {
        m_title = pszTitle;
        m_psp.dwFlags |= PSP_USETITLE;
        m_psp.pszTitle = m_title;
    }
    // Marks the page modified while it is active and clears the mark when it is left.
    BOOL OnSetActive() override { SetModified(TRUE); return CPropertyPage::OnSetActive(); }
    BOOL OnKillActive() override { SetModified(FALSE); return CPropertyPage::OnKillActive(); }
    void OnOK() override {}

protected:
    afx_msg void OnDestroy() { CPropertyPage::OnDestroy(); }
    CString m_title;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPageShape, CPropertyPage)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// The application object's shape (defined, never instantiated here: a test program has its own
// entry point).
class CAppShape : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        // Allows ActiveX controls in the dialogs.
        AfxEnableControlContainer();
        CString arguments = m_lpCmdLine;
        m_pMain = new CMainShape;
        // m_pMainWnd is set before creation, so AfxGetMainWnd in CMainShape's handlers returns
        // this window.
        m_pMainWnd = m_pMain;
        // The null class name leaves the choice of class to PreCreateWindow. Startup fails if
        // creation fails or the command line is empty.
        return m_pMain->CreateEx(WS_EX_APPWINDOW, nullptr, L"", 0x900B0000, 0, 0, 468, 419, nullptr, nullptr) &&
               !arguments.IsEmpty();
    }
    int ExitInstance() override
    {
        // Clearing both pointers stops the framework from using the deleted window object later.
        delete m_pMain;
        m_pMain = nullptr;
        m_pMainWnd = nullptr;
        return CWinApp::ExitInstance();
    }

private:
    // Owned by the application: allocated in InitInstance, deleted in ExitInstance.
    CMainShape* m_pMain = nullptr;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CAppShape, CWinApp)
END_MESSAGE_MAP()

}  // namespace shapes
