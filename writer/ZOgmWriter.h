// "Tavrex Ogg Writer": the writer filter at the end of the studio's encoding graph. It encodes its
// video (MPEG-4 through the codec library by default) and its PCM audio (to Vorbis), multiplexes
// both into Ogg pages of the OGM kind and writes them to a file, to the studio's stream buffer, or
// to both. It can also be the graph's reference clock.
#pragma once

#include <dsbase.h>

#include <ZOgmWriterInterface.h>
#include <ZUmcH264Api.h>

#include "ZAvcodecSettings.h"
#include "ZBaseWriter.h"
#include "ZCodecSettings.h"
#include "ZOggMuxer.h"
#include "ZPacketLoop.h"
#include "ZWindowPainter.h"
#include "ZVideoEncoderBase.h"

// The filter's clock: the multimedia timer's milliseconds, counted on from where it was.
class ZOgmWriterClock : public CBaseReferenceClock {
public:
    ZOgmWriterClock(LPUNKNOWN pOuter, HRESULT* phr);
    REFERENCE_TIME GetPrivateTime() override;

private:
    DWORD m_dwLastTime;
    REFERENCE_TIME m_rtPrivate;
};

class ZOgmWriter : public ZBaseWriter {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return CreateInstanceOf<ZOgmWriter>(pUnk, phr); }
    ZOgmWriter(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZOgmWriter() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Drops the sink's first data page while streams are still active, so that a mux thread
    // waiting for room in a full live buffer can finish; then the base Stop.
    STDMETHODIMP Stop() override;

    HRESULT CreateStreamEncoder(ZWriterInputPin* pin) override;
    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;
    HRESULT OnPinConnected(ZWriterInputPin* pin, IPin* peer) override;
    HRESULT CheckInputType(const CMediaType* type, ZWriterInputPin* pin) override;

    // The codec library's settings for this configuration, frame rate, pass mode and output file.
    static ZAvcodecSettings MakeAvcodecSettings(const ZOgmWriterConfig& config, double framesPerSecond,
                                                LONG passMode, LPCWSTR outputFile);
    // The x264 settings, filled the same way.
    static ZX264Settings MakeX264Settings(const ZOgmWriterConfig& config, double framesPerSecond, LONG passMode,
                                          LPCWSTR outputFile);
    // The outside H.264 library's parameters for this configuration and frame rate.
    static void FillUmcH264Params(const ZOgmWriterConfig& config, double framesPerSecond, ZUmcH264Settings* params);

private:
    class CConfig : public CPart<IZOgmWriter, ZOgmWriter> {
    public:
        using CPart::CPart;
        STDMETHODIMP SetConfig(const ZOgmWriterConfig* config) override;
        STDMETHODIMP GetConfig(ZOgmWriterConfig* config) override;
        STDMETHODIMP SetOutput(IZOggStream* sink) override;
        STDMETHODIMP GetOutput(IZOggStream** sink) override;
        STDMETHODIMP EnableClock(LONG enable) override;
    };

    // What the packet loop produces goes into the Ogg pages.
    class CSink : public ZEncodedSink {
    public:
        explicit CSink(ZOgmWriter* pWriter) : m_pWriter(pWriter) {}
        HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                             REFERENCE_TIME stop, BOOL key) override;

    private:
        ZOgmWriter* const m_pWriter;
    };

    HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input);
    HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input);

    CConfig m_Config;
    ZWindowPainter m_Painter;
    CSink m_Sink;
    ZOgmWriterConfig m_config;
    ZOggMuxer* m_pMuxer;
    IZOggStream* m_pSink;
    volatile LONG m_bClockEnabled;
    ZOgmWriterClock* m_pClock;
};
