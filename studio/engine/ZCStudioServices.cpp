// The engine's services on the running graph: the thumbnail snapshots and their upload, the logo and
// message overlays of the video filter, the plug-in filters of a cast, the recording and the video's
// place.
#include "ZCStudio.h"

#include "DebugTrace.h"
#include "net/HttpClient.h"
#include "ServiceHosts.h"
#include "Win32Util.h"
#include "ZCaptureFilters.h"

#include <process.h>
#include <stdio.h>

namespace {

// The prefix's folder and the name every snapshot begins with. The name is the prefix's last
// component whole: a member id may hold dots, and cutting at one would take in other members' files.
void SplitPrefix(const CString& sPrefix, CString& sFolder, CString& sName)
{
    const int nLast = sPrefix.ReverseFind(L'\\');
    sFolder = nLast >= 0 ? sPrefix.Left(nLast) : CString();
    sName = nLast >= 0 ? sPrefix.Mid(nLast + 1) : sPrefix;
}

bool IsSnapshotName(const CString& sFile, const CString& sName)
{
    const int n = sFile.GetLength();
    return n >= sName.GetLength() + 4 && _wcsnicmp(sFile, sName, sName.GetLength()) == 0 &&
           _wcsicmp(sFile.GetString() + n - 4, L".jpg") == 0;
}

// Every snapshot of the prefix (full paths) with its last-write time, in the folder's order.
template <class F>
void ForEachSnapshot(const CString& sPrefix, F&& visit)
{
    CString sFolder, sName;
    SplitPrefix(sPrefix, sFolder, sName);
    if (sFolder.IsEmpty() || !IsDirectory(sFolder))
        return;
    WIN32_FIND_DATAW data;
    const HANDLE hFind = FindFirstFileW(sPrefix + L"*.jpg", &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsSnapshotName(data.cFileName, sName))
            visit(CombinePath(sFolder, data.cFileName), data.ftLastWriteTime);
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
}

// An upload address the HTTP client can take whole: http only, no space or control character, and
// one of the service's web hosts.
bool IsUploadUrl(const CString& sUrl)
{
    if (_wcsnicmp(sUrl, L"http://", 7) != 0)
        return false;
    for (int i = 0; i < sUrl.GetLength(); ++i) {
        if (sUrl[i] <= 0x20 || sUrl[i] == 0x7F)
            return false;
    }
    return IsServiceUrl(sUrl, SERVICE_WEB_HOST) != FALSE;
}

CStringA Narrow(const CString& s)
{
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    CStringA out;
    if (n > 1) {
        WideCharToMultiByte(CP_THREAD_ACP, 0, s, -1, out.GetBuffer(n), n, nullptr, nullptr);
        out.ReleaseBuffer(n - 1);
    }
    return out;
}

// What the upload thread works on: its own copies, as a stop empties the engine's CastID under it.
struct SUploadJob {
    CHttpClient* pClient;
    CString sUrl;
    CString sCastID;
    CString sPath;
    HANDLE hStop;
    ZTickSource* pTicks;
    DWORD dwLastProgress;
};

// The whole block, or false: a failed send, a stop, or no progress for the send limit. The socket
// is non-blocking and is sent to only once it has room, after a wait of at most 100 ms, so the stop
// and the limit are seen whatever the server does.
bool SendBlock(SUploadJob& job, const char* p, int nBytes)
{
    while (nBytes > 0) {
        if (WaitForSingleObject(job.hStop, 0) == WAIT_OBJECT_0 ||
            job.pTicks->GetTick() - job.dwLastProgress > static_cast<DWORD>(CZCStudio::kThumbSendLimitMs))
            return false;
        CTcpSocket* pSocket = job.pClient->GetSocket();
        if (!pSocket || pSocket->GetHandle() == INVALID_SOCKET)
            return false;
        if (!pSocket->WaitWritable(100))
            continue;
        const int nSent = job.pClient->Send(p, nBytes);
        if (nSent < 0)
            return false;
        if (nSent > 0) {
            p += nSent;
            nBytes -= nSent;
            job.dwLastProgress = job.pTicks->GetTick();
        }
    }
    return true;
}

// Sends the file's bytes after the upload's head: true when every announced byte went.
bool SendFile(SUploadJob& job, FILE* pFile, long nSize)
{
    char buffer[CZCStudio::kThumbBlockSize];
    long nLeft = nSize;
    while (nLeft > 0) {
        const size_t nWant = nLeft < static_cast<long>(sizeof(buffer)) ? size_t(nLeft) : sizeof(buffer);
        const size_t nRead = fread(buffer, 1, nWant, pFile);
        // A file cut under us, or a block the server did not take, leaves the body short: the
        // request is dropped rather than closed as if it were whole.
        if (nRead == 0 || !SendBlock(job, buffer, static_cast<int>(nRead)))
            return false;
        nLeft -= static_cast<long>(nRead);
    }
    return true;
}

void RunUpload(SUploadJob& job)
{
    if (!IsUploadUrl(job.sUrl))
        return;
    FILE* pFile = _wfopen(job.sPath, L"rb");
    if (!pFile)
        return;
    long nSize = -1;
    if (fseek(pFile, 0, SEEK_END) == 0)
        nSize = ftell(pFile);
    if (nSize < 0 || fseek(pFile, 0, SEEK_SET) != 0) {
        fclose(pFile);
        return;
    }
    CHttpClient& client = *job.pClient;
    client.SetUserAgent(CZCStudio::kUserAgent);
    // The client ends the line itself; a line feed of ours would end the head early.
    CStringA sCookie;
    sCookie.Format("Cookie: CastID=%s;", Narrow(job.sCastID).GetString());
    client.SetExtraHeaders(sCookie);
    const int nSlash = job.sPath.ReverseFind(L'\\');
    const CString sFileName = nSlash >= 0 ? job.sPath.Mid(nSlash + 1) : job.sPath;
    // The stop also ends the wait for the server's answer.
    client.SetCancelEvent(job.hStop);
    if (client.BeginFileUpload(Narrow(job.sUrl), static_cast<int>(nSize), "THUMBNAIL", Narrow(sFileName)) &&
        client.GetSocket()) {
        job.dwLastProgress = job.pTicks->GetTick();
        if (SendFile(job, pFile, nSize))
            client.EndFileUpload();
        else
            DebugTrace(L"thumbnail upload dropped");
    }
    client.SetCancelEvent(NULL);
    fclose(pFile);
    client.Close();
}

} // namespace

