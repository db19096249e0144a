#include "CastInfo.h"

#include "DebugTrace.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "ServiceHosts.h"
#include "net/HttpGetFile.h"
#include "ui/MessageDlg.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// A port is 16 bits; anything above would silently become another port.
constexpr int kMaxPort = 65535;
// The interval is kept in milliseconds in a 32-bit int.
constexpr int kMaxThumbIntervalSeconds = 0x7FFFFFFF / 1000;
// A description is a few kilobytes; anything beyond this is refused, not held in memory.
constexpr int kMaxCastInfoBytes = 512 * 1024;
// Start-up waits for the description behind a "Loading" box: a stalled server ends it in time.
constexpr DWORD kCastInfoDeadlineMs = 30000;
// ... and for where its live streams lead, all of them together.
constexpr DWORD kLiveRedirectsDeadlineMs = 10000;

BOOL IsWebServiceUrl(LPCWSTR pszUrl)
{
    return IsServiceUrl(pszUrl, SERVICE_WEB_HOST);
}

// An optional page of the description: empty, or a page of the service's web hosts.
bool IsAllowedPage(const CString& url)
{
    return url.IsEmpty() || IsWebServiceUrl(url);
}

// Every address the description names is fetched, opened or played later: each must be the
// service's, or the whole description is refused.
bool HasOnlyServiceAddresses(const CZCRecv& recv)
{
    if (!IsWebServiceUrl(recv.sThumbUrl) || !IsAllowedPage(recv.sCategoryListUrl) ||
        !IsAllowedPage(recv.sLanguageListUrl))
        return false;
    for (INT_PTR i = 0; i < recv.SourceList.GetSize(); ++i) {
        if (!IsServiceStreamUrl(recv.SourceList[i].sPath))
            return false;
    }
    return true;
}

// The player's filters follow no redirect: a stream URL of the service that its server sends on is
// followed here, each step through the rule the URL itself passed, and the players get where it
// ends. A step off the service refuses the description; a server that does not answer keeps its
// URL, which then plays or fails on its own.
bool FollowLiveRedirects(CZCRecv& recv, LPCWSTR pszUserAgent)
{
    const ULONGLONG deadline = GetTickCount64() + kLiveRedirectsDeadlineMs;
    for (INT_PTR i = 0; i < recv.SourceList.GetSize(); ++i) {
        CString& path = recv.SourceList[i].sPath;
        if (!IsServiceHttpStreamUrl(path))
            continue;
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        std::wstring final;
        switch (HttpFollowRedirects(path, pszUserAgent, IsServiceHttpStreamUrl, left, &final)) {
        case HTTPREDIRECTS_FINAL:
            path = final.c_str();
            break;
        case HTTPREDIRECTS_REFUSED:
            DebugTrace(L"cast description refused: the live source %s leads off the service", path.GetString());
            return false;
        case HTTPREDIRECTS_NO_ANSWER:
            break;
        }
    }
    return true;
}

void DefaultStudioMessage(LPCWSTR pszText, LPCWSTR pszCaption)
{
    CWnd* pMain = AfxGetMainWnd();
    ShowMessageDlg(pMain ? pMain->GetSafeHwnd() : NULL, pszText, pszCaption, MB_OK | MB_ICONERROR);
}

PFNSTUDIOMESSAGE g_pfnStudioMessage = DefaultStudioMessage;

// Reads the named attributes into the strings; FALSE when one is missing.
BOOL ReadText(const CXmlNode* pNode, LPCWSTR pszName, CString& value, BOOL bNonEmpty = FALSE)
{
    if (!pNode->GetAttribute(pszName, value))
        return FALSE;
    return !bNonEmpty || !value.IsEmpty();
}

BOOL ReadInt(const CXmlNode* pNode, LPCWSTR pszName, int& value)
{
    return pNode->GetAttributeInt(pszName, value);
}

BOOL ReadPositive(const CXmlNode* pNode, LPCWSTR pszName, int& value)
{
    return ReadInt(pNode, pszName, value) && value > 0;
}

const CXmlNode* Child(const CXmlNode* pNode, LPCWSTR pszName)
{
    return pNode->FindChildElement(pszName);
}

BOOL ReadLock(const CXmlNode* pNode, CZCRecv& recv, CZCRecvExtra::ELock lock)
{
    return ReadInt(pNode, L"Lock", recv.Extra.nLock[lock]);
}

