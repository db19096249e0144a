// The sign that a program started: the test runners (tests/tools/start_mark.py) start a program
// again only when it ended without making this mark, which is then Wine's doing, never the
// program's. So it is made before anything else of the program runs: as the first static
// constructor, ahead of the C++ runtime's and the test framework's own. Every program built
// under tests/ and bench/ links this object (cmake/ZcHelpers.cmake, zc_link_start_mark).
#include <windows.h>

__attribute__((constructor(101))) static void ZcMakeStartMark(void)
{
    WCHAR path[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableW(L"ZC_START_MARK", path, ARRAYSIZE(path));
    if (length == 0 || length >= ARRAYSIZE(path))
        return;
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}
