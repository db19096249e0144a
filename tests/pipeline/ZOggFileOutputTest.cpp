// The Ogg file output: where a recording starts, its time shift, its tail and end-of-stream pages,
// page numbers after the copied header, pause and resume with page removal, its failures, and a
// disk that stalls beside a live broadcast.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HeldDisk.h"
#include "OutputTestUtil.h"
#include "PipelineMessages.h"
#include "TempFolder.h"
#include "ZOggFileOutput.h"
#include "ZOggHttpGetOutput.h"
#include "ZOggHttpGetServer.h"
#include "ZOggStreamDesc.h"

using namespace outtest;
using zctest::HeldDisk;
using zctest::ReadShared;
using zctest::ThreadHoldingDisk;
using zctest::WaitUntilClosed;

namespace {

constexpr LONGLONG kVideoUnit = 400000;  // the fixture's frame time
constexpr LONGLONG kAudioRate = 44100;

struct ParsedPacket {
    Bytes data;
    LONGLONG granule;  // -1 unless it ends its page
};

struct ParsedStream {
    std::vector<long> pageNumbers;  // every page, header pages included
    std::vector<LONGLONG> granules;
    std::vector<int> flags;  // the header-type byte
    std::vector<ParsedPacket> packets;  // data packets only
};

// Every page and packet of a file, by serial number.
std::map<LONG, ParsedStream> ParseOgg(const std::string& file, size_t headerBytes)
{
    std::map<LONG, ParsedStream> streams;
    std::map<LONG, ogg_stream_state> states;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* target = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    memcpy(target, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_page page;
    size_t at = 0;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        const LONG serial = ogg_page_serialno(&page);
        ParsedStream& s = streams[serial];
        s.pageNumbers.push_back(ogg_page_pageno(&page));
        s.granules.push_back(ogg_page_granulepos(&page));
        s.flags.push_back(page.header[5]);
        if (!states.count(serial))
            ogg_stream_init(&states[serial], serial);
        ogg_stream_pagein(&states[serial], &page);
        const bool isHeader = at < headerBytes;
        at += page.header_len + page.body_len;
        ogg_packet packet;
        while (ogg_stream_packetout(&states[serial], &packet) == 1)
            if (!isHeader)
                s.packets.push_back({Bytes(packet.packet, packet.packet + packet.bytes), packet.granulepos});
    }
    for (auto& [serial, state] : states)
        ogg_stream_clear(&state);
    ogg_sync_clear(&sync);
    return streams;
}

// Where the recording of the whole broadcast must start: its first key frame. Time 0 is the audio
// page before it (its granule), or the key frame itself when no audio came before it (the audio
// granule of the key frame's time: the sound keeps its distance to the picture).
struct ExpectedStart {
    int keyFrame = -1;
    LONGLONG audioGranule = -1;
};
ExpectedStart StartOf(const Broadcast& cast)
{
    ExpectedStart e;
    for (size_t i = cast.headerPages; i < cast.pages.size(); ++i) {
        const TestPage& p = cast.pages[i];
        if (p.serial == kAudioSerial) {
            e.audioGranule = p.granule;
        } else if (p.granule % 10 == 0) {
            e.keyFrame = static_cast<int>(p.granule);
            if (e.audioGranule < 0)
                e.audioGranule = MulDivRound(e.keyFrame * kVideoUnit, kAudioRate, 10000000);
            return e;
        }
    }
    return e;
}

// The index of the page that carries the recording's first frame.
size_t KeyPageOf(const Broadcast& cast)
{
    size_t i = cast.headerPages;
    while (i < cast.pages.size() &&
           !(cast.pages[i].serial == kVideoSerial && cast.pages[i].granule == StartOf(cast).keyFrame))
        ++i;
    return i;
}

std::vector<int> Frames(const ParsedStream& video)
{
    std::vector<int> frames;
    for (const ParsedPacket& p : video.packets)
        frames.push_back(FrameNumber(p.data.data(), static_cast<long>(p.data.size())));
    return frames;
}

// Whether the bytes are whole Ogg pages, one after another to the end: what a recording given up
// must still be.
bool EndsOnAPage(const std::string& file)
{
    size_t at = 0;
    while (file.size() - at >= 27 && file.compare(at, 4, "OggS") == 0) {
        const size_t segments = static_cast<BYTE>(file[at + 26]);
        if (file.size() - at < 27 + segments)
            return false;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += static_cast<BYTE>(file[at + 27 + i]);
        if (file.size() - at < 27 + segments + body)
            return false;
        at += 27 + segments + body;
    }
    return at == file.size();
}

// Stops the recording and waits for the notice of its end: only then is the file whole and closed.
bool CloseAndWait(ZOggFileOutput& output, NotifyWindow& notes)
{
    const size_t before = notes.Codes(WM_FILEWRITE_NOTIFY).size();
    return output.Close() == S_OK && notes.WaitFor(WM_FILEWRITE_NOTIFY, before + 1, 60000);
}

// A disk with room for so many bytes: a write that reaches past it takes what fits, the next none.
size_t s_room = 0;
std::atomic<size_t> s_filled{0};
BOOL WINAPI WriteToFillingDisk(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED op)
{
    const size_t at = s_filled;
    const DWORD fits = at >= s_room ? 0 : static_cast<DWORD>(std::min<size_t>(length, s_room - at));
    s_filled += fits;
    return ::WriteFile(file, data, fits, written, op);
}

// A named pipe in place of the recording's file: a disk that stalls while held. The pipe keeps no
// bytes of its own, so a write ends only once the reader has taken it; held, the reader takes
// nothing more after the read under way. The write waits without keeping its thread.
class StallingDisk : public HeldDisk {
public:
    StallingDisk()
    {
        static std::atomic<int> next{0};
        m_path = L"\\\\.\\pipe\\zc-recording-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++next);
        m_pipe = ::CreateNamedPipeW(m_path.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT,
                                    1, 0, 0, 0, nullptr);
        m_go = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
        m_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_reader = std::thread([this] { Read(); });
    }
    ~StallingDisk() override
    {
        ::SetEvent(m_stop);
        m_reader.join();
        ::CloseHandle(m_pipe);
        ::CloseHandle(m_go);
        ::CloseHandle(m_stop);
    }
    StallingDisk(const StallingDisk&) = delete;
    StallingDisk& operator=(const StallingDisk&) = delete;

