// The cast description against the HTTP fixture server, which serves the variants castinfo.py wrote
// (the integration script starts both and passes the port in ZC_HTTP_PORT). Each variant either
// changes exactly the settings it names or, when it fails, leaves the whole settings object as it
// was.
#include <gtest/gtest.h>

#include "CastInfo.h"
#include "GlobalSetting.h"
#include "ServiceHostsForTest.h"
#include "SettingTestSupport.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<std::wstring, std::wstring>> g_messages;

void RecordMessage(LPCWSTR pszText, LPCWSTR pszCaption)
{
    g_messages.emplace_back(pszText ? pszText : L"", pszCaption ? pszCaption : L"");
}

std::wstring FixturePort()
{
    wchar_t port[16] = {};
    GetEnvironmentVariableW(L"ZC_HTTP_PORT", port, 16);
    return port;
}

// "{PORT}" in a text stands for the fixture's port.
std::wstring WithFixturePort(std::wstring text)
{
    for (size_t at; (at = text.find(L"{PORT}")) != std::wstring::npos;)
        text.replace(at, 6, FixturePort());
    return text;
}

// The path on the fixture.
std::wstring FixtureUrl(const std::wstring& path)
{
    return L"http://127.0.0.1:" + FixturePort() + WithFixturePort(path);
}

const std::wstring kXvid = std::to_wstring(kFourCC_XVID);
const std::wstring kH264 = std::to_wstring(kFourCC_H264);

// What the base description sets, over the starting values of every case.
const std::map<std::wstring, std::wstring> kBaseChanges = {
    {L"sCastName", L"Evening cast"},
    {L"sCastCategory", L"Games"},
    {L"nCastCategoryID", L"7"},
    {L"sCastLang", L"Korean"},
    {L"sCastLangID", L"KR"},
    {L"sCastComment", L"Playing through the night"},
    {L"sCastPwd", L"door"},
    {L"nCastStyle", L"7"},
    {L"nCastLimitView", L"30"},
    {L"nVideoSizeW", L"320"},
    {L"nVideoSizeH", L"240"},
    {L"nVideoFrameRate", L"15000"},
    {L"nVideoCodec", kXvid},
    {L"nVideoBps", L"300000"},
    {L"nAudioSRate", L"22050"},
    {L"nAudioChannels", L"1"},
    {L"nAudioQual", L"2"},
    {L"sCateUrl", L"http://127.0.0.1/cate.php"},
    {L"sLangUrl", L"http://127.0.0.1/lang.php"},
    {L"sSessionHost", L"127.0.0.1"},
    {L"nSessionPort", L"22400"},
    {L"sThumbUrl", L"http://127.0.0.1/upload/thumb.php"},
    {L"nThumbInterval", L"60000"},
    {L"nRecord", L"0"},
    {L"RecvExtra", L"NORMAL|10000011"},
    {L"SrcSize", L"1"},
    {L"Src0.kind", L"live"},
    {L"Src0.path", L"http://127.0.0.1/live/1"},
    {L"Src0.title", L"Stream one"},
    {L"Src0.entry", L"First stream|640|-1"},
};

struct Case {
    const wchar_t* path; // on the fixture server, or a whole URL
    int result;
    // For a success: the base's changes, overridden or added by these ("-" drops one).
    std::map<std::wstring, std::wstring> changes;
    bool fromBase = true;
    int messages = 0;
};

