/*
 * Supplies the process-wide tick source that reads GetTickCount directly.
 */
#include "ZTickSource.h"

namespace {
class CSystemTicks : public ZTickSource {
public:
    DWORD GetTick() override { return ::GetTickCount(); }
};
}  // namespace

ZTickSource* ZSystemTickSource()
{
    static CSystemTicks ticks;
    return &ticks;
}