    bool Made() const { return m_pipe != INVALID_HANDLE_VALUE; }
    const std::wstring& Path() const override { return m_path; }
    void Hold() override { ::ResetEvent(m_go); }
    void LetGo() override { ::SetEvent(m_go); }
    size_t TakenSize() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_taken.size();
    }
    bool WaitForEnd() override { return WaitUntil([&] { return m_ended.load(); }); }
    std::string Taken() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_taken;
    }

private:
    // Until the operation ends, or false (called off) when the disk goes away.
    bool Await(OVERLAPPED& op)
    {
        const HANDLE wake[2] = {m_stop, op.hEvent};
        if (::WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
            return true;
        ::CancelIoEx(m_pipe, &op);
        DWORD bytes = 0;
        ::GetOverlappedResult(m_pipe, &op, &bytes, TRUE);
        return false;
    }
    void Read()
    {
        OVERLAPPED op = {};
        op.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool connected = ::ConnectNamedPipe(m_pipe, &op) || ::GetLastError() == ERROR_PIPE_CONNECTED ||
                         (::GetLastError() == ERROR_IO_PENDING && Await(op));
        char chunk[4096];
        while (connected) {
            const HANDLE wake[2] = {m_stop, m_go};
            if (::WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0)
                break;
            ::ResetEvent(op.hEvent);
            DWORD got = 0;
            if (!::ReadFile(m_pipe, chunk, sizeof chunk, nullptr, &op) && ::GetLastError() != ERROR_IO_PENDING)
                break;
            if (!Await(op) || !::GetOverlappedResult(m_pipe, &op, &got, FALSE))
                break;  // the writer closed its end
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_taken.append(chunk, got);
            }
            Pace(got);
        }
        m_ended = true;
        ::CloseHandle(op.hEvent);
    }

    std::wstring m_path;
    HANDLE m_pipe;
    HANDLE m_go;
    HANDLE m_stop;
    std::mutex m_lock;
    std::string m_taken;
    std::atomic<bool> m_ended{false};
    std::thread m_reader;
};

class FileOutputTest : public testing::Test {
protected:
    FileOutputTest() : source(new ZOggStreamBuffer(3600LL * 10000000, FALSE)), ref(source) {}

    // In remove-pages mode the source keeps only what the output may still need: the page it used
    // last (the newest, once it has used everything) while recording, the two newest while paused.
    bool KeepsOnly(LONG pages) const
    {
        return WaitUntil([&] { return PageCount(source) == pages; });
    }

    // A disk of either kind; null when the pipe could not be made.
    std::unique_ptr<HeldDisk> MakeDisk(bool keepsThread)
    {
        if (keepsThread)
            return std::make_unique<ThreadHoldingDisk>(folder.Path(L"held-" + std::to_wstring(++m_disks) + L".ogm"));
        auto pipe = std::make_unique<StallingDisk>();
        if (!pipe->Made())
            return nullptr;
        return pipe;
    }

    zctest::TempFolder folder{L"fileout"};
    Broadcast cast{100, 4.0};
    ZOggStreamBuffer* source;
    BufferRef ref;
    NotifyWindow notes;

private:
    int m_disks = 0;
};

}  // namespace

