// What the capture-area window's tests share: a filter that records what the window tells it, the
// window made as the main window makes it, and the studio settings it reads.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GlobalSetting.h"
#include "StudioForwarders.h"
#include "VCapRecWnd.h"
#include "RecordingStudioMain.h"
#include "ZCaptureFilters.h"

namespace zctest {

// Records every setter; answers success.
class RecordingZcfVideo : public IZcfVideo {
public:
    // One recorded setter call. rect holds the rectangle, or, for the flag and colour setters, the
    // value in left with the other fields zero.
    struct Call {
        std::string name;
        UINT item;
        RECT rect;
    };

    // Starts at 1 for the test's own reference. Release never deletes, because the tests keep the
    // recorder on their stack. Tests read refs to see what the window took and gave back: 2 after
    // attaching, 1 after destroy.
    LONG refs = 1;
    std::vector<Call> calls;
    std::vector<BYTE> standbyImage;  // a copy of the last block given, header and pixels
    // True after the last SetStandbyImage was given null; also false when none was called, so
    // Count tells those apart.
    bool standbyImageNull = false;

    // The last call of that name, or null.
    const Call* Last(const char* name) const
    {
        // Searches from the newest call back, so a repeated setter answers with its latest
        // arguments.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }
    int Count(const char* name) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.name == name;
        return n;
    }

    // Refuses every interface, so the window can use the recorder only through the IZcfVideo
    // pointer it was given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }

