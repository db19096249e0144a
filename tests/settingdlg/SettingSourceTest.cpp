// The source pane on the fake capture devices of the test prefix: the device lists, loading the
// first source, switching devices with the TV settings in the registry, the controls per kind and
// engine state, TV tuning, clean source and the audio commands.
#include "SettingDlgFixture.h"

#include "CDlgSettingDevPIP.h"
#include "CDlgSettingDevTVAdv.h"
#include "CDlgSettingDevVC.h"
#include "CPosButton.h"

#include "FakeDeviceSupport.h"
#include "FakeDevices.h"
#include "ShellOpen.h"
#include "ZCStudio_Dev.h"
#include "ZXConSlider.h"
#include "ZevCastSource.h"
#include "ui/Win32Ui.h"

#include <commctrl.h>
#include <dshow.h>

namespace settingdlg {
namespace {

// Every test's TV settings and device info live under this key of the current user; SetUp and
// TearDown delete the whole tree so no test sees another test's values.
constexpr const wchar_t* kBaseKey = L"Software\\ZevCastTest\\SettingSource\\";

// The device part with its own graph in reach, for the fake devices' logs.
class CTestDev : public CZCStudio_Dev {
public:
    // Exposes the device part's graph so the fake filters inside it can be found and their call
    // logs read.
    IGraphBuilder* Graph() const { return m_pGraph; }
};

// Filled by RecordShellOpen in place of a real launch; SetUp clears it.
std::vector<std::wstring> g_shellCalls;
BOOL RecordShellOpen(HWND, LPCWSTR verb, LPCWSTR file, int show)
{
    // Records verb, file and show command as one space-separated line and reports success without
    // starting anything.
    g_shellCalls.push_back(std::wstring(verb) + L" " + file + L" " + std::to_wstring(show));
    return TRUE;
}

// Points the main window at its own CTestDev, resolves the fakes' display names, and keeps the
// registry key and the shell hook separate for each test.
class SettingDlgSource : public SettingDlgTest {
protected:
    void SetUp() override
    {
        SettingDlgTest::SetUp();
        // Display names are looked up at run time from the fakes' CLSIDs; an empty name means that
        // fake is not registered, and the tests cannot run without it.
        tv = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeTvCapture);
        camera = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeCamera);
        lineIn = DeviceDisplayName(CLSID_AudioInputDeviceCategory, &CLSID_ZcFakeLineIn);
        ASSERT_FALSE(tv.empty());
        ASSERT_FALSE(camera.empty());
        ASSERT_FALSE(lineIn.empty());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kBaseKey);
        g_GlobalSetting.sBaseKey = kBaseKey;
        g_GlobalSetting.nAudioOutVolume = 50;
        g_GlobalSetting.DevInfoEx = CSourceDevInfoEx();
        // The main window uses this device object, so DeviceCalls and the tuner helpers see the
        // same device the dialog opened.
        main.m_pDev = &dev;
        g_shellCalls.clear();
        // Shell launches go to the recorder for the whole test, and TearDown restores the default
        // by passing nullptr.
        SetShellOpen(RecordShellOpen);
    }
    void TearDown() override
    {
        // The dialog goes first, then the device it used is closed, and only then does the main
        // window lose its device pointer.
        dlg.reset();
        dev.CloseDevice();
        main.m_pDev = nullptr;
        g_GlobalSetting.SrcList.RemoveAll();
        SetShellOpen(nullptr);
        // Runs after every test so the extra audio input that one test registers cannot leak into
        // the next.
        RegisterUncreatableAudioInput(false);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kBaseKey);
        SettingDlgTest::TearDown();
    }

    // The first source: a device pair of these friendly names (display names of the fakes).
    static void UseDevice(const std::wstring& video, const std::wstring& videoName, const std::wstring& audio,
                          const std::wstring& audioName)
    {
        // Leaves exactly one source; slot 0 of each name pair is video and slot 1 is audio.
        g_GlobalSetting.SrcList.RemoveAll();
        auto* device = new CZevCastDevice;
        device->sDisplayName[0] = video.c_str();
        device->sFriendlyName[0] = videoName.c_str();
        device->sDisplayName[1] = audio.c_str();
        device->sFriendlyName[1] = audioName.c_str();
        auto* entry = new CSourceInfo;
        entry->pSource = device;
        g_GlobalSetting.SrcList.Add(entry);
    }
    static CZevCastDevice* FirstDevice()
    {
        // Null when the source list is empty.
        return g_GlobalSetting.SrcList.GetSize() ? AsDeviceSource(g_GlobalSetting.SrcList[0]->pSource) : nullptr;
    }
    // TV settings stored for a device, as an earlier session left them.
    static void StoreTV(LPCWSTR name, int input, int channel, int inputType, int country, int tuner, int mode)
    {
        // Writes a record for the named device under kBaseKey, so a later open finds it as stored.
        CSourceDevInfoEx tvInfo;
        tvInfo.SetDevName(name);
        tvInfo.nTVInput = input;
        tvInfo.nTVCh = channel;
        tvInfo.nTVInputSignal = inputType;
        tvInfo.nTVCountryCode = country;
        tvInfo.nTVTuner = tuner;
        tvInfo.nTVMode = mode;
        tvInfo.SaveTVSetting(kBaseKey);
    }
    static CSourceDevInfoEx LoadTV(LPCWSTR name)
    {
        CSourceDevInfoEx tvInfo;
        tvInfo.SetDevName(name);
        tvInfo.LoadTVSetting(kBaseKey);
        return tvInfo;
    }
    // The open device's log lines of the parts the settings restore (reads left out).
    std::vector<std::wstring> DeviceCalls(REFCLSID clsid)
    {
        // Keeps only crossbar routing and tuner or decoder writes, in logged order; an empty
        // result can also mean the fake is not in the open graph.
        std::vector<std::wstring> calls;
        IZcFakeDevice* fake = FindFakeDevice(dev.Graph(), clsid);
        if (!fake)
            return calls;
        for (const std::wstring& line : FakeDeviceLog(fake)) {
            for (const wchar_t* part : {L"crossbar Route", L"tuner put_", L"decoder put_"}) {
                if (line.compare(0, wcslen(part), part) == 0)
                    calls.push_back(line);
            }
        }
        // The lookup hands over a reference, which is released before returning.
        fake->Release();
        return calls;
    }
    int ItemOf(UINT combo, const std::wstring& text)
    {
        for (int i = 0; i < Count(combo); ++i) {
            if (ComboText(combo, i) == text)
                return i;
        }
        return -1;
    }
    void Choose(UINT combo, int item)
    {
        ::SendMessageW(Item(combo), CB_SETCURSEL, item, 0);
        // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand with the
        // combo's handle, as the control itself would send it.
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(combo)));
    }
    void TypeChannel(const wchar_t* text)
    {
        SetItemText(IDC_EDT_TV_CHANNEL, text);
        // The dialog takes a typed channel only on this message, which carries the edit's handle
        // in wParam.
        dlg->SendMessage(WM_ZCSTUDIO_ENTEREDIT_ENTER, reinterpret_cast<WPARAM>(Item(IDC_EDT_TV_CHANNEL)), 0);
    }
    int SpinPos() { return static_cast<int>(::SendMessageW(Item(IDC_SPN_TV_CHANNEL), UDM_GETPOS32, 0, 0)); }
    std::pair<int, int> SpinRange()
    {
        // UDM_GETRANGE32 fills both bounds as stored; lower is not forced below upper, as the
        // closed-device case with 10000 and 1 shows.
        int lower = 0, upper = 0;
        ::SendMessageW(Item(IDC_SPN_TV_CHANNEL), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                       reinterpret_cast<LPARAM>(&upper));
        return {lower, upper};
    }
    long TunedChannel()
    {
        long channel = 0;
        // -1 stands for a tuner that cannot be read.
        return dev.GetTunerChannel(&channel) ? channel : -1;
    }

    CTestDev dev;
    std::wstring tv, camera, lineIn;
};

