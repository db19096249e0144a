// One client of the HTTP GET streaming server: the stream header, then the buffer's data pages
// from a video key frame about half a window behind the newest one, for as long as the client reads.
#pragma once

#include "PmsServer.h"
#include "ZOggPageCursor.h"
#include "ZOggStream.h"

class ZOggHttpGetOutput : public CPmsPeerBase {
public:
    ZOggHttpGetOutput();
    ~ZOggHttpGetOutput() override;

    int OnRequestDone() override;
    int OnSend() override;

private:
    IZOggStreamBuffer* m_buffer;
    ZOggPageCursor m_cursor;
};

// The peer factory the cast engine hands to the server; null when out of memory.
CPmsPeerBase* CreateHttpGetPeer();
