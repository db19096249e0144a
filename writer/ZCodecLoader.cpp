#include "ZCodecLoader.h"

#include <string.h>

#include <string>

namespace {

// The loader's own flags keep the current directory out of every search, the dependencies'
// included.
const DWORD kByName = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
const DWORD kByPath = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// A relative path would be resolved against the current directory.
bool IsFullPath(LPCSTR path)
{
    return path && ((path[0] == '\\' && path[1] == '\\') ||
                    (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                     (path[2] == '\\' || path[2] == '/')));
}

// A full path, with the library's folder searched first for its dependencies. Systems without the
// search flags (Windows 7 before its loader update) refuse them; the older altered search path is
// the nearest they have.
HMODULE LoadByPath(LPCSTR path)
{
    HMODULE module = LoadLibraryExA(path, nullptr, kByPath);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module;
}

}  // namespace

HMODULE LoadCodecLibrary(LPCSTR fileName, LPCSTR secondPath)
{
    if (!fileName || !*fileName || strchr(fileName, '\\') || strchr(fileName, '/'))
        return nullptr;
    HMODULE module = LoadLibraryExA(fileName, nullptr, kByName);
    if (module)
        return module;

    char host[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, host, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        std::string path(host, length);
        const size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos) {
            path.resize(slash + 1);
            path += fileName;
            module = LoadByPath(path.c_str());
            if (module)
                return module;
        }
    }

    if (IsFullPath(secondPath))
        module = LoadByPath(secondPath);
    return module;
}