// The combo items and the moniker arrays must stay index-parallel: item i's text belongs to
// moniker i for video, audio input and audio output.
TEST_F(SettingDlgSource, ListsKeepItemsAndDeviceEntriesParallel)
{
    UseDevice(CZevCastDevice::kScreenCaptureName, L"", lineIn, kFakeLineInName);
    Open();
    const CStringArray& video = dlg->GetVideoMonikers();
    ASSERT_EQ(Count(IDC_CMB_DEV_VIDEO), video.GetSize());
    // Screen capture takes item 0, with its fixed moniker.
    EXPECT_EQ(L"Screen capture", ComboText(IDC_CMB_DEV_VIDEO, 0));
    EXPECT_EQ(std::wstring(CZevCastDevice::kScreenCaptureName), video[0].GetString());
    struct Fake {
        const wchar_t* name;
        std::wstring display;
    };
    for (const Fake& fake : {Fake{kFakeCameraName, camera}, Fake{kFakeTvCaptureName, tv}}) {
        const int item = ItemOf(IDC_CMB_DEV_VIDEO, fake.name);
        // ASSERT_GT rather than GE: index 0 belongs to screen capture, so finding a fake there
        // would be wrong.
        ASSERT_GT(item, 0) << fake.name;
        EXPECT_EQ(fake.display, video[item].GetString());
    }

    const CStringArray& audioIn = dlg->GetAudioInMonikers();
    ASSERT_EQ(Count(IDC_CMB_DEV_AUDIO), audioIn.GetSize());
    const int line = ItemOf(IDC_CMB_DEV_AUDIO, kFakeLineInName);
    ASSERT_GE(line, 0);
    EXPECT_EQ(lineIn, audioIn[line].GetString());
    EXPECT_GE(Count(IDC_CMB_DEV_AUDIO), 2);  // Wine's own input besides the line-in
    // The line-in named by the source is preselected.
    EXPECT_EQ(line, Selected(IDC_CMB_DEV_AUDIO));
    EXPECT_GT(Count(IDC_CMB_LIVE_AUDIO_OUT), 0);
    EXPECT_EQ(Count(IDC_CMB_LIVE_AUDIO_OUT), dlg->GetAudioOutMonikers().GetSize());
    EXPECT_TRUE(SkinEnabled(IDC_SET_AUDIO_CONFIG));  // the line-in can be bound
}

TEST_F(SettingDlgSource, AStoredTVCardIsOpenedAndGetsItsStoredValuesInOrder)
{
    // Stored record: input 1, channel 42, input type 1, country 49, tuner 1, mode 2.
    StoreTV(kFakeTvCaptureName, 1, 42, 1, 49, 1, 2);
    UseDevice(tv, kFakeTvCaptureName, lineIn, kFakeLineInName);
    Open();
    EXPECT_EQ(ItemOf(IDC_CMB_DEV_VIDEO, kFakeTvCaptureName), Selected(IDC_CMB_DEV_VIDEO));
    // The TV card is opened in a graph the device part owns.
    EXPECT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind());
    EXPECT_EQ(CDlgSetting::KIND_TV, dlg->GetSourceKind());
    // The order is checked exactly: crossbar first, then channel, input type, video format,
    // country, connect input and mode; the stored mode 2 shows up in the log as put_Mode 8.
    const std::vector<std::wstring> expected = {
        L"crossbar Route 0 1",          L"tuner put_Channel 42",     L"tuner put_InputType 0 1",
        L"decoder put_TVFormat 0x10",   L"tuner put_CountryCode 49", L"tuner put_ConnectInput 1",
        L"tuner put_Mode 8"};
    EXPECT_EQ(expected, DeviceCalls(CLSID_ZcFakeTvCapture));
    // The TV input list shows the routed input, the spin the tuner's range and channel.
    EXPECT_EQ(L"Composite", ComboText(IDC_CMB_TV_INPUT, Selected(IDC_CMB_TV_INPUT)).substr(0, 9));
    // Range and position come from the tuner, which is now on the stored channel 42.
    EXPECT_EQ(std::make_pair(1, 125), SpinRange());
    EXPECT_EQ(42, SpinPos());
}

TEST_F(SettingDlgSource, NamesThatAreGoneFallBackToTheFirstItems)
{
    UseDevice(L"@device:pnp:gone", L"Unplugged Camera", L"@device:cm:gone", L"Unplugged Microphone");
    Open();
    // Neither stored name matches a listed device, so video falls back to item 0, screen capture,
    // and no device is opened.
    EXPECT_EQ(0, Selected(IDC_CMB_DEV_VIDEO));
    EXPECT_EQ(CDlgSetting::KIND_SCREEN, dlg->GetSourceKind());
    EXPECT_EQ(CZCStudio_Dev::DEV_NONE, dev.GetDevKind());
    // The source entry is rewritten with the names of the fallback items, so the stale names do
    // not survive the open.
    const CZevCastDevice* device = FirstDevice();
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(L"Tavrex VCapture Filter", std::wstring(device->sDisplayName[0]));
    EXPECT_EQ(L"Screen capture", std::wstring(device->sFriendlyName[0]));
    EXPECT_EQ(0, Selected(IDC_CMB_DEV_AUDIO));
    EXPECT_EQ(std::wstring(dlg->GetAudioInMonikers()[0]), std::wstring(device->sDisplayName[1]));
    EXPECT_EQ(ComboText(IDC_CMB_DEV_AUDIO, 0), std::wstring(device->sFriendlyName[1]));
}

