// A start that Wine loses, played on purpose: a module that the road's programs import, whose
// attach ends the process with exit code 1 (as Wine's loader does when it gives up on a process)
// before any code of the program itself runs, its start-up mark included.
//   ZC_ROAD_LOSE_START=always        every start is lost
//   ZC_ROAD_LOSE_START=once:PATH     the start that finds no file at PATH makes it and is lost
// And the count of the starts that reached the program, which the runner's own words cannot
// give: ZC_ROAD_STARTS=PATH gets a line from each.
#include <windows.h>
#include <wchar.h>

__declspec(dllexport) void RoadCountStart(void)
{
    WCHAR path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ZC_ROAD_STARTS", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, "start\n", 6, &written, NULL);
    CloseHandle(file);
}

static BOOL LoseThisStart(void)
{
    WCHAR value[MAX_PATH + 8];
    const DWORD length = GetEnvironmentVariableW(L"ZC_ROAD_LOSE_START", value, MAX_PATH + 8);
    if (length == 0 || length >= MAX_PATH + 8)
        return FALSE;
    if (wcscmp(value, L"always") == 0)
        return TRUE;
    if (wcsncmp(value, L"once:", 5) != 0)
        return FALSE;
    // CREATE_NEW: of two starts, only the one that makes the file is lost.
    const HANDLE file = CreateFileW(value + 5, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(file);
    return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH && LoseThisStart())
        TerminateProcess(GetCurrentProcess(), 1);
    return TRUE;
}
