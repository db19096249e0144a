// The screen-capture filter's property page: information only.
#pragma once

#include "dsbase.h"
#include "DsPropertyPage.h"
#include "ZCaptureFilters.h"

// Resource identifiers for both pages and the module icon. They must match the module's resources.
enum : int {
    IDD_ZCF_AUDIO_PAGE = 101,
    IDD_ZCF_VIDEO_PAGE = 102,
    IDI_ZCF_MODULE = 103,
    IDS_ZCF_AUDIO_TITLE = 105,
    IDS_ZCF_VIDEO_TITLE = 106,
};

class CVideoCapture_Prop : public CBasePropertyPage {
public:
    CVideoCapture_Prop(LPUNKNOWN outer, HINSTANCE resources);
    ~CVideoCapture_Prop() override;

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;

private:
    // The reference taken in OnConnect.
    IZcfVideo* m_video = nullptr;
};