TEST_F(SettingDlgSource, SwitchingDevicesWritesTheLeftCardAndRestoresOnlyAStoredChannel)
{
    // One case has no stored record; the other stores channel 17 with input 4, type 0, country 1,
    // tuner 0 and mode 1.
    struct Case {
        const char* name;
        int storedChannel;
        std::vector<std::wstring> restored;
    };
    // With no record, switching to the card sends none of the restoring writes; with one, all
    // seven go out in the same order as on open.
    const Case cases[] = {
        {"nothing stored", 0, {}},
        {"channel 17 stored", 17,
         {L"crossbar Route 0 4", L"tuner put_Channel 17", L"tuner put_InputType 0 0", L"decoder put_TVFormat 0x1",
          L"tuner put_CountryCode 1", L"tuner put_ConnectInput 0", L"tuner put_Mode 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kBaseKey);
        // The key tree was deleted just before, so only the second case has a record.
        if (c.storedChannel)
            StoreTV(kFakeTvCaptureName, 4, c.storedChannel, 0, 1, 0, 1);
        UseDevice(camera, kFakeCameraName, lineIn, kFakeLineInName);
        Open();
        // The camera opens in its own graph before the switch.
        ASSERT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind());
        Choose(IDC_CMB_DEV_VIDEO, ItemOf(IDC_CMB_DEV_VIDEO, kFakeTvCaptureName));
        EXPECT_EQ(c.restored, DeviceCalls(CLSID_ZcFakeTvCapture));
        EXPECT_EQ(CDlgSetting::KIND_TV, dlg->GetSourceKind());
        const CZevCastDevice* device = FirstDevice();
        ASSERT_NE(nullptr, device);
        // Switching video rewrites the source's video names and leaves its audio pair as it was.
        EXPECT_EQ(tv, std::wstring(device->sDisplayName[0]));
        EXPECT_EQ(lineIn, std::wstring(device->sDisplayName[1]));

        // Leaving the card writes what it has now, before the next device opens.
        ASSERT_TRUE(dev.SetTunerChannel(23));
        // Channel 23 and crossbar input 1 are set on the card behind the dialog's back.
        ASSERT_TRUE(dev.SetCrossbarInput(1));
        Choose(IDC_CMB_DEV_VIDEO, ItemOf(IDC_CMB_DEV_VIDEO, kFakeCameraName));
        // Switching away wrote the card's current channel and input, not the values that were
        // stored or restored.
        const CSourceDevInfoEx stored = LoadTV(kFakeTvCaptureName);
        EXPECT_EQ(23, stored.nTVCh);
        EXPECT_EQ(1, stored.nTVInput);
        EXPECT_EQ(CDlgSetting::KIND_DEVICE, dlg->GetSourceKind());
        // Each case closes the dialog and the device so the next one opens from scratch.
        dlg.reset();
        dev.CloseDevice();
    }
}

TEST_F(SettingDlgSource, EachKindShowsItsOwnControls)
{
    // These indexes pick the column of Row::shown and the entry of kinds, in the same order.
    enum { SCREEN, DEVICE, TV, CLEAN };
    struct Row {
        UINT id;
        // Native controls are checked by window visibility, skin-drawn ones by the skin's own
        // shown flag.
        bool native;
        bool shown[4];
    };
    // Rows false in all four columns, such as the live audio toggle and the audio-out list, must
    // stay hidden on the source page for every kind.
    const Row rows[] = {
        {IDC_SET_KIND_SCREEN, false, {true, false, false, false}},
        {IDC_SET_KIND_DEVICE, false, {false, true, true, false}},
        {IDC_SET_KIND_TV, false, {false, false, true, false}},
        {IDC_SET_KIND_CLEAN, false, {false, false, false, true}},
        {IDC_SET_LABEL_LIVE, false, {false, false, false, true}},
        {IDC_SET_LABEL_VIDEO, false, {true, true, true, false}},
        {IDC_SET_LABEL_AUDIO, false, {true, true, true, false}},
        {IDC_SET_LABEL_VOLUME, false, {false, false, false, true}},
        {IDC_SET_LIVE_VOLUME, false, {false, false, false, true}},
        {IDC_SET_LIVE_AUDIO_ON, false, {false, false, false, false}},
        {IDC_CMB_TV_INPUT, true, {false, false, true, false}},
        {IDC_EDT_TV_CHANNEL, true, {false, false, true, false}},
        {IDC_SPN_TV_CHANNEL, true, {false, false, true, false}},
        {IDC_CMB_LIVE_AUDIO_OUT, true, {false, false, false, false}},
        {IDC_CMB_LIVE_CHANNEL, true, {false, false, false, false}},
        {IDC_CMB_DEV_VIDEO, true, {true, true, true, true}},
    };
    const int kinds[] = {CDlgSetting::KIND_SCREEN, CDlgSetting::KIND_DEVICE, CDlgSetting::KIND_TV,
                         CDlgSetting::KIND_CLEAN};
    for (int k : {SCREEN, DEVICE, TV, CLEAN}) {
        SCOPED_TRACE(k);
        ResetSettings();
        // The clean kind needs an info URL, the CLEANSOURCE receive type and a live source as the
        // only entry.
        if (k == CLEAN) {
            g_GlobalSetting.sZCInfoUrl = L"http://127.0.0.1/info";
            g_GlobalSetting.RecvExtra.sType = L"CLEANSOURCE";
            g_GlobalSetting.SrcList.RemoveAll();
            auto* entry = new CSourceInfo;
            entry->pSource = new CZevCastLive;
            g_GlobalSetting.SrcList.Add(entry);
        } else {
            // Screen uses the fixed screen-capture moniker with an empty friendly name; the other
            // two kinds use the fakes.
            UseDevice(k == SCREEN ? CZevCastDevice::kScreenCaptureName : k == DEVICE ? camera : tv,
                      k == SCREEN ? L"" : k == DEVICE ? kFakeCameraName : kFakeTvCaptureName, lineIn, kFakeLineInName);
        }
        Open();
        Command(CMD_SET_PAGE_SOURCE);
        EXPECT_EQ(kinds[k], dlg->GetSourceKind());
        for (const Row& row : rows)
            EXPECT_EQ(row.shown[k], row.native ? Visible(row.id) : Shown(row.id)) << row.id;
        // On another page every listed control, the video combo included, must be hidden.
        Command(CMD_SET_PAGE_INFO);
        for (const Row& row : rows)
            EXPECT_FALSE(row.native ? Visible(row.id) : Shown(row.id)) << row.id;
        dlg.reset();
        dev.CloseDevice();
    }
}

TEST_F(SettingDlgSource, EngineStatesEnableTheControlsOfTheKind)
{
    struct Row {
        UINT id;
        bool native;
        // idle screen, idle TV, preview screen, cast TV, state 5 TV, idle clean, idle clean locked
        bool enabled[7];
    };
    const Row rows[] = {
        {IDC_SET_CAPTURE_OPTION, false, {true, false, true, false, false, false, false}},
        {IDC_SET_TV_TUNER, false, {false, true, false, false, false, false, false}},
        {IDC_CMB_DEV_VIDEO, true, {true, true, false, false, false, false, false}},
        {IDC_CMB_DEV_AUDIO, true, {true, true, false, false, false, true, true}},
        {IDC_CMB_CAST_PRESET, true, {true, true, false, false, false, true, false}},
        {IDC_SET_TYPE_CONFIG, false, {true, true, false, false, false, true, false}},
        {IDC_SET_VIDEO_CONFIG, false, {true, true, true, true, false, true, true}},
        {IDC_SET_AUDIO_CONFIG, false, {true, true, true, true, false, true, true}},
        {IDC_CMB_LIVE_AUDIO_OUT, true, {true, true, false, false, false, true, true}},
        {IDC_SET_LIVE_AUDIO_ON, false, {true, true, false, false, false, true, true}},
        {IDC_CMB_TV_INPUT, true, {true, true, true, true, false, true, true}},
        {IDC_SPN_TV_CHANNEL, true, {true, true, true, true, false, true, true}},
    };
    struct Column {
        const char* name;
        int kind;  // 0 screen, 2 TV, 4 clean
        int state;
        bool locked;
    };
    // Each state number is passed to OnEngineState as it stands; the column names label the cases.
    const Column columns[] = {{"idle screen", 0, 0, false}, {"idle TV", 2, 0, false},   {"preview screen", 0, 2, false},
                              {"cast TV", 2, 13, false},    {"state 5 TV", 2, 5, false}, {"idle clean", 4, 0, false},
                              {"idle clean locked", 4, 0, true}};
    for (size_t c = 0; c < std::size(columns); ++c) {
        const Column& col = columns[c];
        SCOPED_TRACE(col.name);
        ResetSettings();
        if (col.kind == 4) {
            g_GlobalSetting.sZCInfoUrl = L"http://127.0.0.1/info";
            g_GlobalSetting.RecvExtra.sType = L"CLEANSOURCE";
            // The output-format lock is all that separates the last two columns: with it the
            // preset list and the type config button are disabled, the audio controls are not.
            g_GlobalSetting.RecvExtra.nLock[CZCRecvExtra::LOCK_OUTPUT_FORMAT] = col.locked;
            g_GlobalSetting.SrcList.RemoveAll();
            auto* live = new CZevCastLive;
            // The live source names the line-in so the clean kind has an audio input to select.
            live->sInputAudioDisplayName = lineIn.c_str();
            live->sInputAudioFriendlyName = kFakeLineInName;
            auto* entry = new CSourceInfo;
            entry->pSource = live;
            g_GlobalSetting.SrcList.Add(entry);
        } else {
            UseDevice(col.kind == 0 ? CZevCastDevice::kScreenCaptureName : tv, col.kind == 0 ? L"" : kFakeTvCaptureName,
                      lineIn, kFakeLineInName);
        }
        Open();
        // The state is applied after open, so the enabling checked below comes from the state
        // handler.
        dlg->OnEngineState(col.state);
        for (const Row& row : rows)
            EXPECT_EQ(row.enabled[c], row.native ? Enabled(row.id) : SkinEnabled(row.id)) << row.id;
        dlg.reset();
        dev.CloseDevice();
    }
}

TEST_F(SettingDlgSource, TheChannelIsTunedFromTheSpinTheEditAndTheInputList)
{
    UseDevice(tv, kFakeTvCaptureName, lineIn, kFakeLineInName);
    Open();
    Command(CMD_SET_PAGE_SOURCE);
    ASSERT_EQ(CDlgSetting::KIND_TV, dlg->GetSourceKind());
    EXPECT_EQ(std::make_pair(1, 125), SpinRange());

    ::SendMessageW(Item(IDC_SPN_TV_CHANNEL), UDM_SETPOS32, 0, 33);
    // UDM_SETPOS32 moved the spin without notifying the dialog; each scroll message carries
    // position 33 in its high word, and SB_ENDSCROLL alone must not tune.
    dlg->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 33), reinterpret_cast<LPARAM>(Item(IDC_SPN_TV_CHANNEL)));
    EXPECT_NE(33, TunedChannel());
    // SB_THUMBPOSITION does tune to the position it carries.
    dlg->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 33), reinterpret_cast<LPARAM>(Item(IDC_SPN_TV_CHANNEL)));
    EXPECT_EQ(33, TunedChannel());

    struct Typed {
        const wchar_t* text;
        long tuned;
        const wchar_t* shown;
    };
    // Typed values are clamped to the tuner range 1..125: 999 tunes 125, 0 tunes 1, and the edit
    // then shows the clamped number.
    for (const Typed& t : {Typed{L"12", 12, L"12"}, Typed{L"999", 125, L"125"}, Typed{L"0", 1, L"1"}}) {
        TypeChannel(t.text);
        EXPECT_EQ(t.tuned, TunedChannel()) << t.text;
        EXPECT_EQ(t.shown, ItemText(IDC_EDT_TV_CHANNEL)) << t.text;
    }

    // An input change routes the crossbar and reads the tuner again.
    const int svideo = ItemOf(IDC_CMB_TV_INPUT, L"SVideo");
    ASSERT_GE(svideo, 0);
    // Channel 77 is set on the device directly, so only a fresh read can bring it to the spin.
    ASSERT_TRUE(dev.SetTunerChannel(77));
    Choose(IDC_CMB_TV_INPUT, svideo);
    long routed = -1;
    EXPECT_TRUE(dev.GetCrossbarInput(&routed));
    // Choosing SVideo routed the crossbar to input 4.
    EXPECT_EQ(4, routed);
    EXPECT_EQ(77, SpinPos());

    // The device went away: without a tuner range every typed channel ends as 1.
    dev.CloseDevice();
    // With the device closed, reselecting an input leaves the spin a range of 10000..1, lower
    // above upper.
    Choose(IDC_CMB_TV_INPUT, 0);
    EXPECT_EQ(std::make_pair(10000, 1), SpinRange());
    TypeChannel(L"999");
    EXPECT_EQ(L"1", ItemText(IDC_EDT_TV_CHANNEL));
}

