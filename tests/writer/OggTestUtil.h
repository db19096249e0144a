// Reading Ogg bytes back into pages and packets, and a sink that keeps every byte written to it.
#pragma once

#include <windows.h>
#include <ogg/ogg.h>

#include <map>
#include <string>
#include <vector>

#include "ZOggStream.h"

// One page's header fields as libogg reports them, with the packets that are completed on that
// page.
struct OggPageInfo {
    LONG serial;
    ogg_int64_t granule;
    bool bos, eos;
    long pageno;
    std::vector<std::vector<BYTE>> packets;  // packets that end on this page
};

// All bytes go into one sync state at once, and pages are then pulled out in order. Each serial
// number gets its own stream state the first time it is seen, so the packets of interleaved
// streams are assembled separately. A packet that spans pages is listed under the page where it
// ends. Empty input gives an empty result.
inline std::vector<OggPageInfo> ReadOggPages(const std::vector<BYTE>& bytes)
{
    std::vector<OggPageInfo> out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buf = ogg_sync_buffer(&sync, (long)bytes.size());
    memcpy(buf, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, (long)bytes.size());
    std::map<LONG, ogg_stream_state> streams;
    ogg_page og;
    int r;
    while ((r = ogg_sync_pageout(&sync, &og)) != 0) {
        // A negative result means bytes were skipped to find the next page boundary; no page came
        // out, so there is nothing to record.
        if (r < 0)
            continue;
        OggPageInfo p;
        p.serial = ogg_page_serialno(&og);
        p.granule = ogg_page_granulepos(&og);
        p.bos = ogg_page_bos(&og) != 0;
        p.eos = ogg_page_eos(&og) != 0;
        p.pageno = ogg_page_pageno(&og);
        auto it = streams.find(p.serial);
        if (it == streams.end()) {
            // The state is initialised in its map slot, so the buffers it allocates belong to the
            // entry that is cleared at the end.
            it = streams.emplace(p.serial, ogg_stream_state{}).first;
            ogg_stream_init(&it->second, p.serial);
        }
        ogg_stream_pagein(&it->second, &og);
        ogg_packet op;
        while ((r = ogg_stream_packetout(&it->second, &op)) != 0)
            if (r > 0)  // a gap before the first page read is reported once
                p.packets.emplace_back(op.packet, op.packet + op.bytes);
        out.push_back(std::move(p));
    }
    // Frees the buffers of every stream state and of the sync state. The returned packets were
    // already copied out of them.
    for (auto& s : streams)
        ogg_stream_clear(&s.second);
    ogg_sync_clear(&sync);
    return out;
}

// A plain byte sink: answers only IZOggStream, as a sink that is no stream buffer would.
class RecordingSink : public IZOggStream {
public:
    // Answers IUnknown and IZOggStream only, so code that probes for any other interface sees a
    // plain sink.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IZOggStream) {
            *ppv = static_cast<IZOggStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts that free nothing: the object lives exactly as long as whoever declared it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Write(const BYTE* data, LONG length) override
    {
        // A zero or negative length appends nothing but still reports success.
        if (length > 0)
            bytes.insert(bytes.end(), data, data + length);
        return S_OK;
    }
    // No pages are kept, so the count is always zero and PopPage always fails.
    STDMETHODIMP GetPageCount(LONG* count) override { *count = 0; return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP PopPage(ZOggPage**) override { return E_FAIL; }

    std::vector<BYTE> bytes;
};

// With a unique value of 0, GetTempFileNameW creates an empty file under a generated name in the
// temp folder and returns its path. The return values of both calls are not checked.
inline std::wstring TempFileName(const wchar_t* tag)
{
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, tag, 0, name);
    return name;
}

inline std::vector<BYTE> ReadWholeFile(const std::wstring& path)
{
    std::vector<BYTE> out;
    // Write sharing lets a file that is still open for writing elsewhere be read.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened reads as an empty vector.
    if (h == INVALID_HANDLE_VALUE)
        return out;
    // Sized from the low 32 bits of the file size, then trimmed to the count ReadFile reports.
    out.resize(GetFileSize(h, nullptr));
    DWORD done = 0;
    ReadFile(h, out.data(), (DWORD)out.size(), &done, nullptr);
    out.resize(done);
    CloseHandle(h);
    return out;
}
