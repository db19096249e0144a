// The graph that re-broadcasts a live stream of the service. It does not decode the stream into
// the encoder: a second graph plays the stream in the cast engine window (its sound at half volume),
// and this graph, an encoding graph, captures the screen rectangle the picture plays in, with the
// sound of an input device, and encodes both into the broadcast's stream. The engine points the
// screen-capture filter's first item at the engine window.
#pragma once

#include "CGraphOgmWriter.h"
#include "CGraphPreview.h"

// Build's answer when the input audio device records nothing into the graph.
enum : int { ZEV_BUILD_NO_INPUT_AUDIO = 83 };

class CGraphOgmWriterLive : public CGraphOgmWriter {
public:
    explicit CGraphOgmWriterLive(CZevCastSetting* setting);
    ~CGraphOgmWriterLive() override;

    BOOL Init(HWND videoWindow, HWND notifyWindow) override;
    void Reset() override;
    HRESULT CreateGraph() override;
    HRESULT CreateOutputFilter(IGraphBuilder* graph) override;
    // -1 without a live source, 83 when no input audio reaches the graph, else the encoding side's
    // or the second graph's result.
    int Build(CZevCastSource* source, IZOggStream* streamSink) override;
    int ConfigureFilters(DWORD flags) override;
    HRESULT Run() override;
    HRESULT SetRunning(BOOL run) override;
    HRESULT Stop() override;
    void* QueryFilterInterface(REFIID iid) override;
    INT_PTR AddPlugInFilter(IBaseFilter* filter) override;
    HRESULT HandleGraphEvents(CGraphMain* graph) override;

    // The played stream's volume, 0..100 (clamped).
    void SetLiveAudioVolume(int level);

    CGraphPreview* GetSecondGraph() const { return m_pSecond; }
    const CZevCastDevice* GetCaptureSource() const { return m_pCaptureSource; }
    const CZevCastSetting& GetOwnSetting() const { return m_ownSetting; }

private:
    // Before the second graph, which is built on it.
    CZevCastSetting m_ownSetting;
    CGraphPreview* m_pSecond;
    CZevCastDevice* m_pCaptureSource = nullptr;
};
