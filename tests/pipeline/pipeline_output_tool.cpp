// Runs one output of the pipeline for the integration scripts, which check what it sends with
// outside tools. Lines on stdout say what happened; "stop" on stdin ends a running output.
//   pipeline_output_tool post URL COOKIE EXPECTED [FRAMES]
//                               push the test broadcast to URL; EXPECTED gets the body the relay
//                               must receive (without "END ")
//   pipeline_output_tool file OUT [FRAMES [KINDS]]
//                               record the test broadcast (KINDS: av, audio, video) to OUT
//   pipeline_output_tool serve EXPECTED [FRAMES]
//                               GET server on 127.0.0.1 (a free port); "header" writes the stream
//                               header, "start" pages until two are listed, "feed" the rest;
//                               EXPECTED gets what a client joining then receives;
//                               ZC_GET_PEER_LIMIT in the environment: clients served at once
// FRAMES: a file of 1280x720 JPEG frames for the video (see Broadcast).
//   pipeline_output_tool generate KBPS [WINDOW [FPS KEYEVERY]]
//                               GET server fed with a live stream of KBPS made on the fly (FPS
//                               frames a second, 25; a key frame every KEYEVERY, FPS), kept WINDOW
//                               seconds (10); prints its memory every second ("pages N mem SECONDS
//                               WORKINGSET COMMITTED")
// Every run ends by itself after LIFETIME_MS at the latest.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "OggFixtures.h"
#include "PipelineMessages.h"
#include "ProbeSay.h"
#include "ZOggFileOutput.h"
#include "ZOggHttpGetOutput.h"
#include "ZOggHttpGetServer.h"
#include "ZOggPageCursor.h"
#include "ZOggHttpPostOutput.h"
#include "ZOggStreamBuffer.h"

namespace {

constexpr DWORD LIFETIME_MS = 120000;
constexpr LONG kVideoSerial = 0x5101;
constexpr LONG kAudioSerial = 0x5102;

// The test broadcast: 4 s of OGM video (a key frame every 10) and Vorbis, as a writer muxes them;
// or, from a frames file (each frame a 32-bit little-endian length, then its bytes), 1280x720
// Motion JPEG at 25 frames a second with Vorbis as long, paged as libogg fills pages (a large
// frame spans many). kinds: "av", "audio" or "video" (the streams in the broadcast).
struct Broadcast {
    TestStream video;
    TestStream audio;
    std::vector<TestPage> pages;
    size_t headerPages = 0;
    size_t frames = 0;
    explicit Broadcast(const wchar_t* framesFile = nullptr, const wchar_t* kinds = L"av")
    {
        std::vector<Bytes> jpegs;
        if (framesFile && !ReadFrames(framesFile, &jpegs))
            Say("cannot read %ls", framesFile);
        if (jpegs.empty()) {
            video = MakeOgmVideo(kVideoSerial, 100);
            audio = MakeVorbis(kAudioSerial, 4.0);
            video.Page(true, 1);
            audio.Page(true);
        } else {
            video = MakeOgmVideoFrames(kVideoSerial, jpegs, 1280, 720, "MJPG", 1);
            audio = MakeVorbis(kAudioSerial, jpegs.size() / 25.0);
            video.Page(true);
            // A page of audio about every 0.1 s, as a writer interleaving with video flushes it
            // (libogg alone would pack this tone into one page).
            audio.Page(true, 4);
        }
        frames = video.packets.size();
        std::vector<TestStream*> streams;
        if (wcscmp(kinds, L"audio") != 0)
            streams.push_back(&video);
        if (wcscmp(kinds, L"video") != 0)
            streams.push_back(&audio);
        pages = Mux(streams);
        while (headerPages < pages.size() && pages[headerPages].isHeader)
            ++headerPages;
    }
    static bool ReadFrames(const wchar_t* path, std::vector<Bytes>* frames)
    {
        FILE* f = _wfopen(path, L"rb");
        if (!f)
            return false;
        unsigned char size[4];
        while (fread(size, 1, 4, f) == 4) {
            Bytes frame(size[0] | size[1] << 8 | size[2] << 16 | static_cast<size_t>(size[3]) << 24);
            if (fread(frame.data(), 1, frame.size(), f) != frame.size())
                break;
            frames->push_back(std::move(frame));
        }
        fclose(f);
        return true;
    }
};

bool WritePages(ZOggStreamBuffer* buffer, const std::vector<TestPage>& pages, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < pages.size(); ++i)
        if (buffer->Write(pages[i].header.data(), static_cast<LONG>(pages[i].header.size())) != S_OK ||
            buffer->Write(pages[i].body.data(), static_cast<LONG>(pages[i].body.size())) != S_OK)
            return false;
    return true;
}

