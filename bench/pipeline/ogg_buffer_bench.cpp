// How much the stream buffer costs the writer and the outputs.
//   Write: a minute of a typical broadcast (MPEG-4-sized video at 25 frames a second, key frames
//   every 10 s... every 10 frames here to be pessimistic, plus 128 kbit/s audio), paged by libogg,
//   written page by page as the writer does (header, then body), against plain memcpy of the same
//   bytes in the same run.
//   Walk: readers walking the whole page list under the buffer lock, as the outputs do.
//   Stalled recording: a recording beside a live broadcast writes to a named pipe (a disk) that
//   takes 64 KB and then nothing for two seconds; the writer writes eight seconds of the broadcast
//   over three seconds meanwhile. The longest Write call shows whether the disk holds up the writer.
//   Stop on a slow disk: about 4 MB of a recording beside a live broadcast wait for a disk (a named
//   pipe) that takes 100 KB a second from the stop on. How long the stop (Close) takes, when the
//   file is closed, and whether what the disk took ends with a whole page.
// Run: ogg_buffer_bench [repeats]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ZOggFileOutput.h"
#include "ZOggStreamBuffer.h"

namespace {

using Bytes = std::vector<BYTE>;

struct Page {
    Bytes header, body;
    LONGLONG time;
};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

Bytes OgmHeader(const char* type, const char* subtype, LONGLONG timeUnit, LONGLONG samplesPerUnit)
{
    Bytes p(57, 0);
    p[0] = 1;
    memcpy(&p[1], type, strlen(type));
    memcpy(&p[9], subtype, 4);
    const LONG size = 56;
    memcpy(&p[13], &size, 4);
    memcpy(&p[17], &timeUnit, 8);
    memcpy(&p[25], &samplesPerUnit, 8);
    const LONG one = 1;
    memcpy(&p[33], &one, 4);
    return p;
}

// One stream's pages: header and comment flushed alone, then the packets paged by libogg.
void PageStream(LONG serial, const Bytes& header, const std::vector<Bytes>& packets, LONGLONG unitsPerPacket,
                LONGLONG timeUnit, std::vector<Page>* headers, std::vector<Page>* data)
{
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_page og;
    auto take = [&](std::vector<Page>* to, bool flush) {
        while (flush ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            const LONGLONG g = ogg_page_granulepos(&og);
            to->push_back({Bytes(og.header, og.header + og.header_len), Bytes(og.body, og.body + og.body_len),
                           g >= 0 ? g * timeUnit : -1});
        }
    };
    Bytes comment = {0x03, 'b', 'e', 'n', 'c', 'h'};
    ogg_packet op = {};
    op.packet = const_cast<BYTE*>(header.data());
    op.bytes = static_cast<long>(header.size());
    op.b_o_s = 1;
    ogg_stream_packetin(&os, &op);
    take(headers, true);
    op = {};
    op.packet = comment.data();
    op.bytes = static_cast<long>(comment.size());
    ogg_stream_packetin(&os, &op);
    take(headers, true);
    for (size_t i = 0; i < packets.size(); ++i) {
        op = {};
        op.packet = const_cast<BYTE*>(packets[i].data());
        op.bytes = static_cast<long>(packets[i].size());
        op.granulepos = static_cast<LONGLONG>(i) * unitsPerPacket;
        op.packetno = static_cast<LONGLONG>(i) + 2;
        ogg_stream_packetin(&os, &op);
        take(data, false);
    }
    take(data, true);
    ogg_stream_clear(&os);
}

std::vector<Page> MakeBroadcast(int seconds)
{
    srand(1);
    auto filled = [](size_t n, BYTE flag) {
        Bytes b(n);
        for (BYTE& x : b)
            x = static_cast<BYTE>(rand());
        b[0] = flag;
        return b;
    };
    std::vector<Bytes> video, audio;
    for (int i = 0; i < seconds * 25; ++i)  // 1 Mbit/s: 5 KB a frame, key frames 4 times that
        video.push_back(filled(i % 10 == 0 ? 20000 : 3300, i % 10 == 0 ? 0x08 : 0x00));
    for (int i = 0; i < seconds * 38; ++i)  // 128 kbit/s in 26-ms packets
        audio.push_back(filled(420, 0x00));
    std::vector<Page> headers, data;
    PageStream(1, OgmHeader("video", "XVID", 400000, 1), video, 1, 400000, &headers, &data);
    PageStream(2, OgmHeader("audio", "0055", 10000000, 44100), audio, 1152, 10000000 / 44100, &headers, &data);
    std::stable_sort(headers.begin(), headers.end(), [](const Page& a, const Page& b) {
        return a.header[5] > b.header[5];  // BOS pages first
    });
    std::stable_sort(data.begin(), data.end(), [](const Page& a, const Page& b) { return a.time < b.time; });
    headers.insert(headers.end(), data.begin(), data.end());
    return headers;
}

void StalledRecording(const std::vector<Page>& pages)
{
    constexpr DWORD kStallMs = 2000;
    const wchar_t* path = L"\\\\.\\pipe\\zc-bench-stalled-disk";
    HANDLE pipe = CreateNamedPipeW(path, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        printf("stalled recording: no pipe\n");
        return;
    }
    auto* live = new ZOggStreamBuffer(10LL * 10000000, TRUE);
    live->NonDelegatingAddRef();
    ZOggFileOutput output(nullptr);
    if (output.Open(path, static_cast<IZOggStream*>(live), FALSE) != S_OK || output.SetPaused(FALSE) != S_OK) {
        printf("stalled recording: the output did not open\n");
        return;
    }
    std::thread reader([&] {
        ConnectNamedPipe(pipe, nullptr);
        Sleep(kStallMs);
        static char chunk[65536];
        DWORD got = 0;
        while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got) {
        }
    });
    double longest = 0;
    const double t0 = Now();
    size_t written = 0;
    for (const Page& p : pages) {
        if (p.time > 8LL * 10000000)
            break;
        // Paced, so that the recording is writing while its disk is held.
        const double due = 3.0 * static_cast<double>(std::max<LONGLONG>(p.time, 0)) / 8e7 - (Now() - t0);
        if (due > 0)
            Sleep(static_cast<DWORD>(due * 1000));
        for (const Bytes* part : {&p.header, &p.body}) {
            const double before = Now();
            live->Write(part->data(), static_cast<LONG>(part->size()));
            longest = std::max(longest, Now() - before);
        }
        ++written;
    }
    const double all = Now() - t0;
    output.Close();
    reader.join();
    CloseHandle(pipe);
    live->NonDelegatingRelease();
    printf("stalled recording: disk held %lu ms; the writer's longest Write %.1f ms, %zu pages (8 s) in %.0f ms (3000 paced)\n",
           kStallMs, longest * 1e3, written, all * 1e3);
}

