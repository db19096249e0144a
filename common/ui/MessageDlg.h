// The message box every studio window, the launcher and the cast description show instead of the
// system's: a dialog built in memory with a painted caption bar, an icon, the text, up to three
// buttons (captions in the user's language or the caller's), an optional check box and an
// optional countdown. A buttonless notice can run on a thread of its own.
#pragma once

#include "framework.h"

// Flags (argument 5 of ShowMessageDlg).
enum MessageDlgFlags {
    MDF_COUNTDOWN = 0x01,        // argument 6: seconds until the box closes itself
    MDF_NOBUTTONS = 0x02,        // only the countdown or CloseMessageDlg ends the box
    MDF_BUTTONTEXTS = 0x04,      // argument 7: up to three comma-separated button captions
    MDF_CHECKBOX = 0x08,         // argument 6: check-box text; starts unchecked
    MDF_CHECKBOX_CHECKED = 0x10, // the same, starting checked
};

// Ends a box with its first button's result.
extern const UINT WM_ZMESSAGEBOX_CLOSE;

// Identifiers of the box's child windows.
enum {
    IDC_MESSAGEDLG_BUTTON1 = 10,
    IDC_MESSAGEDLG_BUTTON2 = 20,
    IDC_MESSAGEDLG_BUTTON3 = 30,
    IDC_MESSAGEDLG_FRAME = 25,
    IDC_MESSAGEDLG_ICON = 26,
    IDC_MESSAGEDLG_TEXT = 27,
    IDC_MESSAGEDLG_CAPTION = 28,
    IDC_MESSAGEDLG_CHECKBOX = 40,
};

// The window property that holds a box's CMessageDlg.
#define MESSAGEDLG_PROPERTY L"MessageDlg"

const size_t MESSAGEDLG_TEMPLATE_BYTES = 1024;
const int MESSAGEDLG_TITLE_MAX_CHARS = 99;

// ---------------------------------------------------------------------------------------------
// Pure parts

// Writes the in-memory dialog template (zero-filled block of MESSAGEDLG_TEMPLATE_BYTES, which
// must be DWORD-aligned). Result: bytes used.
size_t BuildMessageDlgTemplate(void* pBlock, LPCWSTR pszCaption);

// The result of a command id for a button set (the low four style bits).
int GetMessageDlgResult(UINT nButtonSet, int nCommandId);
// The result of button 1, 2 or 3 (countdown and the close message use these).
int GetMessageDlgButtonResult(UINT nButtonSet, int nButton);
// Caption of a result id 1 to 7 in the UI language.
CString GetMessageDlgButtonText(int nResultId);
// The countdown text: each literal "%d" replaced by the seconds, every other character as written.
CString FormatMessageDlgCountdown(LPCWSTR pszText, int nSeconds);

struct SMessageDlgMeasure
{
    int nTextWidth;          // widest line
    int nTextHeight;         // all lines
    int anButtonWidth[3];    // caption width + 10, at least 70; 0 for an empty caption (2 and 3)
    int nCheckWidth;         // check-box text width + 20, or 0
    BOOL bNoButtons;
};

struct SMessageDlgLayout
{
    SIZE size;               // the dialog window
    RECT rcFrame, rcIcon, rcText, rcCaption, rcCheck;
    RECT arcButton[3];
    int nContentWidth;       // W
};

SMessageDlgLayout LayoutMessageDlg(const SMessageDlgMeasure& measure);

// ---------------------------------------------------------------------------------------------
// The box

class CMessageDlg
{
public:
    CMessageDlg();
    ~CMessageDlg();
    CMessageDlg(const CMessageDlg&) = delete;
    CMessageDlg& operator=(const CMessageDlg&) = delete;

    void Init(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT nStyle, UINT nFlags,
              LPARAM lParam6, LPCWSTR pszButtonTexts, int* pnCheckState);

    HWND m_hWnd;
    BOOL m_bInitialized;
    HWND m_hOwner;
    CString m_strCaption;
    CString m_strText;
    UINT m_nButtonSet;
    UINT m_nFlags;
    HDC m_hdcActive;
    HBITMAP m_hbmActive;
    HDC m_hdcInactive;
    HBITMAP m_hbmInactive;
    int m_cxCaption;
    int m_cyCaption;
    HFONT m_hFont;
    int m_nRemainingSeconds;
    UINT m_nDefaultButtonBits;
    BOOL m_bCaptionActive;
    int* m_pnCheckState;
    HWND m_ahButton[3];
    HWND m_hFrame;
    HWND m_hIcon;
    HWND m_hText;
    HWND m_hCaption;
    CString m_astrButtonText[3];
    HWND m_hCheck;
    CString m_strCheckText;

    // Set by the notice thread: signalled once the box is initialised.
    HANDLE m_hInitializedEvent;

private:
    friend INT_PTR CALLBACK MessageDlgProc(HWND, UINT, WPARAM, LPARAM);
    void OnInitDialog(HWND hWnd);
    void MakeCaptionBitmaps(int cx, int cy);
    void FreeCaptionBitmaps();
    void PaintCaption(HDC hdc);
    void RepaintCaption();
    void OnCommand(int nId);
    void OnTimer();
    int DefaultButtonResult() const;
};

INT_PTR CALLBACK MessageDlgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Builds the template, fills the box and runs it modally. Result: the box's result, -1 when the
// dialog cannot be built.
int RunMessageDlg(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT nStyle, UINT nFlags,
                  LPARAM lParam6, LPCWSTR pszButtonTexts, int* pnCheckState, CMessageDlg* pDlg);

// Result: IDOK, IDCANCEL, IDYES, IDNO (or a command id for other sets), -1 when the box cannot
// be built. lParam6 is the countdown's seconds or the check box's text (LPCWSTR).
int ShowMessageDlg(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT nStyle = MB_OK,
                   UINT nFlags = 0, LPARAM lParam6 = 0, LPCWSTR pszButtonTexts = NULL,
                   int* pnCheckState = NULL);
// The launcher's narrow form: texts in the ANSI code page (lParam6 a narrow check-box text).
int ShowMessageDlg(HWND hOwner, LPCSTR pszText, LPCSTR pszCaption, UINT nStyle = MB_OK,
                   UINT nFlags = 0, LPARAM lParam6 = 0, LPCSTR pszButtonTexts = NULL,
                   int* pnCheckState = NULL);

// A buttonless notice on a thread of its own (closing itself after nSeconds unless 0). Result:
// its window once it is shown, NULL when it could not be shown.
HWND ShowMessageDlgModeless(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, int nSeconds);
// Asks the box to end and waits for it a little. Result: TRUE when the window still exists.
BOOL CloseMessageDlg(HWND hWnd);
// The icon of every later box, loaded by id from hModule (the program's own module when NULL);
// 0 shows none.
void SetMessageDlgIcon(HMODULE hModule, UINT nIconId);