bool SaveFile(const wchar_t* path, const std::string& bytes)
{
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(f);
    return ok && n == bytes.size();
}

std::string HeaderOf(ZOggStreamBuffer* buffer)
{
    BYTE* header = nullptr;
    LONG length = 0;
    buffer->GetHeader(&header, &length);
    return std::string(reinterpret_cast<char*>(header), length);
}

// The listed pages from the first (or middle) one to the newest.
std::string ListedPages(ZOggStreamBuffer* buffer, bool fromMiddle)
{
    std::string out;
    buffer->Lock();
    POSITION pos = nullptr;
    if (fromMiddle)
        buffer->GetMiddlePage(&pos);
    else
        buffer->GetFirstPage(&pos);
    while (pos) {
        ZOggPage* page = nullptr;
        buffer->GetPage(&page, &pos, 0);
        out.append(reinterpret_cast<char*>(page->header), page->headerLength)
            .append(reinterpret_cast<char*>(page->body), page->bodyLength);
    }
    buffer->Unlock();
    return out;
}

// The pages a client joining now receives: the server's own choice of where to join (a key frame
// near the middle), so that the scripts check what reaches the socket.
std::string JoiningClientPages(ZOggStreamBuffer* buffer)
{
    std::string out;
    ZOggPageCursor cursor(ZOggPageCursor::FromMiddle);
    cursor.JoinAtKeyFrame();
    buffer->Lock();
    while (ZOggPage* page = cursor.Next(buffer))
        out.append(reinterpret_cast<char*>(page->header), page->headerLength)
            .append(reinterpret_cast<char*>(page->body), page->bodyLength);
    buffer->Unlock();
    return out;
}

// The process's memory: "mem WORKINGSET COMMITTED". Wine leaves PrivateUsage at 0; the commit
// charge says the same there.
void SayMemory(const char* prefix)
{
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    Say("%s %llu %llu", prefix, static_cast<unsigned long long>(memory.WorkingSetSize),
        static_cast<unsigned long long>(memory.PagefileUsage));
}

// Commands from stdin, one a line, handed to the main thread as they come. One for the process,
// never destroyed: the reading thread may outlive main.
class Commands {
public:
    static Commands& Get()
    {
        static Commands* commands = new Commands;
        return *commands;
    }
    HANDLE Event() const { return m_event; }
    std::string Take()
    {
        std::string out;
        EnterCriticalSection(&m_lock);
        if (!m_queue.empty()) {
            out = m_queue.front();
            m_queue.erase(m_queue.begin());
        }
        if (!m_queue.empty())
            SetEvent(m_event);
        LeaveCriticalSection(&m_lock);
        return out;
    }

private:
    Commands() : m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        InitializeCriticalSection(&m_lock);
        std::thread([this] {
            char line[256];
            while (fgets(line, sizeof line, stdin)) {
                line[strcspn(line, "\r\n")] = 0;
                Push(line);
            }
            Push("stop");  // stdin closed: nobody will ask again
        }).detach();
    }
    void Push(const std::string& line)
    {
        EnterCriticalSection(&m_lock);
        m_queue.push_back(line);
        LeaveCriticalSection(&m_lock);
        SetEvent(m_event);
    }
    HANDLE m_event;
    CRITICAL_SECTION m_lock;
    std::vector<std::string> m_queue;
};

