// What the framework keeps per thread: the handle maps, the temporary wrappers, the creation
// hook and the message being handled. Private to the framework's sources.
#pragma once

#include <windows.h>
#include <unordered_map>
#include <vector>

class CWnd;
class CDC;
class CGdiObject;
class CMenu;

struct ZfThreadState {
    std::unordered_map<HWND, CWnd*> permanentWnds;
    std::unordered_map<HWND, CWnd*> tempWnds;
    std::unordered_map<HDC, CDC*> tempDCs;
    std::vector<CGdiObject*> tempGdiObjects;
    std::unordered_map<HMENU, CMenu*> tempMenus;
    CWnd* pWndInit = nullptr;   // the object the next created window attaches to
    HHOOK hHookCbt = nullptr;
    MSG lastMsg{};              // the message being handled now (Default() passes it on)
    int dispatchDepth = 0;      // window procedures running on this thread
};

// Created on a thread's first use and kept for the thread's life: windows and objects that
// outlive static destruction still find it.
ZfThreadState& ZfGetThreadState();

// The temporary wrapper of a handle in one of the maps above, made on first request.
template <class T, class H>
T* ZfTemporary(std::unordered_map<H, T*>& map, H handle, H T::*member)
{
    if (!handle)
        return nullptr;
    T*& temp = map[handle];
    if (!temp) {
        temp = new T;
        temp->*member = handle;
    }
    return temp;
}

// Deletes a map's temporaries; each lets go of its handle first, so nothing is destroyed.
template <class T, class H>
void ZfDropTemporaries(std::unordered_map<H, T*>& map, H T::*member)
{
    auto temps = std::move(map);
    map.clear();
    for (auto& entry : temps) {
        entry.second->*member = nullptr;
        delete entry.second;
    }
}