BOOL ReadOutInfo(const CXmlNode* pNode, CZCRecv& recv)
{
    const CXmlNode* pVideo = Child(pNode, L"VideoInfo");
    const CXmlNode* pAudio = Child(pNode, L"AudioInfo");
    CZCRecvSource& out = recv.OutInfo;
    return ReadLock(pNode, recv, CZCRecvExtra::LOCK_OUTPUT_FORMAT) && pVideo && pAudio &&
           ReadInt(pVideo, L"Width", out.nWidth) && ReadInt(pVideo, L"Height", out.nHeight) &&
           ReadInt(pVideo, L"Fps", out.nFps) && ReadText(pVideo, L"Codec", out.sCodec) &&
           ReadInt(pVideo, L"Bps", out.nVideoBps) && ReadInt(pAudio, L"Samplerate", out.nSampleRate) &&
           ReadInt(pAudio, L"Channel", out.nChannels) && ReadInt(pAudio, L"Bps", out.nAudioBps);
}

BOOL ReadSource(const CXmlNode* pNode, CZCRecvSource& source)
{
    if (pNode->GetKind() != XmlNodeElement || pNode->GetName() != L"Source")
        return FALSE;
    const CXmlNode* pVideo = Child(pNode, L"VideoInfo");
    const CXmlNode* pAudio = Child(pNode, L"AudioInfo");
    if (!pVideo || !pAudio)
        return FALSE;
    // The codec is not one of the tests, but a source that names one keeps it.
    ReadText(pVideo, L"Codec", source.sCodec);
    return ReadText(pNode, L"Path", source.sPath, TRUE) && ReadText(pNode, L"Name", source.sName, TRUE) &&
           ReadText(pNode, L"Description", source.sDesc, TRUE) && ReadPositive(pVideo, L"Width", source.nWidth) &&
           ReadPositive(pVideo, L"Height", source.nHeight) && ReadPositive(pVideo, L"Fps", source.nFps) &&
           ReadPositive(pVideo, L"Bps", source.nVideoBps) &&
           ReadPositive(pAudio, L"Samplerate", source.nSampleRate) &&
           ReadPositive(pAudio, L"Channel", source.nChannels) && ReadPositive(pAudio, L"Bps", source.nAudioBps) &&
           ReadInt(pAudio, L"Bpsample", source.nBitsPerSample);
}

BOOL ReadSourceList(const CXmlNode* pNode, CZCRecv& recv)
{
    POSITION pos = pNode->GetFirstChildPosition();
    while (pos) {
        CZCRecvSource source;
        if (!ReadSource(pNode->GetNextChild(pos), source))
            return FALSE;
        recv.SourceList.Add(source);
    }
    return TRUE;
}

// One child of "CastInfo"; FALSE for an unknown one or one without its attributes.
BOOL ReadCastInfoChild(const CXmlNode* pNode, CZCRecv& recv)
{
    if (pNode->GetKind() != XmlNodeElement)
        return FALSE;
    const CString name = pNode->GetName();
    if (name == L"Title")
        return ReadText(pNode, L"Value", recv.sTitle) && ReadLock(pNode, recv, CZCRecvExtra::LOCK_TITLE);
    if (name == L"Category")
        return ReadText(pNode, L"ID", recv.sCategoryID) && ReadText(pNode, L"Name", recv.sCategoryName) &&
               ReadText(pNode, L"ListUrl", recv.sCategoryListUrl) &&
               ReadLock(pNode, recv, CZCRecvExtra::LOCK_CATEGORY);
    if (name == L"Description")
        return ReadText(pNode, L"Value", recv.sDescription) &&
               ReadLock(pNode, recv, CZCRecvExtra::LOCK_DESCRIPTION);
    if (name == L"Language")
        return ReadText(pNode, L"ID", recv.sLanguageID) && ReadText(pNode, L"Name", recv.sLanguageName) &&
               ReadText(pNode, L"ListUrl", recv.sLanguageListUrl) &&
               ReadLock(pNode, recv, CZCRecvExtra::LOCK_LANGUAGE);
    if (name == L"Private")
        return ReadText(pNode, L"Value", recv.sPrivate) && ReadText(pNode, L"Pwd", recv.sPassword) &&
               ReadLock(pNode, recv, CZCRecvExtra::LOCK_PRIVATE);
    if (name == L"Hidden")
        return ReadText(pNode, L"Value", recv.sHidden) && ReadLock(pNode, recv, CZCRecvExtra::LOCK_HIDDEN);
    if (name == L"ViewerLimit")
        return ReadText(pNode, L"Value", recv.sViewerLimit) &&
               ReadLock(pNode, recv, CZCRecvExtra::LOCK_VIEWER_LIMIT);
    if (name == L"OutInfo")
        return ReadOutInfo(pNode, recv);
    if (name == L"SourceList")
        return ReadSourceList(pNode, recv);
    return FALSE;
}

