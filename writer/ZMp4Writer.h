// "Tavrex Mp4 Writer": lets any DirectShow application record MP4, also in the handheld player's
// PSP profile. Video is MPEG-4 Part 2 from the codec library or H.264 from x264 or the outside
// H.264 library, with the decoder configuration out of band; audio is always AAC.
#pragma once

#include <dsbase.h>

#include <ZMp4WriterInterface.h>

#include <memory>
#include <string>

#include "ZMp4Muxer.h"
#include "ZRecordWriter.h"

class ZMp4Writer : public ZRecordWriter<IZMp4Writer, ZMp4WriterConfig> {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return CreateInstanceOf<ZMp4Writer>(pUnk, phr); }
    ZMp4Writer(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZMp4Writer() override;

    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;

private:
    HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input) override;
    HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input) override;
    HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                         REFERENCE_TIME stop, BOOL key) override;
    HRESULT OpenMuxer();
    // The base name of the file the graph's file source plays, or empty.
    std::wstring SourceTitle();

    std::unique_ptr<ZMp4Muxer> m_pMuxer;
    // The video track's encoder, whose decoder configuration may come only with its first picture.
    ZStreamEncoder* m_pVideoEncoder = nullptr;
    // The session's Open failed (and said so): its packets are dropped without a further error.
    bool m_openFailed = false;
};
