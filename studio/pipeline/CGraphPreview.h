// The graph that plays a source without encoding it: the picture into the cast engine window
// through a renderless VMR-9 and the studio's presenter, the sound muted. The live re-broadcast
// graph plays its live source with a second one and turns the sound up again.
#pragma once

#include "CGraphMain.h"

class CVMRGraphBuilder;
class CVMRVideoWindow;
class CVMRBasicVideo;
struct IVMRAllocatorPresenter;

class CGraphPreview : public CGraphMain {
public:
    explicit CGraphPreview(CZevCastSetting* setting);
    ~CGraphPreview() override;

    BOOL Init(HWND videoWindow, HWND notifyWindow) override;
    void Reset() override;
    HRESULT CreateGraph() override;
    HRESULT CreateOutputFilter(IGraphBuilder* graph) override;
    int Build(CZevCastSource* source, IZOggStream* streamSink) override;
    int ConfigureFilters(DWORD flags) override;
    LONGLONG GetCurrentPosition() override;
    bool SetPreviewVisible(bool visible) override;
    bool IsPreviewVisible() override;

    IBaseFilter* GetRenderer() const { return m_pRenderer; }
    CVMRGraphBuilder* GetGraphWrapper() const { return m_pGraphWrapper; }

private:
    void ReleasePreview();

    IBaseFilter* m_pRenderer = nullptr;
    int m_bPreviewVisible = 0;
    IVMRAllocatorPresenter* m_pPresenter = nullptr;
    CVMRVideoWindow* m_pVideoWindow = nullptr;
    CVMRBasicVideo* m_pBasicVideo = nullptr;
    CVMRGraphBuilder* m_pGraphWrapper = nullptr;
};
