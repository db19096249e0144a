/*
 * Ties the video page to a filter. OnConnect swaps any held IZcfVideo for one queried from the new
 * object; OnDisconnect or the destructor releases it.
 */
#include "CVideoCapture_Prop.h"

#include <commctrl.h>

CVideoCapture_Prop::CVideoCapture_Prop(LPUNKNOWN outer, HINSTANCE resources)
    : CBasePropertyPage(TEXT("Tavrex Video Capture Property"), outer, resources, IDD_ZCF_VIDEO_PAGE, IDS_ZCF_VIDEO_TITLE)
{
    InitCommonControls();
}

CVideoCapture_Prop::~CVideoCapture_Prop()
{
    if (m_video)
        m_video->Release();
}

HRESULT CVideoCapture_Prop::OnConnect(IUnknown* object)
{
    if (m_video)
        m_video->Release();
    m_video = nullptr;
    // If the query fails, m_video stays null, and OnDisconnect then returns E_UNEXPECTED.
    return object->QueryInterface(IID_IZcfVideo, reinterpret_cast<void**>(&m_video));
}

HRESULT CVideoCapture_Prop::OnDisconnect()
{
    if (!m_video)
        return E_UNEXPECTED;
    m_video->Release();
    m_video = nullptr;
    return NOERROR;
}
