// The property sheet host: a real filter's page made through its module file, and an object with
// a small and a large page of the test's own, driven through the sheet as a user would.
#include "DShowHelpers.h"
#include "SkinHarness.h"
#include "UiKitHost.h"
#include "ZCaptureFilters.h"
#include "ZOlePropertySheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using uikit::HostWnd;
using zctest::PumpMessages;

// Reads an object's current reference count by adding one reference and returning what Release
// reports after dropping it, so the count ends where it began. The result is only meaningful for
// objects whose Release returns the true count, as TestPage and PagedObject here do.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// {0E4C9B61-2F0A-4E3B-9C57-0B1D2E3F4A01} and ...02: the test's two page classes.
const CLSID kSmallPage = {0x0e4c9b61, 0x2f0a, 0x4e3b, {0x9c, 0x57, 0x0b, 0x1d, 0x2e, 0x3f, 0x4a, 0x01}};
// PagedObject lists kSmallPage first and this class second, and the tests treat page index 0 as
// the small page and index 1 as the large one.
const CLSID kLargePage = {0x0e4c9b61, 0x2f0a, 0x4e3b, {0x9c, 0x57, 0x0b, 0x1d, 0x2e, 0x3f, 0x4a, 0x02}};

// One record shared by every page a factory makes: the calls each page received, as short tags in
// order, and how many times Apply ran. Pages append to the same log, so the teardown test reads
// only the tail of calls.
struct PageLog {
    std::vector<std::string> calls;
    int applies = 0;
};

