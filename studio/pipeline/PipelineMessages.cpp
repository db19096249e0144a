#include "PipelineMessages.h"

const UINT WM_HTTPPOST_NOTIFY = ::RegisterWindowMessageW(L"WM_HTTPPOST_NOTIFY");
const UINT WM_FILEWRITE_NOTIFY = ::RegisterWindowMessageW(L"WM_FILEWRITE_NOTIFY");