TEST_F(FileOutputTest, RecordsFromTheFirstKeyFrameToTheEndOfTheBroadcast)
{
    ASSERT_EQ(WritePages(source, cast.pages), S_OK);
    const Bytes header = cast.Header();
    ZOggFileOutput output(notes.Handle());
    ASSERT_EQ(output.Open(folder.Path(L"rec.ogm").c_str(), static_cast<IZOggStream*>(source), FALSE), S_OK);
    EXPECT_EQ(output.GetPausedState(), ZOggFileOutput::StateClosed);
    ASSERT_EQ(output.SetPaused(FALSE), S_OK);
    EXPECT_EQ(output.SetPaused(FALSE), E_FAIL);
    ASSERT_TRUE(WaitUntil([&] { return ReadShared(folder.Path(L"rec.ogm")).size() > header.size() + 4096; }));
    ASSERT_TRUE(CloseAndWait(output, notes));
    EXPECT_EQ(notes.Codes(WM_FILEWRITE_NOTIFY), (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened,
                                                                      ZOggFileOutput::NotifyEnded}));

    const std::string file = folder.Read(L"rec.ogm");
    ASSERT_EQ(file.compare(0, header.size(), AsText(header)), 0) << "the header is copied byte for byte";
    auto streams = ParseOgg(file, header.size());
    ASSERT_EQ(streams.size(), 2u);
    const ParsedStream& video = streams[kVideoSerial];
    const ParsedStream& audio = streams[kAudioSerial];

    // From the first key frame, every frame to the last.
    const ExpectedStart start = StartOf(cast);
    ASSERT_GE(start.keyFrame, 0);
    std::vector<int> expectedFrames;
    for (int i = start.keyFrame; i < 100; ++i)
        expectedFrames.push_back(i);
    EXPECT_EQ(Frames(video), expectedFrames);

    // Time 0 is the audio packet before that key frame, or the key frame; the other stream keeps its
    // distance to it.
    const LONGLONG audioStart = MulDivRound(start.audioGranule, 10000000, kAudioRate);
    const LONGLONG firstVideoGranule = MulDivRound(start.keyFrame * kVideoUnit - audioStart, 1, kVideoUnit);
    for (size_t i = 0; i < video.packets.size(); ++i)
        if (video.packets[i].granule >= 0) {
            EXPECT_EQ(video.packets[i].granule, firstVideoGranule + static_cast<LONGLONG>(i)) << "packet " << i;
        }
    // The audio's last packet ends where the broadcast's did, shifted the same.
    ASSERT_FALSE(audio.packets.empty());
    EXPECT_EQ(audio.packets.back().granule, cast.audio.packets.back().granule - start.audioGranule);

    // Page numbers go on from the header pages; each stream ends with an end-of-stream page and
    // no data page claims to begin one.
    for (const ParsedStream* s : {&video, &audio}) {
        for (size_t i = 0; i < s->pageNumbers.size(); ++i)
            EXPECT_EQ(s->pageNumbers[i], static_cast<long>(i));
        for (size_t i = 0; i + 1 < s->flags.size(); ++i)
            EXPECT_EQ(s->flags[i] & 0x04, 0);
        for (size_t i = 1; i < s->flags.size(); ++i)
            EXPECT_EQ(s->flags[i] & 0x02, 0);
        EXPECT_EQ(s->flags.back() & 0x04, 0x04);
    }
}

TEST_F(FileOutputTest, PauseLeavesOutWhatCameMeanwhileAndKeepsTheTimeLine)
{
    // Recording begins well before the pause.
    const size_t firstCut = KeyPageOf(cast) + 20;
    const size_t secondCut = firstCut + 25;
    ASSERT_LT(secondCut + 10, cast.pages.size());
    ASSERT_EQ(WritePages(source, cast.pages, 0, firstCut), S_OK);
    ZOggFileOutput output(notes.Handle());
    ASSERT_EQ(output.Open(folder.Path(L"paused.ogm").c_str(), static_cast<IZOggStream*>(source), TRUE), S_OK);
    ASSERT_EQ(output.SetPaused(FALSE), S_OK);
    // Removing what it used, the output keeps the page it used last.
    ASSERT_TRUE(KeepsOnly(1));

    ASSERT_EQ(output.SetPaused(TRUE), S_OK);
    EXPECT_EQ(output.SetPaused(TRUE), E_FAIL);
    EXPECT_EQ(output.GetPausedState(), ZOggFileOutput::StatePaused);
    ASSERT_EQ(WritePages(source, cast.pages, firstCut, secondCut), S_OK);
    // Paused, it keeps two pages.
    ASSERT_TRUE(KeepsOnly(2));

    ASSERT_EQ(output.SetPaused(FALSE), S_OK);
    ASSERT_EQ(WritePages(source, cast.pages, secondCut), S_OK);
    ASSERT_TRUE(KeepsOnly(1));
    ASSERT_TRUE(CloseAndWait(output, notes));

    const std::string file = folder.Read(L"paused.ogm");
    auto streams = ParseOgg(file, cast.Header().size());
    const std::vector<int> frames = Frames(streams[kVideoSerial]);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), 99) << "the tail is kept";
    // Frames written during the pause are left out, all but the newest when recording resumed;
    // those before are in.
    int firstPaused = -1, lastPaused = -1;
    for (size_t i = firstCut; i + 1 < secondCut; ++i) {
        if (cast.pages[i].serial != kVideoSerial)
            continue;
        if (firstPaused < 0)
            firstPaused = static_cast<int>(cast.pages[i].granule);
        lastPaused = static_cast<int>(cast.pages[i].granule);
    }
    ASSERT_LT(firstPaused, lastPaused);
    for (int f : frames)
        EXPECT_FALSE(f >= firstPaused && f <= lastPaused) << "frame " << f << " came during the pause";
    EXPECT_EQ(frames.front(), StartOf(cast).keyFrame);
    EXPECT_GE(std::count_if(frames.begin(), frames.end(), [&](int f) { return f < firstPaused; }),
              firstPaused - StartOf(cast).keyFrame - 2);
    // One time shift for the whole file: granule minus frame number stays the same across the gap.
    const ParsedStream& video = streams[kVideoSerial];
    LONGLONG shift = 0;
    bool known = false;
    for (size_t i = 0; i < video.packets.size(); ++i) {
        if (video.packets[i].granule < 0)
            continue;
        const LONGLONG s = video.packets[i].granule - frames[i];
        if (known) {
            EXPECT_EQ(s, shift) << "packet " << i;
        }
        shift = s;
        known = true;
    }
}

