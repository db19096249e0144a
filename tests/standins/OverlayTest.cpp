// The video filter's overlays in a graph: flat numbered pictures from a test source through ZVF
// into a sink that keeps every picture. The message must be drawn on every picture near the top,
// the provider's subtitle only on the pictures inside its entry, near the bottom; the logo where
// its record places it, as opaque as its alpha says, only while it is due.
#include <gtest/gtest.h>

#include <ZFilterControl.h>

#include "CFakeVideoSource.h"
#include "DsTestSupport.h"
#include "FakeSubPicProvider.h"
#include "StandInModules.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

// Keeps every RGB32 picture (rows as they arrive: bottom-up) with its start time.
class CFrameSink : public CBaseFilter {
public:
    // The filter is built directly with new and carries a null CLSID; its single input pin is made
    // here and deleted in the destructor.
    CFrameSink() : CBaseFilter(L"FrameSink", nullptr, &m_lock, CLSID_NULL)
    {
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &hr);
    }
    ~CFrameSink() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    CFakeSignal& Signal() { return m_signal; }
    // Each received sample pushes to m_frames and m_starts in the same Update call, so index i of
    // both vectors describes the same picture.
    std::vector<std::vector<BYTE>> m_frames;
    std::vector<REFERENCE_TIME> m_starts;
    bool m_ended = false;

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CFrameSink* sink, HRESULT* phr) : CBaseInputPin(L"FramePin", sink, &sink->m_lock, phr, L"In"), m_sink(sink) {}
        // Only what CheckFakeRgb32Video accepts can connect, so ZVF has to deliver RGB32.
        // MarkedPixels and RedAt rely on that 4-bytes-per-pixel layout: one picture is 320*240*4 =
        // 307200 bytes.
        HRESULT CheckMediaType(const CMediaType* pmt) override { return CheckFakeRgb32Video(pmt); }
        STDMETHODIMP Receive(IMediaSample* sample) override
        {
            // The base class refuses samples while the pin is flushing or not running; only S_OK
            // samples are kept, so the frame count is the number of pictures actually delivered.
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            REFERENCE_TIME start = 0, stop = 0;
            sample->GetTime(&start, &stop);
            // The bytes are copied out because the sample's buffer returns to its allocator once
            // Receive returns.
            std::vector<BYTE> copy(data, data + sample->GetActualDataLength());
            m_sink->m_signal.Update([&] {
                m_sink->m_frames.push_back(std::move(copy));
                m_sink->m_starts.push_back(start);
            });
            return S_OK;
        }
        STDMETHODIMP EndOfStream() override
        {
            // Setting m_ended through the signal is what wakes the WaitFor in
            // RunThroughVideoFilter.
            m_sink->m_signal.Update([&] { m_sink->m_ended = true; });
            return S_OK;
        }

    private:
        CFrameSink* m_sink;
    };
    CCritSec m_lock;
    CFakeSignal m_signal;
    Pin* m_pin = nullptr;
};

// Pixels of picture rows [top, bottom) that stand out from the picture's flat background.
int MarkedPixels(const std::vector<BYTE>& frame, int top, int bottom)
{
    // With bottom-up rows, picture row 0 is stored last, at stored row H-1. Its first pixel is the
    // top-left one, at byte offset 239*320*4 = 305920, and it stands for the flat background.
    const BYTE* background = &frame[size_t(H - 1) * W * 4]; // top-left pixel (bottom-up rows)
    int marked = 0;
    for (int row = top; row < bottom; ++row) {
        // Picture row r is stored row H-1-r: row 0 maps to stored row 239, and row 239 to stored
        // row 0.
        const BYTE* line = &frame[size_t(H - 1 - row) * W * 4];
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(line[x * 4 + c]) - int(background[c])) > 60) {
                    ++marked;
                    // The break makes a pixel count once, however many of its channels differ.
                    break;
                }
    }
    return marked;
}

// Runs `count` pictures `frameTime` apart through a ZVF that `configure` set up, into `sink`.
void RunThroughVideoFilter(long count, REFERENCE_TIME frameTime, const std::function<void(IVideoFilterControl*)>& configure,
                           CFrameSink* sink)
{
    // An ASSERT failure here returns from this helper only; the test then goes on and fails on the
    // sink's frame count.
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    FakeSourceConfig config;
    config.width = W;
    config.height = H;
    config.frameCount = count;
    config.frameTime = frameTime;
    CFakeVideoSource* source = CFakeVideoSource::Create(config);
    // ZVF comes straight from its module file beside the test program, without registration.
    IBaseFilter* zvf = CreateFromModule(L"ZVF.ax", CLSID_ZVideoFilter);
    ASSERT_TRUE(source && zvf);
    IVideoFilterControl* control = nullptr;
    ASSERT_EQ(zvf->QueryInterface(IID_IVideoFilterControl, reinterpret_cast<void**>(&control)), S_OK);
    // The configuration runs before the filter joins the graph, so every setting is in place
    // before the first picture.
    configure(control);
    control->Release();

    graph->AddFilter(source, L"Source");
    graph->AddFilter(zvf, L"Tavrex Video");
    graph->AddFilter(sink, L"Sink");
    IPin* out = FindPinByDirection(source, PINDIR_OUTPUT);
    IPin* in = FindPinByDirection(zvf, PINDIR_INPUT);
    // ConnectDirect with no media type lets the two pins agree on a type themselves, and no other
    // filter is inserted between them.
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    out->Release();
    in->Release();
    out = FindPinByDirection(zvf, PINDIR_OUTPUT);
    ASSERT_EQ(graph->ConnectDirect(out, sink->GetPin(0), nullptr), S_OK);
    out->Release();
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    // Without a reference clock, samples pass as fast as the filters deliver them instead of at
    // their time stamps.
    mf->SetSyncSource(nullptr);
    mf->Release();
    IMediaControl* run = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&run));
    ASSERT_TRUE(SUCCEEDED(run->Run()));
    // This waits up to 20000 ms for EndOfStream. On time-out the run is stopped anyway and the
    // count checks report the shortfall.
    EXPECT_TRUE(sink->Signal().WaitFor([&] { return sink->m_ended; }, 20000));
    run->Stop();
    run->Release();
    graph->Release();
    zvf->Release();
    source->Release();
}

