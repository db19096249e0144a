// The skin loader out of memory: whichever allocation of a load and build fails, the step that
// met it fails with the skin's error and no exception leaves the loader; the same window then
// loads and builds the skin.
#include "BmpBytes.h"
#include "FailNthAllocation.h"
#include "TempFolder.h"

#include "ZXSkinErrors.h"
#include "ZXWindowMain.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(SkinMemory, EachFailedAllocationFailsItsStepWithTheSkinsError)
{
    using namespace skintest;
    zctest::TempFolder temp(L"oom");
    temp.Write(L"back.bmp", Bmp(16, 16, 24, BI_RGB, "", std::string(16 * 16 * 3, '\x30')));
    temp.Write(L"main.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<ZXSkin>
  <SkinWindow Width="40" Height="30" BkgndImage="back.bmp" BkgndType="tile">
    <?Script
      string g_title;
      string twice(string s) { return s + s; }
      void main() { g_title = twice(g_title) + "!"; }
    ?>
    <PreDefine>
      <ColorTheme Name="Warm" Value="10,0,-10"/>
      <Font FontName="Body" FaceName="Arial" Size="9"/>
      <Image Image="back.bmp" ImageName="Back"/>
      <DoScript CMD="g_title = 'pre'"/>
    </PreDefine>
    <RegionDefine>
      <Rgn Type="rect" Align="client" Mode="or"/>
    </RegionDefine>
    <ControlDefine>
      <Rgn Type="ellipse" Align="lefttop" Width="10" Height="10"/>
    </ControlDefine>
    <PostDefine>
      <Cursor CursorName="Hand" PredefinedCursor="IDC_HAND"/>
    </PostDefine>
  </SkinWindow>
</ZXSkin>
)");
    std::set<int> codes;
    bool scriptOutOfMemory = false;
    long failures = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        ZXWindowMain window(nullptr);
        ASSERT_TRUE(window.SetSkinSource(temp.Root().c_str()));
        int loaded = -1;
        int built = -1;
        bool failed;
        {
            zctest::FailingAllocation failing(n);
            try {
                loaded = window.LoadSkin(L"main.xml", 0, FALSE);
                built = loaded ? window.BuildSkin(-1) : 0;
            } catch (...) {
                ADD_FAILURE() << "an exception left the loader";
            }
            failed = failing.Stop();
        }
        if (!failed) {
            EXPECT_TRUE(loaded && built) << CStringA(window.GetLastErrorText()).GetString();
            break;
        }
        ++failures;
        if (!loaded || !built) {
            EXPECT_NE(ZXERR_NONE, window.m_nErrorCode);
            codes.insert(window.m_nErrorCode);
            scriptOutOfMemory |= window.m_strErrorDetail.Find(L"script out of memory") >= 0;
        }
        EXPECT_TRUE(window.LoadSkin(L"main.xml", 0, FALSE));
        EXPECT_TRUE(window.BuildSkin(-1)) << CStringA(window.GetLastErrorText()).GetString();
        if (HasFailure())
            break;  // one allocation's report is enough
    }
    EXPECT_GT(failures, 0) << "the failing allocator never reached the loader";
    // The document's reading, the build and a script the build runs each met one.
    EXPECT_EQ(1u, codes.count(ZXERR_SKIN_READ));
    EXPECT_EQ(1u, codes.count(ZXERR_CONTROL_CREATE));
    EXPECT_TRUE(scriptOutOfMemory);
}
