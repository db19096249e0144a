// What the file writers (AVI, MP4, FLV/SWF) share beyond the filter base: one configuration
// record exchanged whole through the format's interface, the encoders' output handed to the
// format's muxer, the video pin's preview, and where the H.264 and MP3 encoders come from.
#pragma once

#include <dsbase.h>

#include "MediaTypeUtil.h"
#include "ZBaseWriter.h"
#include "ZEncoderFactory.h"
#include "ZEncoderSetup.h"
#include "ZPacketLoop.h"
#include "ZWindowPainter.h"

template <class Interface, class Config>
class ZRecordWriter : public ZBaseWriter, protected ZEncodedSink {
public:
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        CheckPointer(ppv, E_POINTER);
        if (riid == m_iidConfig)
            return GetInterface(static_cast<Interface*>(&m_Config), ppv);
        return ZBaseWriter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT OnPinConnected(ZWriterInputPin* pin, IPin* peer) override
    {
        const HRESULT hr = ZBaseWriter::OnPinConnected(pin, peer);
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT CreateStreamEncoder(ZWriterInputPin* pin) override
    {
        CAutoLock lock(FilterLock());
        const HRESULT hr = DropStreamEncoder(pin);
        if (hr != S_OK)
            return hr;
        const CMediaType& input = pin->ConnectionType();
        if (IsVideoInfo(input) && EncodesVideo())
            return CreateVideoEncoder(pin, input);
        if (IsWaveFormat(input))
            return CreateAudioEncoder(pin, input);
        return E_FAIL;
    }

    // Where the H.264 and MP3 encoders come from: the module's own unless a test hands in another
    // (before the pins connect).
    void SetEncoderFactory(ZEncoderFactory* factory) { m_pFactory = factory ? factory : &ModuleEncoderFactory(); }

protected:
    ZRecordWriter(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid, REFIID iidConfig, const Config& defaults, HRESULT* phr)
        : ZBaseWriter(name, pUnk, clsid, phr), m_config(defaults), m_pFactory(&ModuleEncoderFactory()),
          m_iidConfig(iidConfig), m_Config(this), m_Painter(PreviewWindow())
    {
    }

    virtual bool EncodesVideo() const { return true; }
    virtual HRESULT CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input) = 0;
    virtual HRESULT CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input) = 0;

    // The encoded video's type and the encoder's set-up from the record's video fields; E_OUTOFMEMORY
    // when the type cannot be made.
    HRESULT PrepareVideo(const CMediaType& input, CMediaType& output, ZVideoSetup& setup)
    {
        const DWORD fourcc = (DWORD)m_config.videoFourcc;
        output = MakeVideoOutputType(*(const VIDEOINFOHEADER*)input.pbFormat, fourcc, FrameDuration());
        if (output.majortype == GUID_NULL)
            return E_OUTOFMEMORY;
        const ZVideoConfig video = {fourcc, m_config.videoRateMode, m_config.videoBitRate, m_config.videoQuality,
                                    m_config.keyFrameInterval};
        setup = MakeVideoSetup(video, FramesPerSecond(((const VIDEOINFOHEADER*)output.pbFormat)->AvgTimePerFrame),
                               PassMode(), OutputFileName());
        if (video.rateMode == 2 && setup.statsFile.empty())
            setup.statsFile = TempStatsFile();
        return S_OK;
    }
    // Only the video pin's encoder paints the preview.
    ZPreviewPainter* PainterFor(ZWriterInputPin* pin) { return pin == VideoPin() ? &m_Painter : nullptr; }
    HRESULT OpenMp3Encoder(ZWriterInputPin* pin, const CMediaType& input)
    {
        return KeepStreamEncoder(pin, OpenMp3StreamEncoder(*m_pFactory, input, &m_config.audioVbr,
                                                           m_config.audioBitRate, m_config.mp3Quality));
    }
    ZEncodedSink& Sink() { return *this; }

    Config m_config;
    ZEncoderFactory* m_pFactory;

private:
    class CConfig : public CPart<Interface, ZRecordWriter> {
    public:
        using CPart<Interface, ZRecordWriter>::CPart;
        STDMETHODIMP SetConfig(const Config* config) override
        {
            return this->m_pWriter->StoreConfig(this->m_pWriter->m_config, config);
        }
        STDMETHODIMP GetConfig(Config* config) override
        {
            return this->m_pWriter->LoadConfig(this->m_pWriter->m_config, config);
        }
    };

    const IID m_iidConfig;
    CConfig m_Config;
    ZWindowPainter m_Painter;
};
