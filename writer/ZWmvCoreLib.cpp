#include "ZWmvCoreLib.h"

#include <dsbase.h>

namespace {

CCritSec g_lock;
ZWmvCoreLib g_lib;
bool g_loaded = false;

}  // namespace

const ZWmvCoreLib* LoadWmvCore(HRESULT* phr)
{
    CAutoLock lock(&g_lock);
    if (g_loaded) {
        *phr = S_OK;
        return &g_lib;
    }
    // A plain LoadLibrary would also search the current folder, where anyone who can put a file
    // beside a document would get code run.
    HMODULE module = LoadLibraryExW(ZWM_MODULE_NAME, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) {
        *phr = HRESULT_FROM_WIN32(GetLastError());
        return nullptr;
    }
    g_lib.createWriter = reinterpret_cast<PFN_WMCreateWriter>(reinterpret_cast<void (*)()>(GetProcAddress(module, "WMCreateWriter")));
    g_lib.createProfileManager = reinterpret_cast<PFN_WMCreateProfileManager>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "WMCreateProfileManager")));
    if (!g_lib.createWriter || !g_lib.createProfileManager) {
        *phr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        FreeLibrary(module);
        return nullptr;
    }
    g_loaded = true;
    *phr = S_OK;
    return &g_lib;
}
