// A framework property sheet that shows the OLE property pages an object announces (a DirectShow
// filter's own pages): each page is wrapped in a framework page, the sheet is their site, and it
// sizes itself to whichever page is active.
#pragma once

#include <ole2.h>
#include <olectl.h>

#include <vector>

#include "framework.h"

// What the site tells its sheet. {6A0C3E52-8F1B-4C7D-9E2A-3B5D7F910C44}
extern const IID IID_IComPropertyPageDirty;
struct IComPropertyPageDirty : public IUnknown {
    virtual void STDMETHODCALLTYPE SetDirty(BOOL bDirty) = 0;
};

// The pages' site: a counted COM object with a plain pointer to its sheet, which the sheet
// clears when it ends (a page may outlive the sheet and report later).
class ZOlePropertyPageSite : public IPropertyPageSite {
public:
    explicit ZOlePropertyPageSite(IComPropertyPageDirty* sheet) : m_pSheet(sheet) {}
    void ForgetSheet() { m_pSheet = nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override;
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override;
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override;
    STDMETHODIMP TranslateAccelerator(MSG* pMsg) override;

private:
    virtual ~ZOlePropertyPageSite() = default;
    LONG m_cRef = 1;
    IComPropertyPageDirty* m_pSheet;
};

class ZOlePropertyPage : public CPropertyPage {
public:
    // Takes one reference of the page.
    ZOlePropertyPage(IPropertyPage* page, LPCOLESTR title);
    ~ZOlePropertyPage() override;

    IPropertyPage* GetOlePage() const { return m_pPage; }
    // Disconnects the OLE page from its object and site; the sheet does it as it ends.
    void Disconnect();

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;

protected:
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    IPropertyPage* m_pPage;
    CString m_strTitle;
};

class ZOlePropertySheet : public CPropertySheet, public IComPropertyPageDirty {
public:
    ZOlePropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~ZOlePropertySheet() override;

    // Takes over one reference of the object. Result: how many pages were added.
    int AddObject(ISpecifyPropertyPages* pSpecify);

    // IComPropertyPageDirty: the active page's Apply state.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    void STDMETHODCALLTYPE SetDirty(BOOL bDirty) override;

    BOOL OnInitDialog() override;
    // Grows or shrinks the sheet so that the page fits (also called by the page as it activates).
    void ResizeToPage(ZOlePropertyPage* page);

    IPropertyPageSite* GetSite() const { return m_pSite; }
    SIZE GetLargestPageSize() const { return m_largest; }

private:
    ZOlePropertyPageSite* m_pSite;
    std::vector<ISpecifyPropertyPages*> m_objects;
    std::vector<ZOlePropertyPage*> m_olePages;
    SIZE m_largest = {0, 0};
};
