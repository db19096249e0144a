// Targets for the text files the studio and the launcher read: sectioned text files, language
// files with their control-id header, the skin's control-id files and the launcher's command.
#include <windows.h>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "FuzzTargetList.h"

#include <stdio.h>

#include <memory>

#include "IniFile.h"
#include "LangManager.h"
#include "LauncherCommand.h"
#include "ZXWindowMain.h"

namespace {

using namespace fuzz;

// What the studio's own readers ask of their files: the language manager's and the launcher's keys.
const wchar_t* const kLookups[][2] = {
    {L"GENERAL", L"CODEPAGE"}, {L"TEXT", L"TEXT_APP_NAME"}, {L"TEXT", L"TEXT_TWO_LINES"},
    {L"DLGTEXT", L"IDC_NAME"}, {L"DLGTEXT", L"IDOK"},       {L"SKIN", L"$TITLE"},
    {L"GENERAL", L"VERSION"},  {L"GENERAL", L"MINORVERSION"}, {L"CONTROL_ID", L"IDC_SHAPE"},
};

HWND MakeWindow(const wchar_t* className, HWND parent, int id)
{
    const DWORD style = parent ? WS_CHILD : WS_OVERLAPPEDWINDOW;
    return ::CreateWindowExW(0, className, L"fuzz", style, 0, 0, 200, 100, parent,
                             parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Sectioned text files

std::vector<std::string> IniSeeds()
{
    std::vector<std::string> seeds = {
        "; quoted keys and values, repeats, entries before any section\r\nlost=1\r\n[GENERAL]\r\n"
        "CODEPAGE = 949 ; a comment\r\n\"a=b; c\" = \"x ; y\" trailing\r\nkey=first\r\nKEY=second\r\n"
        "[  ]\r\ndropped=1\r\n[general]\r\nVERSION=0x1F\r\nMINORVERSION=-017\r\n[TEXT]\r\n"
        "TEXT_APP_NAME=  ZCStudio\\nTwo  \r\n\"\"=empty\r\nnoequals\r\n[DLGTEXT\r\nIDC_NAME=\"open",
    };
    for (const char* name : {"lang/english.ini", "lang/korean-949.ini", "lang/korean-utf16.ini"})
        seeds.push_back(Fixture(name));
    for (const char* name : {"lang\\english.ini", "lang\\korean.ini"}) {
        const std::string file = ProgramFile(name);
        if (!file.empty())
            seeds.push_back(file);
    }
    return seeds;
}

void IniRun(const std::string& input)
{
    CIniFile ini;
    // Narrow files in the ANSI code page and in the Korean one the studio's files name.
    ini.m_nCodePage = HashBytes(input) & 1 ? 949 : 0;
    ini.ParseBytes(reinterpret_cast<const BYTE*>(input.data()), static_cast<int>(input.size()));
    int entries = 0;
    for (POSITION pos = ini.GetHeadPosition(); pos;)
        entries += static_cast<int>(ini.GetNextSection(pos)->GetCount());
    for (const auto& lookup : kLookups) {
        for (int radix : {0, 10, 16, 36})
            ini.GetInt(lookup[0], lookup[1], -1, radix);
        CNameValue entry;
        ini.FindEntry(lookup[0], lookup[1], entry);
        FuzzNote("%ls/%ls = \"%s\"", lookup[0], lookup[1], Utf8(ini.GetString(lookup[0], lookup[1], L"(none)")).c_str());
    }
    FuzzNote("%d sections, %d entries", static_cast<int>(ini.GetSectionCount()), entries);
}

// ---------------------------------------------------------------------------------------------
// Language files: the member's file and its control-id header in one input, the header second

const char kLangIdsMark[] = "\n#ZC-FUZZ-IDS#\n";

HWND g_dialog = nullptr;
std::wstring g_fallback;

std::vector<std::string> LangSeeds()
{
    std::vector<std::string> seeds;
    const std::string header = Fixture("lang/resource.h");
    const std::string data = Fixture("lang/controlid.data");
    for (const char* name : {"lang/korean-949.ini", "lang/korean-utf16.ini", "lang/english.ini"}) {
        seeds.push_back(Fixture(name) + kLangIdsMark + header);
        seeds.push_back(Fixture(name) + kLangIdsMark + data);
    }
    const std::string studio = ProgramFile("controlid.data");
    for (const char* name : {"lang\\english.ini", "lang\\korean.ini"}) {
        const std::string file = ProgramFile(name);
        if (!file.empty())
            seeds.push_back(file + kLangIdsMark + studio);
    }
    return seeds;
}

bool LangSetup()
{
    g_fallback = TempPath(L"fallback.ini");
    if (!WriteFileBytes(g_fallback, Fixture("lang/english.ini")))
        return false;
    // A dialog's direct children and one grandchild, with the ids the seeds' headers name.
    g_dialog = MakeWindow(L"STATIC", nullptr, 0);
    if (!g_dialog)
        return false;
    for (int id : {1, 2, 1001, 1003, 1004, 1005, 1006, 1007, 1100, 1200}) {
        HWND child = MakeWindow(L"STATIC", g_dialog, id);
        if (id == 1003)
            MakeWindow(L"STATIC", child, 1002);
    }
    return true;
}

void LangRun(const std::string& input)
{
    const std::vector<std::string> parts = SplitParts(input, kLangIdsMark);
    const std::wstring language = TempPath(L"member.ini"), ids = TempPath(L"resource.h");
    if (!WriteFileBytes(language, parts[0]) || !WriteFileBytes(ids, parts.size() > 1 ? parts[1] : std::string()))
        return;
    CLangManager manager;
    const int loaded = manager.Load(language.c_str(), g_fallback.c_str(), ids.c_str());
    for (const wchar_t* key : {L"TEXT_APP_NAME", L"TEXT_TWO_LINES", L"TEXT_ONLY_ENGLISH", L"TEXT_MISSING"})
        FuzzNote("%ls: \"%s\"", key, Utf8(manager.GetText(key)).c_str());
    manager.LocalizeDialog(g_dialog, 300);
    wchar_t caption[64] = L"";
    ::GetWindowTextW(g_dialog, caption, 64);
    FuzzNote("loaded %d, code page %d, caption \"%s\"", loaded, manager.GetCodePage(), Utf8(caption).c_str());
}

// ---------------------------------------------------------------------------------------------
// The skin's control-id files, XML or ini by their first character

std::unique_ptr<ZXWindowMain> g_idSkin;
HWND g_idHost = nullptr;
int g_idFile = 0;

std::vector<std::string> ControlIdSeeds()
{
    std::vector<std::string> seeds;
    AddGenerated(seeds, "controlid");
    const std::string studio = ProgramFile("ControlID.XML");
    if (!studio.empty())
        seeds.push_back(studio);
    return seeds;
}

bool ControlIdSetup()
{
    // Window controls are looked for among the host's children, the skin's and the host parent's.
    HWND parent = MakeWindow(L"STATIC", nullptr, 0);
    g_idHost = MakeWindow(L"STATIC", parent, 1003);
    MakeWindow(L"STATIC", g_idHost, 1001);
    g_idSkin.reset(new ZXWindowMain(nullptr));
    if (!g_idHost || !g_idSkin->Create(g_idHost, RECT{0, 0, 100, 100}, WS_CHILD, 0, 0, FALSE))
        return false;
    MakeWindow(L"STATIC", g_idSkin->GetHwnd(), 1002);
    return true;
}

void ControlIdRun(const std::string& input)
{
    const size_t first = input.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool xml = first != std::string::npos && input[first] == '<';
    // The system's profile functions keep what they read of a file: each input gets a name of its own.
    wchar_t name[32];
    swprintf(name, 32, L"ids-%d.%ls", g_idFile++, xml ? L"xml" : L"ini");
    const std::wstring path = TempPath(name);
    if (!WriteFileBytes(path, input))
        return;
    const int loaded = g_idSkin->LoadControlIDs(path.c_str());
    ::DeleteFileW(path.c_str());
    int id = 0;
    for (const wchar_t* control : {L"IDC_VIDEO", L"IDC_INSKIN", L"IDC_SHAPE", L" IDC_SEVEN "})
        FuzzNote("%ls: %d", control, g_idSkin->GetControlIDByName(control, &id, TRUE) ? id : -1);
    FuzzNote("%s %d: %s", xml ? "xml" : "ini", loaded, Utf8(g_idSkin->GetLastErrorText()).c_str());
}

// ---------------------------------------------------------------------------------------------
// The launcher's command, as a web page hands it over

std::vector<std::string> LauncherCommandSeeds()
{
    return {
        "<TALAUNCHER_PARAM Command='run' ProgramID='ZEVCASTSTUDIO' SilentMessage='1' SilentInstall='0' "
        "AutoInstall='1' RetWindowHandle='4294967295' ForceCheck='0' CheckMinorVersion='1' "
        "VersionFileURL='http://127.0.0.1/version.ini' AgentName='TaLauncher' "
        "LaunchParam='/UserID member /SessionKey k3y&apos;s /ZCInfo http://127.0.0.1/info.php?a=1&amp;b=2'/>",
        "\"<TALAUNCHER_PARAM Command=\"checkversion\" ProgramID=\"ZEVCASTSTUDIO\" LaunchParam='x'/>\"",
        "<?xml version='1.0' encoding='euc-kr'?><TALAUNCHER_PARAM Command='install' ProgramID='\xB9\xE6\xBC\xDB'>"
        "<!-- c --><X/></TALAUNCHER_PARAM>",
        "<TALAUNCHER_PARAM Command='update' VersionFileURL='' RetWindowHandle='-1' SilentMessage='0x10'/>",
        "<OTHER Command='run'/>",
    };
}

void LauncherCommandRun(const std::string& input)
{
    const std::string text(input.c_str());
    CXmlDocumentA document;
    CStringA word;
    const int code = ReadLauncherCommand(text.c_str(), document, word);
    FuzzNote("code %d, command \"%s\"", code, word.GetString());
    if (code)
        return;
    // Every attribute the workers read, as they read them.
    CXmlNodeA* root = document.GetRoot();
    for (const char* name : {"SilentMessage", "SilentInstall", "AutoInstall"}) {
        int value = 0;
        root->GetAttributeInt(name, value);
    }
    for (const char* name : {"ForceCheck", "CheckMinorVersion"}) {
        UINT value = 0;
        root->GetAttributeUInt(name, value);
    }
    for (const char* name : {"RetWindowHandle", "VersionFileURL", "AgentName", "ProgramID", "LaunchParam"})
        FuzzNote("%s: \"%s\"", name, root->GetAttributeString(name, "(none)").GetString());
}

}  // namespace

const SFuzzTarget kIniTarget = {"ini", IniSeeds, nullptr, IniRun};
const SFuzzTarget kLangTarget = {"lang", LangSeeds, LangSetup, LangRun};
const SFuzzTarget kControlIdTarget = {"controlid", ControlIdSeeds, ControlIdSetup, ControlIdRun};
const SFuzzTarget kLauncherCommandTarget = {"launchercmd", LauncherCommandSeeds, nullptr, LauncherCommandRun};
