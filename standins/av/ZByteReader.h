// Where a source's bytes come from: a file, an HTTP URL, or the pin of an asynchronous reader
// upstream. The demuxer reads through one of these from its own thread.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstdint>
#include <memory>

class ZByteReader {
public:
    virtual ~ZByteReader() = default;
    // Bytes read; 0 at the end; -1 on a failure (then LastError says which).
    virtual int Read(uint8_t* buffer, int size) = 0;
    // The new position, or -1 when the reader cannot go there.
    virtual int64_t Seek(int64_t position) = 0;
    // -1 when unknown.
    virtual int64_t Size() = 0;
    virtual bool Seekable() = 0;
    // Opening is over: from now on reads are held to the stall time-out.
    virtual void Streaming() {}
    HRESULT LastError() const { return m_lastError; }

protected:
    HRESULT m_lastError = S_OK;
};

struct ZHttpOptions {
    DWORD openTimeoutMs = 10000;   // connecting and the response head
    DWORD stallTimeoutMs = 10000;  // a read that brings nothing for this long fails
    bool live = false;             // never ask for ranges: the stream is read once, in order
};

// Any Unicode path; the file stays open (shared for reading, writing and deleting) until the reader goes.
std::unique_ptr<ZByteReader> ZOpenFileReader(const wchar_t* path, HRESULT* phr);
// http:// only. Seekable when the server answers a range request with its part. Redirects are not
// followed: a URL that answers with one fails to open.
std::unique_ptr<ZByteReader> ZOpenHttpReader(const wchar_t* url, const ZHttpOptions& options, HRESULT* phr);
// Reads through IAsyncReader::SyncRead; holds a reference.
std::unique_ptr<ZByteReader> ZOpenAsyncReader(IAsyncReader* reader, HRESULT* phr);
