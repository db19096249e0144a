// The audio capture filter's property page: the output format and state, refreshed every 500 ms,
// and a button that initialises the filter with a test format.
#pragma once

#include "CVideoCapture_Prop.h"

class CAudioCapture_Prop : public CBasePropertyPage {
public:
    // The edits in the order the page fills them, the state line, and the button.
    enum : int {
        IDC_FORMAT_TAG = 1023,
        IDC_CHANNELS = 1024,
        IDC_SAMPLES_PER_SEC = 1025,
        IDC_AVG_BYTES_PER_SEC = 1026,
        IDC_BLOCK_ALIGN = 1027,
        IDC_EXTRA_SIZE = 1028,
        IDC_STATE = 1029,
        IDC_BITS_PER_SAMPLE = 1030,
        IDC_INITIALIZE = 1032,
    };

    CAudioCapture_Prop(LPUNKNOWN outer, HINSTANCE resources);
    ~CAudioCapture_Prop() override;

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static constexpr UINT_PTR REFRESH_TIMER = 0;
    static constexpr UINT REFRESH_MS = 500;

    void ShowValues();
    void InitializeFilter();
    void StopTimer();

    IZcfAudio* m_audio = nullptr;
    HWND m_edits[8] = {};
    HWND m_button = nullptr;
};