TEST(VideoOverlayTest, MessageAlwaysAndSubtitleOnlyWhileItsEntryIsDue)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // AddRef keeps the sink alive after the graph drops its reference on release; the matching
    // Release comes at the end of the test.
    auto* sink = new CFrameSink;
    sink->AddRef();
    // Pictures are 10 ms apart: the entry covers pictures 5 to 9.
    auto* provider = new FakeSubPicProvider({{50, L"SUBTITLE"}, {100, L""}});
    // 100000 in 100 ns units is 10 ms, so picture i starts at i*10 ms.
    RunThroughVideoFilter(20, 100000, [&](IVideoFilterControl* control) {
        SFontStyle style;
        // The same style of size 40 serves subtitle and message; text that size marks well over
        // the 50 pixels the checks require.
        style.size = 40;
        control->SetSubtitleStyle(&style);
        control->SetSubtitleProvider(provider);
        control->SetSubtitleFlag(1);
        control->SetOverlayStyle(&style);
        control->SetOverlayPosX(50);
        // The message is checked in the top quarter, rows 0 to 59 (H/4 = 60).
        control->SetOverlayPosY(0);
        control->SetOverlayText(L"ON AIR");
    }, sink);

    // Frames are read inside Update, under the same signal the streaming thread used to write
    // them.
    sink->Signal().Update([&] {
        ASSERT_EQ(sink->m_frames.size(), 20u);
        for (size_t i = 0; i < sink->m_frames.size(); ++i) {
            const std::vector<BYTE>& frame = sink->m_frames[i];
            ASSERT_GE(frame.size(), size_t(W) * H * 4);
            EXPECT_GT(MarkedPixels(frame, 0, H / 4), 50) << "no message on picture " << i;
            const bool due = i >= 5 && i < 10;
            // The subtitle band is the bottom quarter: rows 180 to 239 (H*3/4 = 180). Outside
            // pictures 5 to 9 not one pixel there may differ from the background.
            const int subtitle = MarkedPixels(frame, H * 3 / 4, H);
            if (due)
                EXPECT_GT(subtitle, 50) << "no subtitle on picture " << i;
            else
                EXPECT_EQ(subtitle, 0) << "a subtitle on picture " << i;
        }
    });
    // Checks that the pictures asked the provider for its entries, rather than the subtitle text
    // coming from somewhere else.
    EXPECT_TRUE(provider->WasCalled("FindAt"));
    sink->Release();
    provider->Release();
    CoUninitialize();
}

// A 24-bit BMP of `size` x `size` whose left half is `left` and right half `right` (0xRRGGBB).
std::wstring WriteBmp(const wchar_t* name, int size, DWORD left, DWORD right)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + name;
    // BMP rows are padded to a multiple of 4 bytes. For size 32, 96 bytes is already aligned; size
    // 30 would give 90 bytes, rounded up to 92.
    const int stride = (size * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    // These are the file-type bytes the BMP format requires at the start of the file.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + DWORD(stride * size);
    info.biSize = sizeof info;
    info.biWidth = size;
    // A positive height means rows are stored bottom-up. The halves split left and right, so the
    // row order does not change the picture.
    info.biHeight = size;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::vector<BYTE> rows(size_t(stride) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const DWORD c = x < size / 2 ? left : right;
            BYTE* px = &rows[size_t(y) * stride + size_t(x) * 3];
            // BMP pixels are stored blue, green, red, so 0xRRGGBB is written low byte first.
            px[0] = BYTE(c), px[1] = BYTE(c >> 8), px[2] = BYTE(c >> 16);
        }
    FILE* f = _wfopen(path.c_str(), L"wb");
    // If the file cannot be opened the path is still returned, and the logo setup then names a
    // file that does not exist.
    if (!f)
        return path;
    fwrite(&file, sizeof file, 1, f);
    fwrite(&info, sizeof info, 1, f);
    fwrite(rows.data(), 1, rows.size(), f);
    fclose(f);
    return path;
}