TEST_F(SettingDlgSource, RebindingWhenIdleReopensTheDeviceWithItsStoredValues)
{
    // Stored record: input 4, channel 61, type 0, country 1, tuner 0, mode 1.
    StoreTV(kFakeTvCaptureName, 4, 61, 0, 1, 0, 1);
    UseDevice(tv, kFakeTvCaptureName, lineIn, kFakeLineInName);
    Open();
    // The broadcast that had the device has ended: nothing is open.
    dev.CloseDevice();
    // Collects any message box shown during the rebind; the check below requires that none
    // appeared.
    BoxAnswer box(1500);
    dlg->RebindDevice(TRUE);
    box.Join();
    EXPECT_FALSE(box.shown);
    // Rebinding with nothing open reopens the card in its own graph and replays the stored record
    // in the usual order.
    EXPECT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind());
    const std::vector<std::wstring> expected = {
        L"crossbar Route 0 4",        L"tuner put_Channel 61",    L"tuner put_InputType 0 0",
        L"decoder put_TVFormat 0x1",  L"tuner put_CountryCode 1", L"tuner put_ConnectInput 0",
        L"tuner put_Mode 1"};
    EXPECT_EQ(expected, DeviceCalls(CLSID_ZcFakeTvCapture));

    // With the device already open in its own graph nothing is stored or reopened, but the stored
    // values are set again.
    ASSERT_TRUE(dev.SetTunerChannel(62));
    // Channel 62 was set behind the dialog; this rebind must neither store it nor reopen the
    // device.
    dlg->RebindDevice(TRUE);
    // The stored 61 is back on the tuner, and the record still holds 61.
    EXPECT_EQ(61, TunedChannel());
    EXPECT_EQ(61, LoadTV(kFakeTvCaptureName).nTVCh);
}

