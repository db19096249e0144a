// Runs "Tavrex Avi Writer" from zwriter.dll, as an application creates it, in a graph fed by a
// sample pusher of 320x240 YUY2 frames at 25 a second (and 16-bit stereo PCM with --audio).
//   zwriter_avi_graph_probe OUT.avi FRAMES [--fourcc FCC] [--two-pass] [--mp3only] [--audio RATE] [--vbr]
//       [--kbps N] [--side] [--no-video] [--mp3-frames PACKETS]
// With --mp3-frames the writer is built into the probe and its MP3 encoder replays the frames of
// PACKETS ([32-bit length][key byte][bytes] records), one for every 1152 (576 below 32 kHz) samples
// of PCM; "audio frames N" tells how many it handed out.
// Prints "connected video 0|1" (and "connected audio 0|1" and the configuration's "audio vbr N"
// afterwards with --audio), what SetConfig answers while the graph runs, then, once the graph has
// completed without a writer error, "done". With --two-pass the graph runs twice (pass modes 1
// and 2, rate mode 2) and "pass1 avi BYTES stats 0|1" tells what the first pass left.
// Exit 0 when every connection made and every run completed; 2 when nothing was connected.
#include <dsbase.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <ZAviWriterInterface.h>
#include <ZWriter.h>

#include "PlayerRegistry.h"
#include "AviTestUtil.h"
#include "ZAviWriter.h"
#include "WriterProbeSupport.h"
#include "WriterTestFormat.h"

namespace {

const REFERENCE_TIME kFrameTime = 400000;
const int kWidth = 320, kHeight = 240;

// An MP3 encoder that hands out frames made beforehand, at the pace of the PCM it is fed.
class ReplayMp3Encoder : public ZStreamEncoder {
public:
    explicit ReplayMp3Encoder(const std::vector<std::vector<BYTE>>& frames) : m_frames(frames) {}
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void*) override
    {
        const WAVEFORMATEX* wf = (const WAVEFORMATEX*)input->pbFormat;
        m_rate = wf->nSamplesPerSec;
        m_frameBytes = (LONG)wf->nBlockAlign * (m_rate >= 32000 ? 1152 : 576);
        m_inputType = *input;
        m_outputType = *output;
        return 1;
    }
    void Close() override {}
    LONG Encode(const BYTE*, LONG* length, BYTE* output, BOOL, BOOL* key) override
    {
        m_pending += *length;
        *length = 0;
        if (key)
            *key = TRUE;
        if (m_pending < m_frameBytes || m_next >= m_frames.size())
            return 0;
        m_pending -= m_frameBytes;
        const std::vector<BYTE>& frame = m_frames[m_next++];
        memcpy(output, frame.data(), frame.size());
        m_time = (REFERENCE_TIME)m_next * (m_rate >= 32000 ? 1152 : 576) * 10000000 / m_rate;
        return (LONG)frame.size();
    }
    LONG GetOutputBuffer(LONG, BYTE** buffer) override
    {
        *buffer = m_buffer;
        return sizeof(m_buffer);
    }
    REFERENCE_TIME GetOutputTime() override { return m_time; }
    int GetExtraData(BYTE** bytes, LONG* length) override
    {
        if (!bytes || !length)
            return 0;
        *bytes = nullptr;
        *length = 0;
        return 1;
    }
    size_t Handed() const { return m_next; }

private:
    const std::vector<std::vector<BYTE>>& m_frames;
    DWORD m_rate = 0;
    LONG m_frameBytes = 0;
    LONG m_pending = 0;
    size_t m_next = 0;
    REFERENCE_TIME m_time = 0;
    BYTE m_buffer[4096];
};

class ReplayFactory : public ZEncoderFactory {
public:
    std::vector<std::vector<BYTE>> frames;
    ReplayMp3Encoder* last = nullptr;
    ZStreamEncoder* OpenH264Encoder(ZVideoEngine, const ZVideoSetup&, const CMediaType&, const CMediaType&,
                                    ZPreviewPainter*) override
    {
        return nullptr;
    }
    ZStreamEncoder* OpenMp3Encoder(const ZLameSettings&, const CMediaType& input, const CMediaType& output) override
    {
        last = new ReplayMp3Encoder(frames);
        last->Open(&input, &output, nullptr);
        return last;
    }
};