TEST_F(FileOutputTest, RecordingAgainWritesANewHeaderAndStartsAtZeroAgain)
{
    const size_t split = KeyPageOf(cast) + 30;
    ASSERT_EQ(WritePages(source, cast.pages, 0, split), S_OK);
    ZOggFileOutput output(notes.Handle());
    for (const wchar_t* name : {L"first.ogm", L"second.ogm"}) {
        ASSERT_EQ(output.Open(folder.Path(name).c_str(), static_cast<IZOggStream*>(source), FALSE), S_OK);
        ASSERT_EQ(output.SetPaused(FALSE), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return ReadShared(folder.Path(name)).size() > cast.Header().size(); }))
            << ReadShared(folder.Path(name)).size();
        ASSERT_TRUE(CloseAndWait(output, notes));
        if (name == std::wstring(L"first.ogm")) {
            ASSERT_EQ(WritePages(source, cast.pages, split), S_OK);
        }
    }
    const std::string second = folder.Read(L"second.ogm");
    const Bytes header = cast.Header();
    ASSERT_EQ(second.compare(0, header.size(), AsText(header)), 0);
    auto streams = ParseOgg(second, header.size());
    const ParsedStream& video = streams[kVideoSerial];
    ASSERT_FALSE(video.packets.empty());
    EXPECT_TRUE(video.packets.front().data[0] & 0x08) << "starts on a key frame";
    EXPECT_EQ(video.pageNumbers.size(), video.flags.size());
    const LONGLONG firstGranule = video.packets.front().granule;
    if (firstGranule >= 0) {
        EXPECT_LT(firstGranule, 25) << "within a second of the audio start";
    }
    EXPECT_EQ(Frames(video).back(), 99);
}

TEST_F(FileOutputTest, AudioThatEndsAfterAKeyFrameStartsWithItWithoutVideoBeforeTimeZero)
{
    // A writer may send pages by their start: an audio page then comes before video frames that
    // are earlier than its end. The video must not get a time before the audio's start.
    std::vector<TestPage> pages(cast.pages.begin(), cast.pages.begin() + cast.headerPages);
    std::vector<std::pair<LONGLONG, const TestPage*>> data;
    LONGLONG audioPageStart = 0;
    for (size_t i = cast.headerPages; i < cast.pages.size(); ++i) {
        const TestPage& p = cast.pages[i];
        const LONGLONG start = p.serial == kVideoSerial ? p.time : audioPageStart;
        if (p.serial == kAudioSerial)
            audioPageStart = p.time;
        data.push_back({start, &p});
    }
    // Audio first where both start together.
    using Entry = std::pair<LONGLONG, const TestPage*>;
    std::stable_sort(data.begin(), data.end(), [](const Entry& a, const Entry& b) {
        const bool audioA = a.second->serial == kAudioSerial, audioB = b.second->serial == kAudioSerial;
        return a.first != b.first ? a.first < b.first : audioA && !audioB;
    });
    for (const auto& d : data)
        pages.push_back(*d.second);
    ASSERT_EQ(pages[cast.headerPages].serial, kAudioSerial) << "audio first, ending after the first key frames";
    ASSERT_EQ(WritePages(source, pages), S_OK);

    ZOggFileOutput output(notes.Handle());
    ASSERT_EQ(output.Open(folder.Path(L"early.ogm").c_str(), static_cast<IZOggStream*>(source), TRUE), S_OK);
    ASSERT_EQ(output.SetPaused(FALSE), S_OK);
    ASSERT_TRUE(KeepsOnly(1));
    ASSERT_TRUE(CloseAndWait(output, notes));

    auto streams = ParseOgg(folder.Read(L"early.ogm"), cast.Header().size());
    const ParsedStream& video = streams[kVideoSerial];
    const ParsedStream& audio = streams[kAudioSerial];
    ASSERT_FALSE(video.packets.empty());
    ASSERT_FALSE(audio.packets.empty());
    const int key = Frames(video).front();
    EXPECT_EQ(key % 10, 0) << "a key frame";
    // The first audio page ends after key frames 0 to 30: the recording still begins at the first
    // one (waiting for a key frame after it would lose the start of every cast), the sound at its
    // own distance from it.
    EXPECT_EQ(key, 0);
    for (const ParsedStream* s : {&video, &audio})
        for (size_t i = 0; i + 1 < s->granules.size(); ++i)
            EXPECT_LE(s->granules[i], s->granules[i + 1]) << "page " << i;
    // Where the audio starts follows from its end: the broadcast's last granule, shifted.
    const LONGLONG audioOffset = cast.audio.packets.back().granule - audio.packets.back().granule;
    const LONGLONG audioStart = MulDivRound(audioOffset, 10000000, kAudioRate);
    EXPECT_LE(audioStart, key * kVideoUnit) << "the audio starts no later than the key frame";
    // The video keeps its distance to it, and begins at or after time 0.
    const LONGLONG firstVideoGranule = MulDivRound(key * kVideoUnit - audioStart, 1, kVideoUnit);
    EXPECT_GE(firstVideoGranule, 0);
    for (size_t i = 0; i < video.packets.size(); ++i) {
        if (video.packets[i].granule >= 0) {
            EXPECT_EQ(video.packets[i].granule, firstVideoGranule + static_cast<LONGLONG>(i)) << "packet " << i;
        }
    }
}