TEST_F(SettingDlgSource, CleanSourceListsTheLiveSourcesAndStoresTheVolume)
{
    g_GlobalSetting.sZCInfoUrl = L"http://127.0.0.1/info";
    g_GlobalSetting.RecvExtra.sType = L"CLEANSOURCE";
    g_GlobalSetting.SrcList.RemoveAll();
    // Two live sources with the same stream numbers; the second has an empty title.
    for (const wchar_t* title : {L"Studio A", L""}) {
        auto* live = new CZevCastLive;
        live->sTitle = title;
        auto* entry = new CSourceInfo;
        entry->pSource = live;
        entry->nVideoWidth = 640;
        entry->nVideoHeight = 480;
        entry->nVideoBitRate = 500000;
        entry->nFrameRate = 25000;
        entry->nAudioSampleRate = 44100;
        entry->nAudioChannels = 2;
        entry->nAudioBitRate = 128;
        g_GlobalSetting.SrcList.Add(entry);
    }
    g_GlobalSetting.nAudioOutVolume = 30;
    Open();
    Command(CMD_SET_PAGE_SOURCE);
    ASSERT_EQ(2, Count(IDC_CMB_DEV_VIDEO));
    EXPECT_EQ(L"Studio A", ComboText(IDC_CMB_DEV_VIDEO, 0));
    // The untitled source is listed under a fixed name.
    EXPECT_EQ(L"Clean Source", ComboText(IDC_CMB_DEV_VIDEO, 1));
    EXPECT_EQ(L"TAVREX LIVE", std::wstring(dlg->GetVideoMonikers()[1]));
    // In the clean kind the source list is shown but cannot be changed.
    EXPECT_FALSE(Enabled(IDC_CMB_DEV_VIDEO));
    EXPECT_EQ(CDlgSetting::KIND_CLEAN, dlg->GetSourceKind());
    EXPECT_EQ(L"640X480, 500Kbps, 25fps", SkinText(IDC_SET_LIVE_VIDEO_INFO));
    EXPECT_EQ(L"44100Hz, Stereo, 128 Kbps", SkinText(IDC_SET_LIVE_AUDIO_INFO));
    ZXConSlider* slider = dlg->Skin().Slider(IDC_SET_LIVE_VOLUME);
    ASSERT_NE(nullptr, slider);
    // The slider starts from the stored volume 30, not from SetUp's 50.
    EXPECT_EQ(30, slider->GetPos());
    slider->SetPos(70, TRUE);
    // StoreSettings copies the slider's new 70 into the settings.
    dlg->StoreSettings(FALSE);
    EXPECT_EQ(70, g_GlobalSetting.nAudioOutVolume);
}

TEST_F(SettingDlgSource, TheUseAudioPairFlipsALiveSourcesInput)
{
    g_GlobalSetting.SrcList.RemoveAll();
    auto* live = new CZevCastLive;
    // The live source starts out using its input audio, so the toggle is checked on open.
    live->bUseInputAudio = 1;
    live->sInputAudioFriendlyName = kFakeLineInName;
    auto* entry = new CSourceInfo;
    entry->pSource = live;
    g_GlobalSetting.SrcList.Add(entry);
    Open();
    Command(CMD_SET_PAGE_SOURCE);
    EXPECT_EQ(ItemOf(IDC_CMB_DEV_AUDIO, kFakeLineInName), Selected(IDC_CMB_DEV_AUDIO));
    EXPECT_TRUE(Checked(IDC_SET_LIVE_AUDIO_ON));
    // Each command flips the flag, first off and then on again, and the audio list and its config
    // button follow it.
    for (bool expected : {false, true}) {
        Command(CMD_SET_LIVE_AUDIO);
        EXPECT_EQ(expected, live->bUseInputAudio != 0);
        EXPECT_EQ(expected, Checked(IDC_SET_LIVE_AUDIO_ON));
        EXPECT_EQ(expected, Enabled(IDC_CMB_DEV_AUDIO));
        EXPECT_EQ(expected, SkinEnabled(IDC_SET_AUDIO_CONFIG));
    }
}

TEST_F(SettingDlgSource, TheVolumeMixerStartsByItsFullPathInTheSystemFolder)
{
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    // Codes 13 and 14 give sndvol.exe and 12 gives sndvol32.exe, each as a full path in the system
    // directory rather than a bare name.
    EXPECT_EQ(std::wstring(system) + L"\\sndvol.exe", CDlgSetting::VolumeMixerPath(13).GetString());
    EXPECT_EQ(std::wstring(system) + L"\\sndvol.exe", CDlgSetting::VolumeMixerPath(14).GetString());
    EXPECT_EQ(std::wstring(system) + L"\\sndvol32.exe", CDlgSetting::VolumeMixerPath(12).GetString());

    UseDevice(CZevCastDevice::kScreenCaptureName, L"", lineIn, kFakeLineInName);
    Open();
    Command(CMD_SET_VOLUME_MIXER);
    // Exactly one launch goes through the hook, with the open verb, the path for the running OS
    // code and SW_SHOWNORMAL.
    ASSERT_EQ(1u, g_shellCalls.size());
    EXPECT_EQ(L"open " + std::wstring(CDlgSetting::VolumeMixerPath(GetOSVersionCode())) + L" " +
                  std::to_wstring(SW_SHOWNORMAL),
              g_shellCalls[0]);
}

// Runs the page modally on this thread while `drive` works it from a second one (each of its
// sends waits for the page's handler); a page the driver left open is cancelled.
template <class Page>
INT_PTR RunModal(Page& page, const std::function<void(HWND)>& drive)
{
    std::thread driver([&] {
        // The driver waits for the page to exist and be visible, so its first send reaches a
        // created window.
        WaitUntil([&] { return page.m_hWnd && ::IsWindowVisible(page.m_hWnd); });
        const HWND hwnd = page.m_hWnd;
        // If the wait ended without a window there is nothing to drive.
        if (!hwnd)
            return;
        drive(hwnd);
        // A page still open 3 seconds after the driver is done gets IDCANCEL posted, so DoModal
        // returns and join does not hang.
        if (!WaitForWindowGone(hwnd, 3000))
            ::PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    });
    // DoModal runs the page's loop on this thread; join follows so the driver's captured
    // references stay valid until it ends.
    const INT_PTR result = page.DoModal();
    driver.join();
    return result;
}

// Sends the id as a command with notification code 0 and no control handle.
void SendCommand(HWND hwnd, UINT id)
{
    ::SendMessageW(hwnd, WM_COMMAND, id, 0);
}