// One run of the graph: every frame pushed, then the end; true when it completed without error.
bool RunOnce(IMediaControl* control, IMediaEvent* events, CSamplePusher* video, CSamplePusher* audio,
             DWORD audioRate, int frames, IZAviWriter* avi)
{
    if (FAILED(control->Pause())) {
        Say("the graph did not start");
        return false;
    }
    ZAviWriterConfig config = {};
    avi->GetConfig(&config);
    Say("set config while running %08lx", (unsigned long)avi->SetConfig(&config));
    if (FAILED(control->Run())) {
        Say("the graph did not start");
        return false;
    }
    bool pushed = true;
    const long frameBytes = kWidth * kHeight * 2;
    for (int n = 0; n < frames && pushed; n++) {
        const REFERENCE_TIME start = n * kFrameTime, stop = (n + 1) * kFrameTime;
        if (audio)
            pushed = audio->Push(start, stop, (long)(audioRate / 25 * 4), 0) == S_OK;
        if (video && pushed)
            pushed = video->Push(start, stop, frameBytes, (BYTE)(32 + (n * 5) % 192)) == S_OK;
    }
    for (CSamplePusher* pusher : {audio, video})
        if (pusher)
            pusher->PushEndOfStream();
    const bool completed = pushed && CompletedWithoutError(events);
    control->Stop();
    return completed;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 9;
    const std::wstring out = argv[1];
    const int frames = _wtoi(argv[2]);
    ZAviWriterConfig config = ZAVI_DEFAULT_CONFIG;
    bool twoPass = false, withVideo = true;
    DWORD audioRate = 0;
    ReplayFactory replay;
    for (int i = 3; i < argc; i++) {
        const std::wstring a = argv[i];
        if (a == L"--fourcc" && i + 1 < argc && wcslen(argv[i + 1]) == 4) {
            const wchar_t* f = argv[++i];
            config.videoFourcc = (LONG)MAKEFOURCC(f[0], f[1], f[2], f[3]);
        } else if (a == L"--two-pass") {
            twoPass = true;
            config.videoRateMode = 2;
        } else if (a == L"--mp3only") {
            config.mp3Only = 1;
        } else if (a == L"--mp3-frames" && i + 1 < argc) {
            const std::vector<BYTE> raw = ReadWholeFile(argv[++i]);
            for (size_t at = 0; at + 5 <= raw.size(); at += 5 + U32At(raw, at))
                replay.frames.emplace_back(raw.begin() + at + 5, raw.begin() + at + 5 + U32At(raw, at));
        } else if (a == L"--side") {
            config.sideMp3File = 1;
        } else if (a == L"--no-video") {
            withVideo = false;
        } else if (a == L"--kbps" && i + 1 < argc) {
            config.audioBitRate = _wtoi(argv[++i]);
        } else if (a == L"--vbr") {
            config.audioVbr = 1;
        } else if (a == L"--audio" && i + 1 < argc) {
            audioRate = (DWORD)_wtoi(argv[++i]);
        } else {
            return 9;
        }
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    zctest::ScopedPlayerFolder player{zctest::BuildFolder("player")};
    WriterGraphParts parts;
    bool made;
    if (replay.frames.empty()) {
        made = parts.Make(CLSID_ZAviWriter, L"Tavrex Avi Writer");
    } else {
        HRESULT hr = S_OK;
        ZAviWriter* built = new ZAviWriter(nullptr, &hr);
        built->SetEncoderFactory(&replay);
        IBaseFilter* filter = nullptr;
        built->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&filter);
        made = parts.MakeWith(filter, L"Tavrex Avi Writer");
    }
    if (!made)
        return 3;
    IGraphBuilder* graph = parts.graph;
    IBaseFilter* writer = parts.writer;
    IMediaControl* control = parts.control;
    IMediaEvent* events = parts.events;
    IZAviWriter* avi = nullptr;
    IFileSinkFilter* fileSink = nullptr;
    IZWriterSettings* settings = nullptr;
    writer->QueryInterface(IID_IZAviWriter, (void**)&avi);
    writer->QueryInterface(IID_IFileSinkFilter, (void**)&fileSink);
    writer->QueryInterface(IID_IZWriterSettings, (void**)&settings);
    if (!avi || !fileSink || !settings)
        return 4;
    avi->SetConfig(&config);
    fileSink->SetFileName(out.c_str(), nullptr);
    if (twoPass)
        settings->SetPassMode(ZWRITER_PASS_FIRST);
    HidePreview(writer);

    const CMediaType videoType =
        YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, kWidth, kHeight, kFrameTime);
    CSamplePusher* video = nullptr;
    bool videoConnected = !withVideo;
    if (withVideo) {
        video = CSamplePusher::Create(videoType, kWidth * kHeight * 2);
        graph->AddFilter(video, L"video");
        videoConnected = ConnectToWriter(graph, writer, video->OutputPin(), &videoType, "video");
    }
    CSamplePusher* audio = nullptr;
    bool audioConnected = true;
    if (audioRate) {
        const CMediaType audioType = PcmType(audioRate, 2, 16);
        audio = CSamplePusher::Create(audioType, (long)(audioRate / 25 * 4));
        graph->AddFilter(audio, L"audio");
        audioConnected = ConnectToWriter(graph, writer, audio->OutputPin(), &audioType, "audio");
        ZAviWriterConfig now = {};
        avi->GetConfig(&now);
        Say("audio vbr %ld", now.audioVbr);
    }

    // A refused audio pin leaves a recording of the video alone.
    if (!audioConnected && audio) {
        audio->Release();
        audio = nullptr;
    }
    int result = videoConnected ? 0 : 2;
    if (result == 0 && twoPass) {
        if (!RunOnce(control, events, video, audio, audioRate, frames, avi))
            result = 1;
        const std::wstring stats = out + L".stats";
        Say("pass1 avi %lld stats %d", FileBytes(out), FileBytes(stats) >= 0 ? 1 : 0);
        if (result == 0 && FAILED(settings->SetPassMode(ZWRITER_PASS_SECOND)))
            result = 5;
    }
    if (result == 0 && !RunOnce(control, events, video, audio, audioRate, frames, avi))
        result = 1;
    if (replay.last)
        Say("audio frames %zu", replay.last->Handed());
    if (result == 0)
        Say("done");
    ReleaseAll({settings, fileSink, static_cast<IUnknown*>(avi), events, control, graph, writer});
    if (video)
        video->Release();
    if (audio)
        audio->Release();
    CoUninitialize();
    return result;
}