// A message-only window whose registered messages are printed as "notify NAME WPARAM LPARAM".
class Notices {
public:
    Notices()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &Notices::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZcOutputToolNotify";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                   nullptr);
    }
    HWND Handle() const { return m_window; }
    // Waits for a command or a notification; returns the command ("" for a notification, "timeout").
    std::string Wait(Commands& commands, DWORD deadline, std::vector<WPARAM>* posts)
    {
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_HTTPPOST_NOTIFY || msg.message == WM_FILEWRITE_NOTIFY) {
                    Say("notify %s %d %d", msg.message == WM_HTTPPOST_NOTIFY ? "post" : "file",
                        static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
                    if (posts)
                        posts->push_back(msg.wParam);
                    return "";
                }
                DispatchMessageW(&msg);
            }
            const std::string command = commands.Take();
            if (!command.empty())
                return command;
            const DWORD now = GetTickCount();
            if (static_cast<LONG>(deadline - now) <= 0)
                return "timeout";
            HANDLE event = commands.Event();
            MsgWaitForMultipleObjects(1, &event, FALSE, deadline - now, QS_ALLINPUT);
        }
    }

private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }
    HWND m_window;
};

struct BufferHolder {
    explicit BufferHolder(LONGLONG window, BOOL live) : buffer(new ZOggStreamBuffer(window, live))
    {
        buffer->NonDelegatingAddRef();
    }
    ~BufferHolder() { buffer->NonDelegatingRelease(); }
    ZOggStreamBuffer* buffer;
};

int Post(const wchar_t* url, const wchar_t* cookie, const wchar_t* expected, const wchar_t* framesFile)
{
    Broadcast cast(framesFile);
    BufferHolder holder(3600LL * 10000000, FALSE);
    ZOggStreamBuffer* buffer = holder.buffer;
    Notices notices;
    Commands& commands = Commands::Get();
    ZOggHttpPostOutput output(notices.Handle());
    // Started before the stream exists: the push waits for the header.
    if (FAILED(output.Start(url, cookie, static_cast<IZOggStream*>(buffer)))) {
        Say("start failed");
        return 2;
    }
    for (size_t i = 0; i < cast.pages.size(); ++i) {
        if (!WritePages(buffer, cast.pages, i, i + 1))
            return 3;
        if (i % 8 == 0)
            Sleep(1);
    }
    const std::string body = HeaderOf(buffer) + ListedPages(buffer, false);
    if (!SaveFile(expected, body))
        return 3;
    Say("header %llu", static_cast<unsigned long long>(HeaderOf(buffer).size()));
    Say("expect %llu", static_cast<unsigned long long>(body.size()));
    const DWORD deadline = GetTickCount() + LIFETIME_MS;
    std::vector<WPARAM> posts;
    for (;;) {
        const std::string got = notices.Wait(commands, deadline, &posts);
        if (got == "timeout")
            return 4;
        if (!posts.empty() && posts.back() != ZOggHttpPostOutput::NotifyConnected)
            break;  // the push ended by itself
        if (got == "mem")
            SayMemory("mem");
        if (got == "stop") {
            output.Stop();
            // The end is posted before Stop returns.
            notices.Wait(commands, GetTickCount() + 5000, &posts);
            break;
        }
    }
    return 0;
}

