/*
 * Shows a message box of its own in place of the system one. RunMessageDlg builds an in-memory
 * dialog template with no controls, Init stores text, style and flags in a CMessageDlg, and
 * DialogBoxIndirectParamW runs MessageDlgProc, which keeps the object in DWLP_USER and passes
 * messages to it. OnInitDialog creates the controls, measures them and places them with the pure
 * LayoutMessageDlg; the caption is copied from two prerendered gradient bitmaps into the client
 * area. GetMessageDlgResult turns clicks into IDOK-style results. ShowMessageDlgModeless runs a
 * buttonless notice on its own thread, sharing a reference-counted SNotice with the caller, and
 * CloseMessageDlg ends it with a registered message.
 */
#include "ui/MessageDlg.h"

#include "ui/Win32Ui.h"

#include <new>

// Registered by name, so every thread and process registering the same name gets the same id;
// MessageDlgProc answers it by ending the box with its first button's result.
const UINT WM_ZMESSAGEBOX_CLOSE = ::RegisterWindowMessageW(L"WM_ZMESSAGEBOX_CLOSE");

namespace {

const UINT_PTR COUNTDOWN_TIMER_ID = 1;
// Masks the MB_DEFBUTTON2 and MB_DEFBUTTON3 bits of the style.
const UINT DEFBUTTON_BITS = 0x300;
const DWORD TEMPLATE_STYLE = 0x80800080;  // pop-up, border, modal frame

// 0 means no icon; a NULL module means the executable's own module, as OnInitDialog loads it.
UINT g_nMessageDlgIconId = 0;
HMODULE g_hMessageDlgIconModule = NULL;

const COLORREF CAPTION_LEFT = RGB(0, 0, 100);
const COLORREF CAPTION_RIGHT = RGB(140, 161, 255);
const int CAPTION_HEIGHT = 20;

// Captions of results 1 to 7: Japanese, Korean, any other language.
const wchar_t* const BUTTON_TEXTS[7][3] = {
    {L"OK", L"확인", L"&OK"},
    {L"キャンセル", L"취소", L"&Cancel"},
    {L"Abort", L"중지", L"&Abort"},
    {L"Retry", L"재시도", L"&Retry"},
    {L"Ignore", L"무시", L"&Ignore"},
    {L"はい", L"예", L"&Yes"},
    {L"いいえ", L"아니요", L"&No"},
};

bool HasCheckBox(UINT nFlags)
{
    // The countdown's seconds and the check-box text share one argument; the countdown wins.
    return (nFlags & (MDF_CHECKBOX | MDF_CHECKBOX_CHECKED)) && !(nFlags & MDF_COUNTDOWN);
}

// Null until WM_INITDIALOG stores the object, so MessageDlgProc ignores messages that arrive
// before it.
CMessageDlg* BoxOf(HWND hWnd)
{
    return reinterpret_cast<CMessageDlg*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
}

// Children start with zero size and are moved by Place once the layout is known; the control id
// travels in the menu argument, as child windows require.
HWND MakeChild(HWND hParent, LPCWSTR pszClass, LPCWSTR pszText, DWORD dwStyle, int nId, HFONT hFont)
{
    HWND hChild = ::CreateWindowExW(0, pszClass, pszText, WS_CHILD | dwStyle, 0, 0, 0, 0, hParent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)),
                                    ::GetModuleHandleW(NULL), NULL);
    ::SendMessageW(hChild, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
    return hChild;
}

