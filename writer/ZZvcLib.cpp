/*
 * Loads the media player's codec library and resolves the entry points the writer calls, with the
 * same all-or-nothing rule as the other bindings. The library path is taken from the caller, else
 * from a registry value naming the player's folder. Once every entry point is bound, the library's
 * log messages go to the debugger output through a local callback.
 */
#include "ZZvcLib.h"

#include <stdio.h>

#include "ZCodecLoader.h"

namespace {

// Has the form of the library's log callback. A message longer than the buffer is cut to 1023
// characters, and one that fails to format is dropped.
void LogToDebugger(void*, int, const char* format, va_list args)
{
    char text[1024];
    if (vsnprintf(text, sizeof(text), format, args) >= 0)
        OutputDebugStringA(text);
}

template <class T>
bool Resolve(HMODULE module, const char* name, T* function)
{
    // Through a generic function type: FARPROC itself declares no parameters.
    *function = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    // On a missing name the pointer is left null, so the caller's && chain can stop there.
    return *function != nullptr;
}

}  // namespace

std::string ZZvcLib::PlayerLibraryPath()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\TAVREX\\ZevPlayer", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::string();
    std::string folder;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only asks for the size in bytes. Only string types are
    // taken, and any failure leaves the folder empty.
    if (RegQueryValueExA(key, "ProgramFolder", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        folder.resize(size);
        if (RegQueryValueExA(key, "ProgramFolder", nullptr, &type, (BYTE*)folder.data(), &size) == ERROR_SUCCESS) {
            // The second query may report fewer bytes than the first, so the text is cut to the
            // smaller count.
            folder.resize(size < folder.size() ? size : folder.size());
            // The stored text need not end in a NUL, and may carry several.
            folder.resize(strnlen(folder.c_str(), folder.size()));
        } else {
            folder.clear();
        }
    }
    RegCloseKey(key);
    if (folder.empty())
        return folder;
    // The DLL name is only appended to a folder that was found, so a missing key or value gives an
    // empty path.
    return folder + "\\ZVC.dll";
}

BOOL ZZvcLib::LoadZvcLibrary(LPCSTR explicitPath)
{
    Unload();
    // An explicit path, even an empty one, replaces the registry lookup. Either way, an empty
    // result passes null as the second location.
    const std::string second = explicitPath ? std::string(explicitPath) : PlayerLibraryPath();
    m_module = LoadCodecLibrary("ZVC.dll", second.empty() ? nullptr : second.c_str());
    if (!m_module)
        return FALSE;
    const bool all = Resolve(m_module, "avcodec_find_decoder", &avcodec_find_decoder) &&
                     Resolve(m_module, "avcodec_find_encoder", &avcodec_find_encoder) &&
                     Resolve(m_module, "avcodec_open", &avcodec_open) &&
                     Resolve(m_module, "avcodec_alloc_context", &avcodec_alloc_context) &&
                     Resolve(m_module, "avcodec_alloc_frame", &avcodec_alloc_frame) &&
                     Resolve(m_module, "avcodec_decode_video", &avcodec_decode_video) &&
                     Resolve(m_module, "avcodec_encode_video", &avcodec_encode_video) &&
                     Resolve(m_module, "avcodec_flush_buffers", &avcodec_flush_buffers) &&
                     Resolve(m_module, "avcodec_close", &avcodec_close) &&
                     Resolve(m_module, "avcodec_version", &avcodec_version) &&
                     Resolve(m_module, "avcodec_build", &avcodec_build) &&
                     Resolve(m_module, "av_free", &av_free) &&
                     Resolve(m_module, "av_log_set_callback", &av_log_set_callback) &&
                     Resolve(m_module, "av_log_get_callback", &av_log_get_callback) &&
                     Resolve(m_module, "avpicture_deinterlace", &avpicture_deinterlace) &&
                     Resolve(m_module, "img_resample_init", &img_resample_init) &&
                     Resolve(m_module, "img_resample_close", &img_resample_close) &&
                     Resolve(m_module, "img_resample", &img_resample);
    // A partly resolved library is not kept; Unload clears what was bound.
    if (!all) {
        Unload();
        return FALSE;
    }
    // The callback is installed only after all entry points resolved, since av_log_set_callback is
    // one of them.
    av_log_set_callback(LogToDebugger);
    return TRUE;
}

void ZZvcLib::Unload()
{
    // Every pointer is cleared along with the module, so IsLoaded and the public entry points
    // never refer to a freed library.
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
    avcodec_find_decoder = nullptr;
    avcodec_find_encoder = nullptr;
    avcodec_open = nullptr;
    avcodec_alloc_context = nullptr;
    avcodec_alloc_frame = nullptr;
    avcodec_decode_video = nullptr;
    avcodec_encode_video = nullptr;
    avcodec_flush_buffers = nullptr;
    avcodec_close = nullptr;
    avcodec_version = nullptr;
    avcodec_build = nullptr;
    av_free = nullptr;
    av_log_set_callback = nullptr;
    av_log_get_callback = nullptr;
    avpicture_deinterlace = nullptr;
    img_resample_init = nullptr;
    img_resample_close = nullptr;
    img_resample = nullptr;
}
