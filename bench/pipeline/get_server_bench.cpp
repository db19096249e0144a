// The HTTP GET streaming server as the benchmark drives it: an Ogg Vorbis file fed into a live
// stream buffer at the pace of its own time line (as an encoder would), served on 127.0.0.1.
// Commands on stdin: "cpu" prints the process's CPU time so far ("cpu USER_100NS KERNEL_100NS"),
// "stop" ends the run.
// Run: get_server_bench FILE.ogg [WINDOW_SECONDS]     prints "port P" once it listens
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "ZOggHttpGetOutput.h"
#include "ZOggHttpGetServer.h"
#include "ZOggStreamBuffer.h"

namespace {

struct Page {
    std::vector<BYTE> bytes;
    long headerLength;
    LONGLONG granule;
};

bool ReadPages(const wchar_t* path, std::vector<Page>* pages, long* rate)
{
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> all(GetFileSize(f, nullptr));
    DWORD n = 0;
    ReadFile(f, all.data(), static_cast<DWORD>(all.size()), &n, nullptr);
    CloseHandle(f);
    size_t at = 0;
    while (at + 27 <= all.size() && memcmp(&all[at], "OggS", 4) == 0) {
        const int segments = all[at + 26];
        size_t body = 0;
        for (int i = 0; i < segments; ++i)
            body += all[at + 27 + i];
        Page p;
        p.headerLength = 27 + segments;
        p.bytes.assign(all.begin() + at, all.begin() + at + p.headerLength + body);
        memcpy(&p.granule, &all[at + 6], 8);
        pages->push_back(p);
        at += p.headerLength + body;
    }
    // The Vorbis identification packet: "\x01vorbis", version, channels, rate.
    if (pages->empty() || pages->front().bytes.size() < static_cast<size_t>(pages->front().headerLength) + 16)
        return false;
    memcpy(rate, &pages->front().bytes[pages->front().headerLength + 12], 4);
    return *rate > 0;
}

void CpuLine()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto value = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    printf("cpu %llu %llu\n", value(user), value(kernel));
    fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: get_server_bench FILE.ogg [WINDOW_SECONDS]\n");
        return 1;
    }
    std::vector<Page> pages;
    long rate = 0;
    if (!ReadPages(argv[1], &pages, &rate)) {
        fprintf(stderr, "cannot read an Ogg Vorbis file from the argument\n");
        return 2;
    }
    const LONGLONG window = (argc > 2 ? _wtoi(argv[2]) : 10) * 10000000LL;
    auto* buffer = new ZOggStreamBuffer(window, TRUE);
    buffer->NonDelegatingAddRef();

    ZOggHttpGetServer server;
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    if (!server.Start(GetModuleHandleW(nullptr), 0, &CreateHttpGetPeer, static_cast<IZOggStream*>(buffer))) {
        fprintf(stderr, "the server did not start\n");
        return 3;
    }
    printf("port %d\n", server.GetPort());
    fflush(stdout);

    // Set once the run ends: the feeder sleeps on it until its next page is due, so that its own
    // waiting costs no wake-ups that would be counted as the server's CPU.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread writer([&] {
        const DWORD start = GetTickCount();
        for (const Page& p : pages) {
            // A page goes in once its time has come: header pages (granule 0) at once.
            const LONGLONG due = p.granule > 0 ? p.granule * 1000 / rate : 0;
            const LONGLONG left = due - static_cast<LONGLONG>(GetTickCount() - start);
            if (WaitForSingleObject(stop, left > 0 ? static_cast<DWORD>(left) : 0) == WAIT_OBJECT_0)
                return;
            buffer->Write(p.bytes.data(), p.headerLength);
            buffer->Write(p.bytes.data() + p.headerLength, static_cast<LONG>(p.bytes.size()) - p.headerLength);
        }
    });

    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "cpu", 3) == 0)
            CpuLine();
        else if (strncmp(line, "stop", 4) == 0)
            break;
    }
    SetEvent(stop);
    buffer->Shutdown();
    writer.join();
    CloseHandle(stop);
    server.Stop();
    CpuLine();
    buffer->NonDelegatingRelease();
    return 0;
}