// The red of the pixel at (x, y) from the top of a bottom-up RGB32 picture.
int RedAt(const std::vector<BYTE>& frame, int x, int y)
{
    // Byte 2 of a B,G,R,A pixel is red. For example, (x 0, y 0) reads offset (239*320 + 0)*4 + 2 =
    // 305922.
    return frame[(size_t(H - 1 - y) * W + x) * 4 + 2];
}

TEST(VideoOverlayTest, LogoPlacedBlendedAndShownWhileDue)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    constexpr int kLogo = 32;
    // The logo is solid red in both halves, so the red channel alone measures how strongly it is
    // blended.
    const std::wstring red = WriteBmp(L"zc-logo-red.bmp", kLogo, 0xFF0000, 0xFF0000);
    // In this alpha picture the left half is black and the right half white.
    const std::wstring halfAlpha = WriteBmp(L"zc-logo-alpha.bmp", kLogo, 0x000000, 0xFFFFFF);
    // Twelve pictures a quarter of a second apart (0 .. 2.75 s). Opacity is that of the logo's
    // left and right halves on each picture.
    struct Case {
        const char* name;
        int x, y, margin;
        WORD alpha;
        bool alphaPicture;
        int start, stop, fade;
        int left, top; // where the logo must land
        std::vector<double> opacity;
    };
    const std::vector<double> always(12, 1.0);
    // Expected places: at (100, 100) left = 320-32 = 288 and top = 240-32 = 208. At (50, 50) left
    // = 144 and top = 104. At (100, 0) with margin 4, left = 284 and top = 4. Pictures start 0.25
    // s apart. With start 1 and stop 2, pictures 4 to 7 show the logo. With fade 1, picture 4 (1.0
    // s) is at 0, picture 8 (2.0 s) reaches 1, and picture 11 (2.75 s) is back down to 0.25.
    const Case cases[] = {
        {"bottom right, opaque, from the first picture", 100, 100, 0, 0xFFFF, false, -1, 0x7FFFFFFF, 0, W - kLogo,
         H - kLogo, always},
        {"top left inside its margins, half the alpha value", 0, 0, 8, 0x8000, false, -1, 0x7FFFFFFF, 0, 8, 8,
         std::vector<double>(12, 0.5)},
        {"an alpha picture: black hides, white shows", 50, 50, 0, 0xFFFF, true, -1, 0x7FFFFFFF, 0, (W - kLogo) / 2,
         (H - kLogo) / 2, always},
        {"from 1 s until 2 s", 100, 0, 4, 0xFFFF, false, 1, 2, 0, W - kLogo - 4, 4,
         {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}},
        {"fading in and out over a second", 0, 100, 0, 0xFFFF, false, 1, 3, 1, 0, H - kLogo,
         {0, 0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25}},
    };
    // Each case gets a fresh sink and graph, so no pictures carry over from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sink = new CFrameSink;
        sink->AddRef();
        // 2500000 in 100 ns units is 250 ms, giving 12 pictures from 0 to 2.75 s.
        RunThroughVideoFilter(12, 2500000, [&](IVideoFilterControl* control) {
            SLogoParam logo;
            wcscpy(logo.logoPath, red.c_str());
            if (c.alphaPicture)
                wcscpy(logo.alphaPath, halfAlpha.c_str());
            logo.x = c.x;
            logo.y = c.y;
            logo.marginX = logo.marginY = c.margin;
            logo.start = c.start;
            logo.stop = c.stop;
            logo.fade = c.fade;
            logo.alpha = c.alpha;
            EXPECT_EQ(control->SetLogo(0, &logo), S_OK);
        }, sink);
        sink->Signal().Update([&] {
            ASSERT_EQ(sink->m_frames.size(), 12u);
            for (size_t i = 0; i < 12; ++i) {
                const std::vector<BYTE>& frame = sink->m_frames[i];
                ASSERT_GE(frame.size(), size_t(W) * H * 4);
                // With the alpha picture, its black left half hides the logo, so the left sample
                // expects no red at all; the right half follows the table.
                const double right = c.opacity[i], left = c.alphaPicture ? 0.0 : right;
                // Inside each half, clear of the edges that 4:2:0 colour blurs.
                EXPECT_NEAR(RedAt(frame, c.left + kLogo / 4, c.top + kLogo / 2), 255 * left, 30) << "picture " << i;
                EXPECT_NEAR(RedAt(frame, c.left + kLogo * 3 / 4, c.top + kLogo / 2), 255 * right, 30)
                    << "picture " << i;
                // Just outside the logo nothing is drawn.
                const int outsideX = c.left >= kLogo ? c.left - 4 : c.left + kLogo + 4;
                // This expects the source pictures' own red to stay below 30 wherever no logo is
                // drawn.
                EXPECT_LT(RedAt(frame, outsideX, c.top + kLogo / 2), 30) << "picture " << i;
            }
        });
        sink->Release();
    }
    // The temporary BMPs are removed only after every case has run.
    DeleteFileW(red.c_str());
    DeleteFileW(halfAlpha.c_str());
    CoUninitialize();
}

} // namespace
