// The presenter's state and every operation of its interface but making the renderer and painting,
// which belong to the Direct3D presenter built on it; and the placement of the overlay lines.
#pragma once

#include "VMR9AllocatorPresenter.h"
#include "VMRTexture.h"
#include "VMRTextureQueue.h"
#include "dsbase.h"

#include <atomic>

class IVMRAllocatorPresenterImpl : public IVMRAllocatorPresenter {
public:
    IVMRAllocatorPresenterImpl(const IVMRAllocatorPresenterImpl&) = delete;
    IVMRAllocatorPresenterImpl& operator=(const IVMRAllocatorPresenterImpl&) = delete;

    // One count for every interface part of the object.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetLockableBackBuffer(BOOL lockable) override;
    STDMETHODIMP GetLockableBackBuffer(BOOL* lockable) override;
    STDMETHODIMP SetSubtitleTime(REFERENCE_TIME time) override;
    STDMETHODIMP SetRects(RECT windowRect, RECT videoRect) override;
    STDMETHODIMP GetVideoSize(SIZE* size) override;
    STDMETHODIMP SetSubtitleVisible(BOOL visible) override;
    STDMETHODIMP GetSubtitleVisible(BOOL* visible) override;
    STDMETHODIMP SetSubtitleProvider(ISubPicProvider* provider) override;
    STDMETHODIMP GetSubtitleProvider(ISubPicProvider** provider) override;
    STDMETHODIMP SetSubtitleStyle(const SFontStyle* style) override;
    STDMETHODIMP GetSubtitleStyle(SFontStyle* style) override;
    STDMETHODIMP SetSubtitleXPercent(int percent) override;
    STDMETHODIMP GetSubtitleXPercent(int* percent) override;
    STDMETHODIMP SetSubtitleYPercent(int percent) override;
    STDMETHODIMP GetSubtitleYPercent(int* percent) override;
    STDMETHODIMP SetSubtitleMarginX(int percent) override;
    STDMETHODIMP GetSubtitleMarginX(int* percent) override;
    STDMETHODIMP SetSubtitleMarginY(int percent) override;
    STDMETHODIMP GetSubtitleMarginY(int* percent) override;
    STDMETHODIMP SetSubtitleCharSpacing(int percent) override;
    STDMETHODIMP GetSubtitleCharSpacing(int* percent) override;
    STDMETHODIMP SetSubtitleLineSpacing(int percent) override;
    STDMETHODIMP GetSubtitleLineSpacing(int* percent) override;
    STDMETHODIMP SetSubtitleAlignLeft(BOOL alignLeft) override;
    STDMETHODIMP GetSubtitleAlignLeft(BOOL* alignLeft) override;
    STDMETHODIMP InvalidateSubtitle(REFERENCE_TIME time) override;
    STDMETHODIMP SetMessageVisible(BOOL visible) override;
    STDMETHODIMP GetMessageVisible(BOOL* visible) override;
    STDMETHODIMP SetMessageText(LPCWSTR text) override;
    STDMETHODIMP GetMessageText(LPWSTR* text) override;
    STDMETHODIMP SetMessageStyle(const SFontStyle* style) override;
    STDMETHODIMP GetMessageStyle(SFontStyle* style) override;
    STDMETHODIMP SetMessageXPercent(int percent) override;
    STDMETHODIMP GetMessageXPercent(int* percent) override;
    STDMETHODIMP SetMessageYPercent(int percent) override;
    STDMETHODIMP GetMessageYPercent(int* percent) override;
    STDMETHODIMP SetMessageMarginX(int percent) override;
    STDMETHODIMP GetMessageMarginX(int* percent) override;
    STDMETHODIMP SetMessageMarginY(int percent) override;
    STDMETHODIMP GetMessageMarginY(int* percent) override;
    STDMETHODIMP SetMessageCharSpacing(int percent) override;
    STDMETHODIMP GetMessageCharSpacing(int* percent) override;
    STDMETHODIMP SetMessageLineSpacing(int percent) override;
    STDMETHODIMP GetMessageLineSpacing(int* percent) override;
    STDMETHODIMP InvalidateMessage(REFERENCE_TIME time) override;

    // Draws the subtitle lines, then the message lines, for the subtitle clock onto the device's
    // render target, the window rectangle's size standing for the back buffer. Called under the
    // presenter lock; always S_FALSE (an overlay never fails a frame).
    HRESULT DrawOverlays();

protected:
    explicit IVMRAllocatorPresenterImpl(HWND window);
    // The queues go first: their threads use the allocators.
    virtual ~IVMRAllocatorPresenterImpl();
    // Deletes the queues, then the allocators: the derived presenter does so before its device goes.
    void DeleteOverlays();

    CCritSec m_lock;
    std::atomic<LONG> m_ref{1};
    HWND m_window;
    int m_nativeWidth = 0;
    int m_nativeHeight = 0;
    int m_aspectX = 0;
    int m_aspectY = 0;
    RECT m_videoRect = {};
    RECT m_windowRect = {};
    std::atomic<int> m_subXPercent{50};
    std::atomic<int> m_subYPercent{90};
    std::atomic<int> m_msgXPercent{1};
    std::atomic<int> m_msgYPercent{1};
    std::atomic<BOOL> m_subAlignLeft{0};
    std::atomic<BOOL> m_lockableBackBuffer{1};
    std::atomic<REFERENCE_TIME> m_subtitleClock{0};
    CVMRTextureAllocator* m_subAllocator = nullptr;
    CVMRTextureAllocator* m_msgAllocator = nullptr;
    CVMRSubTextureQueue* m_subQueue = nullptr;
    CVMRMsgTextureQueue* m_msgQueue = nullptr;

private:
    void DrawQueue(CVMRTextTextureQueue* queue, int xPercent, int yPercent, bool alignLeft);
};
