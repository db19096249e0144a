// The writer's packet queue while the writer falls behind, for bench/writer/run:
//   behind W H ROUNDS SLOW_MS
// A video stream of W x H RGB24 pictures and its sound are pushed at 25 frames a second on two
// threads into a running writer. Each round has 2 s in which the format takes SLOW_MS for every
// picture (a stalled disk or a busy encoder: the queue grows), then 2 s in which it keeps up (the
// queue drains). Prints "name value" lines: the pictures pushed, the picture-sized allocations
// made while doing so, and the processor time the video's thread spent a picture (its copy into
// the queue included).
#include "WriterTestGraph.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr REFERENCE_TIME kFrame = 400000; // 25 frames a second
constexpr size_t kPictureSized = 1 << 20;
std::atomic<long> g_largeAllocations{0};

void CountAllocation(size_t size)
{
    if (size >= kPictureSized)
        g_largeAllocations++;
}

double ThreadCpuMs()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Sleeps until `due` (ms on the tick count): a producer that keeps the source's pace.
void WaitUntil(ULONGLONG due)
{
    const ULONGLONG now = GetTickCount64();
    if (due > now)
        Sleep(static_cast<DWORD>(due - now));
}

struct Stream {
    CSamplePusher* pusher;
    long length;
    int count;
    ULONGLONG start;
    double cpuMs = 0;
};

DWORD WINAPI Push(LPVOID p)
{
    auto* stream = static_cast<Stream*>(p);
    const double cpu = ThreadCpuMs();
    for (int i = 0; i < stream->count; ++i) {
        WaitUntil(stream->start + static_cast<ULONGLONG>(i) * (kFrame / 10000));
        stream->pusher->Push(i * kFrame, (i + 1) * kFrame, stream->length, static_cast<BYTE>(i));
    }
    stream->cpuMs = ThreadCpuMs() - cpu;
    stream->pusher->PushEndOfStream();
    return 0;
}

int Behind(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const int w = atoi(argv[2]), h = atoi(argv[3]), rounds = atoi(argv[4]);
    const DWORD slowMs = static_cast<DWORD>(atoi(argv[5]));
    constexpr int kPhaseFrames = 50; // 2 s
    const long picture = static_cast<long>(w) * h * 3;

    WriterGraph graph;
    if (!graph.Ready())
        return 1;
    // 44,100 Hz 16-bit stereo: 40 ms are 7,056 bytes.
    CSamplePusher* audio = graph.AddSource(PcmType(44100, 2, 16), 7056);
    CSamplePusher* video = graph.AddSource(RgbVideoType(w, h, kFrame), picture);
    if (!audio || !video)
        return 1;
    const int frames = rounds * 2 * kPhaseFrames;
    const ULONGLONG start = GetTickCount64() + 100;
    std::atomic<long> written{0};
    graph.Writer()->onWrite = [&](const ZMuxPacket* packet) {
        if (packet->length < picture)
            return;
        written++;
        const ULONGLONG now = GetTickCount64();
        if (now >= start && ((now - start) / (kPhaseFrames * kFrame / 10000)) % 2 == 0)
            Sleep(slowMs);
    };
    if (graph.Run() != S_OK)
        return 1;

    Stream streams[] = {{video, picture, frames, start}, {audio, 7056, frames, start}};
    const long before = g_largeAllocations;
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = CreateThread(nullptr, 0, Push, &streams[i], 0, nullptr);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    const long allocations = g_largeAllocations - before;
    for (HANDLE thread : threads)
        CloseHandle(thread);
    if (!graph.WaitForEvent(EC_COMPLETE, 120000))
        return 1;
    graph.Stop();
    printf("pictures %d\n", frames);
    printf("picture_allocations %ld\n", allocations);
    printf("video_thread_cpu_ms_per_picture %.3f\n", streams[0].cpuMs / frames);
    printf("written %ld\n", written.load());
    return 0;
}

} // namespace

void* operator new(size_t size)
{
    CountAllocation(size);
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    CountAllocation(size);
    return malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}

void operator delete(void* p) noexcept
{
    free(p);
}

void operator delete[](void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    free(p);
}

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int rc = 2;
    if (argc > 1 && strcmp(argv[1], "behind") == 0)
        rc = Behind(argc, argv);
    else
        fprintf(stderr, "usage: writer_queue_bench behind W H ROUNDS SLOW_MS\n");
    CoUninitialize();
    return rc;
}