int File(const wchar_t* out, const wchar_t* framesFile, const wchar_t* kinds)
{
    Broadcast cast(framesFile, kinds);
    Say("frames %llu", static_cast<unsigned long long>(cast.frames));
    BufferHolder holder(3600LL * 10000000, FALSE);
    if (!WritePages(holder.buffer, cast.pages, 0, cast.pages.size()))
        return 3;
    Notices notices;
    Commands& commands = Commands::Get();
    ZOggFileOutput output(notices.Handle());
    // Removing what it used, the output leaves two pages once it has gone through the others.
    HRESULT hr = output.Open(out, static_cast<IZOggStream*>(holder.buffer), TRUE);
    if (FAILED(hr)) {
        Say("open failed 0x%08lx", static_cast<unsigned long>(hr));
        return 2;
    }
    output.SetPaused(FALSE);
    const DWORD limit = GetTickCount() + LIFETIME_MS;
    LONG pages = 0;
    while (holder.buffer->GetPageCount(&pages), pages > 2 && GetTickCount() < limit)
        Sleep(1);
    output.Close();
    std::vector<WPARAM> posts;
    const DWORD deadline = GetTickCount() + 5000;
    while (posts.size() < 2 && notices.Wait(commands, deadline, &posts) != "timeout") {
    }
    return 0;
}

int Serve(const wchar_t* expected, const wchar_t* framesFile)
{
    Broadcast cast(framesFile);
    size_t fed = cast.headerPages;
    BufferHolder holder(3600LL * 10000000, FALSE);
    ZOggHttpGetServer server;
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    if (const char* limit = getenv("ZC_GET_PEER_LIMIT"))
        server.SetPeerLimit(atoi(limit));
    if (!server.Start(GetModuleHandleW(nullptr), 0, &CreateHttpGetPeer, static_cast<IZOggStream*>(holder.buffer))) {
        Say("start failed");
        return 2;
    }
    Say("port %d", server.GetPort());
    Notices notices;
    Commands& commands = Commands::Get();
    const DWORD deadline = GetTickCount() + LIFETIME_MS;
    for (;;) {
        const std::string command = notices.Wait(commands, deadline, nullptr);
        if (command == "timeout" || command == "stop")
            break;
        if (command == "mem")
            SayMemory("mem");
        if (command == "header") {
            WritePages(holder.buffer, cast.pages, 0, cast.headerPages);
            Say("header %llu", static_cast<unsigned long long>(HeaderOf(holder.buffer).size()));
        } else if (command == "start") {
            // Pages until two are listed: a client that came before gets them all from here.
            LONG listed = 0;
            while (fed < cast.pages.size() && (holder.buffer->GetPageCount(&listed), listed < 2)) {
                WritePages(holder.buffer, cast.pages, fed, fed + 1);
                ++fed;
            }
            Say("started %llu", static_cast<unsigned long long>(
                                    HeaderOf(holder.buffer).size() + ListedPages(holder.buffer, false).size()));
        } else if (command == "feed") {
            // The rest; EXPECTED gets what a client joining now receives.
            WritePages(holder.buffer, cast.pages, fed, cast.pages.size());
            fed = cast.pages.size();
            if (!SaveFile(expected, HeaderOf(holder.buffer) + JoiningClientPages(holder.buffer)))
                return 3;
            Say("fed %llu %llu", static_cast<unsigned long long>(cast.frames),
                static_cast<unsigned long long>(HeaderOf(holder.buffer).size() + ListedPages(holder.buffer, false).size()));
        }
    }
    server.Stop();
    Say("stopped");
    return 0;
}

