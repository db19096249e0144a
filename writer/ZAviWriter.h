// "Tavrex Avi Writer": lets any DirectShow application record AVI. Video is encoded by the codec
// library (MPEG-4 under XVID by default), x264 or the outside H.264 library, audio always to MP3;
// past one gigabyte the file continues in OpenDML segments. The audio can also go to an MP3 file
// beside the AVI, or to that file alone.
#pragma once

#include <dsbase.h>

#include <ZAviWriterInterface.h>

#include <memory>

#include "ZAviMuxer.h"
#include "ZRecordWriter.h"

class ZAviWriter : public ZRecordWriter<IZAviWriter, ZAviWriterConfig> {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return CreateInstanceOf<ZAviWriter>(pUnk, phr); }
    ZAviWriter(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZAviWriter() override;

    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;

private:
    // In MP3-only mode there is no AVI to take a picture: a video pin gets no encoder.
    bool EncodesVideo() const override { return !m_config.mp3Only; }
    HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input) override;
    HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input) override;
    HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                         REFERENCE_TIME stop, BOOL key) override;

    std::unique_ptr<ZAviMuxer> m_pMuxer;
};
