// "Tavrex Flv Writer": lets any DirectShow application record Flash video. Video is Sorenson
// H.263 from the codec library, audio MP3; the output is FLV with its metadata and key-frame
// index completed at the end, or an uncompressed SWF movie. The audio can also go to an MP3 file
// beside it.
#pragma once

#include <dsbase.h>

#include <ZFlvWriterInterface.h>

#include <memory>

#include "ZFlvMuxer.h"
#include "ZRecordWriter.h"

class ZFlv4Writer : public ZRecordWriter<IZFlv4Writer, ZFlv4WriterConfig> {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return CreateInstanceOf<ZFlv4Writer>(pUnk, phr); }
    ZFlv4Writer(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZFlv4Writer() override;

    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;

    // Both containers name only Sorenson H.263.
    static bool IsFlashVideoFourcc(DWORD fourcc);

private:
    HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input) override;
    HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input) override;
    HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                         REFERENCE_TIME stop, BOOL key) override;

    std::unique_ptr<ZFlvMuxer> m_pMuxer;
};
