#pragma once

#include <windows.h>

// A random-access byte source opened by name (a path or a URL). The slot order is part of the
// contract: modules that carry their own copy of a source call it through this table.
class ZFileBase
{
public:
    virtual ~ZFileBase() = default;
    // Whether the source is a live stream without an end; files and HTTP resources are not.
    virtual int IsLive() { return 0; }
    virtual BOOL Open(LPCWSTR name) = 0;
    // Bytes read; 0 at the end or on failure.
    virtual int Read(void* buffer, int count) = 0;
    // The new position, or -1 on failure.
    virtual LONGLONG Seek(LONGLONG position) = 0;
    virtual BOOL SupportsRange() { return TRUE; }
    // Asks the source to fetch this many bytes ahead; the answer is how many it will, 0: none.
    virtual int Prefetch(int bytes) { (void)bytes; return 0; }
    virtual LONGLONG GetPosition() = 0;
    virtual LONGLONG GetLength() = 0;
    virtual void Close() = 0;
};
