// ZSF.ax: the player's file source filters, one class per container family, and a splitter of our
// own that takes the same containers from any async reader (the system's file source). Every class
// reads every container libavformat knows here; the class only names the filter.
#include "ZAvSource.h"
#include "ZStandInModule.h"

#include <string>

namespace {

// {A3C1E5F0-6B2D-4E8A-9F31-7C2B5D8E4A10}
const GUID CLSID_ZStreamSplitter = {0xa3c1e5f0, 0x6b2d, 0x4e8a, {0x9f, 0x31, 0x7c, 0x2b, 0x5d, 0x8e, 0x4a, 0x10}};
// {E436EBB5-524F-11CE-9F53-0020AF0BA770}: the system's async file source.
const GUID CLSID_AsyncFileSource = {0xe436ebb5, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

const ZAvSourceKind kKinds[] = {
    {L"Tavrex ASF Source", &CLSID_ZAsfSource, ZAvSourceInput::File},
    {L"Tavrex Avi Source", &CLSID_ZAviSource, ZAvSourceInput::File},
    {L"Tavrex Ogg Source", &CLSID_ZOggSource, ZAvSourceInput::File},
    {L"Tavrex Mpeg Source", &CLSID_ZMpegSource, ZAvSourceInput::File},
    {L"Tavrex Matroska Source", &CLSID_ZMatroskaSource, ZAvSourceInput::File},
    {L"Tavrex MP4 Source", &CLSID_ZMp4Source, ZAvSourceInput::File},
    {L"Tavrex Stream Splitter", &CLSID_ZStreamSplitter, ZAvSourceInput::Splitter},
};

template <int N>
CUnknown* WINAPI Create(LPUNKNOWN unk, HRESULT* phr)
{
    return new CZAvSource(kKinds[N], unk, phr);
}

const AMOVIESETUP_MEDIATYPE kOutTypes[2] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kSourcePins[1] = {{L"Output", FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 2, kOutTypes}};

// The containers the splitter takes from the system's file source.
const AMOVIESETUP_MEDIATYPE kStreamTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi},          {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_ZMpeg2Program}, {&MEDIATYPE_Stream, &MEDIASUBTYPE_ZMpeg2Transport},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_ZOggStream},    {&MEDIATYPE_Stream, &MEDIASUBTYPE_ZRealMediaStream},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_ZMatroskaStream},
};
const AMOVIESETUP_PIN kSplitterPins[2] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, UINT(std::size(kStreamTypes)), kStreamTypes},
    {L"Output", FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 2, kOutTypes},
};

#define ZSF_SETUP(i) {kKinds[i].clsid, kKinds[i].name, MERIT_DO_NOT_USE, 1, kSourcePins}
const AMOVIESETUP_FILTER kSetup[] = {
    ZSF_SETUP(0), ZSF_SETUP(1), ZSF_SETUP(2), ZSF_SETUP(3), ZSF_SETUP(4), ZSF_SETUP(5),
    {&CLSID_ZStreamSplitter, L"Tavrex Stream Splitter", MERIT_NORMAL, 2, kSplitterPins},
};
#undef ZSF_SETUP

// Check bytes by which the system's file source names the stream subtype of a file, for the
// containers it has no entry of its own for.
struct CheckBytes {
    const GUID* subtype;
    const wchar_t* bytes;
};
const CheckBytes kCheckBytes[] = {
    {&MEDIASUBTYPE_ZOggStream, L"0,4,,4F676753"},
    {&MEDIASUBTYPE_ZRealMediaStream, L"0,4,,2E524D46"},
    {&MEDIASUBTYPE_ZMatroskaStream, L"0,4,,1A45DFA3"},
};

std::wstring GuidText(const GUID& g)
{
    wchar_t text[40];
    StringFromGUID2(g, text, 40);
    return text;
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {kKinds[0].name, kKinds[0].clsid, Create<0>, nullptr, &kSetup[0]},
    {kKinds[1].name, kKinds[1].clsid, Create<1>, nullptr, &kSetup[1]},
    {kKinds[2].name, kKinds[2].clsid, Create<2>, nullptr, &kSetup[2]},
    {kKinds[3].name, kKinds[3].clsid, Create<3>, nullptr, &kSetup[3]},
    {kKinds[4].name, kKinds[4].clsid, Create<4>, nullptr, &kSetup[4]},
    {kKinds[5].name, kKinds[5].clsid, Create<5>, nullptr, &kSetup[5]},
    {kKinds[6].name, kKinds[6].clsid, Create<6>, nullptr, &kSetup[6]},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

HRESULT ZStandInRegisterExtra(BOOL bRegister)
{
    const std::wstring base = L"Media Type\\" + GuidText(MEDIATYPE_Stream) + L"\\";
    for (const CheckBytes& c : kCheckBytes) {
        const std::wstring key = base + GuidText(*c.subtype);
        if (!bRegister) {
            RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
            continue;
        }
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        const std::wstring source = GuidText(CLSID_AsyncFileSource);
        RegSetValueExW(k, L"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.bytes), DWORD((wcslen(c.bytes) + 1) * 2));
        RegSetValueExW(k, L"Source Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(source.c_str()),
                       DWORD((source.size() + 1) * 2));
        RegCloseKey(k);
    }
    return S_OK;
}
