// "Tavrex Mp4 Writer": lets any DirectShow application record MP4, also in the handheld player's
// PSP profile. Video is MPEG-4 Part 2 from the codec library or H.264 from x264 or the outside
// H.264 library, with the decoder configuration out of band; audio is always AAC.
#pragma once

#include <dsbase.h>

#include <ZMp4WriterInterface.h>

#include <memory>
#include <string>

#include "ZBaseWriter.h"
#include "ZEncoderFactory.h"
#include "ZMp4Muxer.h"
#include "ZPacketLoop.h"
#include "ZWindowPainter.h"

class ZMp4Writer : public ZBaseWriter {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return CreateInstanceOf<ZMp4Writer>(pUnk, phr); }
    ZMp4Writer(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZMp4Writer() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateStreamEncoder(ZWriterInputPin* pin) override;
    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;
    HRESULT OnPinConnected(ZWriterInputPin* pin, IPin* peer) override;

private:
    class CConfig : public CPart<IZMp4Writer, ZMp4Writer> {
    public:
        using CPart::CPart;
        STDMETHODIMP SetConfig(const ZMp4WriterConfig* config) override;
        STDMETHODIMP GetConfig(ZMp4WriterConfig* config) override;
    };

    class CSink : public ZEncodedSink {
    public:
        explicit CSink(ZMp4Writer* pWriter) : m_pWriter(pWriter) {}
        HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                             REFERENCE_TIME stop, BOOL key) override;

    private:
        ZMp4Writer* const m_pWriter;
    };

    HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input);
    HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input);
    HRESULT OpenMuxer();
    // The base name of the file the graph's file source plays, or empty.
    std::wstring SourceTitle();

    CConfig m_Config;
    CSink m_Sink;
    ZWindowPainter m_Painter;
    ZMp4WriterConfig m_config;
    std::unique_ptr<ZMp4Muxer> m_pMuxer;
    // The video track's encoder, whose decoder configuration may come only with its first picture.
    ZStreamEncoder* m_pVideoEncoder = nullptr;
    // The session's Open failed (and said so): its packets are dropped without a further error.
    bool m_openFailed = false;
};
