// "Tavrex Flv Writer": lets any DirectShow application record Flash video. Video is Sorenson
// H.263 from the codec library, audio MP3; the output is FLV with its metadata and key-frame
// index completed at the end, or an uncompressed SWF movie. The audio can also go to an MP3 file
// beside it.
#pragma once

#include <dsbase.h>

#include <ZFlvWriterInterface.h>

#include <memory>

#include "ZBaseWriter.h"
#include "ZEncoderFactory.h"
#include "ZFlvMuxer.h"
#include "ZPacketLoop.h"
#include "ZWindowPainter.h"

class ZFlv4Writer : public ZBaseWriter {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return CreateInstanceOf<ZFlv4Writer>(pUnk, phr); }
    ZFlv4Writer(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZFlv4Writer() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateStreamEncoder(ZWriterInputPin* pin) override;
    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;
    HRESULT OnPinConnected(ZWriterInputPin* pin, IPin* peer) override;

    // Where the MP3 encoder comes from: the module's own unless a test hands in another (before
    // the pins connect).
    void SetEncoderFactory(ZEncoderFactory* factory) { m_pFactory = factory ? factory : &ModuleEncoderFactory(); }

    // Both containers name only Sorenson H.263.
    static bool IsFlashVideoFourcc(DWORD fourcc);

private:
    class CConfig : public CPart<IZFlv4Writer, ZFlv4Writer> {
    public:
        using CPart::CPart;
        STDMETHODIMP SetConfig(const ZFlv4WriterConfig* config) override;
        STDMETHODIMP GetConfig(ZFlv4WriterConfig* config) override;
    };

    class CSink : public ZEncodedSink {
    public:
        explicit CSink(ZFlv4Writer* pWriter) : m_pWriter(pWriter) {}
        HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                             REFERENCE_TIME stop, BOOL key) override;

    private:
        ZFlv4Writer* const m_pWriter;
    };

    HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input);
    HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input);

    CConfig m_Config;
    CSink m_Sink;
    ZWindowPainter m_Painter;
    ZFlv4WriterConfig m_config;
    ZEncoderFactory* m_pFactory;
    std::unique_ptr<ZFlvMuxer> m_pMuxer;
};