const Case kCases[] = {
    {L"/files/base.xml", 1, {}},
    {L"/files/only-title.xml",
     1,
     {{L"sCastName", L"Evening cast"},
      {L"sSessionHost", L"127.0.0.1"},
      {L"nSessionPort", L"22400"},
      {L"sThumbUrl", L"http://127.0.0.1/upload/thumb.php"},
      {L"nThumbInterval", L"60000"},
      {L"nRecord", L"0"},
      {L"RecvExtra", L"NORMAL|10000000"},
      {L"nVideoCodec", kXvid},
      {L"nAudioQual", L"0"},
      {L"SrcSize", L"0"}},
     false},
    {L"/files/viewer-limit-0.xml", 1, {{L"nCastLimitView", L"0"}, {L"nCastStyle", L"3"}}},
    {L"/files/viewer-limit-minus5.xml", 1, {{L"nCastLimitView", L"50"}, {L"nCastStyle", L"3"}}},
    {L"/files/private-2.xml", 1, {{L"nCastStyle", L"6"}}},
    {L"/files/codec-h264.xml", 1, {{L"nVideoCodec", kH264}}},
    {L"/files/audio-64001.xml", 1, {{L"nAudioQual", L"1"}}},
    {L"/files/audio-200000.xml", 1, {{L"nAudioQual", L"3"}}},
    {L"/files/ss-port-0.xml", 1, {{L"nSessionPort", L"22300"}}},
    // Seconds beyond what a 32-bit count of milliseconds holds are clamped, not wrapped.
    {L"/files/thumb-interval-huge.xml", 1, {{L"nThumbInterval", L"2147483000"}}},
    {L"/files/two-sources.xml",
     1,
     {{L"SrcSize", L"2"},
      {L"Src1.kind", L"live"},
      {L"Src1.path", L"http://127.0.0.1/live/2"},
      {L"Src1.title", L"Stream two"},
      {L"Src1.entry", L"First stream|640|-1"}}},
    {L"/files/korean.xml",
     1,
     {{L"sCastName", L"한국어 방송 \U0001D11E"}, {L"sCastComment", L"설명 \U0001F3A4"}}},
    {L"/files/byte-order-mark.xml", 1, {}},
    {L"/files/lower-title.xml", 0, {}},
    {L"/files/thumb-interval-0.xml", 0, {}},
    {L"/files/ss-port-70000.xml", 0, {}},
    {L"/files/no-bpsample.xml", 0, {}},
    {L"/files/no-type.xml", 0, {}},
    {L"/files/no-minor-version.xml", 0, {}},
    {L"/files/no-title-lock.xml", 0, {}},
    {L"/files/empty-source-name.xml", 0, {}},
    {L"/files/wrong-root.xml", 0, {}},
    {L"/files/text-in-castinfo.xml", 0, {}},
    {L"/files/malformed.xml", 0, {}, true, 1},
    {L"/files/base.xml?status=404", 0, {}},
    {L"/files/base.xml?truncate=200", 0, {}},
    // Only the service's own hosts may be asked, also after a redirect.
    {L"http://localhost:1/files/base.xml", 0, {}},
    {L"/reply?location=http://localhost:{PORT}/files/base.xml%3Ftag=redirected-off", 0, {}},
    {L"/reply?location=http://127.0.0.1:{PORT}/files/base.xml", 1, {}},
    // Every address in the description must be the service's: uploads, list pages, live sources.
    {L"/files/thumb-query-at.xml", 0, {}},
    {L"/files/thumb-fragment-at.xml", 0, {}},
    {L"/files/thumb-foreign.xml", 0, {}},
    {L"/files/category-foreign.xml", 0, {}},
    {L"/files/category-file.xml", 0, {}},
    {L"/files/language-share.xml", 0, {}},
    {L"/files/live-local-file.xml", 0, {}},
    {L"/files/live-share.xml", 0, {}},
    {L"/files/live-foreign.xml", 0, {}},
    {L"/files/live-file-url.xml", 0, {}},
    {L"/files/live-mms.xml", 1, {{L"Src0.path", L"mms://127.0.0.1/live/3"}}},
    // A live source's server may send it on only within the service, at most five times; the
    // players get where it ends.
    {L"/files/live-redirect-listed.xml", 1, {{L"Src0.path", L"http://127.0.0.1:{PORT}/files/base.xml?tag=live-end"}}},
    {L"/files/live-redirect-five.xml", 1, {{L"Src0.path", L"http://127.0.0.1:{PORT}/files/base.xml?tag=live-end"}}},
    {L"/files/live-redirect-six.xml", 0, {}},
    {L"/files/live-redirect-foreign.xml", 0, {}},
    // A description past its cap is refused, not held; a server that stalls is given up in time.
    {L"/files/huge-description.xml", 0, {}},
    {L"/gen/52428800", 0, {}},
    {L"/files/base.xml?chunk=1&delay_ms=1000", 0, {}},
    {L"/files/base.xml?head_trickle_ms=2000", 0, {}},
    {L"", 0, {}},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << (c.path[0] ? std::string(c.path, c.path + wcslen(c.path)) : std::string("(no URL)"));
}

class CastInfoTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(zctest::UseLoopbackServiceHosts()); }
    void SetUp() override
    {
        m_previous = SetStudioMessageHandler(RecordMessage);
        g_messages.clear();
    }
    void TearDown() override { SetStudioMessageHandler(m_previous); }

    PFNSTUDIOMESSAGE m_previous = nullptr;
};

TEST_P(CastInfoTest, AppliesWholeOrNothing)
{
    const Case& c = GetParam();
    zctest::TestMember member(L"castinfo");
    ASSERT_TRUE(g_GlobalSetting.Startup(member.Id()));
    // Values the description can be seen to keep or change.
    g_GlobalSetting.CastInfo.nAudioQual = 3;
    g_GlobalSetting.CastInfo.nCastStyle = CAST_STYLE_PRIVATE | CAST_STYLE_HIDDEN | CAST_STYLE_VIEWER_LIMIT;
    g_GlobalSetting.CastInfo.nCastLimitView = 50;
    const std::wstring path = c.path;
    g_GlobalSetting.sZCInfoUrl = (path.empty() || path.rfind(L"http", 0) == 0 ? path : FixtureUrl(path)).c_str();
    const auto before = zctest::Describe(g_GlobalSetting);

    EXPECT_EQ(g_GlobalSetting.LoadSourceInfo(L"ZEVCAST/1.0"), c.result);

    auto expected = before;
    if (c.result) {
        if (c.fromBase) {
            for (const auto& [name, value] : kBaseChanges)
                expected[name] = value;
        }
        for (const auto& [name, value] : c.changes)
            expected[name] = WithFixturePort(value);
        // Every source entry of the registry's list is replaced.
        for (auto it = expected.begin(); it != expected.end();) {
            const auto& name = it->first;
            const bool stale = name.rfind(L"Src", 0) == 0 && name != L"SrcSize" &&
                               !c.changes.count(name) && !(c.fromBase && kBaseChanges.count(name));
            it = stale ? expected.erase(it) : std::next(it);
        }
    }
    const auto after = zctest::Describe(g_GlobalSetting);
    // Fields the comparison table leaves out: what each source entry holds beyond its name.
    auto compared = after;
    for (auto it = compared.begin(); it != compared.end();) {
        const bool extra = it->first.rfind(L"Src", 0) == 0 && !expected.count(it->first);
        it = extra ? compared.erase(it) : std::next(it);
    }
    EXPECT_EQ(zctest::Differences(expected, compared), L"") << c.path;
    EXPECT_EQ(static_cast<int>(g_messages.size()), c.messages) << c.path;
    if (c.messages && !g_messages.empty()) {
        EXPECT_FALSE(g_messages[0].first.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, CastInfoTest, ::testing::ValuesIn(kCases));

} // namespace
