// Runs "Tavrex Ogg Writer" from zwriter.dll, as the studio creates it (DllGetClassObject), in a
// graph fed by sample pushers: YUY2 or RGB24 frames at 25 a second and 44.1 kHz stereo PCM.
//   zwriter_ogm_probe SECONDS WIDTH HEIGHT yuy2|rgb24 OUTPUT.ogm [THUMBNAIL_EXTENSION]
//       into a file. With a thumbnail extension the frames come at their real pace, as from a
//       live source: the preview (and with it the thumbnail) is drawn once a second of real time.
//   zwriter_ogm_probe cast SECONDS POST_URL RECORDING.ogm [screen]
//       640x480 YUY2 at a live pace into the studio's stream buffer, drained by the HTTP POST
//       output (to POST_URL), the HTTP GET server (127.0.0.1, a free port) and the file output.
//       Prints "ready PORT" once the stream header is in the buffer and waits for "go" on stdin.
//       When the graph has completed it saves the buffer's stream (header and every page) as
//       RECORDING.ogm.buffer, which the push and a GET client from the start receive whole,
//       prints "sent BYTES" (its size) and waits for "stop" before it stops the outputs.
//       With "screen": 1280x720 frames of a desktop (flat areas, a window of text being typed),
//       whose key frames at the default 1 Mbit/s are larger than an Ogg page can hold.
//   zwriter_ogm_probe pass FRAMES FRAME_TIME EXTRA_BYTES OUTPUT.ogm
//       video alone, passed through unencoded (FourCC 0): FRAMES packets of 100 bytes under the
//       FourCC ZTST, stamped FRAME_TIME (100 ns) apart, whose bitmap header is EXTRA_BYTES longer
//       than a plain one (byte i of the extra is i & 0xFF).
// Exit 0 when the graph completed without a writer error (and, for cast, every output started).
#include <winsock2.h>
#include <dsbase.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <ZOgmWriterInterface.h>
#include <ZWriter.h>

#include "PlayerRegistry.h"
#include "ProbeSay.h"
#include "WriterGraphProbe.h"
#include "ZOggFileOutput.h"
#include "ZOggHttpGetOutput.h"
#include "ZOggHttpGetServer.h"
#include "ZOggHttpPostOutput.h"
#include "ZOggStreamBuffer.h"