void ChooseIn(HWND page, UINT combo, int item)
{
    // Works on raw handles so it can run on the driver thread; CB_SETCURSEL with -1 clears the
    // selection.
    const HWND list = ::GetDlgItem(page, combo);
    ::SendMessageW(list, CB_SETCURSEL, item, 0);
    ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

int SelectedIn(HWND page, UINT combo)
{
    // CB_ERR, -1, when nothing is selected.
    return static_cast<int>(::SendDlgItemMessageW(page, combo, CB_GETCURSEL, 0, 0));
}

std::wstring TextIn(HWND page, UINT combo, int item)
{
    // Item text is assumed shorter than 256 characters.
    wchar_t text[256] = L"";
    ::SendDlgItemMessageW(page, combo, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
    return text;
}

TEST_F(SettingDlgSource, AnAudioInputThatCannotBeMadeOffersNoConfiguration)
{
    // Registers an extra audio input that is listed but cannot be created.
    ASSERT_TRUE(RegisterUncreatableAudioInput(true));
    UseDevice(CZevCastDevice::kScreenCaptureName, L"", lineIn, kFakeLineInName);
    Open();
    Command(CMD_SET_PAGE_SOURCE);
    const int line = ItemOf(IDC_CMB_DEV_AUDIO, kFakeLineInName);
    const int unplugged = ItemOf(IDC_CMB_DEV_AUDIO, kFakeUncreatableName);
    ASSERT_GE(line, 0);
    ASSERT_GE(unplugged, 0);
    // The extra input is listed too, and the lists stay parallel.
    EXPECT_EQ(Count(IDC_CMB_DEV_AUDIO), dlg->GetAudioInMonikers().GetSize());

    Choose(IDC_CMB_DEV_AUDIO, unplugged);
    // Choosing the input that cannot be made disables audio configuration.
    EXPECT_FALSE(SkinEnabled(IDC_SET_AUDIO_CONFIG));
    Command(CMD_SET_AUDIO_CONFIG);  // ends silently: there is no filter to ask for pages
    Choose(IDC_CMB_DEV_AUDIO, line);
    EXPECT_TRUE(SkinEnabled(IDC_SET_AUDIO_CONFIG));
    // Going back to the line-in re-enables configuration and leaves the line-in as the source's
    // audio input.
    EXPECT_EQ(lineIn, std::wstring(FirstDevice()->sDisplayName[1]));
}

TEST_F(SettingDlgSource, AudioConfigurationShowsTheLineInsOwnPage)
{
    UseDevice(CZevCastDevice::kScreenCaptureName, L"", lineIn, kFakeLineInName);
    Open();
    Command(CMD_SET_PAGE_SOURCE);
    Choose(IDC_CMB_DEV_AUDIO, ItemOf(IDC_CMB_DEV_AUDIO, kFakeLineInName));
    // The test's own windows; any other dialog found is taken to be the line-in's property sheet.
    const std::vector<HWND> own = {dlg->m_hWnd, parent->m_hWnd, dlg->CategoryBrowser().m_hWnd,
                                   dlg->LiveBrowser().m_hWnd};
    std::wstring caption, tabText;
    // The sheet runs modally on this thread, so a second thread has to find it, read it and close
    // it.
    std::thread closer([&] {
        HWND sheet = nullptr;
        WaitUntil([&] {
            sheet = FindOtherDialog(own);
            return sheet != nullptr;
        });
        if (!sheet)
            return;
        caption = WindowText(sheet);
        wchar_t tab[64] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = tab;
        item.cchTextMax = 64;
        // Reads the first tab's text into the buffer set up above; without a tab control it stays
        // empty.
        if (HWND tabs = FindWindowExW(sheet, nullptr, L"SysTabControl32", nullptr))
            ::SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        tabText = tab;
        ::PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
        // If the cancel has not closed the sheet after 3 seconds, WM_CLOSE is posted so the
        // command below can return.
        if (!WaitForWindowGone(sheet, 3000))
            ::PostMessageW(sheet, WM_CLOSE, 0, 0);
    });
    // Blocks in the sheet's modal loop until the closer thread ends it.
    Command(CMD_SET_AUDIO_CONFIG);
    closer.join();
    EXPECT_EQ(kFakeLineInName, caption);
    EXPECT_EQ(kFakeLineInPageTitle, tabText);
}

using SettingDlgPIPPage = SettingDlgSource;

TEST_F(SettingDlgPIPPage, OKStoresTheLayoutOfTheCellAndAppliesItInOrder)
{
    struct Case {
        const char* name;
        int size;      // item of the size list, -1 none
        int margin;    // item of the margin list, -1 none
        int cell;      // position button, -1 none
        int x, y, rate, storedMargin, storedCell;
    };
    // The rates fit x or y = margin at a near edge and 100 - size - margin at a far edge: top
    // right 100 - 40 - 8 = 52, bottom right 100 - 50 - 30 = 20, bottom left 100 - 10 - 0 = 90;
    // size items 0, 6, 8 give 10, 40, 50 and margin items 0, 4, 7 give 0, 8, 30.
    const Case cases[] = {
        {"defaults top left", 6, 4, 0, 8, 8, 40, 4, 0},
        {"50 and 30 bottom right", 8, 7, 5, 20, 20, 50, 7, 5},
        {"top right", 6, 4, 2, 52, 8, 40, 4, 2},
        {"bottom left", 0, 0, 3, 0, 90, 10, 0, 3},
        {"no selection keeps the stored cell and margin", -1, -1, -1, 52, 8, 40, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSettings();
        CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
        // Stored layout: PIP on, main 1, cell 2, margin 1, width rate 25, x 52, y 8.
        info.bUsePIP = 1;
        info.nPIPMain = 1;
        info.nPIPSubPos = 2;
        info.nPIPMargin = 1;
        info.nPIPSubWidthRate = 25;
        info.nPIPSubXPosRate = 52;
        info.nPIPSubYPosRate = 8;
        UseDevice(CZevCastDevice::kScreenCaptureName, L"", lineIn, kFakeLineInName);
        Open();
        // The call log is cleared after open, so only the calls made by the page's OK are
        // compared.
        main.m_arCalls.RemoveAll();
        CDlgSettingDevPIP& page = dlg->CaptureOptionsPage();
        const INT_PTR result = RunModal(page, [&](HWND hwnd) {
            ChooseIn(hwnd, IDC_CMB_PIP_SIZE, c.size);
            ChooseIn(hwnd, IDC_CMB_PIP_MARGIN, c.margin);
            // Only the no-selection case, whose name begins with n, also clears the main-view
            // list; nPIPMain must still stay 1.
            if (c.name[0] == 'n')
                ChooseIn(hwnd, IDC_CMB_PIP_MAINVIEW, -1);
            page.PosButton().SetPos(c.cell);
            SendCommand(hwnd, CMD_PIP_OK);
        });
        EXPECT_EQ(IDOK, result);
        EXPECT_EQ(c.x, info.nPIPSubXPosRate);
        EXPECT_EQ(c.y, info.nPIPSubYPosRate);
        EXPECT_EQ(c.rate, info.nPIPSubWidthRate);
        // Width and height rates are kept equal.
        EXPECT_EQ(c.rate, info.nPIPSubHeightRate);
        EXPECT_EQ(c.storedMargin, info.nPIPMargin);
        // With no choices the stored cell 2 and margin 1 stay, yet the rate still comes out as 40,
        // not the stored 25.
        EXPECT_EQ(c.storedCell, info.nPIPSubPos);
        EXPECT_EQ(1, info.nPIPMain);
        // Every case expects the same seven calls in this order: both capture windows shown, PIP
        // updated, then mouse and keep-ratio set for each window.
        const std::vector<std::wstring> expected = {
            L"ShowCaptureWindow 1 1",  L"ShowCaptureWindow 0 1",   L"UpdateCaptureWindowsPIP 1",
            L"SetCaptureShowMouse 0 0", L"SetCaptureShowMouse 1 0", L"SetCaptureKeepRatio 0 1",
            L"SetCaptureKeepRatio 1 1"};
        std::vector<std::wstring> calls;
        for (INT_PTR i = 0; i < main.m_arCalls.GetSize(); ++i) {
            // GetStudioDev calls are left out of the comparison.
            if (main.m_arCalls[i] != L"GetStudioDev")
                calls.emplace_back(main.m_arCalls[i].GetString());
        }
        EXPECT_EQ(expected, calls);
        dlg.reset();
    }
}

TEST_F(SettingDlgPIPPage, CancelEscapeAndCloseApplyNothingAndEnterRunsOK)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> end;
        INT_PTR result;
    };
    // Escape and Enter arrive as WM_KEYUP with lParam 0xC0000001: repeat count 1 with the
    // previous-state and transition bits set, as for a released key.
    const Case cases[] = {
        {"cancel", [](HWND h) { SendCommand(h, CMD_PIP_CANCEL); }, IDCANCEL},
        {"close", [](HWND h) { SendCommand(h, CMD_PIP_CLOSE); }, IDCANCEL},
        {"escape", [](HWND h) { ::SendMessageW(h, WM_KEYUP, VK_ESCAPE, 0xC0000001); }, IDCANCEL},
        {"enter", [](HWND h) { ::SendMessageW(h, WM_KEYUP, VK_RETURN, 0xC0000001); }, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSettings();
        UseDevice(CZevCastDevice::kScreenCaptureName, L"", lineIn, kFakeLineInName);
        Open();
        main.m_arCalls.RemoveAll();
        CDlgSettingDevPIP& page = dlg->CaptureOptionsPage();
        // The keep-ratio flag before the page opens; the page's ratio-off command may reach the
        // settings only through OK.
        const int before = g_GlobalSetting.CastInfo.bCaptureKeepRatio;
        const INT_PTR result = RunModal(page, [&](HWND hwnd) {
            SendCommand(hwnd, CMD_PIP_RATIO_OFF);
            c.end(hwnd);
        });
        EXPECT_EQ(c.result, result);
        // OK stores the changed flag and updates PIP once; every other ending leaves the flag as
        // it was and makes no such call.
        EXPECT_EQ(c.result == IDOK ? !before : before, g_GlobalSetting.CastInfo.bCaptureKeepRatio);
        EXPECT_EQ(c.result == IDOK ? 1 : 0, MainCalls(L"UpdateCaptureWindowsPIP 0"));
        dlg.reset();
    }
}

TEST_F(SettingDlgPIPPage, PIPOffDisablesTheLayoutControls)
{
    g_GlobalSetting.CastInfo.bUsePIP = 1;
    UseDevice(CZevCastDevice::kScreenCaptureName, L"", lineIn, kFakeLineInName);
    Open();
    CDlgSettingDevPIP& page = dlg->CaptureOptionsPage();
    std::vector<bool> enabled;
    RunModal(page, [&](HWND hwnd) {
        // The four layout controls are read twice: with PIP on as set above, and after the off
        // command.
        const UINT ids[] = {IDC_CMB_PIP_MAINVIEW, IDC_CMB_PIP_MARGIN, IDC_CMB_PIP_SIZE, IDC_POS_PIP};
        for (UINT id : ids)
            enabled.push_back(::IsWindowEnabled(::GetDlgItem(hwnd, id)) != FALSE);
        SendCommand(hwnd, CMD_PIP_USE_OFF);
        for (UINT id : ids)
            enabled.push_back(::IsWindowEnabled(::GetDlgItem(hwnd, id)) != FALSE);
        enabled.push_back(page.Skin().IsChecked(IDC_PIP_USE_ON) != FALSE);
        SendCommand(hwnd, CMD_PIP_OK);
    });
    // First four enabled, next four disabled, and the last entry is the skin's PIP-on check, now
    // off.
    EXPECT_EQ(std::vector<bool>({true, true, true, true, false, false, false, false, false}), enabled);
    EXPECT_EQ(0, g_GlobalSetting.CastInfo.bUsePIP);
    // OK stores PIP off and calls ShowCaptureWindow with 1 0 once.
    EXPECT_EQ(1, MainCalls(L"ShowCaptureWindow 1 0"));
}

class SettingDlgTVPage : public SettingDlgSource {
protected:
    void TearDown() override
    {
        // Clears the refused-country switch on the fake TV card so later tests see a tuner that
        // accepts every country.
        SetDeviceSwitch(CLSID_ZcFakeTvCapture, kRefusedCountryValue, nullptr);
        SettingDlgSource::TearDown();
    }
};

TEST_F(SettingDlgTVPage, ListsComeFromTheDeviceAndChoicesReachItAtOnce)
{
    const DWORD refused = 52;  // Mexico
    // The fake tuner will refuse country 52, and the page must undo that choice.
    ASSERT_TRUE(SetDeviceSwitch(CLSID_ZcFakeTvCapture, kRefusedCountryValue, &refused));
    UseDevice(tv, kFakeTvCaptureName, lineIn, kFakeLineInName);
    Open();
    ASSERT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind());
    // With country 1 on the tuner the page opens with Canada selected.
    ASSERT_TRUE(dev.SetTunerCountry(1));
    int canada = -1, germany = -1, mexico = -1;
    // Row indexes are taken from the device's country array and used as combo items below.
    const CTVCountryArray& countries = dev.GetTVExCountryArray();
    for (INT_PTR i = 0; i < countries.GetSize(); ++i) {
        if (countries[i].sName == L"Canada")
            canada = static_cast<int>(i);
        else if (countries[i].sName == L"Germany")
            germany = static_cast<int>(i);
        else if (countries[i].sName == L"Mexico")
            mexico = static_cast<int>(i);
    }
    ASSERT_GE(canada, 0);
    ASSERT_GE(germany, 0);
    ASSERT_GE(mexico, 0);

    CDlgSettingDevTVAdv page(dlg.get());
    std::wstring canadaText, typeText, modeText;
    int countrySelected = -1, afterRefusal = -1, afterGermany = -1, inputs = 0;
    // Catches the refusal's message box, whose text and caption are checked after Join.
    BoxAnswer box;
    const INT_PTR result = RunModal(page, [&](HWND hwnd) {
        countrySelected = SelectedIn(hwnd, IDC_CMB_TVADV_COUNTRY);
        canadaText = TextIn(hwnd, IDC_CMB_TVADV_COUNTRY, canada);
        typeText = TextIn(hwnd, IDC_CMB_TVADV_INPUTTYPE, SelectedIn(hwnd, IDC_CMB_TVADV_INPUTTYPE));
        modeText = TextIn(hwnd, IDC_SPN_TV_CHANNEL, SelectedIn(hwnd, IDC_SPN_TV_CHANNEL));  // the mode list
        inputs = static_cast<int>(::SendDlgItemMessageW(hwnd, IDC_EDT_TV_CHANNEL, CB_GETCOUNT, 0, 0));
        // Mexico is refused: a message box appears and the selection returns to Canada.
        ChooseIn(hwnd, IDC_CMB_TVADV_COUNTRY, mexico);
        afterRefusal = SelectedIn(hwnd, IDC_CMB_TVADV_COUNTRY);
        ChooseIn(hwnd, IDC_CMB_TVADV_COUNTRY, germany);
        afterGermany = SelectedIn(hwnd, IDC_CMB_TVADV_COUNTRY);
        // Input type item 1 and tuner input item 1 go straight to the device.
        ChooseIn(hwnd, IDC_CMB_TVADV_INPUTTYPE, 1);
        ChooseIn(hwnd, IDC_EDT_TV_CHANNEL, 1);  // the tuner input list
        SendCommand(hwnd, CMD_TVADV_CANCEL);
    });
    box.Join();
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(canada, countrySelected);
    EXPECT_EQ(L"Canada [NTSC_M]", canadaText);
    EXPECT_EQ(L"CABLE", typeText);
    EXPECT_EQ(L"TV", modeText);
    EXPECT_EQ(2, inputs);
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(L"The tuner does not accept this country.", box.text);
    EXPECT_EQ(L"ZEVCast Studio", box.caption);
    EXPECT_EQ(canada, afterRefusal);
    EXPECT_EQ(germany, afterGermany);
    // Cancel undoes nothing: every choice is on the device.
    long country = 0, connect = 0;
    int type = -1;
    EXPECT_TRUE(dev.GetTunerCountry(&country));
    // Germany's code 49 is still on the tuner after the cancel.
    EXPECT_EQ(49, country);
    EXPECT_TRUE(dev.GetTunerConnectInput(&connect));
    EXPECT_EQ(1, connect);
    EXPECT_TRUE(dev.GetTunerInputType(&type));
    EXPECT_EQ(dev.GetTVExInputTypeArray()[1].nValue, type);
}

class SettingDlgVCPage : public SettingDlgSource {
protected:
    void TearDown() override
    {
        // Clears the supported-properties switch so later tests see the fake's default set.
        SetDeviceSwitch(CLSID_ZcFakeTvCapture, kProcAmpSupportedValue, nullptr);
        SettingDlgSource::TearDown();
    }
    // Counts the fake's ProcAmp read lines; -1 when the fake is not in the graph.
    int ProcAmpReads()
    {
        int reads = 0;
        IZcFakeDevice* fake = FindFakeDevice(dev.Graph(), CLSID_ZcFakeTvCapture);
        if (!fake)
            return -1;
        for (const std::wstring& line : FakeDeviceLog(fake, L"get procamp Get "))
            reads += !line.empty();
        fake->Release();
        return reads;
    }
};

TEST_F(SettingDlgVCPage, RowsFollowTheDeviceAndChangesReachItAtOnce)
{
    // 0x3FF sets one bit for each of the ten VideoProcAmp properties, Brightness through Gain;
    // clearing Hue's bit leaves nine supported.
    const DWORD noHue = 0x3FF & ~(1u << VideoProcAmp_Hue);
    ASSERT_TRUE(SetDeviceSwitch(CLSID_ZcFakeTvCapture, kProcAmpSupportedValue, &noHue));
    UseDevice(tv, kFakeTvCaptureName, lineIn, kFakeLineInName);
    Open();
    ASSERT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind());
    CDlgSettingDevVC page(dlg.get());
    // Reads a property straight from the device: its value and whether it is in manual mode.
    auto value = [&](int property) {
        long v = 0;
        BOOL manual = FALSE;
        dev.GetProcAmp(property, &v, &manual);
        return std::make_pair(v, manual != FALSE);
    };
    std::wstring hueMark, brightnessMark;
    bool hueButtons = true, sharpnessEnabled = false, contrastAuto = false, contrastSlider = true;
    long sharpness = 0;
    int readsBefore = 0, readsSoon = 0, readsOnce = 0, readsLater = 0;
    const INT_PTR result = RunModal(page, [&](HWND hwnd) {
        CSkinPageHost& skin = page.Skin();
        auto mark = [&](UINT id) {
            // An unsupported row shows its "none" mark; a supported row's mark is hidden and read
            // as empty.
            ZXConBase* none = skin.Control(id);
            return none && none->m_bShow ? std::wstring(none->GetText(0).GetString()) : std::wstring();
        };
        hueMark = mark(IDC_VC_HUE_NONE);
        brightnessMark = mark(IDC_VC_BRIGHTNESS_NONE);
        // Hue is unsupported, so neither its manual nor its automatic button is shown.
        hueButtons = skin.Control(IDC_VC_HUE_MANUAL)->m_bShow || skin.Control(IDC_VC_HUE_AUTO)->m_bShow;
        sharpnessEnabled = skin.Control(IDC_VC_SHARPNESS)->m_bEnable;

        // Sharpness has step 5 from -4: 37 is set as 35, counted from 0.
        ::SendMessageW(hwnd, WM_ZXCONSLIDER_POSCHANGE, 37, IDC_VC_SHARPNESS);
        sharpness = value(VideoProcAmp_Sharpness).first;

        // Contrast to automatic: every value is read back once, half a second later.
        readsBefore = ProcAmpReads();
        SendCommand(hwnd, CMD_VC_AUTO_CONTRAST);
        // Right after the command nothing has been read yet: the read-back is delayed.
        readsSoon = ProcAmpReads();
        // Waits up to 30 seconds for one read of each of the nine supported properties.
        WaitUntil([&] { return ProcAmpReads() >= readsBefore + 9; }, 30000);
        readsOnce = ProcAmpReads();
        Sleep(1200);   // time for a second read-back, which must not come
        readsLater = ProcAmpReads();
        contrastAuto = skin.Control(IDC_VC_CONTRAST_AUTO)->m_bShow;
        contrastSlider = skin.Control(IDC_VC_CONTRAST)->m_bEnable;

        // The defaults are applied before OK and checked on the device after the page closes.
        SendCommand(hwnd, CMD_VC_DEFAULT);
        SendCommand(hwnd, CMD_VC_OK);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(L"(X)", hueMark);
    EXPECT_EQ(L"", brightnessMark);
    EXPECT_FALSE(hueButtons);
    EXPECT_TRUE(sharpnessEnabled);
    EXPECT_EQ(35, sharpness);
    EXPECT_EQ(readsBefore, readsSoon);
    EXPECT_EQ(readsBefore + 9, readsOnce);  // Hue is not read
    EXPECT_EQ(readsOnce, readsLater);
    EXPECT_TRUE(contrastAuto);
    EXPECT_FALSE(contrastSlider);
    // Contrast is no longer manual on the device.
    EXPECT_FALSE(value(VideoProcAmp_Contrast).second);
    // The defaults, each in its property's current mode.
    EXPECT_EQ(128, value(VideoProcAmp_Sharpness).first);
    // Sharpness was manual after the slider change, so it keeps that mode with its default 128.
    EXPECT_TRUE(value(VideoProcAmp_Sharpness).second);
    EXPECT_EQ(128, value(VideoProcAmp_Brightness).first);
}

TEST_F(SettingDlgVCPage, EscapeClosesThePageAsCancel)
{
    UseDevice(camera, kFakeCameraName, lineIn, kFakeLineInName);
    Open();
    CDlgSettingDevVC page(dlg.get());
    // WM_KEYDOWN with Escape and a repeat count of 1 in lParam must end DoModal with IDCANCEL.
    const INT_PTR result =
        RunModal(page, [&](HWND hwnd) { ::SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 1); });
    EXPECT_EQ(IDCANCEL, result);
}

}  // namespace
}  // namespace settingdlg
