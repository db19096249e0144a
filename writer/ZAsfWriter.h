// "Tavrex Asf Writer": hands the raw pictures and PCM of its pins to the platform's Windows Media
// Format writer, which compresses them by a profile and writes the ASF file. The filter builds the
// profile from its connected pins (codec formats that fit the input), matches the writer's inputs
// to the pins and feeds the samples.
#pragma once

#include <dsbase.h>

#include <ZAsfWriterInterface.h>

#include <functional>
#include <string>
#include <vector>

#include "ZBaseWriter.h"
#include "ZVideoEncoderBase.h"

class ZAsfWriter : public ZBaseWriter {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ZAsfWriter(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZAsfWriter() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;
    HRESULT OnPinConnected(ZWriterInputPin* pin, IPin* peer) override;

    // What a new video stream's bit rate is, in bits a second: the upstream's rate ÷ 30, or, without
    // one, bit count × height × width × 30 ÷ 240 (in 64 bits: large pictures overflow 32).
    static DWORD VideoBitrate(const VIDEOINFOHEADER& input);

private:
    class CAsf : public CPart<IZAsfWriter, ZAsfWriter> {
    public:
        using CPart::CPart;
        STDMETHODIMP SetProfile(IWMProfile* profile) override;
        STDMETHODIMP GetProfile(IWMProfile** profile) override;
    };

    class CPainter : public ZPreviewPainter {
    public:
        explicit CPainter(ZAsfWriter* pWriter) : m_pWriter(pWriter) {}
        void PaintPreview() override { m_pWriter->PreviewWindow().Paint(); }

    private:
        ZAsfWriter* const m_pWriter;
    };

    // One input pin of the filter during a session.
    struct StreamRecord {
        ZWriterInputPin* pin;
        DWORD input;       // the pin's stream id until a writer input is matched to it
        bool matched;      // a writer input carries this pin's stream
        GUID majortype;
        CMediaType type;   // empty for a pin without a connection
        std::wstring connectionName;  // empty until a profile stream is assigned
    };

    HRESULT MatchProfile(IWMProfile* profile, IWMCodecInfo* codecs);
    HRESULT MatchInputs();
    // The first format of the codecs of a major type (newest codec first, or oldest) that `fits`
    // takes (S_OK; S_FALSE goes on, a failure ends the search with it). None: S_OK, null.
    static HRESULT FindCodecFormat(IWMCodecInfo* codecs, REFGUID major, bool newestFirst, IWMStreamConfig** chosen,
                                   std::vector<BYTE>* type, const std::function<HRESULT(const WM_MEDIA_TYPE&)>& fits);
    HRESULT NewVideoStream(IWMProfile* profile, IWMCodecInfo* codecs, StreamRecord& record, DWORD quality,
                           DWORD keyFrameSeconds);
    HRESULT NewAudioStream(IWMProfile* profile, IWMCodecInfo* codecs, StreamRecord& record);
    HRESULT SetUpStream(IWMStreamConfig* config, IWMProfile* profile, LPCWSTR name, LPCWSTR connectionName,
                        DWORD bitrate, WM_MEDIA_TYPE* type);
    HRESULT NameStream(IWMStreamConfig* config, IWMProfile* profile, StreamRecord& record);
    StreamRecord* RecordOf(ZWriterInputPin* pin);
    void ReleaseMediaWriter();
    IWMProfile* TakeProfile();

    CAsf m_Asf;
    CPainter m_Painter;
    std::vector<StreamRecord> m_streams;  // mux thread only
    IWMWriter* m_pMediaWriter;            // mux thread only (and the destructor)
    bool m_bWriting;
    bool m_bComInitialized;
    CCritSec m_csProfile;  // the stored profile: set on the application's thread, used by the mux thread
    IWMProfile* m_pProfile;
};