namespace {

const DWORD kRate = 44100;
const DWORD kLifetimeMs = 120000;

std::string ReadLine()
{
    char line[64];
    if (!fgets(line, sizeof(line), stdin))
        return std::string();
    line[strcspn(line, "\r\n")] = 0;
    return line;
}

struct RunSpec {
    double seconds = 3;
    int width = 640, height = 480;
    bool rgb = false;
    LPCWSTR fileName = nullptr;
    IZOggStream* sink = nullptr;
    LPCWSTR thumbnailExtension = nullptr;
    bool live = false;
    const ZOgmWriterConfig* config = &ZOGM_DEFAULT_CONFIG;
    // Called once paused, when the writer has opened its output; false stops the run.
    bool (*paused)(void* context) = nullptr;
    void* context = nullptr;
    // Paints frame n (YUY2) instead of a flat frame.
    void (*paint)(int n, int width, int height, BYTE* frame) = nullptr;
};

// A desktop as a screen capture shows it: a flat background, a window with a title bar and lines
// of dark "glyphs" on white, one more glyph typed every frame, and a blinking caret.
void PaintScreen(int n, int width, int height, BYTE* frame)
{
    auto fill = [&](int x0, int y0, int x1, int y1, BYTE y, BYTE u, BYTE v) {
        for (int row = std::max(0, y0); row < std::min(height, y1); row++)
            for (int x = std::max(0, x0) & ~1; x < std::min(width, x1); x += 2) {
                BYTE* p = frame + (size_t)row * width * 2 + x * 2;
                p[0] = y, p[1] = u, p[2] = y, p[3] = v;
            }
    };
    fill(0, 0, width, height, 96, 160, 110);              // the desktop
    fill(0, height - 30, width, height, 60, 130, 125);    // the task bar
    const int left = 80, top = 60, right = width - 80, bottom = height - 80;
    fill(left, top, right, top + 24, 70, 170, 100);       // the title bar
    fill(left, top + 24, right, bottom, 235, 128, 128);   // the page
    // Glyphs from a fixed sequence: the same text on every run; a page nearly full of them, and one
    // more every frame.
    unsigned seed = 12345;
    const int shown = 5000 + n;
    int x = left + 10, y = top + 34, typed = 0;
    while (typed < shown && y + 12 < bottom) {
        seed = seed * 1103515245 + 12345;
        const int glyph = 3 + (seed >> 16) % 7;
        if ((seed >> 8) % 9 == 0) {
            x += 6;  // a space
        } else {
            for (int stroke = 0; stroke < 4; stroke++) {
                const unsigned bits = seed >> (2 + stroke * 3);
                fill(x + (int)(bits % glyph), y + (int)(bits >> 3) % 4, x + (int)(bits % glyph) + 2,
                     y + 6 + (int)(bits >> 5) % 6, 30, 128, 128);
            }
            x += glyph + 2;
            typed++;
        }
        if (x > right - 20) {
            x = left + 10;
            y += 13;
        }
    }
    if (n % 12 < 6)
        fill(x, y, x + 2, y + 12, 16, 128, 128);  // the caret
}

// Builds and runs the graph; 0 when it completed without a writer error.
int RunGraph(const RunSpec& spec)
{
    WriterGraphProbe<IZOgmWriter, ZOgmWriterConfig> probe;
    if (!probe.parts.Make(CLSID_ZOgmWriter, L"Tavrex Ogg Writer"))
        return 3;
    if (!probe.Setup(IID_IZOgmWriter, *spec.config, spec.fileName, false))
        return 4;
    probe.writer->SetOutput(spec.sink);
    if (spec.thumbnailExtension)
        probe.settings->SetThumbnailExtension(spec.thumbnailExtension);
    IGraphBuilder* graph = probe.parts.graph;
    IBaseFilter* writer = probe.parts.writer;
    IMediaControl* control = probe.parts.control;

    const CMediaType videoType =
        spec.rgb ? YuvVideoType(MEDIASUBTYPE_RGB24, BI_RGB, 24, spec.width, spec.height, kProbeFrameTime)
                 : YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, spec.width, spec.height,
                                kProbeFrameTime);
    const long frameBytes = spec.rgb ? ((spec.width * 3 + 3) & ~3) * spec.height : spec.width * spec.height * 2;
    const CMediaType audioType = PcmType(kRate, 2, 16);
    const long audioBytes = (long)(kRate / 25 * 4);
    // Audio first: the writer starts its streams on the audio.
    CSamplePusher* audio = probe.audio = CSamplePusher::Create(audioType, audioBytes);
    CSamplePusher* video = probe.video = CSamplePusher::Create(videoType, frameBytes);
    graph->AddFilter(audio, L"audio");
    graph->AddFilter(video, L"video");
    for (auto [pusher, type] : {std::make_pair(audio, &audioType), std::make_pair(video, &videoType)}) {
        const HRESULT hr = ConnectToFreeInput(graph, writer, pusher->OutputPin(), type);
        if (FAILED(hr)) {
            Say("connection failed: %08lx", (unsigned long)hr);
            return 5;
        }
    }

    int result = 0;
    if (FAILED(control->Pause()) || (spec.paused && !spec.paused(spec.context)) || FAILED(control->Run())) {
        Say("the graph did not start");
        result = 6;
    }
    const int frames = (int)lround(spec.seconds * 25);
    std::vector<BYTE> painted(spec.paint ? frameBytes : 0);
    const ULONGLONG begin = GetTickCount64();
    for (int n = 0; n < frames && result == 0; n++) {
        const REFERENCE_TIME start = n * kProbeFrameTime, stop = (n + 1) * kProbeFrameTime;
        if (spec.live) {
            const ULONGLONG due = begin + (ULONGLONG)(start / 10000);
            const ULONGLONG now = GetTickCount64();
            if (due > now)
                Sleep((DWORD)(due - now));  // a live source's pace
        }
        if (spec.paint)
            spec.paint(n, spec.width, spec.height, painted.data());
        if (audio->Push(start, stop, audioBytes, (BYTE)(n % 32)) != S_OK ||
            (spec.paint ? video->PushBytes(start, stop, painted.data(), frameBytes)
                        : video->Push(start, stop, frameBytes, (BYTE)(32 + (n * 5) % 192))) != S_OK) {
            Say("push %d refused", n);
            result = 7;
        }
    }
    audio->PushEndOfStream();
    video->PushEndOfStream();