// The number a text holds as a decimal integer; FALSE for an empty text.
BOOL TextNumber(const CString& text, int& value)
{
    if (text.IsEmpty())
        return FALSE;
    value = static_cast<int>(wcstol(text, nullptr, 10));
    return TRUE;
}

void SetStyleBit(int& style, int bit, bool on)
{
    style = on ? (style | bit) : (style & ~bit);
}

int AudioQualityIndex(int bps, int current)
{
    static const int kUpper[] = {64000, 80000, 96000, 112000, 128000, 160000, 192000};
    for (int i = 0; i < static_cast<int>(ARRAYSIZE(kUpper)); ++i) {
        if (bps <= kUpper[i])
            return i;
    }
    return current;
}

} // namespace

void CZCRecv::Reset()
{
    sVersion.Empty();
    sMinorVersion.Empty();
    sTitle.Empty();
    sCategoryID.Empty();
    sCategoryName.Empty();
    sCategoryListUrl.Empty();
    sLanguageID.Empty();
    sLanguageName.Empty();
    sLanguageListUrl.Empty();
    sSessionAddr.Empty();
    nSessionPort = 0;
    sThumbUrl.Empty();
    nThumbInterval = 0;
    nRecord = 1;
    sDescription.Empty();
    sPrivate.Empty();
    sPassword.Empty();
    sHidden.Empty();
    sViewerLimit.Empty();
    OutInfo.Reset();
    Extra.Reset();
    SourceList.RemoveAll();
}

void ShowStudioMessage(LPCWSTR pszText, LPCWSTR pszCaption)
{
    g_pfnStudioMessage(pszText, pszCaption);
}

PFNSTUDIOMESSAGE SetStudioMessageHandler(PFNSTUDIOMESSAGE pfn)
{
    PFNSTUDIOMESSAGE previous = g_pfnStudioMessage;
    g_pfnStudioMessage = pfn ? pfn : DefaultStudioMessage;
    return previous;
}

int ReadCastInfo(const CXmlNode* pRoot, CZCRecv& recv)
{
    recv.Reset();
    if (!pRoot || pRoot->GetName() != L"Zevcast")
        return 0;
    if (!ReadText(pRoot, L"Version", recv.sVersion) || !ReadText(pRoot, L"MinorVersion", recv.sMinorVersion))
        return 0;
    const CXmlNode* pCast = Child(pRoot, L"CastInfo");
    if (!pCast)
        return 0;
    if (!ReadText(pCast, L"Type", recv.Extra.sType, TRUE) || !ReadText(pCast, L"SS_Addr", recv.sSessionAddr, TRUE) ||
        !ReadInt(pCast, L"SS_Port", recv.nSessionPort) || recv.nSessionPort < 0 || recv.nSessionPort > kMaxPort ||
        !ReadText(pCast, L"Thumb_Url", recv.sThumbUrl, TRUE) ||
        !ReadPositive(pCast, L"Thumb_Interval", recv.nThumbInterval))
        return 0;
    ReadInt(pCast, L"Record", recv.nRecord);

    POSITION pos = pCast->GetFirstChildPosition();
    while (pos) {
        if (!ReadCastInfoChild(pCast->GetNextChild(pos), recv))
            return 0;
    }
    return HasOnlyServiceAddresses(recv) ? 1 : 0;
}

int LoadCastInfoXml(LPCWSTR pszUrl, CZCRecv& recv, LPCWSTR pszUserAgent)
{
    recv.Reset();
    // The page that starts the studio chooses this URL; the member's session key must not follow
    // it to a server of the page's choosing.
    // Redirects are followed only within the same hosts.
    if (!pszUrl || !*pszUrl || !IsWebServiceUrl(pszUrl))
        return 0;
    char* pBody = nullptr;
    int nBytes = 0;
    if (!HttpGetFile(pszUrl, NULL, NULL, NULL, TRUE, pszUserAgent, kMaxCastInfoBytes + 1, FALSE, &pBody, &nBytes,
                     THREAD_PRIORITY_NORMAL, nullptr, nullptr, IsWebServiceUrl, kCastInfoDeadlineMs) ||
        !pBody)
        return 0;
    std::unique_ptr<char[]> body(pBody);
    if (nBytes > kMaxCastInfoBytes) {
        DebugTrace(L"cast description refused: more than %d bytes", kMaxCastInfoBytes);
        return 0;
    }
    const char* pText = body.get();
    // A byte-order mark is no character of the document.
    if (nBytes >= 3 && memcmp(pText, "\xEF\xBB\xBF", 3) == 0)
        pText += 3;
    const CStringW text = Utf8ToWide(pText);

    CXmlDocument doc;
    if (!doc.ParseString(text) || !doc.GetRoot()) {
        ShowStudioMessage(doc.GetErrorText(), g_LangManager.GetText(L"TEXT_APP_NAME"));
        return 0;
    }
    return ReadCastInfo(doc.GetRoot(), recv) && FollowLiveRedirects(recv, pszUserAgent) ? 1 : 0;
}

