// Shows one frame through the presenter in a window on screen and keeps it there until the file
// named by its argument exists: a green 640 x 480 frame in the top-left 320 x 240 of a 400 x 300 window, black bands
// around it and the message "LIVE" over it. Prints "window <x> <y>" (the client area's screen
// place) once the picture is up. The renderer is stood in for, as in the device tests.
#include <windows.h>

#include <cstdio>

#include "PresenterTestUtil.h"
#include "TestWindow.h"

using namespace presentertest;

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND window = zctest::MakePlainWindow({60, 60, 460, 360}, WS_VISIBLE);
    // The photograph reads the screen: no other program's window may lie over this one.
    zctest::KeepAboveOtherPrograms(window);
    HRESULT hr = E_FAIL;
    auto* presenter = new CTestVMR9Presenter(window, &hr);
    CFakeAllocatorNotify notify;
    VMR9AllocationInfo info = AllocationInfo(640, 480);
    DWORD buffers = 1;
    IDirect3DSurface9* frame = nullptr;
    if (FAILED(hr) || FAILED(presenter->AdviseNotify(&notify)) ||
        FAILED(presenter->InitializeDevice(VMR9_PRESENTER_USER_ID, &info, &buffers)) ||
        FAILED(presenter->GetSurface(VMR9_PRESENTER_USER_ID, 0, 0, &frame))) {
        printf("failed %08lx\n", hr);
        return 1;
    }
    presenter->GetDevice()->ColorFill(frame, nullptr, D3DCOLOR_XRGB(0, 255, 0));
    presenter->SetRects({0, 0, 400, 300}, {0, 0, 320, 240});
    SFontStyle style;
    style.bodyColor = RGB(255, 255, 0);
    style.size = 40;
    presenter->SetMessageStyle(&style);
    presenter->SetMessageText(L"LIVE");
    for (int i = 0; i < 500 && !presenter->Messages()->IsSettled(); ++i)
        Sleep(10);
    VMR9PresentationInfo present = {};
    present.lpSurf = frame;
    presenter->PresentImage(VMR9_PRESENTER_USER_ID, &present);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    printf("window %ld %ld\n", origin.x, origin.y);
    fflush(stdout);

    // Frames go on (as a stream's would) until the driver has its photograph, for at most a minute.
    for (int i = 0; i < 1200 && GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES; ++i) {
        PumpMessages();
        presenter->PresentImage(VMR9_PRESENTER_USER_ID, &present);
        Sleep(50);
    }
    frame->Release();
    presenter->Release();
    DestroyWindow(window);
    CoUninitialize();
    printf("done\n");
    return 0;
}