// ---- thumbnails

void CZCStudio::SetThumbFolder(LPCWSTR pszBase, LPCWSTR pszName)
{
    DeleteThumbnails(FALSE);
    CreateDirectoryTree(pszBase);
    m_sThumbPrefix = CombinePath(pszBase, pszName, L"\\");
}

CString CZCStudio::FindNewestThumbnail() const
{
    CString sNewest;
    ULONGLONG nNewest = 0;
    ForEachSnapshot(m_sThumbPrefix, [&](const CString& sPath, const FILETIME& ft) {
        const ULONGLONG n = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        if (sNewest.IsEmpty() || n > nNewest) {
            sNewest = sPath;
            nNewest = n;
        }
    });
    return sNewest;
}

void CZCStudio::DeleteThumbnails(BOOL bKeepNewest)
{
    const CString sKeep = bKeepNewest ? FindNewestThumbnail() : CString();
    CStringArray arDelete;
    ForEachSnapshot(m_sThumbPrefix, [&](const CString& sPath, const FILETIME&) {
        if (sKeep.IsEmpty() || sPath.CompareNoCase(sKeep) != 0)
            arDelete.Add(sPath);
    });
    for (INT_PTR i = 0; i < arDelete.GetSize(); ++i)
        DeleteFileW(arDelete[i]);
}

BOOL CZCStudio::HasThumbnail()
{
    const CString sNewest = FindNewestThumbnail();
    return !sNewest.IsEmpty() && FileExists(sNewest);
}

