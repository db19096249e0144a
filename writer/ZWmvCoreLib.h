// The platform's Windows Media Format writer, bound at run time: mingw has no import library for
// wmvcore.dll, and a system without the Windows Media components must still load the writer module.
#pragma once

#include <ZWmFormat.h>

struct ZWmvCoreLib {
    PFN_WMCreateWriter createWriter;
    PFN_WMCreateProfileManager createProfileManager;
};

// The entry points, loaded once and kept for the life of the process. The module is looked for
// where a static import would find it (the application's folder, then the system's), never in
// the current folder. Null with *phr set when it cannot be loaded.
const ZWmvCoreLib* LoadWmvCore(HRESULT* phr);
