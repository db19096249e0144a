// The source part of the graph: putting a file, stream or capture devices into the graph.
#include "CGraphMain.h"

#include "CGraphBuilder.h"

// Sources are opened by the source part, which is not built yet: Build answers 81 for them.
HRESULT CGraphMain::OpenFileSource(CGraphBuilder*, CZevCastFile* source)
{
    return source ? E_NOTIMPL : E_INVALIDARG;
}

HRESULT CGraphMain::OpenDeviceSource(CGraphBuilder*, CZevCastDevice*)
{
    return E_NOTIMPL;
}