BOOL CZCStudio::CaptureThumbnail(int a, int b, int c)
{
    if (m_nState != STUDIO_CASTING)
        return FALSE;
    auto* pControl = static_cast<IVideoFilterControl*>(m_pCast->QueryFilterInterface(IID_IVideoFilterControl));
    if (!pControl)
        return FALSE;
    const HRESULT hr = pControl->SaveSnapshot(m_sThumbPrefix, c, a, b);
    DeleteThumbnails(TRUE);
    return SUCCEEDED(hr);
}

BOOL CZCStudio::IsThumbUploading() const
{
    DWORD dwCode = 0;
    return m_hUploadThread && GetExitCodeThread(m_hUploadThread, &dwCode) && dwCode == STILL_ACTIVE;
}

BOOL CZCStudio::StartThumbUpload()
{
    if (m_nState != STUDIO_CASTING || IsThumbUploading() || !m_pUploader)
        return FALSE;
    if (m_hUploadThread) {
        CloseHandle(m_hUploadThread);
        m_hUploadThread = nullptr;
    }
    ResetEvent(m_hUploadStop);
    auto* pJob = new SUploadJob{m_pUploader, m_sThumbUrl, m_sCastID, FindNewestThumbnail(), m_hUploadStop,
                                m_pUploadTicks, 0};
    m_hUploadThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, UploadThread, pJob, 0, nullptr));
    if (!m_hUploadThread) {
        delete pJob;
        return FALSE;
    }
    return TRUE;
}

unsigned __stdcall CZCStudio::UploadThread(void* pParam)
{
    SUploadJob* pJob = static_cast<SUploadJob*>(pParam);
    if (pJob->pClient && !pJob->sPath.IsEmpty())
        RunUpload(*pJob);
    delete pJob;
    return 0;
}

void CZCStudio::StopThumbUpload()
{
    if (!m_hUploadThread)
        return;
    SetEvent(m_hUploadStop);
    // Every wait of the upload thread ends on the stop within 100 ms, or at most after a connect's
    // time-out: it is waited for, never cut off in the middle of its work.
    WaitForSingleObject(m_hUploadThread, INFINITE);
    if (m_pUploader)
        m_pUploader->Close();
    CloseHandle(m_hUploadThread);
    m_hUploadThread = nullptr;
    ResetEvent(m_hUploadStop);
}

void CZCStudio::ResetUploader()
{
    StopThumbUpload();
    delete m_pUploader;
    m_pUploader = nullptr;
    DeleteThumbnails(FALSE);
    m_pUploader = new CHttpClient;
}

// ---- overlays

IVideoFilterControl* CZCStudio::OverlayControl()
{
    if (m_nState != STUDIO_PREVIEWING && m_nState != STUDIO_CASTING)
        return nullptr;
    auto* pControl = static_cast<IVideoFilterControl*>(m_pCast->QueryFilterInterface(IID_IVideoFilterControl));
    if (pControl)
        pControl->AddRef();
    return pControl;
}

void CZCStudio::SetLogoOption(const SLogoOption* pOption)
{
    if (pOption)
        m_logo = *pOption;
}

BOOL CZCStudio::ApplyLogo(BOOL bShow)
{
    SLogoParam param;
    if ((m_nState != STUDIO_PREVIEWING && m_nState != STUDIO_CASTING) || m_logo.sLogoImgPath.IsEmpty())
        return FALSE;
    IVideoFilterControl* pControl = OverlayControl();
    if (!pControl)
        return FALSE;
    if (bShow) {
        wcsncpy(param.logoPath, m_logo.sLogoImgPath, 259);
        param.logoPath[259] = 0;
        if (m_logo.bUseAlphaImg) {
            wcsncpy(param.alphaPath, m_logo.sAlphaImgPath, 259);
            param.alphaPath[259] = 0;
        }
        param.x = m_logo.nCx;
        param.y = m_logo.nCy;
        param.marginX = m_logo.nMx;
        param.marginY = m_logo.nMy;
        param.reserved1 = param.reserved2 = 0;
        param.start = -1;
        param.stop = 0x7FFFFFFF;
        param.fade = m_logo.bFade;
        param.alpha = static_cast<WORD>((100 - m_logo.nAlphaDegree) * 65535 / 100);
    }
    const HRESULT hr = pControl->SetLogo(0, &param);
    pControl->Release();
    return SUCCEEDED(hr);
}

