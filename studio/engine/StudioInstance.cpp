#include "StudioInstance.h"

#include "framework.h"

const wchar_t kStudioMainClass[] = L"ZCStudio1.x";
const wchar_t kStudioInstanceBlockName[] = L"Local\\ZCStudio.Instance";

namespace {

constexpr int kWaitRounds = 5;
constexpr DWORD kWaitStepMs = 1000;

CString g_sBlockName = kStudioInstanceBlockName;
HANDLE g_hMapping = NULL;
SZCInstanceBlock* g_pBlock = nullptr;
// How often this process counted itself in, so the exit path never takes away another's count.
LONG g_nCountedIn = 0;
PFNINSTANCESLEEP g_pfnSleep = ::Sleep;

void CloseBlock()
{
    if (g_pBlock)
        UnmapViewOfFile(const_cast<SZCInstanceBlock*>(g_pBlock));
    if (g_hMapping)
        CloseHandle(g_hMapping);
    g_pBlock = nullptr;
    g_hMapping = NULL;
}

SZCInstanceBlock* Block()
{
    if (!g_pBlock) {
        g_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof(SZCInstanceBlock),
                                        g_sBlockName);
        if (g_hMapping)
            g_pBlock = static_cast<SZCInstanceBlock*>(
                MapViewOfFile(g_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SZCInstanceBlock)));
        if (!g_pBlock)
            CloseBlock();
    }
    return g_pBlock;
}

bool HasArguments(LPCWSTR pszCommandLine)
{
    for (LPCWSTR p = ZfSkipProgramPath(pszCommandLine); *p; ++p) {
        if (!iswspace(*p))
            return true;
    }
    return false;
}

// By the time a second studio looks, the published handle may be stale and name any window.
bool IsStudioWindow(HWND hWnd)
{
    wchar_t className[64] = {};
    return hWnd && IsWindow(hWnd) && GetClassNameW(hWnd, className, ARRAYSIZE(className)) &&
           wcscmp(className, kStudioMainClass) == 0;
}

} // namespace

int CheckSingleInstance(LPCWSTR pszCommandLine)
{
    SZCInstanceBlock* pBlock = Block();
    // Without the block no studio can tell another; starting a second one would be worse.
    if (!pBlock)
        return 1;
    ++g_nCountedIn;
    if (InterlockedIncrement(&pBlock->nCounterPlusOne) - 1 == 0)
        return 0;

    for (int round = 0; round < kWaitRounds && pBlock->nMainWnd == 0; ++round)
        g_pfnSleep(kWaitStepMs);
    pBlock->dwTick = GetTickCount();
    const HWND hWnd = static_cast<HWND>(LongToHandle(pBlock->nMainWnd));
    if (IsStudioWindow(hWnd) && !HasArguments(pszCommandLine)) {
        SetForegroundWindow(hWnd);
        ShowWindow(hWnd, SW_RESTORE);
    }
    return 1;
}

void LeaveSingleInstance()
{
    if (!g_pBlock || g_nCountedIn <= 0)
        return;
    --g_nCountedIn;
    if (InterlockedDecrement(&g_pBlock->nCounterPlusOne) - 1 < 0)
        g_pBlock->nMainWnd = 0;
}

void PublishStudioWindow(HWND hWnd)
{
    if (SZCInstanceBlock* pBlock = Block()) {
        pBlock->nMainWnd = HandleToLong(hWnd);
        pBlock->dwTick = GetTickCount();
    }
}

void WithdrawStudioWindow()
{
    if (SZCInstanceBlock* pBlock = Block())
        pBlock->nMainWnd = 0;
}

void SetStudioInstanceBlockName(LPCWSTR pszName)
{
    CloseBlock();
    g_nCountedIn = 0;
    g_sBlockName = pszName ? pszName : kStudioInstanceBlockName;
}

void SetStudioInstanceSleep(PFNINSTANCESLEEP pfn)
{
    g_pfnSleep = pfn ? pfn : ::Sleep;
}