TEST_F(FileOutputTest, FailuresToOpen)
{
    NoStreamBuffer noBuffer;

    // The file is created before the source is looked at: it is left, empty, when the source fails.
    const struct {
        const char* what;
        const wchar_t* name;
        IUnknown* object;
        HRESULT result;
        bool fileLeft;
    } cases[] = {
        {"a file that cannot be created", L"missing\\rec.ogm", static_cast<IZOggStream*>(source),
         HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), false},
        {"an object that is no stream buffer", L"rec.ogm", &noBuffer, E_INVALIDARG, true},
        {"no object", L"rec2.ogm", nullptr, E_INVALIDARG, true},
    };
    ZOggFileOutput output(notes.Handle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(output.Open(folder.Path(c.name).c_str(), c.object, FALSE), c.result);
        EXPECT_EQ(::GetFileAttributesW(folder.Path(c.name).c_str()) != INVALID_FILE_ATTRIBUTES, c.fileLeft);
        EXPECT_EQ(output.SetPaused(FALSE), E_FAIL) << "no thread to record";
        EXPECT_EQ(output.Close(), S_OK);
        EXPECT_EQ(output.GetPausedState(), ZOggFileOutput::StateClosed);
        if (c.fileLeft) {
            EXPECT_EQ(folder.Read(c.name), "");
        }
    }
    EXPECT_TRUE(notes.Codes(WM_FILEWRITE_NOTIFY).empty());
}

// One stream alone is recorded from its start (audio) or its first key frame (video), shifted to
// time 0, with nothing waiting for a partner that never comes; a recording that got no data page
// ends as a failure.
TEST_F(FileOutputTest, OneStreamAloneIsRecordedAndAnEmptyRecordingFails)
{
    struct Case {
        const char* what;
        TestStream* stream;
        bool withData;
        size_t mayMiss;  // packets at the start that may be left out (Vorbis: those without a granule)
        WPARAM end;
    };
    const Case cases[] = {
        {"audio only", &cast.audio, true, 100, ZOggFileOutput::NotifyEnded},
        {"video only", &cast.video, true, 0, ZOggFileOutput::NotifyEnded},
        {"a header and no data", &cast.video, false, 0, ZOggFileOutput::NotifyWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* single = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
        BufferRef singleRef(single);
        const size_t headerPages = static_cast<size_t>(
            std::count_if(c.stream->pages.begin(), c.stream->pages.end(), [](const TestPage& p) { return p.isHeader; }));
        ASSERT_EQ(WritePages(single, c.stream->pages, 0, c.withData ? c.stream->pages.size() : headerPages), S_OK);
        NotifyWindow singleNotes;
        ZOggFileOutput output(singleNotes.Handle());
        ASSERT_EQ(output.Open(folder.Path(L"single.ogm").c_str(), static_cast<IZOggStream*>(single), TRUE), S_OK);
        ASSERT_EQ(output.SetPaused(FALSE), S_OK);
        if (c.withData) {
            ASSERT_TRUE(WaitUntil([&] { return PageCount(single) == 1; }));
        }
        ASSERT_TRUE(CloseAndWait(output, singleNotes));
        EXPECT_EQ(singleNotes.Codes(WM_FILEWRITE_NOTIFY), (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened, c.end}));
        if (!c.withData)
            continue;
        auto streams = ParseOgg(folder.Read(L"single.ogm"), Concat(std::vector<TestPage>(
                                    c.stream->pages.begin(), c.stream->pages.begin() + headerPages)).size());
        ASSERT_EQ(streams.size(), 1u);
        const ParsedStream& got = streams[c.stream->serial];
        ASSERT_LE(got.packets.size(), c.stream->packets.size());
        const size_t first = c.stream->packets.size() - got.packets.size();
        EXPECT_LE(first, c.mayMiss);
        for (size_t i = 0; i < got.packets.size(); ++i)
            EXPECT_EQ(got.packets[i].data, c.stream->packets[first + i].data) << "packet " << i;
        // The whole length, from time 0.
        EXPECT_EQ(got.granules.back(), c.stream->packets.back().granule - c.stream->packets[first].granule);
        EXPECT_EQ(got.flags.back() & 0x04, 0x04);
    }
}

