#include "GlobalSetting.h"

#include "ServiceHosts.h"
#include "ui/Win32Ui.h"
#include "Win32Util.h"

#include <strmif.h>
#include <uuids.h>

CGlobalSetting g_GlobalSetting;

namespace {

const wchar_t kOptionRoot[] = L"SOFTWARE\\TAVREX\\ZCStudio\\Option";

template <class T>
struct ComRelease {
    T* p = nullptr;
    ~ComRelease()
    {
        if (p)
            p->Release();
    }
};

// The display name of the first audio input device whose name can be read; empty without one.
CString FirstAudioInputDisplayName()
{
    ComRelease<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum.p))))
        return CString();
    ComRelease<IEnumMoniker> monikers;
    // S_FALSE: the category is empty, and there is no enumerator.
    if (devEnum.p->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &monikers.p, 0) != S_OK || !monikers.p)
        return CString();
    for (;;) {
        ComRelease<IMoniker> moniker;
        if (monikers.p->Next(1, &moniker.p, NULL) != S_OK)
            break;
        ComRelease<IBindCtx> context;
        LPOLESTR name = NULL;
        if (SUCCEEDED(CreateBindCtx(0, &context.p)) && SUCCEEDED(moniker.p->GetDisplayName(context.p, NULL, &name)) &&
            name) {
            CString text(name);
            CoTaskMemFree(name);
            return text;
        }
    }
    return CString();
}

} // namespace

void CZCSCastInfo::SetDefault()
{
    sCastName = L"방송";
    sCastCategory = L"Others";
    nCastCategoryID = 0;
    sCastLang = L"English";
    sCastLangID = L"US";
    sCastComment = L"즐거운 게임 방송입니다.";
    nCastStyle = CAST_STYLE_VIEWER_LIMIT;
    sCastPwd.Empty();
    nCastLimitView = 50;
    nVideoSizeW = 400;
    nVideoSizeH = 300;
    nVideoFrameRate = 24000;
    nVideoFrameScale = 1000;
    nVideoCodec = kFourCC_XVID;
    nVideoBps = 400000;
    bActiveDeinterlace = 0;
    nAudioChannels = 2;
    nAudioSRate = 24000;
    nAudioQual = 0;
    bUsePIP = 0;
    nPIPMain = 0;
    nPIPSubWidthRate = 40;
    nPIPSubHeightRate = 40;
    nPIPSubXPosRate = 8;
    nPIPSubYPosRate = 8;
}

void CZCSMsgOption::SetDefault()
{
    static_cast<SFontStyle&>(*this) = SFontStyle();
    wcscpy_s(faceName, ARRAYSIZE(faceName), L"바탕체");
    nPosX = nPosY = nMarginX = nMarginY = 0;
    nSpaceChar = 10;
}

void CZCSPlugInOption::RemoveAll()
{
    for (CGuidList* list : {&arAudio, &arVideo}) {
        for (INT_PTR i = 0; i < list->GetSize(); ++i)
            delete list->GetAt(i);
        list->RemoveAll();
    }
}

void CZCSPlugInOption::Copy(const CZCSPlugInOption& other)
{
    RemoveAll();
    for (INT_PTR i = 0; i < other.arAudio.GetSize(); ++i)
        AddAudio(*other.arAudio[i]);
    for (INT_PTR i = 0; i < other.arVideo.GetSize(); ++i)
        AddVideo(*other.arVideo[i]);
}

CGlobalSetting::CGlobalSetting()
{
    // The cached code needs nothing but the system, so it is safe during static initialisation.
    nOSCode = GetOSVersionCode();
}

CGlobalSetting::~CGlobalSetting()
{
    SrcList.RemoveAll();
    TotalPlugIn.RemoveAll();
    ActivePlugIn.RemoveAll();
}

BOOL CGlobalSetting::Startup(LPCWSTR pszUserID)
{
    if (!pszUserID || !*pszUserID)
        return FALSE;

    sCastIDText.Empty();
    nCastIDNumber = 0;
    CastInfo.SetDefault();
    CastInfo.nPreset = 1;
    CastInfo.nPIPSubPos = 0;
    CastInfo.nPIPMargin = 4;

    sOgmFile_Path = GetDocumentsFolder(L"ZEVCast", HKEY_CURRENT_USER, FALSE);

    TotalPlugIn.RemoveAll();
    ActivePlugIn.RemoveAll();
    MsgOption.SetDefault();
    LogoOption.SetDefault();
    SrcList.RemoveAll();

    bSettingShow = 1;
    sLangIniFileName = L"english.ini";
    nAudioOutVolume = 50;
    sUserID = pszUserID;
    sBaseKey = CombinePath(kOptionRoot, pszUserID, L"\\");

    RecvExtra.Reset();
    SetDefaultEndpoints();
    nRecord = 1;

    LoadAll();
    if (SrcList.IsEmpty())
        AddDefaultDeviceSource();
    m_bStarted = TRUE;
    return TRUE;
}

void CGlobalSetting::SetDefaultEndpoints()
{
    const CString web = L"http://" + GetPrimaryServiceHost(SERVICE_WEB_HOST);
    // Pages the browsers show: over plain http only from an entry that names it.
    const CString pages = GetPrimaryServiceOrigin(SERVICE_WEB_HOST);
    sCateUrl = pages + L"/cate.php";
    sLangUrl = pages + L"/lang_app.php";
    sSessionHost = GetPrimaryServiceHost(SERVICE_SESSION_HOST);
    nSessionPort = kDefaultSessionPort;
    sThumbUrl = web + L"/upload/upload_thumb.php";
    nThumbInterval = kDefaultThumbInterval;
}

void CGlobalSetting::AddDefaultDeviceSource()
{
    auto* device = new CZevCastDevice;
    device->nFileWrite = 0;
    device->sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
    device->sDisplayName[1] = FirstAudioInputDisplayName();
    auto* entry = new CSourceInfo;
    entry->pSource = device;
    SrcList.Add(entry);
}

void CGlobalSetting::ValidateCastInfo()
{
    static const struct {
        int CZCSCastInfo::*field;
        int fallback;
    } kPositive[] = {
        {&CZCSCastInfo::nVideoSizeW, 400},      {&CZCSCastInfo::nVideoSizeH, 300},
        {&CZCSCastInfo::nVideoFrameRate, 24000}, {&CZCSCastInfo::nVideoFrameScale, 1000},
        {&CZCSCastInfo::nVideoBps, 400000},     {&CZCSCastInfo::nAudioChannels, 2},
        {&CZCSCastInfo::nAudioSRate, 24000},
    };
    CZCSCastInfo& c = CastInfo;
    for (const auto& v : kPositive) {
        if (c.*v.field <= 0)
            c.*v.field = v.fallback;
    }
    // A rate below one frame per second.
    if (c.nVideoFrameRate / c.nVideoFrameScale <= 0) {
        c.nVideoFrameRate = 24000;
        c.nVideoFrameScale = 1000;
    }
    if (c.nAudioQual < 0)
        c.nAudioQual = 0;
}