    const bool completed = result == 0 && CompletedWithoutError(probe.parts.events);
    control->Stop();
    probe.writer->SetOutput(nullptr);
    probe.Release();
    if (result)
        return result;
    return completed ? 0 : 1;
}

// Video alone, passed through with the bitmap header and the times it comes with.
int RunPassThrough(int frames, REFERENCE_TIME frameTime, int extraBytes, LPCWSTR fileName)
{
    WriterGraphProbe<IZOgmWriter, ZOgmWriterConfig> probe;
    if (!probe.parts.Make(CLSID_ZOgmWriter, L"Tavrex Ogg Writer"))
        return 3;
    ZOgmWriterConfig passThrough = ZOGM_DEFAULT_CONFIG;
    passThrough.videoFourcc = 0;
    if (!probe.Setup(IID_IZOgmWriter, passThrough, fileName, false))
        return 4;

    const DWORD fourcc = MAKEFOURCC('Z', 'T', 'S', 'T');
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    const GUID subtype = {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = (VIDEOINFOHEADER*)type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extraBytes);
    memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->AvgTimePerFrame = frameTime;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER) + extraBytes;
    vih->bmiHeader.biWidth = 64;
    vih->bmiHeader.biHeight = 48;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = fourcc;
    for (int i = 0; i < extraBytes; i++)
        ((BYTE*)(vih + 1))[i] = (BYTE)i;

    const long packetBytes = 100;
    IGraphBuilder* graph = probe.parts.graph;
    IMediaControl* control = probe.parts.control;
    CSamplePusher* video = probe.video = CSamplePusher::Create(type, packetBytes);
    graph->AddFilter(video, L"video");
    int result = SUCCEEDED(ConnectToFreeInput(graph, probe.parts.writer, video->OutputPin(), &type)) ? 0 : 5;
    if (result == 0 && (FAILED(control->Pause()) || FAILED(control->Run())))
        result = 6;
    for (int n = 0; n < frames && result == 0; n++)
        if (video->Push(n * frameTime, (n + 1) * frameTime, packetBytes, (BYTE)n) != S_OK)
            result = 7;
    video->PushEndOfStream();
    const bool completed = result == 0 && CompletedWithoutError(probe.parts.events);
    control->Stop();
    probe.Release();
    if (result)
        return result;
    return completed ? 0 : 1;
}

struct CastContext {
    ZOggStreamBuffer* buffer;
    int port;
};

LONG HeaderLength(ZOggStreamBuffer* buffer)
{
    BYTE* header = nullptr;
    LONG length = 0;
    buffer->GetHeader(&header, &length);
    return header ? length : 0;
}

// Paused: the writer has put the stream header into the buffer (bounded wait), then the test
// starts its GET client before any page exists.
bool CastReady(void* context)
{
    auto* cast = (CastContext*)context;
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (HeaderLength(cast->buffer) == 0 && GetTickCount64() < deadline)
        Sleep(5);
    if (HeaderLength(cast->buffer) == 0)
        return false;
    Say("ready %d", cast->port);
    return ReadLine() == "go";
}

// The buffer's stream: the header, then every page.
std::string BufferedStream(ZOggStreamBuffer* buffer)
{
    BYTE* header = nullptr;
    LONG length = 0;
    buffer->GetHeader(&header, &length);
    std::string bytes(header ? (const char*)header : "", header ? length : 0);
    buffer->Lock();
    POSITION pos = nullptr;
    buffer->GetFirstPage(&pos);
    while (pos) {
        ZOggPage* page = nullptr;
        if (buffer->GetPage(&page, &pos, 0) != S_OK || !page)
            break;
        bytes.append((const char*)page->header, page->headerLength).append((const char*)page->body, page->bodyLength);
    }
    buffer->Unlock();
    return bytes;
}