// A recording beside a live broadcast whose disk takes nothing for a while (as long as the encoder
// takes to write five seconds of the cast): the encoder and a viewer go on throughout, whether the
// held write waits on its own or keeps the thread that made it. A disk that comes back gets the
// whole recording; one that stays away longer than the backlog allows ends the recording with its
// reason, and so does a stop while the disk holds a write and goes on holding it: the stop returns
// at once and the disk is given up a little later; the broadcast goes on.
TEST_F(FileOutputTest, ADiskThatStallsHoldsUpNeitherTheEncoderNorAViewer)
{
    nettest::WinsockScope winsock;
    enum class Then { ComesBack, StaysAway, Stopped };
    const struct {
        const char* what;
        bool keepsThread;
        Then then;
    } cases[] = {
        {"a disk that comes back", false, Then::ComesBack},
        {"a disk that stays away too long", false, Then::StaysAway},
        {"a disk stopped while it holds a write", false, Then::Stopped},
        {"a disk whose write keeps its thread, that comes back", true, Then::ComesBack},
        {"a disk whose write keeps its thread, that stays away too long", true, Then::StaysAway},
        {"a disk whose write keeps its thread, stopped while it holds one", true, Then::Stopped},
    };
    // Ten seconds of the cast; the disk is held from the second to the seventh.
    Broadcast live(250, 10.0);
    auto pageAt = [&](LONGLONG seconds) {
        size_t i = live.headerPages;
        while (i < live.pages.size() && live.pages[i].time < seconds * 10000000)
            ++i;
        return i;
    };
    const size_t held = pageAt(2), letGo = pageAt(7);
    ASSERT_LT(letGo, live.pages.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* buffer = new ZOggStreamBuffer(60LL * 10000000, TRUE);
        BufferRef liveRef(buffer);
        ZOggHttpGetServer server;
        server.SetListenAddress(htonl(INADDR_LOOPBACK));
        ASSERT_TRUE(server.Start(nullptr, 0, &CreateHttpGetPeer, static_cast<IZOggStream*>(buffer)));
        std::unique_ptr<HeldDisk> disk = MakeDisk(c.keepsThread);
        ASSERT_TRUE(disk) << "no pipe";
        NotifyWindow liveNotes;
        ZOggFileOutput output(liveNotes.Handle());
        output.SetBacklogLimit(c.then == Then::StaysAway ? 1000 : 600000, ZOggFileOutput::kBacklogBytes);
        output.SetWriteFunction(disk->Write());
        ASSERT_EQ(output.Open(disk->Path().c_str(), static_cast<IZOggStream*>(buffer), FALSE), S_OK);
        ASSERT_EQ(output.SetPaused(FALSE), S_OK);

        ASSERT_EQ(WritePages(buffer, live.pages, 0, held), S_OK);
        Client viewer(server.GetPort());
        ASSERT_TRUE(viewer.Send("GET / HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(WaitUntil([&] { return disk->TakenSize() > live.Header().size(); })) << "the recording began";
        disk->Hold();

        std::atomic<bool> written{false};
        HRESULT encoded = E_PENDING;
        std::thread encoder([&] {
            encoded = WritePages(buffer, live.pages, held, letGo);
            written = true;
        });
        const bool encoderWentOn = WaitUntil([&] { return written.load(); }, std::chrono::milliseconds(30000));
        const std::string newest = AsText(live.pages[letGo - 1].Joined());
        const bool viewerWentOn = WaitUntil([&] {
            viewer.Pump();
            return viewer.Received().find(newest) != std::string::npos;
        }, std::chrono::milliseconds(30000));
        const bool stopped = c.then == Then::StaysAway && liveNotes.WaitFor(WM_FILEWRITE_NOTIFY, 2, 30000);
        std::atomic<bool> closed{false};
        std::thread closer;
        if (c.then == Then::Stopped)
            closer = std::thread([&] {
                output.Close();
                closed = true;
            });
        const bool closedWhileHeld =
            c.then == Then::Stopped && WaitUntil([&] { return closed.load(); }, std::chrono::milliseconds(30000));
        const bool givenUp = c.then == Then::Stopped && liveNotes.WaitFor(WM_FILEWRITE_NOTIFY, 2, 30000);
        disk->LetGo();
        encoder.join();
        if (closer.joinable())
            closer.join();
        EXPECT_TRUE(encoderWentOn) << "the encoder waited for the recording's disk";
        EXPECT_EQ(encoded, S_OK);
        EXPECT_TRUE(viewerWentOn) << "the viewer waited for the recording's disk";
        EXPECT_EQ(stopped, c.then == Then::StaysAway) << "the recording stopped while the disk was held";
        EXPECT_EQ(closedWhileHeld, c.then == Then::Stopped) << "the stop returned while the disk held a write";
        EXPECT_EQ(givenUp, c.then == Then::Stopped) << "the disk held at the stop was given up while held";

        ASSERT_EQ(WritePages(buffer, live.pages, letGo), S_OK);
        ASSERT_EQ(output.Close(), S_OK);
        EXPECT_TRUE(server.Stop());
        ASSERT_TRUE(disk->WaitForEnd());
        ASSERT_TRUE(liveNotes.WaitFor(WM_FILEWRITE_NOTIFY, 2, 30000));
        if (c.then != Then::ComesBack) {
            EXPECT_EQ(liveNotes.Codes(WM_FILEWRITE_NOTIFY),
                      (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened, ZOggFileOutput::NotifyWriteFailed}));
            EXPECT_EQ(liveNotes.Values(WM_FILEWRITE_NOTIFY),
                      (std::vector<LPARAM>{0, ZOggFileOutput::FailBehind}));
            continue;
        }
        EXPECT_EQ(liveNotes.Codes(WM_FILEWRITE_NOTIFY),
                  (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened, ZOggFileOutput::NotifyEnded}));
        auto streams = ParseOgg(disk->Taken(), live.Header().size());
        std::vector<int> expected;
        for (int i = StartOf(live).keyFrame; i < 250; ++i)
            expected.push_back(i);
        EXPECT_EQ(Frames(streams[kVideoSerial]), expected) << "every frame, in order";
    }
}