    // Only the setters are recorded. The getters below answer 2 and write nothing, except
    // IsInitialized, IsCapturing, GetItemCount and GetMainItem, which write fixed values;
    // GetItemCount claims two items.
    LONG STDMETHODCALLTYPE Initialize(LONG, LONG, LONG, LONG, LONG) override { return 0; }
    LONG STDMETHODCALLTYPE IsInitialized(BOOL* v) override { return *v = TRUE, 0; }
    LONG STDMETHODCALLTYPE IsCapturing(BOOL* v) override { return *v = FALSE, 0; }
    LONG STDMETHODCALLTYPE SelectMainItem(UINT item) override { return Add("SelectMainItem", item), 0; }
    LONG STDMETHODCALLTYPE SetDestRect(UINT item, LONG l, LONG t, LONG r, LONG b) override
    {
        return Add("SetDestRect", item, {l, t, r, b}), 0;
    }
    LONG STDMETHODCALLTYPE GetDestRect(UINT, BOOL*, RECT*) override { return 2; }
    LONG STDMETHODCALLTYPE GetItemCount(int* n) override { return *n = 2, 0; }
    LONG STDMETHODCALLTYPE GetMainItem(int* n) override { return *n = 0, 0; }
    LONG STDMETHODCALLTYPE SetSourceRect(UINT item, LONG l, LONG t, LONG r, LONG b) override
    {
        // Answers 1, where the other setters answer 0.
        return Add("SetSourceRect", item, {l, t, r, b}), 1;
    }
    LONG STDMETHODCALLTYPE GetSourceRect(UINT, RECT*) override { return 2; }
    LONG STDMETHODCALLTYPE GetVideoInfo(VIDEOINFOHEADER*) override { return 2; }
    LONG STDMETHODCALLTYPE SetStandbyImage(const BITMAPINFO* picture) override
    {
        Add("SetStandbyImage", 0);
        standbyImageNull = picture == nullptr;
        standbyImage.clear();
        if (picture) {
            const BYTE* p = reinterpret_cast<const BYTE*>(picture);
            // Copies biSize + biSizeImage bytes from the start of the block. This takes the header
            // to be followed directly by pixels, with no colour table, and biSizeImage decides how
            // much of the pixel area is kept.
            standbyImage.assign(p, p + picture->bmiHeader.biSize + picture->bmiHeader.biSizeImage);
        }
        return 0;
    }
    LONG STDMETHODCALLTYPE Reserved(DWORD) override { return 0; }
    LONG STDMETHODCALLTYPE SetStandby(UINT item, BOOL on) override
    {
        return Add("SetStandby", item, {on, 0, 0, 0}), 0;
    }
    LONG STDMETHODCALLTYPE GetStandby(UINT, BOOL*) override { return 2; }
    LONG STDMETHODCALLTYPE SetDrawCursor(UINT item, BOOL on) override { return Add("SetDrawCursor", item, {on, 0, 0, 0}), 0; }
    LONG STDMETHODCALLTYPE GetDrawCursor(UINT, BOOL*) override { return 2; }
    LONG STDMETHODCALLTYPE SetKeepAspect(UINT item, BOOL on) override { return Add("SetKeepAspect", item, {on, 0, 0, 0}), 0; }
    LONG STDMETHODCALLTYPE GetKeepAspect(UINT, BOOL*) override { return 2; }
    LONG STDMETHODCALLTYPE SetBackgroundColor(UINT item, COLORREF c) override
    {
        return Add("SetBackgroundColor", item, {LONG(c), 0, 0, 0}), 0;
    }
    LONG STDMETHODCALLTYPE GetBackgroundColor(UINT, COLORREF*) override { return 2; }

private:
    void Add(const char* name, UINT item, RECT rect = {}) { calls.push_back({name, item, rect}); }
};

inline RECT WindowRect(HWND window)
{
    RECT rc = {};
    GetWindowRect(window, &rc);
    return rc;
}

// On failure, reports both rectangles as left, top, right, bottom, so EXPECT_TRUE(SameRect(...))
// shows the difference.
inline ::testing::AssertionResult SameRect(const RECT& expected, const RECT& actual)
{
    if (EqualRect(&expected, &actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected (" << expected.left << ", " << expected.top << ", " << expected.right
                                         << ", " << expected.bottom << ") got (" << actual.left << ", " << actual.top
                                         << ", " << actual.right << ", " << actual.bottom << ")";
}

// The studio's settings as a 400 x 300 cast without picture-in-picture, the English texts, and a
// recording main window behind the forwarders.
class CapWndTest : public ::testing::Test {
protected:
    // Every test starts from a 400 x 300 cast, which the default window's hole matches, with
    // picture-in-picture off and the recording main window behind the forwarders.
    void SetUp() override
    {
        g_GlobalSetting.sLangIniFileName = L"english.ini";
        CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
        info.nVideoSizeW = 400;
        info.nVideoSizeH = 300;
        info.bUsePIP = 0;
        info.nPIPMain = 0;
        SetStudioMainWnd(&main);
    }
    void TearDown() override
    {
        // Destroys only windows that still exist, since a test may already have destroyed its own.
        for (HWND w : windows)
            if (IsWindow(w))
                DestroyWindow(w);
        SetStudioMainWnd(nullptr);
        // Some tests change these statics, so they are put back for the next test: the default
        // skin document and hook module.
        CVCapRecWnd::s_strSkinDocument = L"capture.xml";
        CVCapRecWnd::s_strHookModule = L"Clickwell.dll";
    }

    // A window made as the main window makes it: created hidden; destroyed after the test.
    CVCapRecWnd* Make(int index)
    {
        auto* window = new CVCapRecWnd(index, &main);
        // A failed Create leaves no window to track, so the object is deleted here and null is
        // returned.
        if (!window->Create()) {
            delete window;
            return nullptr;
        }
        windows.push_back(window->GetSafeHwnd());
        return window;
    }

    // True when the recording main window logged exactly this line.
    bool MainCalled(const wchar_t* line) const
    {
        for (INT_PTR i = 0; i < main.m_arCalls.GetSize(); ++i)
            if (main.m_arCalls[i] == line)
                return true;
        return false;
    }

    CRecordingStudioMain main;
    std::vector<HWND> windows;
};

}  // namespace zctest