bool Save(const std::wstring& path, const std::string& bytes)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(f);
    return ok && written == bytes.size();
}

// A message-only window for the outputs' notifications, which nobody needs to read here.
HWND NoticeWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZcOgmProbeNotify";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

int Cast(double seconds, LPCWSTR postUrl, LPCWSTR recording, bool screen)
{
    ZOggStreamBuffer* buffer = new ZOggStreamBuffer(60LL * 10000000, FALSE);
    buffer->NonDelegatingAddRef();
    IUnknown* bufferObject = static_cast<IZOggStream*>(buffer);
    const HWND notices = NoticeWindow();
    ZOggHttpPostOutput post(notices);
    ZOggFileOutput file(notices);
    ZOggHttpGetServer server;
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    int result = 0;
    if (FAILED(post.Start(postUrl, L";CastID=42", bufferObject)))
        result = 10;
    else if (!server.Start(GetModuleHandleW(nullptr), 0, &CreateHttpGetPeer, bufferObject))
        result = 11;
    else if (FAILED(file.Open(recording, bufferObject, FALSE)) || FAILED(file.SetPaused(FALSE)))
        result = 12;
    if (result == 0) {
        CastContext context = {buffer, server.GetPort()};
        RunSpec spec;
        spec.seconds = seconds;
        spec.sink = static_cast<IZOggStream*>(buffer);
        spec.live = true;
        spec.paused = CastReady;
        spec.context = &context;
        if (screen) {
            spec.width = 1280;
            spec.height = 720;
            spec.paint = PaintScreen;
        }
        result = RunGraph(spec);
        const std::string sent = BufferedStream(buffer);
        if (!Save(std::wstring(recording) + L".buffer", sent))
            result = 13;
        Say("sent %lld", (long long)sent.size());
        if (ReadLine() != "stop")
            Say("no stop: ending anyway");
    } else {
        Say("an output did not start: %d", result);
    }
    post.Stop();
    file.Close();
    // The recording's tail reaches its disk after the stop: the file is whole once it has.
    file.WaitForEndings(60000);
    server.Stop();
    buffer->NonDelegatingRelease();
    DestroyWindow(notices);
    Say("stopped");
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // However the test side behaves, the probe ends.
    std::thread([] {
        Sleep(kLifetimeMs);
        ExitProcess(99);
    }).detach();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    zctest::SharePlayerFolder();
    int result = 2;
    if ((argc == 5 || (argc == 6 && wcscmp(argv[5], L"screen") == 0)) && wcscmp(argv[1], L"cast") == 0) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        result = Cast(_wtof(argv[2]), argv[3], argv[4], argc == 6);
        WSACleanup();
    } else if (argc == 6 && wcscmp(argv[1], L"pass") == 0) {
        result = RunPassThrough(_wtoi(argv[2]), _wtoi64(argv[3]), _wtoi(argv[4]), argv[5]);
    } else if (argc == 5 && wcscmp(argv[1], L"h264") == 0) {
        // H.264 through x264 (engine 0) or the outside library (1), 320x240 YUY2 and PCM.
        ZOgmWriterConfig config = ZOGM_DEFAULT_CONFIG;
        config.videoFourcc = MAKEFOURCC('H', '2', '6', '4');
        config.h264Engine = _wtoi(argv[2]);
        RunSpec spec;
        spec.seconds = _wtof(argv[3]);
        spec.width = 320;
        spec.height = 240;
        spec.fileName = argv[4];
        spec.config = &config;
        result = RunGraph(spec);
    } else if (argc >= 6) {
        RunSpec spec;
        spec.seconds = _wtof(argv[1]);
        spec.width = _wtoi(argv[2]);
        spec.height = _wtoi(argv[3]);
        spec.rgb = wcscmp(argv[4], L"rgb24") == 0;
        spec.fileName = argv[5];
        spec.thumbnailExtension = argc > 6 ? argv[6] : nullptr;
        spec.live = argc > 6;
        result = RunGraph(spec);
    }
    CoUninitialize();
    return result;
}