// A stop while the disk still has the recording's tail to take, beside a live broadcast: 8 MiB wait
// when the stop comes. The stop returns at once, whatever the disk does, and the notice of the end
// comes only once the disk has taken the tail and the file is closed, or the disk is given up. A disk
// that takes 1 MiB a second gets all of it, ending with the streams' end-of-stream pages, whether its
// writes wait on their own or keep their thread. A disk that takes nothing, or one still taking the
// tail when the end's bound has passed (100 KB a second), is given up; at the bound no further call
// starts, and the call under way ends whole, so the file ends with a whole page.
TEST_F(FileOutputTest, AStopHandsTheTailToTheDiskAndReturns)
{
    const size_t kMiB = 1024 * 1024;
    const struct {
        const char* what;
        bool keepsThread;
        size_t rate;  // bytes a second from the stop on; 0: nothing
        DWORD endBound;
        bool whole;
        bool endsOnAPage;  // a pipe that takes nothing cannot be cut back to a page
    } cases[] = {
        {"a disk that takes 1 MiB a second", false, kMiB, ZOggFileOutput::kEndBoundMs, true, true},
        {"a disk whose writes keep their thread, 1 MiB a second", true, kMiB, ZOggFileOutput::kEndBoundMs, true, true},
        {"a disk that takes nothing", false, 0, ZOggFileOutput::kEndBoundMs, false, false},
        {"a disk whose writes keep their thread, taking nothing", true, 0, ZOggFileOutput::kEndBoundMs, false, true},
        {"a disk of 100 KB a second at the end's bound", false, 100 * 1024, 2000, false, true},
        {"a disk whose writes keep their thread, 100 KB a second at the end's bound", true, 100 * 1024, 2000, false,
         true},
    };
    // 256 pictures of 32 KB and their sound: 8 MiB.
    Broadcast big(256, 10.3, 128, 128);
    const size_t header = big.Header().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* buffer = new ZOggStreamBuffer(60LL * 10000000, TRUE);
        BufferRef liveRef(buffer);
        std::unique_ptr<HeldDisk> disk = MakeDisk(c.keepsThread);
        ASSERT_TRUE(disk) << "no pipe";
        NotifyWindow liveNotes;
        ZOggFileOutput output(liveNotes.Handle());
        output.SetWriteFunction(disk->Write());
        output.SetEndBound(c.endBound);
        ASSERT_EQ(output.Open(disk->Path().c_str(), static_cast<IZOggStream*>(buffer), FALSE), S_OK);
        ASSERT_EQ(output.SetPaused(FALSE), S_OK);
        ASSERT_EQ(WritePages(buffer, big.pages, 0, big.headerPages), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return disk->TakenSize() >= header; })) << "the recording began";
        disk->Hold();
        ASSERT_EQ(WritePages(buffer, big.pages, big.headerPages), S_OK);
        if (c.rate) {
            disk->SetRate(c.rate);
            disk->LetGo();
        }
        ASSERT_EQ(output.Close(), S_OK);
        // Nothing of the end has been told yet: the disk still has the tail.
        EXPECT_TRUE(output.IsEnding()) << "the stop waited for the disk";
        EXPECT_EQ(liveNotes.Codes(WM_FILEWRITE_NOTIFY), (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened}));
        EXPECT_FALSE(output.IsOpen());
        const bool told = liveNotes.WaitFor(WM_FILEWRITE_NOTIFY, 2, 60000);
        EXPECT_FALSE(output.IsEnding());
        const size_t takenAtNotice = disk->TakenSize();
        disk->SetRate(0);
        disk->LetGo();
        ASSERT_TRUE(disk->WaitForEnd());
        ASSERT_TRUE(told);
        if (c.endsOnAPage) {
            EXPECT_TRUE(EndsOnAPage(disk->Taken())) << disk->TakenSize() << " bytes";
        }
        if (!c.whole) {
            EXPECT_EQ(liveNotes.Codes(WM_FILEWRITE_NOTIFY),
                      (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened, ZOggFileOutput::NotifyWriteFailed}));
            EXPECT_EQ(liveNotes.Values(WM_FILEWRITE_NOTIFY), (std::vector<LPARAM>{0, ZOggFileOutput::FailBehind}));
            // The write under way may end; none follows it.
            EXPECT_LE(disk->TakenSize(), takenAtNotice + 256 * 1024) << "the disk given up was written on";
            continue;
        }
        EXPECT_EQ(liveNotes.Codes(WM_FILEWRITE_NOTIFY),
                  (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened, ZOggFileOutput::NotifyEnded}));
        auto streams = ParseOgg(disk->Taken(), header);
        std::vector<int> expected;
        for (int i = StartOf(big).keyFrame; i < 256; ++i)
            expected.push_back(i);
        EXPECT_EQ(Frames(streams[kVideoSerial]), expected) << "every frame, in order";
        for (LONG serial : {kVideoSerial, kAudioSerial}) {
            ASSERT_FALSE(streams[serial].flags.empty());
            EXPECT_EQ(streams[serial].flags.back() & 0x04, 0x04) << "stream " << serial << " ends";
        }
    }
}

