// A WebBrowser stand-in for tests: an in-place object whose window paints one colour, with the
// navigation events, a document and its click events a real browser would give, driven by the
// test. It runs in the test's own process, put under a class id with CoRegisterClassObject.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>

#include <string>
#include <vector>

namespace zctest {

// The stand-in's own class id; tests also put it under the platform's WebBrowser class.
extern const CLSID CLSID_FakeWebBrowser;

// The colour the object's window paints.
const COLORREF kFakeBrowserColour = RGB(0, 128, 255);

// What a document's content does that the control lets happen only with the leave of the host's
// security manager, asked as the control asks it: the client site's IServiceProvider gives the
// manager (SID_SInternetSecurityManager, IID_IInternetSecurityManager), and ProcessUrlAction is
// called with the document's URL for each URL action the content needs, in order. The content
// happens only when every answer allows it: INET_E_DEFAULT_ACTION (or no manager) leaves the answer
// to the zone's default, S_OK with URLPOLICY_ALLOW allows, URLPOLICY_QUERY is the member's prompt
// (answered yes), anything else refuses. The default: a local file is in the local machine zone,
// which in a host outside the browser's own lockdown allows each of these; any other page is in the
// Internet zone, which runs controls, behaviours and downloads but neither scripts an object not
// marked safe nor reads another domain's data.
enum class FakeContent {
    kActiveXControl,    // an object element naming an ActiveX control: ACTIVEX_RUN (its class id)
    kUnsafeObject,      // a script making and scripting an object not marked safe, such as a file
                        // reader: ACTIVEX_RUN, then ACTIVEX_OVERRIDE_OBJECT_SAFETY
    kBinaryBehavior,    // a binary behaviour the page's style attaches: BEHAVIOR_RUN
    kCrossDomainRead,   // a script reading another domain's data: CROSS_DOMAIN_DATA
    kFileDownload,      // a script starting a file download: SHELL_FILE_DOWNLOAD
};

// What one piece of a document's content came to.
struct FakeContentRun {
    std::wstring page;  // the document's URL, as the manager was asked about it
    FakeContent what;
    bool managerAsked;  // the host's manager answered at least one of its actions itself
    bool done;          // the control let it happen
};

// A Navigate2 call as the object received it.
struct FakeNavigateCall {
    std::wstring url;
    VARTYPE urlType;
    int emptyOthers;  // how many of the four other arguments were VT_EMPTY
};

// What one object saw; readable by the test while the object lives and after.
struct FakeBrowserLog {
    std::wstring hostApp, hostObject;
    std::vector<FakeNavigateCall> navigations;
    int putVisibleTrue = 0;
    int closeCalls = 0;
    int closeNoSave = 0;
    int siteClearedAfterClose = 0;
    RECT activationRect = {};  // the position rectangle the site gave at activation
    HWND activationFrame = nullptr;
    // After a failing navigation: whether the control's own error page was shown (cancel cleared).
    int errorPagesShown = 0;
    int cancelledNavigations = 0;
    // Every document that arrived, the page's and its frame's, by the URL it came from.
    std::vector<std::wstring> documents;
    // The windows the page opened because nobody cancelled them.
    std::vector<std::wstring> openedWindows;
    // The files whose download the browser went on to offer (its own save-or-open prompt).
    std::vector<std::wstring> downloadPrompts;
    // What a page's script navigated to that nobody cancelled (a private scheme's link would go to
    // that scheme's handler); logged, not run.
    std::vector<std::wstring> scriptNavigations;
    // What the content of every document that arrived came to.
    std::vector<FakeContentRun> contentRuns;
};

class FakeWebBrowser;

// The live stand-in objects of the process and the event sinks advised on them.
struct FakeBrowserCounts {
    int objects;
    int browserSinks;
    int documentSinks;
};
FakeBrowserCounts GetFakeBrowserCounts();

// The object made last (null when none lives) and its log (kept after the object goes).
FakeWebBrowser* LastFakeBrowser();
const FakeBrowserLog& LastFakeBrowserLog();

// Drive the object (UI thread). A navigation runs when the thread's messages are pumped: before
// (cancel honoured), an error for a "fail:" URL (status 404; its cancel honoured), the download
// event for what the server (after its redirect) answers with (a document: active, cancel
// honoured; a file: not active, and the browser's own prompt unless cancelled, no document),
// complete, the document's content (FakeContent) and script, an inner frame's
// before/download/complete/content/script/document complete under another dispatch, then the top
// document complete. A navigation started from
// inside those events ends the one running, as a real browser's does, but only once it replaces
// the document: the script of a document that has arrived still runs. A click sets the event's
// source element and fires onclick on the document.
HWND FakeBrowserWindow(FakeWebBrowser* browser);
void FakeBrowserFollowLink(FakeWebBrowser* browser, const wchar_t* url);
// The server of `from` answers with a redirect to `to`: the document arrives from `to` without a
// before-navigate of its own.
void FakeBrowserRedirect(FakeWebBrowser* browser, const wchar_t* from, const wchar_t* to);
// The server of `url` answers with a file to save, not a document.
void FakeBrowserServeDownload(FakeWebBrowser* browser, const wchar_t* url);
// The document from `url` navigates its own window to `target` from its script as it is read.
void FakeBrowserServeScript(FakeWebBrowser* browser, const wchar_t* url, const wchar_t* target);
// The document from `url` holds this content (run as the document arrives, a frame's too).
void FakeBrowserServeContent(FakeWebBrowser* browser, const wchar_t* url, std::vector<FakeContent> content);
// Forgets every redirect, download, script and content set so far.
void FakeBrowserForgetServers(FakeWebBrowser* browser);
// The URL the inner frame of every later page but the blank one loads ("about:inner" until set).
void FakeBrowserSetFrame(FakeWebBrowser* browser, const wchar_t* url);
// The page calls window.open: NewWindow3 with the URL, then NewWindow2 unless that was cancelled.
void FakeBrowserOpenWindow(FakeWebBrowser* browser, const wchar_t* url);
void FakeBrowserClick(FakeWebBrowser* browser, const wchar_t* elementId, const wchar_t* parentId);
// Fires a browser event with the given arguments in the event's own order.
void FakeBrowserFire(FakeWebBrowser* browser, DISPID id, std::vector<VARIANT> args);
// The dispatch the top-level frame's events carry, and an inner frame's.
IDispatch* FakeBrowserTopDispatch(FakeWebBrowser* browser);
IDispatch* FakeBrowserInnerDispatch(FakeWebBrowser* browser);

// Puts the stand-in under a class id for this process until destroyed.
class ScopedFakeBrowserClass {
public:
    explicit ScopedFakeBrowserClass(REFCLSID clsid);
    ~ScopedFakeBrowserClass();
    bool Registered() const { return m_cookie != 0; }

private:
    DWORD m_cookie = 0;
};

// Pumps the thread's messages until nothing is left.
void PumpFakeBrowserMessages();

}  // namespace zctest
