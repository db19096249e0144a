// Puts Ogg data through a stream buffer and writes what an output would send: the header bytes,
// then every listed data page. The integration script checks the result with Linux tools.
//   ogg_buffer_tool relay IN OUT   IN fed in uneven chunks
//   ogg_buffer_tool ogm OUT [middle]  OGM video, PCM and text streams with Vorbis, built here;
//                                  with "middle", pages from the middle page on, as a GET client
//                                  joining a running broadcast gets them
#include <stdio.h>
#include <string.h>

#include <string>

#include "OggFixtures.h"
#include "ZOggStreamBuffer.h"

namespace {

bool ReadAll(const wchar_t* path, Bytes* out)
{
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    GetFileSizeEx(f, &size);
    out->resize(static_cast<size_t>(size.QuadPart));
    DWORD n = 0;
    const BOOL ok = ReadFile(f, out->data(), static_cast<DWORD>(out->size()), &n, nullptr);
    CloseHandle(f);
    return ok && n == out->size();
}

// Header and pages as a GET client would receive them.
bool WriteOutput(ZOggStreamBuffer* buffer, const wchar_t* path, LONG* pages, bool fromMiddle = false)
{
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    DWORD n = 0;
    buffer->Lock();
    BYTE* header = nullptr;
    LONG length = 0;
    if (buffer->GetHeader(&header, &length) != S_OK)
        ok = false;
    else
        ok = WriteFile(f, header, length, &n, nullptr) && n == static_cast<DWORD>(length);
    POSITION pos = nullptr;
    if (fromMiddle)
        buffer->GetMiddlePage(&pos);
    else
        buffer->GetFirstPage(&pos);
    *pages = 0;
    while (ok && pos) {
        ZOggPage* page = nullptr;
        buffer->GetPage(&page, &pos, 0);
        ok = WriteFile(f, page->header, page->headerLength, &n, nullptr) &&
             WriteFile(f, page->body, page->bodyLength, &n, nullptr);
        ++*pages;
    }
    buffer->Unlock();
    CloseHandle(f);
    return ok;
}

int Relay(const wchar_t* in, const wchar_t* out)
{
    Bytes all;
    if (!ReadAll(in, &all)) {
        fprintf(stderr, "cannot read the input\n");
        return 2;
    }
    auto* buffer = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
    buffer->NonDelegatingAddRef();
    // Uneven chunks, the same every run.
    unsigned seed = 12345;
    for (size_t at = 0; at < all.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t chunk = std::min<size_t>(1 + (seed >> 16) % 5000, all.size() - at);
        if (buffer->Write(all.data() + at, static_cast<LONG>(chunk)) != S_OK) {
            fprintf(stderr, "Write failed\n");
            return 3;
        }
        at += chunk;
    }
    LONG pages = 0;
    const bool ok = WriteOutput(buffer, out, &pages);
    LONG streams = 0;
    buffer->GetStreamCount(&streams);
    printf("streams %ld pages %ld\n", streams, pages);
    buffer->NonDelegatingRelease();
    return ok ? 0 : 4;
}

int Ogm(const wchar_t* out, bool fromMiddle)
{
    TestStream video = MakeOgmVideo(0x1001, 50, 16, 16, "YUY2");
    video.Page(true, 1);
    TestStream pcm = MakeOgmPcm(0x1002, 20, 8000, 800);
    pcm.Page(true, 2);
    TestStream text = MakeOgmText(0x1003, 2);
    text.Page(true, 1);
    TestStream vorbis = MakeVorbis(0x1004, 2.0, 44100, 2);
    vorbis.Page(true);
    const std::vector<TestPage> pages = Mux({&video, &pcm, &text, &vorbis});
    auto* buffer = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
    buffer->NonDelegatingAddRef();
    for (const TestPage& p : pages) {
        if (buffer->Write(p.header.data(), static_cast<LONG>(p.header.size())) != S_OK ||
            buffer->Write(p.body.data(), static_cast<LONG>(p.body.size())) != S_OK) {
            fprintf(stderr, "Write failed\n");
            return 3;
        }
    }
    LONG listed = 0;
    const bool ok = WriteOutput(buffer, out, &listed, fromMiddle);
    printf("video_frames %zu pcm_blocks %zu text_lines %zu pages %ld\n", video.packets.size(), pcm.packets.size(),
           text.packets.size(), listed);
    buffer->NonDelegatingRelease();
    return ok ? 0 : 4;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && wcscmp(argv[1], L"relay") == 0)
        return Relay(argv[2], argv[3]);
    if ((argc == 3 || (argc == 4 && wcscmp(argv[3], L"middle") == 0)) && wcscmp(argv[1], L"ogm") == 0)
        return Ogm(argv[2], argc == 4);
    fprintf(stderr, "usage: ogg_buffer_tool relay IN OUT | ogm OUT [middle]\n");
    return 1;
}
