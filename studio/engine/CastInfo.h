// The cast description: the XML document the service names with "/ZCInfo", telling the studio what
// the member's cast looks like, where the session server is, where thumbnails go and which live
// streams may be re-broadcast. It is read whole into a CZCRecv before anything reaches the settings,
// so a damaged description changes nothing.
#pragma once

#include <windows.h>

#include "SettingRecords.h"
#include "Utf8.h"
#include "framework.h"

#include "xml/XmlNode.h"

// One live source of the description, also the description's output format.
class CZCRecvSource {
public:
    CZCRecvSource() = default;
    CZCRecvSource(const CZCRecvSource&) = default;
    CZCRecvSource& operator=(const CZCRecvSource&) = default;
    virtual ~CZCRecvSource() = default;

    void Reset() { *this = CZCRecvSource(); }
    void Copy(const CZCRecvSource& other) { *this = other; }

    CString sPath;
    CString sName;
    CString sDesc;
    int nWidth = 0;
    int nHeight = 0;
    int nFps = 0;
    int nVideoBps = 0;
    CString sCodec;
    int nSampleRate = 0;
    int nChannels = 0;
    int nAudioBps = 0;
    int nBitsPerSample = 0;
};

class CZCRecv {
public:
    CZCRecv() = default;
    CZCRecv(const CZCRecv&) = delete;
    CZCRecv& operator=(const CZCRecv&) = delete;
    virtual ~CZCRecv() = default;

    void Reset();

    CString sVersion;
    CString sMinorVersion;
    CString sTitle;
    CString sCategoryID;
    CString sCategoryName;
    CString sCategoryListUrl;
    CString sLanguageID;
    CString sLanguageName;
    CString sLanguageListUrl;
    CString sSessionAddr;
    int nSessionPort = 0;
    CString sThumbUrl;
    int nThumbInterval = 0; // seconds
    int nRecord = 1;
    CString sDescription;
    CString sPrivate;
    CString sPassword;
    CString sHidden;
    CString sViewerLimit;
    CZCRecvSource OutInfo;
    CZCRecvExtra Extra;
    CArray<CZCRecvSource, const CZCRecvSource&> SourceList;
};

// Reads a parsed description into recv (reset first). 1 when the document has the description's
// shape, 0 otherwise; recv is then incomplete and must not be applied.
int ReadCastInfo(const CXmlNode* pRoot, CZCRecv& recv);

// Fetches the description from url with the given user agent and reads it, then follows the
// redirects of its http and https live sources, whose paths become the URLs they lead to. 0 for a
// URL outside the service's web hosts, a failed download, a document that does not parse (its error
// text is shown), one of the wrong shape or a live source whose server sends it off the service.
int LoadCastInfoXml(LPCWSTR pszUrl, CZCRecv& recv, LPCWSTR pszUserAgent);

// Where the studio's start-up messages go: a message box over the main window by default; tests put
// a recorder here so no box waits for a click.
typedef void (*PFNSTUDIOMESSAGE)(LPCWSTR pszText, LPCWSTR pszCaption);
void ShowStudioMessage(LPCWSTR pszText, LPCWSTR pszCaption);
PFNSTUDIOMESSAGE SetStudioMessageHandler(PFNSTUDIOMESSAGE pfn);