// A live broadcast made on the fly: OGM video (16 pixels wide, YUY2) at fps frames a second whose
// frame size gives the bit rate, a key frame every keyEvery frames, paced by the clock.
int Generate(int kbps, int windowSeconds, int fps, int keyEvery)
{
    BufferHolder holder(windowSeconds * 10000000LL, TRUE);
    ZOggStreamBuffer* buffer = holder.buffer;
    const int frameBytes = static_cast<int>((kbps * 1000LL / 8 / fps + 31) / 32 * 32);
    OgmHeaderFields f;
    f.type = "video";
    f.subtype = "YUY2";
    f.timeUnit = 10000000 / fps;
    f.samplesPerUnit = 1;
    f.bufferSize = frameBytes;
    f.bitsPerSample = 16;
    f.widthOrChannelsAlign = 16;
    f.heightOrAvgBytes = frameBytes / 32;
    ogg_stream_state os;
    ogg_stream_init(&os, kVideoSerial);
    ogg_page og;
    auto flush = [&] {
        while (ogg_stream_flush(&os, &og)) {
            buffer->Write(og.header, og.header_len);
            buffer->Write(og.body, og.body_len);
        }
    };
    const Bytes headers[2] = {OgmHeaderPacket(f), OgmCommentPacket()};
    for (int i = 0; i < 2; ++i) {
        ogg_packet op = {};
        op.packet = const_cast<BYTE*>(headers[i].data());
        op.bytes = static_cast<long>(headers[i].size());
        op.b_o_s = i == 0;
        op.packetno = i;
        ogg_stream_packetin(&os, &op);
        flush();
    }

    ZOggHttpGetServer server;
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    if (!server.Start(GetModuleHandleW(nullptr), 0, &CreateHttpGetPeer, static_cast<IZOggStream*>(buffer))) {
        Say("start failed");
        return 2;
    }
    Say("port %d frame %d", server.GetPort(), frameBytes);
    Commands& commands = Commands::Get();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const DWORD start = GetTickCount();
        Bytes frame(frameBytes);
        for (LONGLONG n = 0; !stop; ++n) {
            // Frames due by now; none ahead of the clock.
            while (!stop && static_cast<LONGLONG>(GetTickCount() - start) < n * 1000 / fps)
                Sleep(5);
            for (size_t k = 0; k < frame.size(); ++k)
                frame[k] = static_cast<BYTE>(k + n * 7);
            const Bytes packet = OgmDataPacket(frame, n % keyEvery == 0, 0, 1);
            ogg_packet op = {};
            op.packet = const_cast<BYTE*>(packet.data());
            op.bytes = static_cast<long>(packet.size());
            op.granulepos = n;
            op.packetno = 2 + n;
            ogg_stream_packetin(&os, &op);
            flush();
        }
    });
    const DWORD started = GetTickCount();
    for (;;) {
        const DWORD wait = WaitForSingleObject(commands.Event(), 1000);
        if (wait == WAIT_OBJECT_0 && commands.Take() == "stop")
            break;
        if (GetTickCount() - started > LIFETIME_MS)
            break;
        LONG pages = 0;
        buffer->GetPageCount(&pages);
        char prefix[64];
        snprintf(prefix, sizeof prefix, "pages %ld mem %lu", pages, (GetTickCount() - started) / 1000);
        SayMemory(prefix);
    }
    stop = true;
    buffer->Shutdown();
    writer.join();
    server.Stop();
    ogg_stream_clear(&os);
    Say("stopped");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* frames = nullptr;
    if ((argc == 5 || argc == 6) && wcscmp(argv[1], L"post") == 0)
        return Post(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : frames);
    if (argc >= 3 && argc <= 5 && wcscmp(argv[1], L"file") == 0)
        return File(argv[2], argc >= 4 && argv[3][0] ? argv[3] : frames, argc == 5 ? argv[4] : L"av");
    if ((argc == 3 || argc == 4) && wcscmp(argv[1], L"serve") == 0)
        return Serve(argv[2], argc == 4 ? argv[3] : frames);
    if ((argc == 3 || argc == 4 || argc == 6) && wcscmp(argv[1], L"generate") == 0) {
        const int fps = argc == 6 ? _wtoi(argv[4]) : 25;
        const int keyEvery = argc == 6 ? _wtoi(argv[5]) : fps;
        if (fps > 0 && keyEvery > 0)
            return Generate(_wtoi(argv[2]), argc >= 4 ? _wtoi(argv[3]) : 10, fps, keyEvery);
    }
    fprintf(stderr, "usage: pipeline_output_tool post URL COOKIE EXPECTED [FRAMES] | file OUT [FRAMES [KINDS]] | "
                    "serve EXPECTED [FRAMES] | generate KBPS [WINDOW [FPS KEYEVERY]]\n");
    return 1;
}
