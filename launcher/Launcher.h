// The scriptable launcher object web pages create: it hands a command line to the program when it
// already runs, or starts the launcher command that checks, installs and starts it; it also writes
// desktop Internet shortcuts and installs the media player's OEM skin.
//
// A page is outside input. When the container enables a safety option (as a browser does before it
// lets a page script the object) or the site (IObjectWithSite) belongs to a page, every acting member
// works only for a page of the service's web hosts: the document that holds the object and the
// browser's top-level page (CPageGuard). A refused safety request or another site's page restricts the
// object for good. A host that names no page and enables nothing, such as a local script host or an
// application, is not restricted.
#pragma once

#include "combase.h"
#include "framework.h"
#include "LauncherRules.h"
#include "ZCLauncher.h"

#include <ocidl.h>

// Registered by name; posted to the program after a command line was handed to it.
extern const UINT WM_ZEVTVX_SETFOCUS;

// nLaunchErrorCode when Run had nothing to start with (VersionURL, ClassName or ProgramID empty).
const int LAUNCH_ERROR_NOT_READY = 99;
// nLaunchErrorCode when the running program did not take the handed command line.
const int LAUNCH_ERROR_HANDOVER_REFUSED = 98;

// How long one message to the program may take; a program that does not answer in time refused.
const UINT LAUNCHER_SEND_TIMEOUT_MS = 5000;

class CLauncher final
    : public CComObjectRoot<IDispatchImpl<ILauncher>, IObjectSafetyImpl<CLauncher>, IObjectWithSite> {
public:
    explicit CLauncher(IUnknown* pOuter);

    static HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv)
    {
        return CComObjectBase::CreateInstance<CLauncher>(pOuter, riid, ppv);
    }

    ZC_BEGIN_INTERFACE_TABLE(CLauncher)
        ZC_INTERFACE(ILauncher)
        ZC_INTERFACE_VIA(IDispatch, ILauncher)
        ZC_INTERFACE(IObjectSafety)
        ZC_INTERFACE(IObjectWithSite)
    ZC_END_INTERFACE_TABLE()

    // ILauncher
    STDMETHODIMP Test(BSTR str) override;
    STDMETHODIMP Run(BSTR szID, BSTR szPW, BSTR szParam) override;
    STDMETHODIMP get_bLaunched(LONG* pVal) override;
    STDMETHODIMP get_nLaunchErrorCode(LONG* pVal) override;
    STDMETHODIMP SendCommand(BSTR szCommand) override;
    STDMETHODIMP SetVersionURL(BSTR szVersionURL) override;
    STDMETHODIMP get_IsInstalled(LONG* pVal) override;
    STDMETHODIMP get_IsInstall(LONG* pVal) override;
    STDMETHODIMP SetClassName(BSTR szClassName) override;
    STDMETHODIMP SetProgramID(BSTR szProgramID) override;
    STDMETHODIMP Zev_SetOemSkin(BSTR szSkinURL, ULONG dwCRC) override;
    STDMETHODIMP put_bSilentInstall(LONG newVal) override;
    STDMETHODIMP put_bAutoInstall(LONG newVal) override;
    STDMETHODIMP put_bForceCheck(LONG newVal) override;
    STDMETHODIMP put_nLaunchTimeOut(LONG newVal) override;
    STDMETHODIMP MakeShortcut(BSTR szURL, BSTR szShortcutName, BSTR szIconURL, BSTR szIconName) override;
    STDMETHODIMP put_bCheckMinorVersion(LONG newVal) override;

    // IObjectSafety: the options cannot be enabled for a page known to be another site's, nor once
    // the object is restricted.
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* pUnkSite) override;
    STDMETHODIMP GetSite(REFIID riid, void** ppvSite) override;

    int FindApp();
    int SendMessageToApp(LPCSTR pszText);
    void InstallOemSkin();
    void WriteOemSkinOption(LPCSTR pszFileName);

protected:
    void FinalRelease() override;

private:
    // Whether the members may act for the caller (see the header's note).
    BOOL IsCallerAllowed();

    // The fields pages set and read, in the order the object has always kept them.
    int m_bLaunched = 0;
    HWND m_hTargetWindow = nullptr;
    int m_nLaunchErrorCode = 0;
    CStringA m_strVersionURL;
    CStringA m_strClassName;
    CStringA m_strProgramID;
    int m_bSilentInstall = 0;
    int m_bAutoInstall = 0;
    int m_bForceCheck = 1;
    int m_bCheckMinorVersion = 0;
    int m_nLaunchTimeOut = 5;
    CStringA m_strOemSkinURL;
    UINT32 m_dwOemSkinCRC = 0;

    // The target window's last WM_NULL timed out: it is hung and is sent nothing more.
    bool m_bTargetHung = false;
    CComPtr<IUnknown> m_spSite;
    CPageGuard m_pageGuard;
};