// No repaint is asked for, since placement happens in OnInitDialog before the box is shown.
void Place(HWND hWnd, const RECT& rc)
{
    ::MoveWindow(hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pure parts

size_t BuildMessageDlgTemplate(void* pBlock, LPCWSTR pszCaption)
{
    // cdit is 0: the template has no items, and OnInitDialog creates every control itself.
    DLGTEMPLATE* pTemplate = static_cast<DLGTEMPLATE*>(pBlock);
    pTemplate->style = TEMPLATE_STYLE;
    pTemplate->dwExtendedStyle = 0;
    pTemplate->cdit = 0;
    pTemplate->x = 10;
    pTemplate->y = 10;
    pTemplate->cx = 100;
    pTemplate->cy = 70;
    // Menu and class words follow the header (both 0: none, the default class), then the title.
    WORD* pWords = reinterpret_cast<WORD*>(pTemplate + 1);
    *pWords++ = 0;
    *pWords++ = 0;
    WCHAR* pTitle = reinterpret_cast<WCHAR*>(pWords);
    // The count includes the terminator, so at most MESSAGEDLG_TITLE_MAX_CHARS characters are
    // kept; a null caption gives an empty title.
    lstrcpynW(pTitle, pszCaption ? pszCaption : L"", MESSAGEDLG_TITLE_MAX_CHARS + 1);
    // The size in bytes of the header, both words and the title: for the caption "Hi" that is
    // sizeof(DLGTEMPLATE) + 4 + 6.
    return reinterpret_cast<BYTE*>(pTitle + lstrlenW(pTitle) + 1) - static_cast<BYTE*>(pBlock);
}

int GetMessageDlgResult(UINT nButtonSet, int nCommandId)
{
    // Any other id, IDCANCEL for instance, falls in column 3, giving IDOK in an OK box, IDCANCEL
    // where Cancel exists and IDNO in a Yes/No box.
    const int column = nCommandId == IDC_MESSAGEDLG_BUTTON1   ? 0
                       : nCommandId == IDC_MESSAGEDLG_BUTTON2 ? 1
                       : nCommandId == IDC_MESSAGEDLG_BUTTON3 ? 2
                                                              : 3;
    static const int RESULTS[5][4] = {
        {IDOK, IDOK, IDOK, IDOK},                 // MB_OK
        {IDOK, IDCANCEL, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
        {0, 0, 0, 0},
        {IDYES, IDNO, IDCANCEL, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO, IDNO},                // MB_YESNO
    };
    // Set 2 and sets from 5 up have no row, so the command id itself is returned.
    if (nButtonSet >= 5 || nButtonSet == 2)
        return nCommandId;
    return RESULTS[nButtonSet][column];
}

int GetMessageDlgButtonResult(UINT nButtonSet, int nButton)
{
    // Button n is the control whose id is n times IDC_MESSAGEDLG_BUTTON1, as OnInitDialog creates
    // them; for MB_YESNO, button 2 gives IDNO.
    return GetMessageDlgResult(nButtonSet, IDC_MESSAGEDLG_BUTTON1 * nButton);
}

CString GetMessageDlgButtonText(int nResultId)
{
    // Result 0, which Init uses for empty slots, gets an empty caption.
    if (nResultId < 1 || nResultId > 7)
        return CString();
    const LANGID lang = GetUILanguage();
    // 1041 is Japanese and 1042 Korean, matching the first two columns of BUTTON_TEXTS; every
    // other language gets the third.
    const int column = lang == 1041 ? 0 : lang == 1042 ? 1 : 2;
    return BUTTON_TEXTS[nResultId - 1][column];
}

CString FormatMessageDlgCountdown(LPCWSTR pszText, int nSeconds)
{
    // The text comes from callers and language files: it is never a format, so "%s" or "100%"
    // in it stay as written.
    CString text = pszText;
    CString seconds;
    seconds.Format(L"%d", nSeconds);
    // Every "%d" is replaced, so "Closing in %d s" with 5 seconds reads "Closing in 5 s".
    text.Replace(L"%d", seconds);
    return text;
}

SMessageDlgLayout LayoutMessageDlg(const SMessageDlgMeasure& m)
{
    SMessageDlgLayout l = {};
    // Example: text 40 by 16 and buttons 70, 70 and 0 with no check box give T = 50 and W = 230,
    // since the buttons' sum of 165 fits; then Y = 32 and the box is 250 by 142.
    const int T = m.nTextWidth < 50 ? 50 : m.nTextWidth;
    const int H = m.nTextHeight;
    int W = T + 70 < 230 ? 230 : T + 70;
    const int sum = m.anButtonWidth[0] + m.anButtonWidth[1] + m.anButtonWidth[2] + m.nCheckWidth + 25;
    if (sum >= W)
        W = sum;
    // The content is at least as tall as the 32-pixel icon.
    const int Y = H > 32 ? H : 32;
    l.nContentWidth = W;
    l.size.cx = W + 20;
    l.size.cy = Y + (m.bNoButtons ? 85 : 110);
    ::SetRect(&l.rcFrame, 7, 30, 7 + W, 30 + Y + 32);
    // With Y = 32 the icon spans 50 to 82 and 16-high text spans 58 to 74, inside the frame that
    // runs from 30 to 94.
    const int iconTop = (Y + 8) / 2 + 30;
    ::SetRect(&l.rcIcon, 17, iconTop, 17 + 32, iconTop + 32);
    const int textTop = (Y - H + 40) / 2 + 30;
    ::SetRect(&l.rcText, 59, textTop, 59 + W - 62, textTop + H);
    ::SetRect(&l.rcCaption, 5, 5, 5 + W + 5, 5 + CAPTION_HEIGHT);

    // Right-aligned: the rightmost shown button ends at W + 2, an absent one takes no room.
    const int top = Y + 75;
    const int* bw = m.anButtonWidth;
    // In the example above, x3 = 237 because the third button is absent, x2 = 162 and x1 = 87, so
    // the second button ends at 232 = W + 2.
    const int x3 = bw[2] ? W - bw[2] + 2 : W + 7;
    // With only button 1, x2 = W + 7 and x1 = W + 2 - bw[0], so button 1 takes the rightmost
    // place.
    const int x2 = (bw[1] == 0 && bw[2] == 0) ? W + 7 : x3 - 5 - bw[1];
    const int x1 = x2 - 5 - bw[0];
    ::SetRect(&l.arcButton[0], x1, top, x1 + bw[0], top + 25);
    ::SetRect(&l.arcButton[1], x2, top, x2 + bw[1], top + 25);
    ::SetRect(&l.arcButton[2], x3, top, x3 + bw[2], top + 25);
    ::SetRect(&l.rcCheck, 10, top, 10 + m.nCheckWidth, top + 25);
    return l;
}

// ---------------------------------------------------------------------------------------------
// The box

CMessageDlg::CMessageDlg()
    : m_hWnd(NULL),
      m_bInitialized(FALSE),
      m_hOwner(NULL),
      m_nButtonSet(0),
      m_nFlags(0),
      m_hdcActive(NULL),
      m_hbmActive(NULL),
      m_hdcInactive(NULL),
      m_hbmInactive(NULL),
      m_cxCaption(0),
      m_cyCaption(0),
      m_hFont(NULL),
      m_nRemainingSeconds(0),
      m_nDefaultButtonBits(0),
      m_bCaptionActive(TRUE),
      m_pnCheckState(NULL),
      m_ahButton{NULL, NULL, NULL},
      m_hFrame(NULL),
      m_hIcon(NULL),
      m_hText(NULL),
      m_hCaption(NULL),
      m_hCheck(NULL),
      m_hInitializedEvent(NULL)
{
}

CMessageDlg::~CMessageDlg()
{
    FreeCaptionBitmaps();
}

void CMessageDlg::Init(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT nStyle, UINT nFlags,
                       LPARAM lParam6, LPCWSTR pszButtonTexts, int* pnCheckState)
{
    m_hOwner = hOwner;
    m_strText = pszText;
    m_strCaption = pszCaption;
    // The low four bits select the button set, MB_OK being 0 and MB_YESNO 4.
    m_nButtonSet = nStyle & 0x0F;
    m_nDefaultButtonBits = nStyle & DEFBUTTON_BITS;
    m_nFlags = nFlags;
    m_pnCheckState = pnCheckState;
    // lParam6 carries the countdown's seconds under MDF_COUNTDOWN; otherwise, when a check box is
    // asked for, it carries a pointer to the box's text.
    if (nFlags & MDF_COUNTDOWN)
        m_nRemainingSeconds = static_cast<int>(lParam6);
    if (HasCheckBox(nFlags)) {
        m_strCheckText = reinterpret_cast<LPCWSTR>(lParam6);
        // The caller's int is set at once to the initial state, so it holds a value even if the
        // box is never clicked.
        if (m_pnCheckState)
            *m_pnCheckState = (nFlags & MDF_CHECKBOX_CHECKED) ? 1 : 0;
    }

    for (CString& text : m_astrButtonText)
        text.Empty();
    // The list is split at commas into at most three captions; empty entries take no slot, so
    // "Go,,Stop" gives Go and Stop as buttons 1 and 2.
    if (nFlags & MDF_BUTTONTEXTS) {
        const CString list = pszButtonTexts;
        int start = 0, button = 0;
        while (button < 3 && start < list.GetLength()) {
            int end = list.Find(L',', start);
            if (end < 0)
                end = list.GetLength();
            if (end > start)
                m_astrButtonText[button++] = list.Mid(start, end - start);
            start = end + 1;
        }
    } else {
        static const int SET_RESULTS[5][3] = {
            {IDOK, 0, 0}, {IDOK, IDCANCEL, 0}, {0, 0, 0}, {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0}};
        // Set 2 and sets above 4 keep empty captions, and OnInitDialog shows no button for them.
        if (m_nButtonSet < 5) {
            for (int i = 0; i < 3; ++i)
                m_astrButtonText[i] = GetMessageDlgButtonText(SET_RESULTS[m_nButtonSet][i]);
        }
    }
}

int CMessageDlg::DefaultButtonResult() const
{
    // The button taken when the countdown runs out; with no default bits it is button 1.
    const int button = (m_nDefaultButtonBits & MB_DEFBUTTON2) ? 2 : (m_nDefaultButtonBits & MB_DEFBUTTON3) ? 3 : 1;
    return GetMessageDlgButtonResult(m_nButtonSet, button);
}

void CMessageDlg::OnInitDialog(HWND hWnd)
{
    m_hWnd = hWnd;
    m_hFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::SendMessageW(hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);

    static const wchar_t* const BUTTON_NAMES[3] = {L"BTN1", L"BTN2", L"BTN3"};
    for (int i = 0; i < 3; ++i) {
        // Buttons and the check box are created hidden and are shown only once their text and
        // place are known.
        m_ahButton[i] = MakeChild(hWnd, L"BUTTON", BUTTON_NAMES[i], WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON,
                                  IDC_MESSAGEDLG_BUTTON1 * (i + 1), m_hFont);
    }
    m_hCheck = MakeChild(hWnd, L"BUTTON", m_strCheckText, WS_TABSTOP | BS_AUTOCHECKBOX,
                         IDC_MESSAGEDLG_CHECKBOX, m_hFont);
    m_hFrame = MakeChild(hWnd, L"BUTTON", L"", WS_VISIBLE | BS_GROUPBOX, IDC_MESSAGEDLG_FRAME, m_hFont);
    m_hIcon = MakeChild(hWnd, L"STATIC", L"", WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, IDC_MESSAGEDLG_ICON,
                        m_hFont);
    m_hText = MakeChild(hWnd, L"STATIC", L"", WS_VISIBLE | SS_LEFT, IDC_MESSAGEDLG_TEXT, m_hFont);
    // The caption static is never shown; its rectangle only tells PaintCaption where to copy the
    // bitmap.
    m_hCaption = MakeChild(hWnd, L"STATIC", L"", WS_BORDER, IDC_MESSAGEDLG_CAPTION, m_hFont);
    if (g_nMessageDlgIconId) {
        if (HICON hIcon = ::LoadIconW(g_hMessageDlgIconModule ? g_hMessageDlgIconModule : ::GetModuleHandleW(NULL),
                                         MAKEINTRESOURCEW(g_nMessageDlgIconId)))
            ::SendMessageW(m_hIcon, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0);
    }

    // Layout, measured in the box's own font.
    const bool bCountdown = (m_nFlags & MDF_COUNTDOWN) != 0;
    const CString text = bCountdown ? FormatMessageDlgCountdown(m_strText, m_nRemainingSeconds) : m_strText;
    SMessageDlgMeasure measure = {};
    HDC hdc = ::GetDC(hWnd);
    HGDIOBJ hOldFont = ::SelectObject(hdc, m_hFont);
    measure.nTextWidth = GetMaxLineWidth(hdc, text);
    measure.nTextHeight = GetTextHeight(hdc, FALSE, text);
    for (int i = 0; i < 3; ++i) {
        const int width = GetTextWidth(hdc, m_astrButtonText[i]) + 10;
        // Buttons are at least 70 wide. Buttons 2 and 3 get width 0 when their caption is empty,
        // which LayoutMessageDlg takes as absent, while button 1 always keeps a width.
        measure.anButtonWidth[i] = (i > 0 && m_astrButtonText[i].IsEmpty()) ? 0 : (width < 70 ? 70 : width);
    }
    if (HasCheckBox(m_nFlags) && !m_strCheckText.IsEmpty())
        measure.nCheckWidth = GetTextWidth(hdc, m_strCheckText) + 20;
    ::SelectObject(hdc, hOldFont);
    measure.bNoButtons = (m_nFlags & MDF_NOBUTTONS) != 0;
    const SMessageDlgLayout layout = LayoutMessageDlg(measure);

    ::SetWindowPos(hWnd, NULL, 0, 0, layout.size.cx, layout.size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Place(m_hFrame, layout.rcFrame);
    Place(m_hIcon, layout.rcIcon);
    Place(m_hText, layout.rcText);
    Place(m_hCaption, layout.rcCaption);
    // MB_OK shows one button, OK/Cancel and Yes/No show two, Yes/No/Cancel three, and any other
    // set none.
    const int shown = m_nButtonSet == 0 ? 1 : (m_nButtonSet == 1 || m_nButtonSet == 4) ? 2 : m_nButtonSet == 3 ? 3 : 0;
    for (int i = 0; i < 3; ++i) {
        Place(m_ahButton[i], layout.arcButton[i]);
        // Under MDF_NOBUTTONS the buttons stay hidden and are also disabled.
        if (measure.bNoButtons) {
            ::EnableWindow(m_ahButton[i], FALSE);
        } else if (i < shown) {
            ::SetWindowTextW(m_ahButton[i], m_astrButtonText[i]);
            ::ShowWindow(m_ahButton[i], SW_SHOWNA);
        }
    }
    ::SetWindowTextW(m_hText, text);
    // The check box is shown only when it has text, since its width stays 0 otherwise.
    if (measure.nCheckWidth) {
        if (m_nFlags & MDF_CHECKBOX_CHECKED)
            ::SendMessageW(m_hCheck, BM_SETCHECK, BST_CHECKED, 0);
        Place(m_hCheck, layout.rcCheck);
        ::ShowWindow(m_hCheck, SW_SHOWNA);
    }
    // The bitmaps are as wide as the caption rectangle, W + 5 pixels, and CAPTION_HEIGHT high.
    MakeCaptionBitmaps(layout.rcCaption.right - layout.rcCaption.left, CAPTION_HEIGHT);
    ::ReleaseDC(hWnd, hdc);

    if (bCountdown)
        ::SetTimer(hWnd, COUNTDOWN_TIMER_ID, 1000, NULL);
    // The box is centred on its owner only when the owner is visible and not minimised; otherwise
    // NULL is passed.
    CenterWindowOn(hWnd, (m_hOwner && ::IsWindowVisible(m_hOwner) && !::IsIconic(m_hOwner)) ? m_hOwner : NULL);
    m_bInitialized = TRUE;
    m_bCaptionActive = ::GetForegroundWindow() == hWnd;

    ::SetPropW(hWnd, MESSAGEDLG_PROPERTY, this);
    // An index into m_ahButton: MB_DEFBUTTON3 gives 2 and MB_DEFBUTTON2 gives 1; DM_SETDEFID makes
    // Enter send that button's id.
    const int defaultButton = (m_nDefaultButtonBits & MB_DEFBUTTON3) ? 2 : (m_nDefaultButtonBits & MB_DEFBUTTON2) ? 1 : 0;
    ::SendMessageW(hWnd, DM_SETDEFID, IDC_MESSAGEDLG_BUTTON1 * (defaultButton + 1), 0);
    ::SendMessageW(m_ahButton[defaultButton], BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    ::SetFocus(m_ahButton[defaultButton]);
    // Signalled last, so a thread waiting on it can read m_hWnd and find the box fully set up.
    if (m_hInitializedEvent)
        ::SetEvent(m_hInitializedEvent);
}

// Renders the caption twice, in the active and the inactive look, into memory DCs that keep their
// bitmaps selected; PaintCaption only copies one of them.
void CMessageDlg::MakeCaptionBitmaps(int cx, int cy)
{
    FreeCaptionBitmaps();
    m_cxCaption = cx;
    m_cyCaption = cy;
    // An empty caption is shown as "APP"; the leading space keeps the text off the left edge.
    const CString caption = L" " + (m_strCaption.IsEmpty() ? CString(L"APP") : m_strCaption);

    HDC hdcWindow = ::GetDC(m_hWnd);
    struct SLook
    {
        HDC* phdc;
        HBITMAP* phbm;
        COLORREF left, right, text;
    } looks[2] = {
        {&m_hdcActive, &m_hbmActive, CAPTION_LEFT, CAPTION_RIGHT, RGB(255, 255, 255)},
        {&m_hdcInactive, &m_hbmInactive, ::GetSysColor(COLOR_INACTIVECAPTION),
         ::GetSysColor(COLOR_GRADIENTINACTIVECAPTION), ::GetSysColor(COLOR_INACTIVECAPTIONTEXT)},
    };
    for (SLook& look : looks) {
        HDC hdc = ::CreateCompatibleDC(hdcWindow);
        HBITMAP hbm = ::CreateCompatibleBitmap(hdcWindow, cx, cy);
        ::SelectObject(hdc, hbm);
        for (int i = 0; i < cx; ++i) {
            // Each column blends left into right linearly: with cx = 240, column 120 of the active
            // look is RGB(70, 80, 177), since integer division truncates toward zero.
            const int r = GetRValue(look.left) - (i * (GetRValue(look.left) - GetRValue(look.right))) / cx;
            const int g = GetGValue(look.left) - (i * (GetGValue(look.left) - GetGValue(look.right))) / cx;
            const int b = GetBValue(look.left) - (i * (GetBValue(look.left) - GetBValue(look.right))) / cx;
            const RECT column = {i, 0, i + 1, cy};
            FillSolidRect(hdc, &column, RGB(r, g, b));
        }
        ::SelectObject(hdc, m_hFont);
        ::SetBkMode(hdc, TRANSPARENT);
        ::SetTextColor(hdc, look.text);
        RECT rc = {0, 0, cx, cy};
        ::DrawTextW(hdc, caption, caption.GetLength(), &rc, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        *look.phdc = hdc;
        *look.phbm = hbm;
    }
    ::ReleaseDC(m_hWnd, hdcWindow);
}

void CMessageDlg::FreeCaptionBitmaps()
{
    // The memory DCs are deleted first so that their bitmaps are no longer selected.
    for (HDC* phdc : {&m_hdcActive, &m_hdcInactive}) {
        if (*phdc)
            ::DeleteDC(*phdc);
        *phdc = NULL;
    }
    for (HBITMAP* phbm : {&m_hbmActive, &m_hbmInactive}) {
        if (*phbm)
            ::DeleteObject(*phbm);
        *phbm = NULL;
    }
}

void CMessageDlg::PaintCaption(HDC hdc)
{
    // Nothing is drawn before the bitmaps exist or the caption control has been created.
    HDC hdcSource = m_bCaptionActive ? m_hdcActive : m_hdcInactive;
    if (!hdcSource || !m_hCaption)
        return;
    RECT rc;
    ::GetWindowRect(m_hCaption, &rc);
    // The caption static's screen rectangle is turned into the box's client coordinates, where the
    // bitmap is copied.
    ScreenToClientRect(m_hWnd, &rc);
    ::BitBlt(hdc, rc.left, rc.top, m_cxCaption, m_cyCaption, hdcSource, 0, 0, SRCCOPY);
}

void CMessageDlg::RepaintCaption()
{
    // Draws outside WM_PAINT, so a change of activation shows at once.
    HDC hdc = ::GetDC(m_hWnd);
    PaintCaption(hdc);
    ::ReleaseDC(m_hWnd, hdc);
}

void CMessageDlg::OnCommand(int nId)
{
    if (nId == IDC_MESSAGEDLG_CHECKBOX) {
        const LRESULT state = ::SendMessageW(m_hCheck, BM_GETCHECK, 0, 0);
        // The caller's int follows every click, not only the final state; an indeterminate state
        // leaves it unchanged.
        if (m_pnCheckState && state != BST_INDETERMINATE)
            *m_pnCheckState = state == BST_CHECKED ? 1 : 0;
        return;
    }
    // With no buttons, every command, IDCANCEL included, is ignored: only the countdown or the
    // close message ends the box.
    if (m_nFlags & MDF_NOBUTTONS)
        return;
    ::EndDialog(m_hWnd, GetMessageDlgResult(m_nButtonSet, nId));
}

void CMessageDlg::OnTimer()
{
    // Counts down once a second and ends on the tick after reaching 1: starting at 3, the first
    // two ticks show 2 and 1, and the third closes the box with the default button's result.
    if (m_nRemainingSeconds >= 2) {
        --m_nRemainingSeconds;
        // Text without "%d" stays as first shown.
        if (m_strText.Find(L"%d") >= 0)
            ::SetWindowTextW(m_hText, FormatMessageDlgCountdown(m_strText, m_nRemainingSeconds));
        return;
    }
    ::KillTimer(m_hWnd, COUNTDOWN_TIMER_ID);
    ::EndDialog(m_hWnd, DefaultButtonResult());
}

INT_PTR CALLBACK MessageDlgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG) {
        CMessageDlg* pDlg = reinterpret_cast<CMessageDlg*>(lParam);
        ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        pDlg->OnInitDialog(hWnd);
        return FALSE;  // the focus is set
    }
    CMessageDlg* pDlg = BoxOf(hWnd);
    if (!pDlg)
        return FALSE;
    if (uMsg == WM_ZMESSAGEBOX_CLOSE) {
        ::EndDialog(hWnd, GetMessageDlgButtonResult(pDlg->m_nButtonSet, 1));
        return TRUE;
    }
    switch (uMsg) {
    case WM_COMMAND:
        // Control notifications other than BN_CLICKED are dropped; commands without a control
        // handle pass through.
        if (lParam && HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        pDlg->OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == COUNTDOWN_TIMER_ID)
            pDlg->OnTimer();
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = ::BeginPaint(hWnd, &ps);
        pDlg->PaintCaption(hdc);
        ::EndPaint(hWnd, &ps);
        return TRUE;
    }
    case WM_ACTIVATE:
        pDlg->m_bCaptionActive = LOWORD(wParam) != WA_INACTIVE;
        pDlg->RepaintCaption();
        // Returning FALSE lets the dialog's default handling of activation run as well.
        return FALSE;
    case WM_NCACTIVATE:
        pDlg->m_bCaptionActive = wParam != FALSE;
        pDlg->RepaintCaption();
        return FALSE;
    case WM_NCHITTEST: {
        // The caption is painted inside the client area: the whole box drags like a caption.
        LRESULT hit = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
        if (hit == HTCLIENT)
            hit = HTCAPTION;
        ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, hit);
        return TRUE;
    }
    // The timer and the property are removed with the window, however the box ends.
    case WM_DESTROY:
        ::KillTimer(hWnd, COUNTDOWN_TIMER_ID);
        ::RemovePropW(hWnd, MESSAGEDLG_PROPERTY);
        return FALSE;
    }
    return FALSE;
}

int RunMessageDlg(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT nStyle, UINT nFlags,
                  LPARAM lParam6, LPCWSTR pszButtonTexts, int* pnCheckState, CMessageDlg* pDlg)
{
    // A DWORD array keeps the template DWORD-aligned, as DialogBoxIndirectParamW requires, and the
    // () zeroes it.
    DWORD* pBlock = new (std::nothrow) DWORD[MESSAGEDLG_TEMPLATE_BYTES / sizeof(DWORD)]();
    if (!pBlock)
        return -1;
    BuildMessageDlgTemplate(pBlock, pszCaption);
    // Init must run before the dialog starts, since OnInitDialog reads what it stores.
    pDlg->Init(hOwner, pszText, pszCaption, nStyle, nFlags, lParam6, pszButtonTexts, pnCheckState);
    const INT_PTR nResult = ::DialogBoxIndirectParamW(::GetModuleHandleW(NULL),
                                                      reinterpret_cast<LPCDLGTEMPLATEW>(pBlock), hOwner,
                                                      MessageDlgProc, reinterpret_cast<LPARAM>(pDlg));
    // DialogBoxIndirectParamW returns only after the box has ended, so the template is no longer
    // needed.
    delete[] pBlock;
    // No command of the box ends it with 0: that is the system's answer to a bad owner.
    return nResult <= 0 ? -1 : static_cast<int>(nResult);
}

int ShowMessageDlg(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT nStyle, UINT nFlags,
                   LPARAM lParam6, LPCWSTR pszButtonTexts, int* pnCheckState)
{
    // The box lives on the heap only for the modal loop and is deleted once it returns; failure to
    // allocate gives -1.
    CMessageDlg* pDlg = new (std::nothrow) CMessageDlg;
    if (!pDlg)
        return -1;
    const int nResult = RunMessageDlg(hOwner, pszText, pszCaption, nStyle, nFlags, lParam6,
                                      pszButtonTexts, pnCheckState, pDlg);
    delete pDlg;
    return nResult;
}

int ShowMessageDlg(HWND hOwner, LPCSTR pszText, LPCSTR pszCaption, UINT nStyle, UINT nFlags,
                   LPARAM lParam6, LPCSTR pszButtonTexts, int* pnCheckState)
{
    // The launcher works in the ANSI code page; the dialog itself is wide.
    const CString text(pszText), caption(pszCaption), buttons(pszButtonTexts);
    CString checkText;
    if (HasCheckBox(nFlags)) {
        // The converted check text replaces lParam6 and lives in checkText until the wide call
        // returns.
        checkText = reinterpret_cast<LPCSTR>(lParam6);
        lParam6 = reinterpret_cast<LPARAM>(checkText.GetString());
    }
    // A null button list stays null rather than becoming an empty string.
    return ShowMessageDlg(hOwner, text.GetString(), caption.GetString(), nStyle, nFlags, lParam6,
                          pszButtonTexts ? buttons.GetString() : NULL, pnCheckState);
}

// ---------------------------------------------------------------------------------------------
// The notice on its own thread

namespace {

// Shared by the caller and the notice thread; the last one to let go frees it.
struct SNotice
{
    // One reference belongs to the caller of ShowMessageDlgModeless and one to the notice thread.
    LONG nRefs = 2;
    HWND hOwner = NULL;
    CString strText;
    CString strCaption;
    int nSeconds = 0;
    HANDLE hInitialized = NULL;
    CMessageDlg box;

    void Release()
    {
        // Whichever side releases last closes the event and frees the box along with the notice.
        if (::InterlockedDecrement(&nRefs) == 0) {
            ::CloseHandle(hInitialized);
            delete this;
        }
    }
};

DWORD WINAPI NoticeThread(LPVOID pParam)
{
    SNotice* pNotice = static_cast<SNotice*>(pParam);
    // OnInitDialog signals this event once the window is ready.
    pNotice->box.m_hInitializedEvent = pNotice->hInitialized;
    // A buttonless box; nSeconds doubles as the countdown's lParam6, and at 0 no countdown runs,
    // so only CloseMessageDlg ends it.
    RunMessageDlg(pNotice->hOwner, pNotice->strText, pNotice->strCaption, MB_OK,
                  MDF_NOBUTTONS | (pNotice->nSeconds ? MDF_COUNTDOWN : 0), pNotice->nSeconds, NULL,
                  NULL, &pNotice->box);
    pNotice->Release();
    return 0;
}

}  // namespace

HWND ShowMessageDlgModeless(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, int nSeconds)
{
    SNotice* pNotice = new (std::nothrow) SNotice;
    if (!pNotice)
        return NULL;
    pNotice->hOwner = hOwner;
    pNotice->strText = pszText;
    pNotice->strCaption = pszCaption;
    pNotice->nSeconds = nSeconds;
    // Manual reset keeps the event signalled, so the check after the loop still sees it.
    pNotice->hInitialized = ::CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE hThread = pNotice->hInitialized ? ::CreateThread(NULL, 0, NoticeThread, pNotice, 0, NULL) : NULL;
    if (!hThread) {
        // The thread never took its reference, so the count drops to 1 and this Release frees the
        // notice.
        pNotice->nRefs = 1;
        pNotice->Release();
        return NULL;
    }

    // The notice may send to its owner, which lives on this thread: keep its messages flowing
    // until the notice is up, or its thread has ended without one.
    HANDLE handles[2] = {pNotice->hInitialized, hThread};
    for (;;) {
        MSG msg;
        // Only messages numbered 0 to 255 are taken from the queue; PeekMessageW also delivers
        // messages sent from other threads, which the notice's sends to its owner depend on.
        while (::PeekMessageW(&msg, NULL, 0, 255, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        const DWORD dwWait = ::WaitForMultipleObjects(2, handles, FALSE, 0);
        // Index 0 is the event being set, index 1 the thread ending.
        if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_OBJECT_0 + 1)
            break;
        ::MsgWaitForMultipleObjects(2, handles, FALSE, 50, QS_ALLINPUT);
    }
    // A thread that ended without signalling leaves NULL; otherwise the handle is read after the
    // event, by which time OnInitDialog has stored it.
    const HWND hWnd = ::WaitForSingleObject(pNotice->hInitialized, 0) == WAIT_OBJECT_0 ? pNotice->box.m_hWnd : NULL;
    ::CloseHandle(hThread);
    // The notice lives on while the thread holds its reference, and the returned handle stops
    // naming the box once the box closes.
    pNotice->Release();
    return hWnd;
}

BOOL CloseMessageDlg(HWND hWnd)
{
    if (!::IsWindow(hWnd))
        return FALSE;
    ::PostMessageW(hWnd, WM_ZMESSAGEBOX_CLOSE, 0, 0);
    // Waits at most ten rounds of 50 ms, handling one queued message per round, for the box's
    // thread to destroy the window.
    for (int i = 0; i < 10 && ::IsWindow(hWnd); ++i) {
        MSG msg;
        if (::PeekMessageW(&msg, NULL, 0, 255, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(50);
    }
    // TRUE means the window still exists; FALSE is returned both for a closed box and for a handle
    // that was no window to begin with.
    return ::IsWindow(hWnd);
}

void SetMessageDlgIcon(HMODULE hModule, UINT nIconId)
{
    // A module such as the launcher's, loaded into a browser, carries the icon itself.
    g_hMessageDlgIconModule = hModule;
    // Read by each box's OnInitDialog, so it affects boxes created after the call.
    g_nMessageDlgIconId = nIconId;
}
