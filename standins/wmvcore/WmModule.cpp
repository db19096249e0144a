// wmvcore.dll: the two entry points of the Windows Media Format writer.
#include "WmWriter.h"

extern "C" HRESULT WINAPI WMCreateWriter(IUnknown* /*certificate*/, IWMWriter** writer)
{
    CWmWriter* made = nullptr;
    return MakeObject(writer, &made);
}

extern "C" HRESULT WINAPI WMCreateProfileManager(IWMProfileManager** manager)
{
    CWmProfileManager* made = nullptr;
    return MakeObject(manager, &made);
}
