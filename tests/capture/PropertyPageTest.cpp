// The video page as a property frame would drive it, on the display.
#include <gtest/gtest.h>

#include <string>

#include "CVideoCapture_Prop.h"
#include "CaptureTestSupport.h"
#include "DsTestSupport.h"

namespace {

std::wstring ControlText(HWND dialog, int id)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

class VideoPageTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        m_page = new CVideoCapture_Prop(nullptr, GetModuleHandleW(nullptr));
        m_page->NonDelegatingAddRef();
        m_page->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&m_iface));
        m_filter = NewVideoFilter();
    }
    void TearDown() override
    {
        m_iface->Release();
        m_page->NonDelegatingRelease();
        m_filter->NonDelegatingRelease();
        ComTest::TearDown();
    }
    CVideoCapture_Prop* m_page = nullptr;
    IPropertyPage* m_iface = nullptr;
    CVideoCapture_Filter* m_filter = nullptr;
};

TEST_F(VideoPageTest, ShowsItsTextsAndTitle)
{
    PROPPAGEINFO info = {};
    ASSERT_EQ(S_OK, m_iface->GetPageInfo(&info));
    EXPECT_STREQ(L"Video Capture Info", info.pszTitle);
    EXPECT_GT(info.size.cx, 0);
    CoTaskMemFree(info.pszTitle);

    IUnknown* object = static_cast<IZcfVideo*>(m_filter);
    ASSERT_EQ(S_OK, m_iface->SetObjects(1, &object));
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    const RECT place = {0, 0, 400, 300};
    ASSERT_EQ(S_OK, m_iface->Activate(parent, &place, FALSE));
    HWND dialog = m_page->Dialog();
    ASSERT_TRUE(IsWindow(dialog));
    EXPECT_EQ(L"Tavrex Video Capture Filter v.0.01", ControlText(dialog, 1001));
    EXPECT_EQ(L"베타버전 필터입니다.", ControlText(dialog, 1002));
    EXPECT_EQ(S_OK, m_iface->Deactivate());
    DestroyWindow(parent);
    EXPECT_EQ(S_OK, m_iface->SetObjects(0, nullptr));
}

TEST_F(VideoPageTest, ConnectionNeedsTheFilterInterface)
{
    EXPECT_EQ(E_UNEXPECTED, m_iface->SetObjects(0, nullptr)) << "nothing held";
    IUnknown* notAFilter = m_iface;
    EXPECT_EQ(E_NOINTERFACE, m_iface->SetObjects(1, &notAFilter));
}

} // namespace
