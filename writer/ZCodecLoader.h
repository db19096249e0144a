// Loading of the codec libraries that the encoder adapters bind at run time.
#pragma once

#include <windows.h>

// Loads a codec library by its file name ("ZVC.dll", "x264.dll", ...), trying in turn: the
// system's search of the program's folder and the system folders, the folder of the host
// program, then secondPath (a full path) when given. The current directory and PATH are never
// searched: a library planted there would run inside every host. A library loaded by full path
// finds its own dependencies in its own folder. Null when none loads.
HMODULE LoadCodecLibrary(LPCSTR fileName, LPCSTR secondPath);

// Fetches one entry point into a typed pointer; false when the library lacks it.
template <typename T>
bool ResolveCodecFunction(HMODULE module, const char* name, T* function)
{
    *function = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return *function != nullptr;
}