// A file that takes part of a write and then no more (a disk that fills up) ends with the last page
// it took whole: the part of a page it took is cut off again.
TEST_F(FileOutputTest, AFileThatFillsUpEndsWithAWholePage)
{
    ASSERT_EQ(WritePages(source, cast.pages), S_OK);
    s_room = cast.Header().size() + 5000;
    ZOggFileOutput output(notes.Handle());
    output.SetWriteFunction(&WriteToFillingDisk);
    ASSERT_EQ(output.Open(folder.Path(L"full.ogm").c_str(), static_cast<IZOggStream*>(source), FALSE), S_OK);
    ASSERT_EQ(output.SetPaused(FALSE), S_OK);
    ASSERT_TRUE(notes.WaitFor(WM_FILEWRITE_NOTIFY, 2, 30000));
    EXPECT_EQ(notes.Codes(WM_FILEWRITE_NOTIFY),
              (std::vector<WPARAM>{ZOggFileOutput::NotifyOpened, ZOggFileOutput::NotifyWriteFailed}));
    EXPECT_EQ(notes.Values(WM_FILEWRITE_NOTIFY), (std::vector<LPARAM>{0, ZOggFileOutput::FailWrite}));
    ASSERT_EQ(output.Close(), S_OK);
    ASSERT_TRUE(WaitUntilClosed(folder.Path(L"full.ogm")));
    const std::string file = folder.Read(L"full.ogm");
    EXPECT_GT(file.size(), cast.Header().size()) << "the pages the disk took whole stay";
    EXPECT_LT(file.size(), s_room);
    EXPECT_TRUE(EndsOnAPage(file)) << file.size() << " bytes";
}

// A recording started again on the path whose earlier recording's tail is still going to its disk
// is refused until that file is closed: the old tail's late bytes would otherwise land in the new
// file. Once the old one has ended, the path records again and holds the new recording alone.
TEST_F(FileOutputTest, APathWhoseTailIsStillWrittenIsNotRecordedAgainUntilItIsClosed)
{
    Broadcast big(64, 3.0, 128, 128);
    auto* first = new ZOggStreamBuffer(60LL * 10000000, TRUE);
    BufferRef firstRef(first);
    const std::wstring path = folder.Path(L"again.ogm");
    ThreadHoldingDisk disk(path);
    NotifyWindow firstNotes;
    ZOggFileOutput old(firstNotes.Handle());
    old.SetWriteFunction(disk.Write());
    ASSERT_EQ(old.Open(path.c_str(), static_cast<IZOggStream*>(first), FALSE), S_OK);
    ASSERT_EQ(old.SetPaused(FALSE), S_OK);
    ASSERT_EQ(WritePages(first, big.pages, 0, big.headerPages), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return disk.TakenSize() >= big.Header().size(); }));
    disk.Hold();
    ASSERT_EQ(WritePages(first, big.pages, big.headerPages), S_OK);
    ASSERT_EQ(old.Close(), S_OK);
    ASSERT_TRUE(old.IsEnding());

    ZOggFileOutput again(notes.Handle());
    EXPECT_EQ(again.Open(path.c_str(), static_cast<IZOggStream*>(source), FALSE), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE))
        << "opened while the old tail was still being written";
    ASSERT_EQ(again.Close(), S_OK);
    disk.LetGo();
    ASSERT_TRUE(firstNotes.WaitFor(WM_FILEWRITE_NOTIFY, 2, 30000));
    ASSERT_TRUE(disk.WaitForEnd());

    ASSERT_EQ(WritePages(source, cast.pages), S_OK);
    ASSERT_EQ(again.Open(path.c_str(), static_cast<IZOggStream*>(source), FALSE), S_OK);
    ASSERT_EQ(again.SetPaused(FALSE), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return ReadShared(path).size() > cast.Header().size(); }));
    ASSERT_TRUE(CloseAndWait(again, notes));
    const std::string file = folder.Read(L"again.ogm");
    EXPECT_TRUE(EndsOnAPage(file));
    auto streams = ParseOgg(file, cast.Header().size());
    for (const ParsedPacket& p : streams[kVideoSerial].packets)
        EXPECT_LT(p.data.size(), 16u * 16u * 2u + 64u) << "a frame of the old recording";
    EXPECT_EQ(Frames(streams[kVideoSerial]).back(), 99);
}

// A disk whose progress is recorded between the check's two reads (the writer's clock a moment
// later than the checker's) has made progress just now: the check must never take it for a disk
// that took nothing for 49 days. A disk whose last progress is older than the limit took nothing.
TEST(FileOutputStall, ProgressRecordedBetweenTheReadsIsNoStall)
{
    struct ProgressingClock : ZTickSource {
        std::atomic<DWORD>* progress = nullptr;
        DWORD now = 0;
        bool progressing = true;
        DWORD GetTick() override
        {
            const DWORD tick = now;
            // The writer records its progress right after the checker read the clock.
            if (progressing)
                *progress = tick + 1;
            return tick;
        }
    };
    const struct {
        const char* what;
        DWORD now;
        DWORD last;
        bool progressing;
        bool stalled;
    } cases[] = {
        {"progress recorded between the reads", 100000, 99990, true, false},
        {"the same across the clock's wrap", 0xFFFFFFF0u, 0xFFFFFFE0u, true, false},
        {"progress a second ago", 100000, 99000, false, false},
        {"no progress for longer than the limit", 100000, 96000, false, true},
        {"the same across the clock's wrap", 1000, 0xFFFFF000u, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<DWORD> progress{c.last};
        ProgressingClock clock;
        clock.progress = &progress;
        clock.now = c.now;
        clock.progressing = c.progressing;
        EXPECT_EQ(ZOggFileOutput::NoProgressFor(progress, clock, ZOggFileOutput::kEndStallMs), c.stalled);
    }
}
