// Opening a URL in a browser and the folder picker.
#include "ui/Win32Ui.h"

#include "Win32Util.h"

#include <shlobj.h>

namespace {

// The longest command line the Internet Explorer fallback builds.
const int IE_COMMAND_MAX_CHARS = 1040;

BOOL StartProcess(const CString& commandLine)
{
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    CString buffer = commandLine;  // CreateProcessW may write into its command line
    if (!::CreateProcessW(NULL, buffer.GetBuffer(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return FALSE;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return TRUE;
}

CString Quoted(const CString& text)
{
    return L"\"" + text + L"\"";
}

// Initial folder of the picker that is open; the picker is modal on the UI thread.
CString g_strBrowseInitialFolder;

int CALLBACK BrowseCallback(HWND hWnd, UINT uMsg, LPARAM lParam, LPARAM /*lpData*/)
{
    if (uMsg == BFFM_INITIALIZED) {
        ::SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE,
                       reinterpret_cast<LPARAM>(g_strBrowseInitialFolder.GetString()));
    } else if (uMsg == BFFM_SELCHANGED) {
        WCHAR szPath[MAX_PATH] = L"";
        ::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), szPath);
        ::SendMessageW(hWnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(szPath));
    }
    return 0;
}

}  // namespace

CString EncodeUrlForCommandLine(LPCWSTR pszUrl)
{
    // Only what could end or split the argument is encoded; a URL already percent-encoded
    // passes unchanged, so the browser sees the address it was given.
    CString out;
    for (LPCWSTR p = pszUrl; p && *p; ++p) {
        const WCHAR ch = *p;
        if (ch <= L' ' || ch == L'"' || ch == 0x7F)
            out.AppendFormat(L"%%%02X", static_cast<unsigned>(ch));
        else
            out.AppendChar(ch);
    }
    return out;
}

CString BuildBrowserCommand(LPCWSTR pszCommand, LPCWSTR pszUrl)
{
    const CString url = EncodeUrlForCommandLine(pszUrl);
    CString command = pszCommand;
    if (command.Find(L"%1") < 0)
        return command + L" " + url;
    if (command.Replace(L"\"%1\"", Quoted(url)) == 0)
        command.Replace(L"%1", url);
    return command;
}

BOOL OpenUrlInBrowser(LPCWSTR pszUrl)
{
    CString command;
    if (ReadRegistryString(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", L"", command) &&
        StartProcess(BuildBrowserCommand(command, pszUrl))) {
        return TRUE;
    }
    return OpenUrlInInternetExplorer(pszUrl);
}

BOOL OpenUrlInInternetExplorer(LPCWSTR pszUrl)
{
    const CString url = Quoted(EncodeUrlForCommandLine(pszUrl));

    WCHAR szFolder[MAX_PATH] = L"";
    GetProgramFilesFolder(szFolder);
    const CString program = (CString(szFolder) + L"\\Internet Explorer\\iexplore.exe").Left(MAX_PATH);
    const CString commandLine = Quoted(program) + L" " + url;
    // A cut command line would open a cut address: a URL that does not fit goes to the shell.
    if (commandLine.GetLength() <= IE_COMMAND_MAX_CHARS && StartProcess(commandLine))
        return TRUE;

    const HINSTANCE hResult = ::ShellExecuteW(NULL, L"open", L"explorer", url, NULL, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(hResult) > 32;
}

CString BrowseForFolder(HWND hOwner, LPCWSTR pszInitialFolder, LPCWSTR pszTitle)
{
    g_strBrowseInitialFolder = pszInitialFolder ? pszInitialFolder : L"";

    BROWSEINFOW info = {};
    info.hwndOwner = hOwner;
    info.lpszTitle = pszTitle;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;

    CString folder;
    if (PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&info)) {
        WCHAR szPath[MAX_PATH] = L"";
        if (::SHGetPathFromIDListW(pidl, szPath))
            folder = szPath;
        ::CoTaskMemFree(pidl);
    }
    return folder;
}
