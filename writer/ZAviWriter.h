// "Tavrex Avi Writer": lets any DirectShow application record AVI. Video is encoded by the codec
// library (MPEG-4 under XVID by default), x264 or the outside H.264 library, audio always to MP3;
// past one gigabyte the file continues in OpenDML segments. The audio can also go to an MP3 file
// beside the AVI, or to that file alone.
#pragma once

#include <dsbase.h>

#include <ZAviWriterInterface.h>

#include <memory>

#include "ZAviMuxer.h"
#include "ZBaseWriter.h"
#include "ZEncoderFactory.h"
#include "ZPacketLoop.h"
#include "ZWindowPainter.h"

class ZAviWriter : public ZBaseWriter {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return CreateInstanceOf<ZAviWriter>(pUnk, phr); }
    ZAviWriter(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZAviWriter() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateStreamEncoder(ZWriterInputPin* pin) override;
    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;
    HRESULT OnPinConnected(ZWriterInputPin* pin, IPin* peer) override;

    // Where the H.264 and MP3 encoders come from: the module's own unless a test hands in another
    // (before the pins connect).
    void SetEncoderFactory(ZEncoderFactory* factory) { m_pFactory = factory ? factory : &ModuleEncoderFactory(); }

private:
    class CConfig : public CPart<IZAviWriter, ZAviWriter> {
    public:
        using CPart::CPart;
        STDMETHODIMP SetConfig(const ZAviWriterConfig* config) override;
        STDMETHODIMP GetConfig(ZAviWriterConfig* config) override;
    };

    class CSink : public ZEncodedSink {
    public:
        explicit CSink(ZAviWriter* pWriter) : m_pWriter(pWriter) {}
        HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                             REFERENCE_TIME stop, BOOL key) override;

    private:
        ZAviWriter* const m_pWriter;
    };

    HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input);
    HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input);

    CConfig m_Config;
    CSink m_Sink;
    ZWindowPainter m_Painter;
    ZAviWriterConfig m_config;
    ZEncoderFactory* m_pFactory;
    std::unique_ptr<ZAviMuxer> m_pMuxer;
};
