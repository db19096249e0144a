// A broadcast graph as a derived graph builds it, run through CGraphMain: the player's file source
// (added by hand), video and audio filters and the Ogg writer writing a file. Prints what the
// notify window is told, one line each, then whether the stand-in modules can unload.
//   graph_main_probe encode <media> <out.ogg> <passes 1|2> <selection start ms> <selection stop ms, -1>
//   graph_main_probe rate <media> <setting sample rate>
#include <windows.h>
#include <dshow.h>

#include "CGraphMain.h"
#include "DShowHelpers.h"
#include "PipelineMessages.h"
#include "ProbeSay.h"
#include "Win32Util.h"
#include "ZOgmWriterInterface.h"
#include "ZSourceFilters.h"
#include "GraphMainSupport.h"
#include "PlayerRegistry.h"
#include "ZWriter.h"

#include <cwchar>
#include <string>

namespace {

class CProbeGraph : public CGraphMain {
public:
    CProbeGraph(CZevCastSetting* setting, LPCWSTR media, LPCWSTR output, int passes)
        : CGraphMain(setting), m_media(media), m_output(output), m_passes(passes)
    {
    }

    HRESULT CreateOutputFilter(IGraphBuilder* graph) override
    {
        const CString path = GetProgramFolder() + L"zwriter.dll";
        HRESULT hr = CreateObjectFromModule(path, CLSID_ZOgmWriter, IID_IBaseFilter, reinterpret_cast<void**>(&m_pWriter));
        if (FAILED(hr))
            return hr;
        graph->AddFilter(m_pWriter, L"Tavrex Ogg Writer");
        IZOgmWriter* config = nullptr;
        IFileSinkFilter* sink = nullptr;
        IZWriterSettings* settings = nullptr;
        m_pWriter->QueryInterface(IID_IZOgmWriter, reinterpret_cast<void**>(&config));
        m_pWriter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
        m_pWriter->QueryInterface(IID_IZWriterSettings, reinterpret_cast<void**>(&settings));
        if (!config || !sink || !settings)
            return E_NOINTERFACE;
        config->SetConfig(&m_pSetting->writerConfig);
        sink->SetFileName(m_output, nullptr);
        settings->SetPassMode(m_passes == 2 ? ZWRITER_PASS_FIRST : ZWRITER_PASS_SINGLE);
        IVideoWindow* window = nullptr;
        if (SUCCEEDED(m_pWriter->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
            window->put_AutoShow(OAFALSE);
            window->Release();
        }
        config->Release();
        sink->Release();
        settings->Release();
        return S_OK;
    }

    // The file source by hand, its streams through the player's filters into the writer.
    int Build(CZevCastSource* source, IZOggStream* sink) override
    {
        IBaseFilter* reader = nullptr;
        const CString path = GetProgramFolder() + L"ZSF.ax";
        if (FAILED(CreateObjectFromModule(path, CLSID_ZAviSource, IID_IBaseFilter, reinterpret_cast<void**>(&reader))))
            return -100;
        m_pGraph->AddFilter(reader, L"Tavrex Avi Source");
        IFileSourceFilter* file = nullptr;
        reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
        const HRESULT loaded = file ? file->Load(m_media, nullptr) : E_NOINTERFACE;
        if (file)
            file->Release();
        if (FAILED(loaded)) {
            reader->Release();
            return -101;
        }
        // Audio first: the writer starts its streams on the audio.
        Connect(reader, L"Audio", m_pAudioFilter);
        Connect(reader, L"Video", m_pVideoFilter);
        m_pAviSource = reader; // Reset and the destructor release it
        return CGraphMain::Build(source, sink);
    }

private:
    void Connect(IBaseFilter* reader, LPCWSTR pinName, IBaseFilter* filter)
    {
        IPin* out = nullptr;
        if (!filter || FAILED(reader->FindPin(pinName, &out)))
            return;
        IPin* in = FindUnconnectedPin(filter, PINDIR_INPUT);
        const HRESULT toFilter = in ? m_pGraph->ConnectDirect(out, in, nullptr) : E_FAIL;
        IPin* filterOut = FindUnconnectedPin(filter, PINDIR_OUTPUT);
        IPin* writerIn = FindUnconnectedPin(m_pWriter, PINDIR_INPUT);
        const HRESULT toWriter = filterOut && writerIn ? m_pGraph->ConnectDirect(filterOut, writerIn, nullptr) : E_FAIL;
        Say("CONNECT %s %08lx %08lx", Utf8(pinName).c_str(), static_cast<unsigned long>(toFilter),
            static_cast<unsigned long>(toWriter));
        out->Release();
    }

    LPCWSTR m_media;
    LPCWSTR m_output;
    int m_passes;
};

// Takes the window's messages until the end of the run (or the time-out), handing graph events to
// the graph.
void RunUntilEnd(CNotifyRecorder& window, CGraphMain& graph, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        for (const CNotifyRecorder::Message& m : window.TakeAll()) {
            if (m.message == WM_GRAPHNOTIFY) {
                const int passBefore = graph.GetCurrentPass();
                graph.HandleGraphEvents(reinterpret_cast<CGraphMain*>(m.lParam));
                if (graph.GetCurrentPass() != passBefore)
                    Say("PASS %d", graph.GetCurrentPass());
            } else if (m.message == WM_ZEV_PLAYBACK_STATE) {
                Say("STATE %d", static_cast<int>(m.wParam));
            } else if (m.message == WM_ZEV_PLAYBACK_READY) {
                Say("READY");
            } else if (m.message == WM_ZEV_PLAYBACK_EOF) {
                Say("EOF 0x%x", static_cast<unsigned>(m.wParam));
                return;
            }
        }
        if (GetTickCount() - start > timeoutMs) {
            Say("TIMEOUT");
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void SayUnload(LPCWSTR module)
{
    HMODULE handle = GetModuleHandleW(module);
    auto canUnload = handle ? reinterpret_cast<HRESULT(WINAPI*)()>(
                                  reinterpret_cast<void (*)()>(GetProcAddress(handle, "DllCanUnloadNow")))
                            : nullptr;
    Say("UNLOAD %s %s", Utf8(module).c_str(), !canUnload ? "absent" : canUnload() == S_OK ? "S_OK" : "S_FALSE");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring mode = argv[1];
    CZevCastSetting setting;
    setting.nWidth = 160;
    setting.nHeight = 120;
    CZevCastSource source; // the graph adds its source by hand
    int result = 0;
    {
        // The writer finds the codec library in the media player's folder.
        zctest::SharePlayerFolder();
        CNotifyRecorder window;
        const bool encode = mode == L"encode" && argc >= 7;
        const int passes = encode ? _wtoi(argv[4]) : 1;
        if (mode == L"rate")
            setting.nAudioSampleRate = _wtoi(argv[3]);
        wchar_t scratch[MAX_PATH];
        GetTempPathW(MAX_PATH, scratch);
        wcscat(scratch, L"zc-graph-main-probe.ogg");
        CProbeGraph graph(&setting, argv[2], encode ? argv[3] : scratch, passes);
        if (!graph.Init(nullptr, window.Handle())) {
            Say("INIT failed");
            result = 3;
        } else {
            const int built = graph.Build(&source, nullptr);
            Say("BUILD %d", built);
            if (mode == L"rate") {
                for (const std::wstring& line : CallLog(graph.GetAudioFilter()))
                    Say("AUDIO %s", Utf8(line.c_str()).c_str());
            } else if (built == 0 && encode) {
                const LONGLONG startMs = _wtoi64(argv[5]), stopMs = _wtoi64(argv[6]);
                if (startMs > 0 || stopMs >= 0)
                    Say("SELECTION %08lx", static_cast<unsigned long>(graph.SetSelection(
                                               startMs * 10000, stopMs < 0 ? -1 : stopMs * 10000)));
                Say("PASSES %d", graph.GetPassCount());
                Say("RUN %08lx", static_cast<unsigned long>(graph.Run()));
                RunUntilEnd(window, graph, 120000);
            }
        }
    }
    // The graph is gone: nothing of the stand-ins may still be alive.
    CoFreeUnusedLibraries();
    for (LPCWSTR module : {L"ZSF.ax", L"ZVF.ax", L"ZAF.ax", L"zwriter.dll"})
        SayUnload(module);
    CoUninitialize();
    return result;
}