int CGlobalSetting::LoadSourceInfo(LPCWSTR pszUserAgent)
{
    CZCRecv recv;
    if (!LoadCastInfoXml(sZCInfoUrl, recv, pszUserAgent))
        return 0;

    CZCSCastInfo& c = CastInfo;
    for (const auto& [from, to] : {std::pair<const CString*, CString*>{&recv.sTitle, &c.sCastName},
                                   {&recv.sCategoryName, &c.sCastCategory},
                                   {&recv.sLanguageName, &c.sCastLang},
                                   {&recv.sLanguageID, &c.sCastLangID},
                                   {&recv.sDescription, &c.sCastComment},
                                   {&recv.sPassword, &c.sCastPwd},
                                   {&recv.sCategoryListUrl, &sCateUrl},
                                   {&recv.sLanguageListUrl, &sLangUrl},
                                   {&recv.sSessionAddr, &sSessionHost},
                                   {&recv.sThumbUrl, &sThumbUrl}}) {
        if (!from->IsEmpty())
            *to = *from;
    }
    int number = 0;
    if (TextNumber(recv.sCategoryID, number) && number >= 0)
        c.nCastCategoryID = number;
    if (TextNumber(recv.sPrivate, number))
        SetStyleBit(c.nCastStyle, CAST_STYLE_PRIVATE, number == 1);
    if (TextNumber(recv.sHidden, number))
        SetStyleBit(c.nCastStyle, CAST_STYLE_HIDDEN, number == 1);
    if (TextNumber(recv.sViewerLimit, number)) {
        if (number >= 0)
            c.nCastLimitView = number;
        SetStyleBit(c.nCastStyle, CAST_STYLE_VIEWER_LIMIT, number > 0);
    }

    const CZCRecvSource& out = recv.OutInfo;
    for (const auto& [from, to] : {std::pair<int, int*>{out.nWidth, &c.nVideoSizeW},
                                   {out.nHeight, &c.nVideoSizeH},
                                   {out.nFps, &c.nVideoFrameRate},
                                   {out.nVideoBps, &c.nVideoBps},
                                   {out.nSampleRate, &c.nAudioSRate},
                                   {out.nChannels, &c.nAudioChannels},
                                   {recv.nSessionPort, &nSessionPort}}) {
        if (from > 0)
            *to = from;
    }
    c.nVideoCodec = out.sCodec.CompareNoCase(L"H264") == 0 ? kFourCC_H264 : kFourCC_XVID;
    c.nAudioQual = AudioQualityIndex(out.nAudioBps, c.nAudioQual);

    RecvExtra = recv.Extra;
    if (recv.nThumbInterval > 0)
        nThumbInterval = (std::min)(recv.nThumbInterval, kMaxThumbIntervalSeconds) * 1000;
    nRecord = recv.nRecord;

    SrcList.RemoveAll();
    for (INT_PTR i = 0; i < recv.SourceList.GetSize(); ++i) {
        const CZCRecvSource& source = recv.SourceList[i];
        auto* live = new CZevCastLive;
        live->sPath = source.sPath;
        live->sTitle = source.sName;
        auto* entry = new CSourceInfo;
        entry->pSource = live;
        entry->sName = source.sDesc;
        entry->nVideoWidth = source.nWidth;
        entry->nVideoHeight = source.nHeight;
        entry->nFrameRate = source.nFps;
        entry->nVideoBitRate = source.nVideoBps;
        entry->nAudioSampleRate = source.nSampleRate;
        entry->nAudioChannels = source.nChannels;
        entry->nAudioBitRate = source.nAudioBps;
        SrcList.Add(entry);
    }
    return 1;
}
