/*
 * Shows the file version of the program (or of s_strVersionFile when a caller sets it) in the
 * about dialog. OnInitDialog localises the controls first, then ShowVersion loads the version
 * resource into a buffer and passes the raw block to ReadFixedVersion, which locates the
 * fixed-information structure and formats its four file-version numbers.
 */
#include "CDlgAbout.h"

#include <vector>

#include "LangManager.h"
#include "Win32Util.h"
#include "resource.h"

CString CDlgAbout::s_strVersionFile;

namespace {
constexpr DWORD kFixedSignature = 0xFEEF04BD;
}

BEGIN_MESSAGE_MAP(CDlgAbout, CDialog)
    ON_BN_CLICKED(IDC_BTN_ABOUT_CLOSE, OnClose)
END_MESSAGE_MAP()

CDlgAbout::CDlgAbout(CWnd* pParent) : CDialog(IDD_ABOUT, pParent) {}

void CDlgAbout::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BTN_SAVEPATH, m_stcVersion);
}

BOOL CDlgAbout::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_ABOUT);
    // After the localisation: the language file's text for the label is only a placeholder.
    ShowVersion();
    return TRUE;
}

void CDlgAbout::OnClose()
{
    EndDialog(IDOK);
}

CString CDlgAbout::ReadFixedVersion(const BYTE* pBlock, DWORD nSize)
{
    // The root block: length, value length, type (three WORDs), the key with its terminator, then
    // the fixed information on the next 32-bit boundary.
    if (!pBlock || nSize < 6)
        return CString();
    // The key begins right after the three WORDs at offset 6. The loop steps one UTF-16 character
    // at a time until it finds a zero WCHAR or runs out of block.
    DWORD offset = 6;
    while (offset + 1 < nSize && (pBlock[offset] || pBlock[offset + 1]))
        offset += 2;
    // Skip the two-byte terminator, then round up to a multiple of four. For example, a key whose
    // terminator sits at offset 36 gives (36 + 2 + 3) & ~3 = 40.
    offset = (offset + 2 + 3) & ~3u;
    if (offset + sizeof(VS_FIXEDFILEINFO) > nSize)
        return CString();
    VS_FIXEDFILEINFO info;
    memcpy(&info, pBlock + offset, sizeof(info));
    // A block without the expected signature is rejected, so a malformed resource yields empty
    // text rather than a wrong version.
    if (info.dwSignature != kFixedSignature)
        return CString();
    CString text;
    text.Format(L"%d.%d.%d.%d", HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
    return text;
}

void CDlgAbout::ShowVersion()
{
    const CString path = s_strVersionFile.IsEmpty() ? GetProgramPath() : s_strVersionFile;
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
    // With no resource or no such file, the label keeps its localised placeholder.
    if (!size)
        return;
    std::vector<BYTE> block(size);
    CString version;
    // If reading the block fails, version stays empty and the label shows the prefix alone.
    if (::GetFileVersionInfoW(path, 0, size, block.data()))
        version = ReadFixedVersion(block.data(), size);
    CString text;
    text.Format(L"Version %s", static_cast<LPCWSTR>(version));
    m_stcVersion.SetWindowText(text);
}