// Bytes past the last whole Ogg page of a file.
size_t PastTheLastPage(const std::string& file)
{
    size_t at = 0;
    while (file.size() - at >= 27 && file.compare(at, 4, "OggS") == 0) {
        const size_t segments = static_cast<BYTE>(file[at + 26]);
        if (file.size() - at < 27 + segments)
            break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += static_cast<BYTE>(file[at + 27 + i]);
        if (file.size() - at < 27 + segments + body)
            break;
        at += 27 + segments + body;
    }
    return file.size() - at;
}

void StopOnASlowDisk(const std::vector<Page>& pages)
{
    constexpr size_t kWaiting = 4 * 1024 * 1024;
    constexpr size_t kRate = 100 * 1024;
    const wchar_t* path = L"\\\\.\\pipe\\zc-bench-slow-disk";
    HANDLE pipe = CreateNamedPipeW(path, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (pipe == INVALID_HANDLE_VALUE || !go) {
        printf("stop on a slow disk: no pipe\n");
        return;
    }
    auto* live = new ZOggStreamBuffer(120LL * 10000000, TRUE);
    live->NonDelegatingAddRef();
    std::string taken;
    double closed = 0;
    {
        ZOggFileOutput output(nullptr);
        if (output.Open(path, static_cast<IZOggStream*>(live), FALSE) != S_OK || output.SetPaused(FALSE) != S_OK) {
            printf("stop on a slow disk: the output did not open\n");
            return;
        }
        std::thread reader([&] {
            ConnectNamedPipe(pipe, nullptr);
            WaitForSingleObject(go, INFINITE);
            const double began = Now();
            static char chunk[4096];
            DWORD got = 0;
            while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got) {
                taken.append(chunk, got);
                const double due = static_cast<double>(taken.size()) / kRate - (Now() - began);
                if (due > 0)
                    Sleep(static_cast<DWORD>(due * 1000));
            }
            closed = Now();
        });
        size_t written = 0;
        for (const Page& p : pages) {
            if (written >= kWaiting)
                break;
            for (const Bytes* part : {&p.header, &p.body}) {
                live->Write(part->data(), static_cast<LONG>(part->size()));
                written += part->size();
            }
        }
        // The recording has copied what came.
        Sleep(500);
        const double t0 = Now();
        SetEvent(go);
        output.Close();
        const double stopped = Now() - t0;
        reader.join();
        printf("stop on a slow disk: %.1f MB waiting, the disk taking %zu KB/s: the stop took %.0f ms, the file "
               "closed after %.1f s, %.2f MB taken, %zu bytes past its last whole page\n",
               written / 1048576.0, kRate / 1024, stopped * 1e3, closed - t0, taken.size() / 1048576.0,
               PastTheLastPage(taken));
    }
    CloseHandle(pipe);
    CloseHandle(go);
    live->NonDelegatingRelease();
}

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? atoi(argv[1]) : 5;
    const std::vector<Page> pages = MakeBroadcast(60);
    size_t bytes = 0;
    for (const Page& p : pages)
        bytes += p.header.size() + p.body.size();
    printf("page mix: %zu pages, %.2f MB, %.0f bytes a page on average\n", pages.size(), bytes / 1e6,
           static_cast<double>(bytes) / pages.size());

    // Write against memcpy, best of the repeats each.
    double bestWrite = 1e9, bestCopy = 1e9;
    Bytes target(bytes);
    for (int r = 0; r < repeats; ++r) {
        auto* buffer = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
        buffer->NonDelegatingAddRef();
        double t0 = Now();
        for (const Page& p : pages) {
            buffer->Write(p.header.data(), static_cast<LONG>(p.header.size()));
            buffer->Write(p.body.data(), static_cast<LONG>(p.body.size()));
        }
        double t1 = Now();
        bestWrite = std::min(bestWrite, t1 - t0);
        LONG listed = 0;
        buffer->GetPageCount(&listed);
        if (r == 0)
            printf("listed %ld data pages\n", listed);
        buffer->NonDelegatingRelease();

        t0 = Now();
        BYTE* at = target.data();
        for (const Page& p : pages) {
            memcpy(at, p.header.data(), p.header.size());
            at += p.header.size();
            memcpy(at, p.body.data(), p.body.size());
            at += p.body.size();
        }
        t1 = Now();
        // Keep the copy observable.
        volatile BYTE sink = target[bytes / 2];
        (void)sink;
        bestCopy = std::min(bestCopy, t1 - t0);
    }
    printf("Write : %8.1f MB/s  %9.0f pages/s  (%.3f ms for the minute)\n", bytes / bestWrite / 1e6,
           pages.size() / bestWrite, bestWrite * 1e3);
    printf("memcpy: %8.1f MB/s  %9.0f pages/s  (%.3f ms)\n", bytes / bestCopy / 1e6, pages.size() / bestCopy,
           bestCopy * 1e3);
    printf("Write / memcpy time ratio: %.1f; the minute's pages take %.4f%% of a minute to buffer\n",
           bestWrite / bestCopy, bestWrite / 60.0 * 100);

    // Walks: every reader walks the whole list under the lock, again and again.
    auto* buffer = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
    buffer->NonDelegatingAddRef();
    for (const Page& p : pages) {
        buffer->Write(p.header.data(), static_cast<LONG>(p.header.size()));
        buffer->Write(p.body.data(), static_cast<LONG>(p.body.size()));
    }
    LONG listed = 0;
    buffer->GetPageCount(&listed);
    for (int readers : {1, 1, 2, 4, 8}) {  // the first round warms up
        const int walks = 2000;
        std::atomic<long long> checksum{0};
        std::vector<std::thread> threads;
        const double t0 = Now();
        for (int k = 0; k < readers; ++k)
            threads.emplace_back([&] {
                long long sum = 0;
                for (int w = 0; w < walks; ++w) {
                    buffer->Lock();
                    POSITION pos = nullptr;
                    LONGLONG next = 0, last = 0;
                    buffer->GetFirstPage(&pos);
                    buffer->GetFirstSequence(&next);
                    buffer->GetLastSequence(&last);
                    while (pos && next <= last) {
                        ZOggPage* page = nullptr;
                        buffer->GetPage(&page, &pos, next);
                        sum += page->bodyLength;
                        next = page->sequence + 1;
                    }
                    buffer->Unlock();
                }
                checksum += sum;
            });
        for (std::thread& t : threads)
            t.join();
        const double elapsed = Now() - t0;
        const double steps = static_cast<double>(readers) * walks * listed;
        printf("walk  : %d reader%s  %6.1f ns a page step  %7.1f M steps/s overall  (checksum %lld)\n", readers,
               readers == 1 ? " " : "s", elapsed / steps * 1e9, steps / elapsed / 1e6, checksum.load());
    }
    buffer->NonDelegatingRelease();
    StalledRecording(pages);
    StopOnASlowDisk(pages);
    return 0;
}