BOOL CZCStudio::SetMsgText(LPCWSTR pszText)
{
    IVideoFilterControl* pControl = OverlayControl();
    if (!pControl)
        return FALSE;
    const HRESULT hr = pControl->SetOverlayText(pszText ? pszText : L"");
    pControl->Release();
    return SUCCEEDED(hr);
}

void CZCStudio::ApplyMsgStyle(const CZCSMsgOption* pOption)
{
    if (!pOption)
        return;
    IVideoFilterControl* pControl = OverlayControl();
    if (!pControl)
        return;
    pControl->SetOverlayPosX(pOption->nPosX);
    pControl->SetOverlayPosY(pOption->nPosY);
    pControl->SetOverlayMarginX(pOption->nMarginX);
    pControl->SetOverlayMarginY(pOption->nMarginY);
    pControl->SetOverlaySpaceChar(pOption->nSpaceChar);
    const SFontStyle& style = *pOption;
    pControl->SetOverlayStyle(&style);
    pControl->Release();
}

// ---- plug-ins

void CZCStudio::ApplyPlugIns(const CZCSPlugInOption* pOption)
{
    m_plugIns.RemoveAll();
    if (!pOption)
        return;
    for (const CZCSPlugInOption::CGuidList* pList : {&pOption->arVideo, &pOption->arAudio}) {
        for (INT_PTR i = 0; i < pList->GetSize(); ++i) {
            const GUID& clsid = *pList->GetAt(i);
            SPlugInEntry* pEntry = nullptr;
            for (INT_PTR j = 0; j < m_plugIns.GetSize() && !pEntry; ++j) {
                if (IsEqualGUID(m_plugIns[j]->clsid, clsid))
                    pEntry = m_plugIns[j];
            }
            if (!pEntry) {
                IBaseFilter* pFilter = nullptr;
                if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                            reinterpret_cast<void**>(&pFilter))) ||
                    !pFilter)
                    continue;
                pEntry = new SPlugInEntry;
                swprintf(pEntry->szName, 40, L"{%0.8X-%0.4X-%0.4X-%0.2X%0.2X-%0.2X%0.2X%0.2X%0.2X%0.2X%0.2X}",
                         unsigned(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
                         clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6],
                         clsid.Data4[7]);
                pEntry->clsid = clsid;
                pEntry->pFilter = pFilter;
                m_plugIns.Add(pEntry);
            }
            pEntry->bActive = 1;
        }
    }
}

// ---- recording and the video's place

BOOL CZCStudio::StartRecording(LPCWSTR pszPath)
{
    return SUCCEEDED(m_pCast->StartRecording(pszPath));
}

void CZCStudio::StopRecording()
{
    m_pCast->StopRecording();
}

BOOL CZCStudio::IsRecording()
{
    return m_pCast->IsRecording();
}

BOOL CZCStudio::IsRecordingEnding()
{
    return m_pCast->IsRecordingEnding();
}

void CZCStudio::ResizeVideoWindow()
{
    if (!IsBroadcasting())
        return;
    auto* pVideo = static_cast<IVideoWindow*>(m_pCast->QueryFilterInterface(IID_IVideoWindow));
    const HWND hWnd = m_pCast->GetVideoWindow();
    if (!pVideo || !hWnd)
        return;
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    pVideo->SetWindowPosition(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

void CZCStudio::SetLiveCaptureRect()
{
    IZcfVideo* pCapture = QueryCaptureFilter();
    const HWND hWnd = m_pCast->GetVideoWindow();
    if (!pCapture || !hWnd)
        return;
    int nMain = 0;
    pCapture->GetMainItem(&nMain);
    pCapture->SelectMainItem(0);
    BOOL bStandby = FALSE;
    if (pCapture->GetStandby(0, &bStandby) == 0 && bStandby)
        pCapture->SetStandby(0, FALSE);
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    pCapture->SetSourceRect(0, rc.left, rc.top, rc.right, rc.bottom);
}