// A page whose window holds one visible control at (6, 6) of the given size.
class TestPage : public IPropertyPage {
public:
    // The title pointer is kept, not copied, so it must outlive the page; the fixture passes
    // string literals.
    TestPage(SIZE control, const wchar_t* title, PageLog* log) : m_control(control), m_title(title), m_log(log) {}
    // Set by the test and answered by IsPageDirty. Apply clears it, so a later Apply request with
    // the flag left unset finds nothing to do.
    bool dirty = false;
    IPropertyPageSite* keptSite = nullptr;  // a page that outlives its sheet and reports late

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
            *ppv = static_cast<IPropertyPage*>(this);
            // The returned pointer carries its own reference, as COM requires; m_ref starts at 1,
            // so a new page is already owned by whoever created it.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The page deletes itself when the last reference goes, and the destructor then releases
        // its site and any objects still held.
        const ULONG n = --m_ref;
        if (!n)
            delete this;
        return n;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override
    {
        // "site null" is logged when the sheet disconnects, and EndingTheSheetDisconnectsEveryPage
        // expects it as the last call.
        m_log->calls.push_back(site ? "site" : "site null");
        // The new site is AddRef'd before the old one is released, so handing in the same site
        // again never drops it to zero in between.
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override
    {
        // The page window fills the rectangle the sheet gives. The inner static sits at (6, 6), so
        // at the size GetPageInfo asks for it leaves 6 pixels on the right and bottom, and
        // ExpectFits checks for at least 4.
        m_wnd = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                                  rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
        ::CreateWindowExW(0, L"STATIC", L"page", WS_CHILD | WS_VISIBLE, 6, 6, m_control.cx, m_control.cy, m_wnd, nullptr,
                          nullptr, nullptr);
        m_log->calls.push_back("activate");
        return S_OK;
    }
    STDMETHODIMP Deactivate() override
    {
        // Deactivate with no window only logs, because m_wnd is null before Activate and after an
        // earlier Deactivate.
        if (m_wnd)
            ::DestroyWindow(m_wnd);
        m_wnd = nullptr;
        m_log->calls.push_back("deactivate");
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override
    {
        // The requested size is the control plus 6 pixels on each side. The small page (60 by 30)
        // asks for 72 by 42, and the large one (320 by 200) asks for 332 by 212.
        info->size = {m_control.cx + 12, m_control.cy + 12};
        // The title is allocated with CoTaskMemAlloc because the caller of GetPageInfo owns the
        // returned strings and frees them with CoTaskMemFree.
        info->pszTitle = static_cast<LPOLESTR>(::CoTaskMemAlloc((wcslen(m_title) + 1) * sizeof(wchar_t)));
        wcscpy(info->pszTitle, m_title);
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override
    {
        // Previously held objects are dropped first. A call with a count of 0 then leaves the page
        // holding nothing and never reads the array.
        for (IUnknown* o : m_objects)
            o->Release();
        m_objects.clear();
        for (ULONG i = 0; i < count; ++i) {
            objects[i]->AddRef();
            m_objects.push_back(objects[i]);
        }
        // "objects none" is the tag the teardown test expects second to last.
        m_log->calls.push_back(count ? "objects" : "objects none");
        return S_OK;
    }
    STDMETHODIMP Show(UINT show) override
    {
        ::ShowWindow(m_wnd, static_cast<int>(show));
        return S_OK;
    }
    STDMETHODIMP Move(LPCRECT) override { return S_OK; }
    // S_OK means dirty and S_FALSE means clean. In DirtyEnablesApplyAndApplyReachesOnlyADirtyPage,
    // the Apply count staying at 1 depends on the sheet getting S_FALSE here.
    STDMETHODIMP IsPageDirty() override { return dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Apply() override
    {
        ++m_log->applies;
        dirty = false;
        return S_OK;
    }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    // The site is returned without adding a reference, so a test that keeps it beyond the sheet
    // must AddRef it itself.
    IPropertyPageSite* Site() const { return m_site; }

private:
    // The destructor is private so a page can only be destroyed through Release.
    virtual ~TestPage()
    {
        for (IUnknown* o : m_objects)
            o->Release();
        if (m_site)
            m_site->Release();
    }
    ULONG m_ref = 1;
    SIZE m_control;
    const wchar_t* m_title;
    PageLog* m_log;
    IPropertyPageSite* m_site = nullptr;
    HWND m_wnd = nullptr;
    std::vector<IUnknown*> m_objects;
};

// Makes one page class (or refuses, standing for a class that is not registered).
class PageFactory : public IClassFactory {
public:
    // With refuse set, CreateInstance fails with CLASS_E_CLASSNOTAVAILABLE, which is what an
    // unregistered class gives.
    PageFactory(SIZE control, const wchar_t* title, PageLog* log, bool refuse = false)
        : m_control(control), m_title(title), m_log(log), m_refuse(refuse)
    {
    }
    // The most recent page made, not owned by the factory. Tests read it while the sheet still
    // holds that page.
    TestPage* last = nullptr;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed, so COM references never own the factory. It lives in the fixture or on
    // the test's stack, and its ScopedClass is declared after it, so the registration is revoked
    // before the factory is destroyed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (m_refuse)
            return CLASS_E_CLASSNOTAVAILABLE;
        // The new page starts at a count of 1. QueryInterface adds the caller's reference and the
        // following Release drops the creator's, so on success the caller holds the only reference
        // and on failure the page is deleted here.
        last = new TestPage(m_control, m_title, m_log);
        const HRESULT hr = last->QueryInterface(riid, ppv);
        last->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    SIZE m_control;
    const wchar_t* m_title;
    PageLog* m_log;
    bool m_refuse;
};

// The factory is registered with COM for this process while the object lives, so creating the
// class id in-process reaches the test's factory ahead of any registry entry; the destructor
// revokes it. The registration result is not checked.
class ScopedClass {
public:
    ScopedClass(REFCLSID clsid, IClassFactory* factory)
    {
        ::CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~ScopedClass() { ::CoRevokeClassObject(m_cookie); }

private:
    DWORD m_cookie = 0;
};

// The object whose pages are shown.
class PagedObject : public ISpecifyPropertyPages {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ISpecifyPropertyPages) {
            *ppv = static_cast<ISpecifyPropertyPages*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    // Release never deletes, because the object lives on the test's stack; the count only serves
    // RefCount checks, with 1 standing for the test's own hold.
    STDMETHODIMP_(ULONG) Release() override { return --m_ref; }  // lives on the test's stack
    // The array is allocated with CoTaskMemAlloc because the caller frees pElems. It lists two
    // classes, small first.
    STDMETHODIMP GetPages(CAUUID* pages) override
    {
        pages->cElems = 2;
        pages->pElems = static_cast<GUID*>(::CoTaskMemAlloc(2 * sizeof(GUID)));
        pages->pElems[0] = kSmallPage;
        pages->pElems[1] = kLargePage;
        return S_OK;
    }

private:
    ULONG m_ref = 1;
};

// Converts the child's screen rectangle into the parent's client coordinates; MapWindowPoints
// treats the RECT as two POINTs.
RECT RectIn(HWND parent, HWND child)
{
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class UiKitPropertySheet : public ::testing::Test {
protected:
    // OLE is initialised for each test, and a failing ASSERT here stops the test before its body
    // runs.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
    void TearDown() override { ::OleUninitialize(); }

    // The owner window is built with the fixture, before SetUp calls OleInitialize, and is
    // destroyed after TearDown.
    HostWnd owner{RECT{50, 50, 250, 150}};
};

// The sheet's site answers even with no pages: a null locale pointer gives E_POINTER, otherwise
// the user's default LCID is returned. The container and accelerator calls are not implemented,
// and the IUnknown query succeeds and is released.
TEST_F(UiKitPropertySheet, SiteAnswers)
{
    ZOlePropertySheet sheet(L"site");
    IPropertyPageSite* site = sheet.GetSite();
    EXPECT_EQ(E_POINTER, site->GetLocaleID(nullptr));
    LCID lcid = 0;
    EXPECT_EQ(S_OK, site->GetLocaleID(&lcid));
    EXPECT_EQ(::GetUserDefaultLCID(), lcid);
    IUnknown* container = nullptr;
    EXPECT_EQ(E_NOTIMPL, site->GetPageContainer(&container));
    EXPECT_EQ(E_NOTIMPL, site->TranslateAccelerator(nullptr));
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    unknown->Release();
}

// The filter is made straight from its module file, and its page class is blocked by a refusing
// factory. The test then expects the group control 1001, which the assertion calls the filter's
// own dialog, visible inside the sheet.
TEST_F(UiKitPropertySheet, UnregisteredFilterShowsItsPageThroughItsModule)
{
    // Whatever the prefix has registered, the page's class cannot be made the ordinary way.
    PageLog unused;
    PageFactory refuse({1, 1}, L"", &unused, true);
    ScopedClass blocked(CLSID_ZcfVideoCaptureProp, &refuse);

    ISpecifyPropertyPages* filter = nullptr;
    ASSERT_EQ(S_OK, CreateObjectFromModule(L"ZCF.ax", CLSID_ZcfVideoCapture, IID_ISpecifyPropertyPages,
                                           reinterpret_cast<void**>(&filter)));
    // The count is taken before the sheet exists and compared after the sheet is destroyed and
    // messages are pumped, so any reference the sheet or its page kept would show.
    const ULONG before = RefCount(filter);
    {
        auto sheet = std::make_unique<ZOlePropertySheet>(L"Tavrex Video Capture Filter", &owner);
        // The extra reference goes to the sheet along with the filter; the count check at the end
        // shows whether it was released.
        filter->AddRef();
        ASSERT_EQ(1, sheet->AddObject(filter));
        ASSERT_TRUE(sheet->Create(&owner));
        PumpMessages();
        HWND page = sheet->GetActivePage()->m_hWnd;
        // The framework page's first child is the window the filter's page created.
        HWND inner = ::GetWindow(page, GW_CHILD);
        ASSERT_NE(nullptr, inner);
        HWND group = ::GetDlgItem(inner, 1001);
        ASSERT_NE(nullptr, group) << "the filter's own dialog";
        EXPECT_TRUE(::IsWindowVisible(group));
        wchar_t text[64] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        ::SendMessageW(::GetDlgItem(*sheet, 0x3020), TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(L"Video Capture Info", text);
    }
    // Pumping after the sheet is gone lets any posted cleanup run before the count is read.
    PumpMessages();
    EXPECT_EQ(before, RefCount(filter)) << "the page let go of the filter";
    filter->Release();
}

// Registers the two test page classes and shows PagedObject in a created sheet. After SetUp,
// smallFactory.last is the small page the tests drive.
class UiKitPropertySheetPages : public UiKitPropertySheet {
protected:
    void SetUp() override
    {
        UiKitPropertySheet::SetUp();
        sheet = std::make_unique<ZOlePropertySheet>(L"pages", &owner);
        object.AddRef();
        // AddObject gives 2 here, and PagedObject lists two page classes.
        ASSERT_EQ(2, sheet->AddObject(&object));
        ASSERT_TRUE(sheet->Create(&owner));
        PumpMessages();
    }
    void TearDown() override
    {
        // The sheet is destroyed while OLE is still initialised, and while the page logs, which
        // are fixture members, still exist for its pages to write into.
        sheet.reset();
        UiKitPropertySheet::TearDown();
    }
    // A sheet child by id; these tests use 0x3020 as the tab control and 0x3021 as the Apply
    // button.
    HWND Item(int id) const { return ::GetDlgItem(*sheet, id); }
    // The inner page's control fits in the framework page with 4 pixels to spare, and the
    // framework page in the tab's display area.
    void ExpectFits(const char* which)
    {
        SCOPED_TRACE(which);
        HWND page = sheet->GetActivePage()->m_hWnd;
        HWND inner = ::GetWindow(page, GW_CHILD);
        HWND control = ::GetWindow(inner, GW_CHILD);
        RECT pageClient, controlRect = RectIn(page, control);
        ::GetClientRect(page, &pageClient);
        // For the small page (72 by 42 requested), the control ends at (66, 36) in the inner page,
        // which leaves 6 pixels spare if the framework page is the requested size.
        EXPECT_GE(pageClient.right - controlRect.right, 4);
        EXPECT_GE(pageClient.bottom - controlRect.bottom, 4);
        HWND tab = Item(0x3020);
        RECT display;
        ::GetClientRect(tab, &display);
        ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
        const RECT pageInTab = RectIn(tab, page);
        EXPECT_GE(pageInTab.left, display.left);
        EXPECT_GE(pageInTab.top, display.top);
        EXPECT_LE(pageInTab.right, display.right);
        EXPECT_LE(pageInTab.bottom, display.bottom);
        RECT client;
        ::GetClientRect(*sheet, &client);
        // The OK button must still lie within the sheet's client area after the sheet is resized.
        EXPECT_LE(RectIn(*sheet, Item(IDOK)).bottom, client.bottom);
    }
    SIZE SheetSize() const
    {
        RECT r;
        ::GetWindowRect(*sheet, &r);
        // The outer window size, frame included.
        return {r.right - r.left, r.bottom - r.top};
    }

    PageLog smallLog, largeLog;
    PageFactory smallFactory{{60, 30}, L"Small", &smallLog};
    PageFactory largeFactory{{320, 200}, L"Large", &largeLog};
    ScopedClass smallClass{kSmallPage, &smallFactory};
    ScopedClass largeClass{kLargePage, &largeFactory};
    PagedObject object;
    std::unique_ptr<ZOlePropertySheet> sheet;
};

// The Help button is hidden. OK, Cancel and Apply run left to right on one row, with Apply's right
// edge within 2 pixels of the tab control's.
TEST_F(UiKitPropertySheetPages, ButtonsRightAlignedWithoutHelp)
{
    EXPECT_FALSE(::IsWindowVisible(Item(IDHELP)));
    const RECT ok = RectIn(*sheet, Item(IDOK));
    const RECT cancel = RectIn(*sheet, Item(IDCANCEL));
    const RECT apply = RectIn(*sheet, Item(0x3021));
    EXPECT_LT(ok.right, cancel.left);
    EXPECT_LT(cancel.right, apply.left);
    EXPECT_EQ(ok.top, apply.top);
    const RECT tab = RectIn(*sheet, Item(0x3020));
    EXPECT_LE(std::abs(apply.right - tab.right), 2) << "Apply ends where the tab control does";
    // The active page is narrower than the row of buttons: the sheet keeps them all on it.
    EXPECT_GE(ok.left, tab.left);
}

TEST_F(UiKitPropertySheetPages, SheetFitsTheActivePageBothWays)
{
    ExpectFits("small");
    const SIZE small = SheetSize();
    sheet->SetActivePage(1);
    PumpMessages();
    ExpectFits("large");
    const SIZE large = SheetSize();
    EXPECT_GT(large.cx, small.cx);
    // The large page asks for 212 pixels of height against the small page's 42, a difference of
    // 170, so the sheet should grow by more than 100.
    EXPECT_GT(large.cy, small.cy + 100);
    sheet->SetActivePage(0);
    PumpMessages();
    ExpectFits("small again");
    // Returning to the small page must restore exactly the first size, so the sheet shrinks as
    // well as grows.
    EXPECT_EQ(small.cx, SheetSize().cx);
    EXPECT_EQ(small.cy, SheetSize().cy);
}

TEST_F(UiKitPropertySheetPages, DirtyEnablesApplyAndApplyReachesOnlyADirtyPage)
{
    TestPage* page = smallFactory.last;
    ASSERT_NE(nullptr, page);
    EXPECT_FALSE(::IsWindowEnabled(Item(0x3021)));
    page->dirty = true;
    // Both the flag and the report are needed: the report enables Apply, and the flag makes
    // IsPageDirty answer S_OK so that Apply reaches the page.
    page->Site()->OnStatusChange(PROPPAGESTATUS_DIRTY);
    EXPECT_TRUE(::IsWindowEnabled(Item(0x3021)));
    sheet->PressButton(PSBTN_APPLYNOW);
    PumpMessages();
    EXPECT_EQ(1, smallLog.applies);
    EXPECT_FALSE(::IsWindowEnabled(Item(0x3021)));

    // Reported dirty, but the page says it has nothing to apply.
    page->Site()->OnStatusChange(PROPPAGESTATUS_DIRTY);
    sheet->PressButton(PSBTN_APPLYNOW);
    PumpMessages();
    EXPECT_EQ(1, smallLog.applies);
    page->Site()->OnStatusChange(PROPPAGESTATUS_CLEAN);
    EXPECT_FALSE(::IsWindowEnabled(Item(0x3021)));
}

// When the sheet ends, each page is deactivated, given no objects and given a null site, in that
// order.
TEST_F(UiKitPropertySheetPages, EndingTheSheetDisconnectsEveryPage)
{
    TestPage* page = smallFactory.last;
    IPropertyPageSite* site = page->Site();
    // The site is kept alive beyond the sheet so that a late report can be sent to it afterwards.
    site->AddRef();  // the page's host keeps it beyond the sheet
    sheet.reset();
    PumpMessages();
    for (const PageLog* log : {&smallLog, &largeLog}) {
        const auto& calls = log->calls;
        const size_t n = calls.size();
        ASSERT_GE(n, 3u);
        EXPECT_EQ("deactivate", calls[n - 3]);
        EXPECT_EQ("objects none", calls[n - 2]);
        EXPECT_EQ("site null", calls[n - 1]);
    }
    // 1 is PagedObject's starting count, so the fixture's AddRef before AddObject must have been
    // released along with any reference a page held.
    EXPECT_EQ(1u, RefCount(&object)) << "the sheet and its pages hold no reference";
    EXPECT_EQ(S_OK, site->OnStatusChange(PROPPAGESTATUS_DIRTY)) << "a late report reaches no sheet";
    site->Release();
}

}  // namespace
