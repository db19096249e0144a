// The graph that encodes a source into the broadcast's Ogg stream: the graph base with the Ogg
// writer as its output, the stream buffer as the writer's sink, and a preview branch that splits
// the video in front of the writer (Infinite Pin Tee) and shows it through a renderless VMR-9 and
// the studio's presenter. A preview branch that cannot be built is taken down again and the video
// goes straight to the writer, so a cast never loses its video for the sake of its preview.
#pragma once

#include "CGraphMain.h"

class CVMRGraphBuilder;
class CVMRVideoWindow;
class CVMRBasicVideo;
struct IVMRAllocatorPresenter;

// The names the graph gives the filters it adds.
#define ZEV_NAME_OGG_WRITER L"Tavrex Ogg Writer"
#define ZEV_NAME_INF_TEE L"Infinite Pin Tee"
#define ZEV_NAME_ZVF_CONVERTER L"Color Space Converter (ZVF)"
#define ZEV_NAME_SYSTEM_CONVERTER L"Color Space Converter"
#define ZEV_NAME_VMR9 L"VMR9 - Renderless mode"

class CGraphOgmWriter : public CGraphMain {
public:
    explicit CGraphOgmWriter(CZevCastSetting* setting);
    ~CGraphOgmWriter() override;

    BOOL Init(HWND videoWindow, HWND notifyWindow) override;
    void Reset() override;
    HRESULT CreateGraph() override;
    HRESULT CreateOutputFilter(IGraphBuilder* graph) override;
    int Build(CZevCastSource* source, IZOggStream* streamSink) override;
    int ConfigureFilters(DWORD flags) override;
    LONGLONG GetCurrentPosition() override;
    bool SetPreviewVisible(bool visible) override;
    bool IsPreviewVisible() override;

    IBaseFilter* GetRenderer() const { return m_pVMR; }
    CVMRGraphBuilder* GetGraphWrapper() const { return m_pGraphWrapper; }

protected:
    // The wrapper's video objects, the presenter and the renderer, out of the graph.
    void ReleasePreview();
    void ReleaseGraphWrapper();
    // Builds the branch between the upstream pin and the writer's input; false when it could not be
    // built (nothing of it is left then).
    bool BuildPreviewBranch(IPin* upstream, IPin* writerInput);
    void RemoveAndRelease(IBaseFilter*& filter);
    // Makes the writer's clock the graph's and the renderer's, and keeps the writer's own preview
    // window hidden, so that the picture shows only through the presenter.
    void HandOverPreview();
    // The writer's own preview window hidden and its drawing off.
    void HideWriterPreview();

    IZOggStream* m_pStreamSink = nullptr;
    IBaseFilter* m_pVMR = nullptr;
    int m_bPreviewVisible = 0;
    IVMRAllocatorPresenter* m_pPresenter = nullptr;
    CVMRVideoWindow* m_pVideoWindow = nullptr;
    CVMRBasicVideo* m_pBasicVideo = nullptr;
    CVMRGraphBuilder* m_pGraphWrapper = nullptr;
    IBaseFilter* m_pTee = nullptr;
    IBaseFilter* m_pConverter = nullptr;
    // Set when the writer's video input could not be connected again after a failed branch.
    bool m_bVideoLost = false;
};
