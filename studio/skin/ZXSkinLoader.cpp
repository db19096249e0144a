// Loading a skin into a skin window: where its files come from (a folder or a zip archive), its
// texts, the document, the control-id maps, the registries of images, fonts, cursors and colour
// themes, and the build of the window from the document through the control factory.
#include "IniFile.h"
#include "MD5.h"
#include "Win32Util.h"
#include "ZDib.h"
#include "ZXConBrowser.h"
#include "ZXConButton.h"
#include "ZXConListBox.h"
#include "ZXConMarquee.h"
#include "ZXConFlash.h"
#include "ZXConRgn.h"
#include "ZXConSlider.h"
#include "ZXConSplitter.h"
#include "ZXConStatic.h"
#include "ZXImageCache.h"
#include "ZXSkinErrors.h"
#include "ZXSubFont.h"
#include "ZXWindowChild.h"
#include "ZXWindowMain.h"
#include "ZXZipReader.h"
#include "script/ZXScript.h"

#include <cwchar>
#include <cwctype>
#include <map>
#include <new>
#include <set>
#include <string>

namespace {

// One entry of the tag table: the function that makes a control for a tag, and whether a failing
// control's detail is shown wrapped in its tag name (see failFromControl in BuildControl).
struct SFactoryEntry {
    PFN_ZXCONTROLFACTORY factory;
    BOOL detailWithTag;
};

// Generic factory for the tag table: each instantiation makes a T owned by the given window; the
// caller owns the returned object.
template <class T>
ZXConBase* Make(ZXWindowMain* owner)
{
    return new T(owner);
}

// The tag-to-factory table, built on first use and shared by every window. RegisterControlTag and
// UnregisterControlTag change it for all later builds. Tags are matched exactly, case included.
std::map<std::wstring, SFactoryEntry>& Factories()
{
    static std::map<std::wstring, SFactoryEntry> table = {
        {L"Rgn", {&Make<ZXConRgn>, FALSE}},
        {L"WindowControl", {&Make<ZXConWindow>, TRUE}},
        {L"SkinWindow", {&Make<ZXWindowChild>, TRUE}},
        {L"StaticControl", {&Make<ZXConStatic>, TRUE}},
        {L"ButtonControl", {&Make<ZXConButton>, TRUE}},
        {L"PopupMenuButtonControl", {&Make<ZXConPopupMenuButton>, TRUE}},
        {L"SliderControl", {&Make<ZXConSlider>, TRUE}},
        {L"MarqueeControl", {&Make<ZXConMarquee>, FALSE}},
        {L"SplitterControl", {&Make<ZXConSplitter>, TRUE}},
        {L"XSplitterControl", {&Make<ZXConXSplitter>, FALSE}},
        {L"ListBoxControl", {&Make<ZXConListBox>, FALSE}},
        {L"BrowserControl", {&Make<ZXConBrowser>, FALSE}},
        {L"FlashControl", {&Make<ZXConFlash>, FALSE}},
    };
    return table;
}

// Folds case character by character so that image names and locked-image names compare without
// regard to case; a null name gives an empty key.
std::wstring Lower(const wchar_t* text)
{
    std::wstring lower = text ? text : L"";
    for (wchar_t& ch : lower)
        ch = static_cast<wchar_t>(towlower(ch));
    return lower;
}

// An attribute counts as set only when present and exactly "true" or "1"; "TRUE", "yes" or a
// missing attribute all read as false.
bool IsFlag(CXmlNode* element, const wchar_t* name)
{
    CString value;
    return element->GetAttribute(name, value) && (value == L"true" || value == L"1");
}

// Names in the control-id map are stored and looked up trimmed, so " IDC_A " and "IDC_A" are one
// key; null becomes empty.
CString Trimmed(const wchar_t* name)
{
    CString text(name ? name : L"");
    text.Trim();
    return text;
}

// A section's "name=value" lines in one read of the file: the system's profile functions go to
// the file again for every key they are asked for, which made a control-id file of a few thousand
// names take seconds. The list is bounded as the names list of a section is.
template <typename Entry>
void ReadIdSection(const wchar_t* section, const wchar_t* file, std::vector<Entry>& out)
{
    // The buffer holds 32768 characters; a longer section comes back cut short by the system, and
    // only the lines that fit are read.
    std::vector<wchar_t> text(32768, 0);
    const DWORD got = ::GetPrivateProfileSectionW(section, text.data(), static_cast<DWORD>(text.size() - 1), file);
    // The section comes back as NUL-terminated lines ended by an empty one; the loop stops at that
    // empty line or at the count the call reported, whichever comes first.
    for (const wchar_t* line = text.data(); line < text.data() + got && *line; line += wcslen(line) + 1) {
        const wchar_t* equals = wcschr(line, L'=');
        // A line without '=' still yields a name, whose id is then 0.
        CString name = equals ? CString(line, static_cast<int>(equals - line)) : CString(line);
        name.Trim();
        // Blank names and names starting with ';' are skipped as comments.
        if (name.IsEmpty() || name[0] == L';')
            continue;
        // As the profile functions read a number: leading blanks, a sign, decimal digits.
        const long long id = equals ? wcstoll(equals + 1, nullptr, 10) : 0;
        out.push_back(Entry{name, static_cast<int>(id)});
    }
}

}  // namespace

// Adds or replaces the factory for a tag. The last registration of a tag wins, and because the
// table is shared it applies to every window.
void ZXWindowMain::RegisterControlTag(const wchar_t* tag, PFN_ZXCONTROLFACTORY factory, BOOL detailWithTag)
{
    Factories()[tag] = SFactoryEntry{factory, detailWithTag};
}

// After removal, BuildControl reports ZXERR_BAD_CONTROL_TAG for that tag.
void ZXWindowMain::UnregisterControlTag(const wchar_t* tag) { Factories().erase(tag); }

// ---------------------------------------------------------------------------------------------
// Skin source

// A folder skin's documents name its files as an archive's entries are named: relative and inside.
static bool IsSkinFileName(const wchar_t* name)
{
    // The join drops one leading separator, so "\\images\\a.bmp" names a file of the folder too.
    if (*name == L'\\' || *name == L'/')
        ++name;
    return ZXZipReader::IsSafeRelativeName(name);
}

// A path that FileExists accepts is treated as a zip archive and opened at once; anything else, an
// empty path included, is taken as a folder without a check. Returns 0 only when the archive fails
// to open.
int ZXWindowMain::SetSkinSource(const wchar_t* path)
{
    m_strSkinSource = path ? path : L"";
    // The previous archive and its extracted temp folder are dropped before the new source takes
    // effect.
    CloseSkinArchive();
    m_bArchive = 0;
    m_strSourceFailure.Empty();
    if (FileExists(m_strSkinSource)) {
        if (!m_pArchive)
            m_pArchive = std::make_unique<ZXZipReader>();
        if (!m_pArchive->Open(m_strSkinSource)) {
            // Closing forgets the reader's code: the member is told why before that.
            const int code = m_pArchive->GetErrorCode();
            m_pArchive->Close();
            SetError(ZXERR_BAD_SKIN_PATH, L"%s ZipError:%d Desc:%s", m_strSkinSource.GetString(), code,
                     ZXZipReader::GetErrorText(code));
            // Kept apart from the error fields, which later calls overwrite, so that
            // LoadSkinDocument can refuse this source with its real reason.
            m_strSourceFailure = m_strErrorDetail;
            return 0;
        }
        m_bArchive = 1;
    }
    return 1;
}

// Returns 1 with the path and whether it is an archive, or 0 when no source is set; either out
// pointer may be null.
int ZXWindowMain::GetSkinSource(CString* path, int* archiveMode)
{
    // A nested skin keeps no source of its own: its pages and movies are its parent's files.
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->GetSkinSource(path, archiveMode);
    if (m_strSkinSource.IsEmpty())
        return 0;
    if (path)
        *path = m_strSkinSource;
    if (archiveMode)
        *archiveMode = m_bArchive;
    return 1;
}

int ZXWindowMain::GetSkinTempFolder(CString* path)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->GetSkinTempFolder(path);
    // Folder skins have nothing to extract.
    if (!m_bArchive || !m_pArchive)
        return 0;
    // Extraction runs once per source. The folder is named by the MD5 of the archive path, so the
    // same archive always extracts to the same place under the temp folder.
    if (m_strTempFolder.IsEmpty()) {
        wchar_t digest[33];
        GetMD5String(m_strSkinSource, digest);
        CString folder = GetTempFolder() + L"ZXSKINTEMP\\" + digest + L"\\";
        // An archive whose entry list is empty, as after CloseSkinArchive, is opened again before
        // extracting; every entry except .bmp, .xml and .ini files is written out.
        if (m_pArchive->GetEntries().empty())
            m_pArchive->Open(m_strSkinSource);
        // A failed extraction is not kept as done: the caller hears of it and a later call tries again.
        if (!m_pArchive->ExtractAllExcept(folder, L".bmp;.xml;.ini"))
            return 0;
        m_strTempFolder = folder;
    }
    if (path)
        *path = m_strTempFolder;
    return 1;
}

// Forgetting the temp folder makes the next GetSkinTempFolder extract again.
void ZXWindowMain::CloseSkinArchive()
{
    if (m_pArchive)
        m_pArchive->Close();
    m_strTempFolder.Empty();
}

// Returns a malloc'd buffer that the caller must free, with one zero byte appended; *size counts
// that byte, so callers pass size - 1 as the data length. On any failure it returns null and
// leaves *size at 0. A child window reads through its parent's source.
BYTE* ZXWindowMain::ReadSkinFile(const wchar_t* name, DWORD* size)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->ReadSkinFile(name, size);
    if (size)
        *size = 0;
    if (!name || m_strSkinSource.IsEmpty())
        return nullptr;
    BYTE* data = nullptr;
    DWORD length = 0;
    // Locate selects the entry that ExtractToMemory then reads; LoadSkinCursor relies on that
    // entry still being selected afterwards.
    if (m_bArchive) {
        if (!m_pArchive || !m_pArchive->Locate(name) || !m_pArchive->ExtractToMemory(&data, &length))
            return nullptr;
    } else {
        // Folder reads accept only relative names that stay inside the folder, as IsSkinFileName
        // checks.
        if (!IsSkinFileName(name))
            return nullptr;
        FILE* file = _wfopen(CombinePath(m_strSkinSource, name), L"rb");
        if (!file)
            return nullptr;
        // A file larger than an archive entry may be is refused, so both sources keep the same
        // size bound; a failed ftell gives -1 and is refused too.
        long end = -1;
        if (fseek(file, 0, SEEK_END) == 0)
            end = ftell(file);
        if (end < 0 || end > static_cast<long>(ZXZipReader::kMaxEntrySize) || fseek(file, 0, SEEK_SET) != 0) {
            fclose(file);
            return nullptr;
        }
        length = static_cast<DWORD>(end);
        data = static_cast<BYTE*>(malloc(length + 1));
        const bool read = data && fread(data, 1, length, file) == length;
        fclose(file);
        if (!read) {
            free(data);
            return nullptr;
        }
    }
    // The terminator must not wrap the size to 0, which would free the buffer twice.
    if (length > ZXZipReader::kMaxEntrySize) {
        free(data);
        return nullptr;
    }
    // The buffer is made one byte longer for the terminator: a 10-byte file comes back as 11
    // bytes, with data[10] == 0 and *size == 11.
    BYTE* terminated = static_cast<BYTE*>(realloc(data, length + 1));
    if (!terminated) {
        free(data);
        return nullptr;
    }
    terminated[length] = 0;
    if (size)
        *size = length + 1;
    return terminated;
}

// ---------------------------------------------------------------------------------------------
// Texts

void ZXWindowMain::SetLanguage(const wchar_t* path, const wchar_t* section, UINT codePage)
{
    if (!m_pLanguage)
        m_pLanguage = std::make_unique<CIniFile>();
    // Each call replaces the earlier texts; the code page is set before loading, so the file is
    // decoded with it.
    m_pLanguage->RemoveAll();
    m_pLanguage->m_nCodePage = codePage;
    m_pLanguage->LoadFile(path);
    m_strLanguageSection = section ? section : L"";
}

// Texts come from the top window's language file and section. An empty value counts as missing, so
// GetSkinText falls through to its next source.
int ZXWindowMain::LookupText(const wchar_t* key, CString* text)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->LookupText(key, text);
    if (!m_pLanguage || !key)
        return 0;
    CString value;
    if (!m_pLanguage->Lookup(m_strLanguageSection, key, value) || value.IsEmpty())
        return 0;
    if (text)
        *text = value;
    return 1;
}

// Hands the text to the script's Compile. On failure the window's error becomes ZXERR_SCRIPT with
// the interpreter's message and code text; *result receives the value in either case.
int ZXWindowMain::RunScriptText(const wchar_t* text, ZXSVal* result)
{
    if (!m_pScript)
        return 0;
    ZXSVal value;
    int code = 0;
    const int ok = m_pScript->Compile(text, value, code);
    if (!ok) {
        CString message;
        m_pScript->GetErrorMessage(message);
        SetError(ZXERR_SCRIPT, L"EXP:%s CODE:%s", message.GetString(), ZXScript::GetErrorText(code).GetString());
    }
    if (result)
        *result = value;
    return ok;
}

// Resolves a key in three steps: the language file; then the key minus its first character, run as
// a script expression (e.g. "$title" runs "title;"); then the key itself, unchanged.
CString ZXWindowMain::GetSkinText(const wchar_t* key)
{
    CString text;
    if (!key)
        return text;
    if (LookupText(key, &text))
        return text;
    // The *key test keeps key + 1 from pointing past the end of an empty string.
    if (*key && m_pScript) {
        // A failed text here is not a build failure: the value then stays as written.
        const int savedCode = m_nErrorCode;
        const CString savedDetail = m_strErrorDetail;
        ZXSVal value;
        CString script = CString(key + 1) + L";";
        const int ok = RunScriptText(script, &value);
        m_nErrorCode = savedCode;
        m_strErrorDetail = savedDetail;
        // Only a string result replaces the key; a number or any other value leaves the text as
        // written.
        if (ok && value.type == ZXS_STRING)
            return value.text;
    }
    return CString(key);
}

// ---------------------------------------------------------------------------------------------
// Resources

ZDib* ZXWindowMain::LookupImage(const wchar_t* name)
{
    // Image names resolve in the top window's registry, without regard to case.
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->LookupImage(name);
    auto it = m_images.find(Lower(name));
    return it == m_images.end() ? nullptr : it->second;
}

int ZXWindowMain::RegisterImage(ZDib* image, const wchar_t* name)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->RegisterImage(image, name);
    // Returns 0 when the name is already taken; the earlier image keeps the name.
    return m_images.emplace(Lower(name), image).second ? 1 : 0;
}

// An image is locked, meaning it is not tinted by the colour theme, when its file name or any name
// it is registered under is in m_lockedImages.
bool ZXWindowMain::IsImageLocked(ZDib* image, const wchar_t* fileName)
{
    if (m_lockedImages.count(Lower(fileName)))
        return true;
    for (const auto& entry : m_images)
        if (entry.second == image && m_lockedImages.count(entry.first))
            return true;
    return false;
}

// Bytes left in the image budget. Every distinct image held by name or by file counts once, at
// stride times height, except the one being replaced. E.g. a 10 MB budget with 4 MB held, 1 MB of
// it the replaced image, leaves 7 MB. Returns 0 once the budget is spent.
size_t ZXWindowMain::ImageAllowance(const ZDib* replaced) const
{
    std::set<const ZDib*> held;
    for (const auto& entry : m_images)
        held.insert(entry.second);
    for (const auto& entry : m_imageFiles)
        held.insert(entry.first);
    ULONGLONG bytes = 0;
    for (const ZDib* image : held) {
        if (image != replaced)
            bytes += static_cast<ULONGLONG>(image->GetStride()) * image->GetHeight();
    }
    return bytes >= m_imageBudget ? 0 : static_cast<size_t>(m_imageBudget - bytes);
}

// Fills an existing image from a skin file within the budget and, unless it is locked, tints it
// with the current theme. On failure, m_strOverBudget records the lower-cased name when the budget
// was the cause, so that ImageErrorDetail can say so; any other failure clears it.
int ZXWindowMain::LoadImageInto(ZDib* image, const wchar_t* fileName, bool locked)
{
    if (!image || !fileName || !*fileName || m_strSkinSource.IsEmpty())
        return 0;
    // The image read again (a theme change) gives back what it held.
    const size_t allowance = ImageAllowance(image);
    bool loaded = false;
    bool overBudget = false;
    if (m_bArchive) {
        if (m_pArchive && m_pArchive->GetEntries().empty())
            m_pArchive->Open(m_strSkinSource);
        DWORD size = 0;
        BYTE* data = ReadSkinFile(fileName, &size);
        if (data) {
            // size - 1 leaves out the terminator that ReadSkinFile appended.
            loaded = LoadSkinPicture(*image, data, size - 1, allowance);
            // The budget test runs only after a failed load, to tell a budget refusal from a bad
            // file.
            overBudget = !loaded && SkinPictureOverBudget(data, size - 1, allowance);
            free(data);
        }
    } else if (IsSkinFileName(fileName)) {
        const CString path = CombinePath(m_strSkinSource, fileName);
        loaded = LoadSkinPictureFile(*image, path, allowance);
        overBudget = !loaded && SkinPictureFileOverBudget(path, allowance);
    }
    if (!loaded) {
        m_strOverBudget = overBudget ? Lower(fileName).c_str() : L"";
        return 0;
    }
    // A theme of 0,0,0 leaves the pixels as they were read.
    if (!locked && (m_themeValues[0] || m_themeValues[1] || m_themeValues[2]))
        image->AdjustColor(m_themeValues[0], m_themeValues[1], m_themeValues[2], true);
    return 1;
}

int ZXWindowMain::LoadImageFile(ZDib* image, const wchar_t* fileName)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->LoadImageFile(image, fileName);
    // Whether the image is locked is decided here, from the file name and from the names the image
    // is registered under.
    return LoadImageInto(image, fileName, IsImageLocked(image, fileName));
}

// Reuses an image already registered under this name. Otherwise it loads a new one and records it
// in m_imageFiles, which keeps it owned for DeleteResources even when bAdd leaves it unnamed.
ZDib* ZXWindowMain::GetOrLoadImage(const wchar_t* fileName, BOOL bAdd)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->GetOrLoadImage(fileName, bAdd);
    if (!fileName || !*fileName)
        return nullptr;
    if (ZDib* found = LookupImage(fileName))
        return found;
    auto* image = new ZDib;
    if (!LoadImageFile(image, fileName)) {
        delete image;
        return nullptr;
    }
    m_imageFiles[image] = fileName;
    if (bAdd)
        RegisterImage(image, fileName);
    return image;
}

CString ZXWindowMain::ImageErrorDetail(const wchar_t* fileName)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->ImageErrorDetail(fileName);
    // The budget detail is given only for the file whose last load failed on the budget; any other
    // name comes back as given.
    if (fileName && !m_strOverBudget.IsEmpty() && m_strOverBudget == Lower(fileName).c_str())
        return ZXSkinBudgetDetail(fileName, m_imageBudget);
    return fileName;
}

ZXSubFont* ZXWindowMain::LookupFont(const wchar_t* name)
{
    // Font names are case-sensitive, unlike image names, and fonts are looked up in this window
    // only, not in a parent.
    auto it = m_fonts.find(name ? name : L"");
    return it == m_fonts.end() ? nullptr : it->second;
}

int ZXWindowMain::RegisterFont(ZXSubFont* font, const wchar_t* name)
{
    // Returns 0 when the name is taken; AddDefinedFont then deletes the font and reports a
    // duplicate.
    return m_fonts.emplace(name ? name : L"", font).second ? 1 : 0;
}

HCURSOR ZXWindowMain::LoadSkinCursor(const wchar_t* fileName)
{
    if (ZXWindowMain* parent = m_bChild ? GetParentWindow() : nullptr)
        return parent->LoadSkinCursor(fileName);
    if (!fileName || m_strSkinSource.IsEmpty())
        return nullptr;
    // The system's cursor loader trusts the sizes a cursor file declares: it is given only a file
    // whose every entry has been read and bounded here.
    DWORD size = 0;
    BYTE* data = ReadSkinFile(fileName, &size);
    // size - 1 leaves out the appended terminator; a failed read gives null data, so fits is false
    // and the free is of a null pointer.
    const bool fits = data && ZDib::CursorFitsBounds(data, size - 1);
    free(data);
    if (!fits)
        return nullptr;
    // A folder cursor is loaded straight from its file, once that file's bytes have passed the
    // bounds check.
    if (!m_bArchive)
        return ::LoadCursorFromFileW(CombinePath(m_strSkinSource, fileName));
    // The entry just read, located still: the same bytes go to the file.
    const CString temp = GetTempFolder() + L"zxskintemp.cur";
    HCURSOR cursor = nullptr;
    // The temp file is deleted whether or not the load worked.
    if (m_pArchive->ExtractToFile(temp))
        cursor = ::LoadCursorFromFileW(temp);
    ::DeleteFileW(temp);
    return cursor;
}

// An index of -1 steps to the next theme and wraps: with 3 themes and theme 2 current it picks 0,
// and with none chosen yet it picks 0. Other negative indexes pick 0; larger ones wrap, so 4 of 3
// picks 1. Every image is then read again from its file, so the tint is applied to the original
// pixels rather than on top of the old tint.
int ZXWindowMain::SelectColorTheme(int index)
{
    const int count = static_cast<int>(m_themes.GetCount());
    // With no themes defined, nothing is reloaded and 0 is returned.
    if (count == 0)
        return 0;
    int chosen;
    if (index == -1)
        chosen = m_nThemeIndex < 0 ? 0 : (m_nThemeIndex + 1) % count;
    else
        chosen = index < 0 ? 0 : index % count;
    // m_themes is a list, so the chosen theme is reached by walking to its position.
    const SColorTheme& theme = m_themes.GetAt(m_themes.FindIndex(chosen));
    m_nThemeIndex = chosen;
    m_themeValues[0] = theme.nRed;
    m_themeValues[1] = theme.nGreen;
    m_themeValues[2] = theme.nBlue;
    m_strThemeName = theme.strName;
    // Each image once, from the file it was read from: a name an Image entry gave is no file.
    std::set<ZDib*> done;
    for (const auto& entry : m_images) {
        ZDib* image = entry.second;
        if (!done.insert(image).second)
            continue;
        auto file = m_imageFiles.find(image);
        const std::wstring fileName = file != m_imageFiles.end() ? file->second : entry.first;
        // A failed reload returns 0 at once: the theme index and values are already the new ones,
        // and ApplyColorTheme is not reached.
        if (!LoadImageInto(image, fileName.c_str(), IsImageLocked(image, fileName.c_str())))
            return 0;
    }
    ApplyColorTheme(m_themeValues);
    // During a build the archive stays open: cursors, pages and movies after this still need it.
    if (!m_bBuilding)
        CloseSkinArchive();
    return 1;
}

// One image can be reachable under several names and through a file record at the same time, so
// the images are gathered into a set and each is deleted once. The theme state is reset, so that a
// later SelectColorTheme(-1) starts again at theme 0.
void ZXWindowMain::DeleteResources()
{
    for (auto& font : m_fonts)
        delete font.second;
    m_fonts.clear();
    std::set<ZDib*> images;
    for (auto& entry : m_images)
        images.insert(entry.second);
    for (auto& entry : m_imageFiles)
        images.insert(entry.first);
    for (ZDib* image : images)
        delete image;
    m_images.clear();
    m_imageFiles.clear();
    m_lockedImages.clear();
    m_themes.RemoveAll();
    m_nThemeIndex = -1;
    m_themeValues[0] = m_themeValues[1] = m_themeValues[2] = 0;
    m_strThemeName.Empty();
}

CString ZXWindowMain::GetLastErrorText()
{
    // The code's text, a space, then the detail, e.g. ZXERR_DUPLICATE_ID with the detail
    // "IDC_A,5".
    CString text = ZXSkinErrorText(m_nErrorCode);
    text += L" ";
    text += m_strErrorDetail;
    return text;
}

// ---------------------------------------------------------------------------------------------
// Control ids

int ZXWindowMain::GetControlInfo(const wchar_t* name, SZxControlInfo* info, BOOL search)
{
    // Searches this window's map first. With search set in a child window, the parent chain's
    // answer is final and this window's nested skins are not asked. Otherwise the nested skin
    // windows among this window's controls are asked with search off, so the recursion never
    // climbs back up.
    const CString key = Trimmed(name);
    SZxControlInfo found;
    if (m_nameMap.Lookup(key, found)) {
        if (info)
            *info = found;
        return 1;
    }
    if (m_bChild && search) {
        if (ZXWindowMain* parent = GetParentWindow())
            return parent->GetControlInfo(key, info, search);
    }
    for (POSITION pos = m_controls.GetHeadPosition(); pos;) {
        if (auto* child = dynamic_cast<ZXWindowMain*>(m_controls.GetNext(pos)))
            if (child->GetControlInfo(key, info, FALSE))
                return 1;
    }
    return 0;
}

int ZXWindowMain::GetControlIDByName(const wchar_t* name, int* id, BOOL search)
{
    SZxControlInfo info;
    if (!GetControlInfo(name, &info, search))
        return 0;
    if (id)
        *id = info.nID;
    return 1;
}

int ZXWindowMain::DefineControlID(const wchar_t* name, int id)
{
    // Duplicates are checked in this window and its nested skins, not in its parents; a clash sets
    // ZXERR_DUPLICATE_ID and leaves the map unchanged.
    if (GetControlInfo(name, nullptr, FALSE)) {
        SetError(ZXERR_DUPLICATE_ID, L"%s,%d", name, id);
        return 0;
    }
    // Plain ids are kind 0 and have no native window.
    m_nameMap.SetAt(Trimmed(name), SZxControlInfo{0, id, 0, 0, 0, nullptr});
    return 1;
}

int ZXWindowMain::DefineWindowControlID(const wchar_t* name, int id, HWND window)
{
    // A child window skips the duplicate check, and SetAt then overwrites an existing entry of the
    // same name.
    if (!m_bChild && GetControlInfo(name, nullptr, FALSE)) {
        SetError(ZXERR_DUPLICATE_WINDOW_ID, L"%s,%d", name, id);
        return 0;
    }
    // Kind 1 entries carry the native window they name.
    m_nameMap.SetAt(Trimmed(name), SZxControlInfo{1, id, 0, 0, 0, window});
    return 1;
}

// Reads window ids and control ids from an .xml or .ini file. The map is replaced only when the
// file holds both lists; if the file cannot be read or a list is missing, the old map stays. A
// duplicate name stops the load with the entries read so far in place.
int ZXWindowMain::LoadControlIDs(const wchar_t* path)
{
    if (!path)
        return 0;
    // The extension is compared in lower case, so ".XML" and ".Ini" are accepted.
    const CString extension = GetFileExtension(path).MakeLower();
    struct SEntry {
        CString name;
        int id;
    };
    std::vector<SEntry> windows, controls;
    // Both forms: a name without ':' that does not start with "\\" lies in the program folder, as
    // the system's profile functions take it, wherever the studio was started from.
    CString file = path;
    if (file.Find(L':') < 0 && file.Left(2) != L"\\\\")
        file = GetProgramFolder() + file;
    if (extension == L".xml") {
        CXmlDocument document;
        if (!document.LoadFile(file) || !document.GetRoot())
            return 0;
        CXmlNode* windowList = document.GetRoot()->FindChildElement(L"WINDOW_CONTROL_ID");
        CXmlNode* controlList = document.GetRoot()->FindChildElement(L"CONTROL_ID");
        // Both list elements must be present; any other elements under the root are ignored.
        if (!windowList || !controlList)
            return 0;
        for (auto [list, out] : {std::pair{windowList, &windows}, std::pair{controlList, &controls}}) {
            for (POSITION pos = list->GetFirstChildPosition(); pos;) {
                CXmlNode* entry = list->GetNextChild(pos);
                if (entry->GetKind() != XmlNodeElement)
                    continue;
                UINT id = 0;
                entry->GetAttributeUInt(L"ID", id);
                // Each entry's element name is the control name and its ID attribute the number; a
                // missing or unreadable ID leaves 0.
                out->push_back(SEntry{entry->GetName(), static_cast<int>(id)});
            }
        }
    } else if (extension == L".ini") {
        // Both sections must be there before anything is forgotten.
        std::vector<wchar_t> names(65536);
        // Section names come back NUL-separated and are compared without regard to case.
        const DWORD got = ::GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), file);
        bool hasWindows = false, hasControls = false;
        for (const wchar_t* name = names.data(); name < names.data() + got && *name; name += wcslen(name) + 1) {
            hasWindows |= _wcsicmp(name, L"WINDOW_CONTROL_ID") == 0;
            hasControls |= _wcsicmp(name, L"CONTROL_ID") == 0;
        }
        if (!hasWindows || !hasControls)
            return 0;
        ReadIdSection(L"WINDOW_CONTROL_ID", file, windows);
        ReadIdSection(L"CONTROL_ID", file, controls);
    } else {
        return 0;
    }
    // Cleared only here, after both lists were read, so every earlier failure keeps the previous
    // ids.
    m_nameMap.RemoveAll();
    // The hosts' children by id, each host's first child of an id first, as GetDlgItem finds
    // them: asking the system once per entry made a file of a few ten thousand entries take
    // seconds.
    std::map<int, HWND> byId;
    // Host, this window, then the host's parent, skipping any that are null. emplace keeps the
    // first window seen for an id, so a child of the host wins over one of this window with the
    // same id.
    for (HWND host : {m_hHost, CWindow::m_hWnd, m_hHost ? ::GetParent(m_hHost) : nullptr})
        for (HWND child = host ? ::GetWindow(host, GW_CHILD) : nullptr; child; child = ::GetWindow(child, GW_HWNDNEXT))
            byId.emplace(static_cast<int>(::GetWindowLongPtrW(child, GWLP_ID)), child);
    for (const SEntry& entry : windows) {
        const auto found = byId.find(entry.id);
        // A window id that none of those children carries is skipped, not an error.
        if (found != byId.end() && !DefineWindowControlID(entry.name, entry.id, found->second))
            return 0;
    }
    for (const SEntry& entry : controls)
        if (!DefineControlID(entry.name, entry.id))
            return 0;
    // Remembered so that nested skin windows built later load the same file (see BuildControl).
    m_strControlIDPath = path;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The document

int ZXWindowMain::LoadSkin(const wchar_t* fileName, UINT codePage, BOOL listCheck)
{
    // Running out of memory while reading or parsing becomes an ordinary load failure, with the
    // skin cleared.
    try {
        return LoadSkinDocument(fileName, codePage, listCheck);
    } catch (const std::bad_alloc&) {
        // A document too big for memory is a document that cannot be read, not the studio's end.
        ClearSkin();
        SetError(ZXERR_SKIN_READ, L"%s", L"out of memory");
        return 0;
    }
}

int ZXWindowMain::LoadSkinDocument(const wchar_t* fileName, UINT codePage, BOOL listCheck)
{
    // Every load starts from a cleared skin; the document is read through ReadSkinFile and parsed
    // into m_pSkinDoc.
    ClearSkin();
    if (m_strSkinSource.IsEmpty()) {
        SetError(ZXERR_BAD_SKIN_PATH);
        return 0;
    }
    // An archive that would not open is no source: its reason stands, not a path into it.
    if (!m_strSourceFailure.IsEmpty()) {
        SetError(ZXERR_BAD_SKIN_PATH, L"%s", m_strSourceFailure.GetString());
        return 0;
    }
    m_pSkinDoc = new CXmlDocument;
    m_pSkinDoc->m_nCodePage = codePage;
    DWORD size = 0;
    BYTE* data = ReadSkinFile(fileName, &size);
    if (!data) {
        SetError(ZXERR_BAD_SKIN_PATH, L"%s\\%s", m_strSkinSource.GetString(), fileName ? fileName : L"");
        return 0;
    }
    if (listCheck) {
        bool found = false;
        // With listCheck set, either LIST.xml or LIST.ini must sit beside the document; an archive
        // is asked through Locate, a folder through FileExists.
        for (const wchar_t* name : {L"LIST.xml", L"LIST.ini"}) {
            if (m_bArchive)
                found |= m_pArchive && m_pArchive->Locate(name) != 0;
            else
                found |= FileExists(CombinePath(m_strSkinSource, name)) != 0;
        }
        if (!found) {
            free(data);
            SetError(ZXERR_NO_LIST_FILE);
            return 0;
        }
    }
    // size - 1 leaves out the terminator.
    const BOOL parsed = m_pSkinDoc->ParseBytes(data, size - 1);
    free(data);
    if (parsed)
        return 1;
    int line = 0, column = 0;
    m_pSkinDoc->GetErrorPosition(line, column);
    // A parse failure records the line, column and parser text, then clears the skin again.
    SetError(ZXERR_SKIN_READ, L"Line:%d Col:%d Desc:%s", line, column, m_pSkinDoc->GetErrorText().GetString());
    ClearSkin();
    return 0;
}

// The failing step's code and detail survive the clear.
void ZXWindowMain::ClearSkinKeepingError()
{
    const int code = m_nErrorCode;
    const CString detail = m_strErrorDetail;
    ClearSkin();
    m_nErrorCode = code;
    m_strErrorDetail = detail;
}

int ZXWindowMain::BuildSkin(int themeIndex)
{
    try {
        return BuildSkinDocument(themeIndex);
    } catch (const std::bad_alloc&) {
        // Running out of memory during the build becomes a control-creation failure, with the skin
        // cleared.
        ClearSkin();
        SetError(ZXERR_CONTROL_CREATE, L"%s", L"out of memory");
        return 0;
    }
}

int ZXWindowMain::BuildSkinDocument(int themeIndex)
{
    // Requires a document parsed by LoadSkin. The window region is built before the controls but
    // is given to the window only once they have all been built, and it is deleted if they fail.
    CXmlNode* root = m_pSkinDoc ? m_pSkinDoc->GetRoot() : nullptr;
    if (!root)
        return 0;
    // The root must be named exactly ZXSkin, case included.
    if (root->GetName() != L"ZXSkin") {
        SetError(ZXERR_BAD_ROOT);
        return 0;
    }
    CXmlNode* skinWindow = root->FindChildElement(L"SkinWindow");
    if (!skinWindow) {
        SetError(ZXERR_NO_SKINWINDOW, L"SkinWindow");
        return 0;
    }
    HRGN region = nullptr;
    if (CXmlNode* shape = skinWindow->FindChildElement(L"SetWindowRgn")) {
        int code = 0;
        CString detail;
        if (!BuildWindowRegion(shape, &region, &code, &detail, this)) {
            // Nothing has been built yet at this point, so the error is reported without clearing
            // the skin.
            SetError(code, L"%s", detail.GetString());
            return 0;
        }
    }
    if (!BuildSkinWindowElement(skinWindow, themeIndex)) {
        if (region)
            ::DeleteObject(region);
        ClearSkinKeepingError();
        return 0;
    }
    if (region)
        SetWindowRegion(region);
    // A failing main() is recorded as a script error but does not fail the build.
    if (m_pScript && m_pScript->HasFunction(L"main"))
        RunScriptText(L"main();", nullptr);
    RECT client;
    if (CWindow::m_hWnd && ::GetClientRect(CWindow::m_hWnd, &client)) {
        if (m_pRegionLayout)
            m_pRegionLayout->LayoutTree(SIZE_RESTORED, client.right, client.bottom);
        if (m_pControlLayout)
            m_pControlLayout->LayoutTree(SIZE_RESTORED, client.right, client.bottom);
        // The back buffer is created once, at 24 bits per pixel, and never for an empty client
        // area.
        if (m_backBuffer.IsEmpty() && client.right > 0 && client.bottom > 0)
            m_backBuffer.Create(client.right, client.bottom, 24);
        // The whole window is marked dirty and presented, so the first paint shows the complete
        // skin.
        SetDirtyRect(nullptr);
        Present(nullptr, nullptr);
    }
    return 1;
}

// Builds a nested skin from an element of the parent's document instead of a file of its own. The
// source is set only when m_bChild is clear. Unlike BuildSkinDocument, it builds no window region
// and runs no layout pass.
int ZXWindowMain::BuildChildSkin(CXmlNode* element, const wchar_t* skinSource, int themeIndex)
{
    ClearSkin();
    if (!m_bChild)
        SetSkinSource(skinSource);
    if (!BuildSkinWindowElement(element, themeIndex)) {
        ClearSkinKeepingError();
        return 0;
    }
    if (m_pScript && m_pScript->HasFunction(L"main"))
        RunScriptText(L"main();", nullptr);
    RECT client;
    if (CWindow::m_hWnd && ::GetClientRect(CWindow::m_hWnd, &client) && client.right > 0 && client.bottom > 0) {
        if (m_backBuffer.IsEmpty())
            m_backBuffer.Create(client.right, client.bottom, 24);
        SetDirtyRect(nullptr);
        Present(nullptr, nullptr);
    }
    return 1;
}

int ZXWindowMain::BuildSkinWindowElement(CXmlNode* element, int themeIndex)
{
    // Raises the top window's building flag and restores the earlier value on every return. Nested
    // builds therefore leave it raised until the outermost build ends, and SelectColorTheme keeps
    // the archive open until then.
    struct BuildingScope {
        int& flag;
        int saved;
        explicit BuildingScope(int& f) : flag(f), saved(f) { flag = 1; }
        ~BuildingScope() { flag = saved; }
    } scope(GetTopWindow()->m_bBuilding);

    // A skin without Width and Height keeps 0 for both; BuildControl then sizes a nested skin from
    // its current window.
    m_nSkinWidth = m_nSkinHeight = 0;
    element->GetAttributeInt(L"Width", m_nSkinWidth);
    element->GetAttributeInt(L"Height", m_nSkinHeight);
    // Only a top-level skin sets the debug level.
    if (!m_bChild) {
        int debug = 0;
        element->GetAttributeInt(L"Debug", debug);
        ZXWindowBase::SetSkinDebugLevel(debug);
    }
    CString image = element->GetAttributeString(L"BkgndImage", L"");
    m_pBkgndImage = nullptr;
    m_nBkgndType = ZXBKGND_NONE;
    // An image background needs BkgndType. The image is loaded and registered under its file name
    // before the type is checked, so an unknown type still leaves the image in the registry.
    if (!image.IsEmpty()) {
        CString type;
        if (!element->GetAttribute(L"BkgndType", type)) {
            SetError(ZXERR_NO_BKGND_TYPE);
            return 0;
        }
        m_pBkgndImage = GetOrLoadImage(image, TRUE);
        if (!m_pBkgndImage) {
            SetError(ZXERR_IMAGE_OPEN, L"%s", ImageErrorDetail(image).GetString());
            return 0;
        }
        static const struct {
            const wchar_t* name;
            int type;
        } kTypes[] = {{L"tile", ZXBKGND_TILE}, {L"stretch", ZXBKGND_STRETCH}, {L"frame", ZXBKGND_FRAME},
                      {L"none", ZXBKGND_NONE}};
        // Type names match exactly, case included.
        int found = -1;
        for (const auto& entry : kTypes)
            if (type == entry.name)
                found = entry.type;
        if (found < 0) {
            m_pBkgndImage = nullptr;
            SetError(ZXERR_BAD_BKGND_TYPE, L"%s", type.GetString());
            return 0;
        }
        m_nBkgndType = found;
    } else {
        // Without an image, BkgndColor gives a colour background; with neither attribute the
        // background stays none.
        CString colour;
        if (element->GetAttribute(L"BkgndColor", colour)) {
            m_clrBkgnd = ParseColor(colour);
            m_nBkgndType = ZXBKGND_COLOR;
        }
    }
    m_bResizeBorder = IsFlag(element, L"ResizeBorder");
    m_bClientCaption = IsFlag(element, L"ClientCaption");
    m_bDraggable = IsFlag(element, L"Draggable");
    m_bActAsControl = 0;
    element->GetAttributeInt(L"ActAsControl", m_bActAsControl);
    m_bPopup = IsFlag(element, L"PopupWindow");
    // MoveParent is honoured only for popup windows.
    m_bMoveParent = m_bPopup && IsFlag(element, L"MoveParent");
    // The window class already asks for double clicks.
    CString minMax;
    // Reads up to four numbers; any that are missing keep their earlier values.
    if (element->GetAttribute(L"MinMaxSize", minMax))
        swscanf(minMax, L"%d,%d,%d,%d", &m_nMinWidth, &m_nMinHeight, &m_nMaxWidth, &m_nMaxHeight);

    // The build order matters. The script runs first, so that defines and "$" texts can use it.
    // PreDefine comes before the theme, so its images are tinted when the theme is selected.
    // Region and control lists follow. PostDefine images are loaded under the theme already
    // chosen.
    if (CXmlNode* script = element->FindChildInstruction(L"Script"))
        if (!RunScriptText(script->GetBody(), nullptr))
            return 0;
    if (CXmlNode* list = element->FindChildElement(L"PreDefine"))
        if (!ParseDefineList(list))
            return 0;
    // The result is not checked, so a skin without themes, or one whose image fails to reload,
    // still builds.
    SelectColorTheme(themeIndex);
    if (CXmlNode* list = element->FindChildElement(L"RegionDefine")) {
        for (POSITION pos = list->GetFirstChildPosition(); pos;)
            if (!BuildControl(list->GetNextChild(pos), nullptr, m_regionControls, m_pRegionLayout))
                return 0;
    }
    CXmlNode* controls = element->FindChildElement(L"ControlDefine");
    if (!controls) {
        SetError(ZXERR_MISSING_TAG, L"ControlDefine");
        return 0;
    }
    for (POSITION pos = controls->GetFirstChildPosition(); pos;)
        if (!BuildControl(controls->GetNextChild(pos), nullptr, m_controls, m_pControlLayout))
            return 0;
    if (CXmlNode* list = element->FindChildElement(L"PostDefine"))
        if (!ParseDefineList(list))
            return 0;
    return 1;
}

int ZXWindowMain::ParseDefineList(CXmlNode* list)
{
    // Only element children are define entries; text and comments between them are skipped, and
    // the first failing entry stops the list.
    for (POSITION pos = list->GetFirstChildPosition(); pos;) {
        CXmlNode* entry = list->GetNextChild(pos);
        if (entry->GetKind() != XmlNodeElement)
            continue;
        if (!ParseDefineEntry(entry))
            return 0;
    }
    return 1;
}

// Takes ownership of the font in every case: it is registered on success and deleted otherwise. A
// font that failed to build reports ZXERR_FONT_CREATE; one whose name is taken reports
// ZXERR_DUPLICATE_FONT.
int ZXWindowMain::AddDefinedFont(ZXSubFont* font, bool made, const CString& name)
{
    if (!made || !RegisterFont(font, name)) {
        delete font;
        SetError(made ? ZXERR_DUPLICATE_FONT : ZXERR_FONT_CREATE, L"%s", name.GetString());
        return 0;
    }
    return 1;
}

int ZXWindowMain::ParseDefineEntry(CXmlNode* entry)
{
    // Dispatches one define element by its name; a name matched by none of the branches ends with
    // ZXERR_TAG_PARSE.
    const CString kind = entry->GetName();
    CString value, name;
    if (kind == L"ColorTheme") {
        if (!entry->GetAttribute(L"Value", value)) {
            SetError(ZXERR_NO_THEME_VALUE);
            return 0;
        }
        if (!entry->GetAttribute(L"Name", name)) {
            SetError(ZXERR_NO_THEME_NAME);
            return 0;
        }
        // A name starting with '$' is looked up as a skin text.
        if (name.Left(1) == L"$")
            name = GetSkinText(name);
        SColorTheme theme = {0, 0, 0, name};
        // Missing numbers stay 0: "30,20" gives red 30, green 20 and blue 0.
        swscanf(value, L"%d,%d,%d", &theme.nRed, &theme.nGreen, &theme.nBlue);
        m_themes.AddTail(theme);
        return 1;
    }
    if (kind == L"Font") {
        ZXSubFont* font = nullptr;
        CString fontName;
        // ParseFontDefine's failure shows either as a false return or as a null font.
        const bool made = ZXSubFont::ParseFontDefine(this, entry, &font, &fontName) && font;
        return AddDefinedFont(font, made, fontName);
    }
    if (kind == L"ImageFont") {
        CString image, text;
        if (!entry->GetAttribute(L"FontName", name) || !entry->GetAttribute(L"Image", image) ||
            !entry->GetAttribute(L"Text", text)) {
            SetError(ZXERR_IMAGEFONT_INFO);
            return 0;
        }
        auto* font = new ZXSubFont;
        const bool made = font->InitImageFont(this, image, text) != FALSE;
        return AddDefinedFont(font, made, name);
    }
    if (kind == L"Cursor") {
        CString file, predefined;
        const bool hasFile = entry->GetAttribute(L"FileName", file) != 0;
        const bool hasPredefined = entry->GetAttribute(L"PredefinedCursor", predefined) != 0;
        // A cursor needs a name plus a file or a predefined name; a non-empty file wins when both
        // are given.
        if (!entry->GetAttribute(L"CursorName", name) || (!hasFile && !hasPredefined)) {
            SetError(ZXERR_CURSOR_INFO);
            return 0;
        }
        if (FindCursor(name)) {
            SetError(ZXERR_DUPLICATE_CURSOR, L"%s", name.GetString());
            return 0;
        }
        HCURSOR cursor = nullptr;
        bool shared = false;
        if (!file.IsEmpty()) {
            cursor = LoadSkinCursor(file);
        } else if (const UINT id = ParseCursorName(predefined)) {
            cursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id));
            shared = true;
        }
        if (!cursor) {
            SetError(ZXERR_CURSOR_OPEN, L"%s", file.GetString());
            return 0;
        }
        // A system cursor is shared: it is never destroyed, so it is registered as a copy.
        if (shared)
            if (HCURSOR copy = static_cast<HCURSOR>(::CopyImage(cursor, IMAGE_CURSOR, 0, 0, 0)))
                cursor = copy;
        RegisterCursor(name, cursor);
        return 1;
    }
    // Both image entries name their image in "Image", required, and a "$" value is a text.
    if (kind == L"ColorThemeLockImage" || kind == L"Image") {
        if (!entry->GetAttribute(L"Image", value)) {
            SetError(ZXERR_NO_IMAGE_FILE);
            return 0;
        }
        if (value.Left(1) == L"$")
            value = GetSkinText(value);
    }
    if (kind == L"ColorThemeLockImage") {
        // Locks are stored on the parent window when there is one, lower-cased to match
        // IsImageLocked.
        ZXWindowMain* target = m_bChild && GetParentWindow() ? GetParentWindow() : this;
        target->m_lockedImages.insert(Lower(value));
        return 1;
    }
    if (kind == L"Image") {
        if (!entry->GetAttribute(L"ImageName", name)) {
            SetError(ZXERR_NO_IMAGE_NAME);
            return 0;
        }
        // The image is loaded by file without registering its file name (bAdd FALSE), then
        // registered under ImageName.
        ZDib* image = GetOrLoadImage(value, FALSE);
        if (!image) {
            SetError(ZXERR_IMAGE_OPEN, L"%s", ImageErrorDetail(value).GetString());
            return 0;
        }
        // A name taken keeps its first image; this one stays owned through its file record.
        RegisterImage(image, name);
        return 1;
    }
    if (kind == L"DefineControlID" || kind == L"DefineWindowControlID") {
        CString id;
        // ID is tried first, then CID.
        const bool named = entry->GetAttribute(L"ID", name) || entry->GetAttribute(L"CID", name);
        if (!named || !entry->GetAttribute(L"Value", id)) {
            SetError(ZXERR_CONTROLID_INFO);
            return 0;
        }
        // _wtoi gives 0 for text that is not a number.
        const int number = _wtoi(id);
        if (kind == L"DefineControlID")
            return DefineControlID(name, number);
        // A window id must name an existing dialog item of the host, so without a host this always
        // fails.
        HWND window = m_hHost ? ::GetDlgItem(m_hHost, number) : nullptr;
        if (!window) {
            SetError(ZXERR_BAD_WINDOW_ID, L"%s", name.GetString());
            return 0;
        }
        return DefineWindowControlID(name, number, window);
    }
    if (kind == L"DoScript") {
        // A DoScript without CMD is accepted and does nothing.
        if (!entry->GetAttribute(L"CMD", value))
            return 1;
        // Single quotes become double quotes, so a CMD of Show('x') runs Show("x");.
        value.Replace(L'\'', L'"');
        value += L";";
        return RunScriptText(value, nullptr);
    }
    SetError(ZXERR_TAG_PARSE, L"%s", kind.GetString());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The control factory

void ZXWindowMain::ForgetControl(ZXConBase* control)
{
    // Removes every trace of a control before it is deleted: its place in both lists and any id in
    // m_idMap that points at it.
    for (CList<ZXConBase*>* list : {&m_controls, &m_regionControls})
        if (POSITION pos = list->Find(control))
            list->RemoveAt(pos);
    for (POSITION pos = m_idMap.GetStartPosition(); pos;) {
        DWORD id;
        ZXConBase* entry;
        m_idMap.GetNextAssoc(pos, id, entry);
        if (entry == control)
            m_idMap.RemoveKey(id);
    }
}

int ZXWindowMain::BuildControl(CXmlNode* element, ZXManAlign* parentNode, CList<ZXConBase*>& list, ZXManAlign*& root)
{
    // Builds one element and its subtree into the given list and layout tree. Text between
    // controls is an error; comments and other non-element nodes are skipped, and Font elements
    // are ignored.
    if (element->GetKind() == XmlNodeText) {
        SetError(ZXERR_NO_CONTROL_TAG, L"Line:%d Col:%d", element->GetLine() + 1, element->GetColumn() + 1);
        return 0;
    }
    if (element->GetKind() != XmlNodeElement)
        return 1;
    const CString tag = element->GetName();
    if (tag == L"Font")
        return 1;
    ZXWindowMain* const top = GetTopWindow();
    // The depth is counted on the top window, so nested skins share the kMaxControlDepth limit;
    // going past it is reported at the element's 1-based line and column.
    if (top->m_nBuildDepth >= kMaxControlDepth) {
        SetError(ZXERR_TAG_PARSE, L"Line:%d Col:%d", element->GetLine() + 1, element->GetColumn() + 1);
        return 0;
    }
    struct DepthScope {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        ~DepthScope() { --depth; }
    } depthScope(top->m_nBuildDepth);
    auto factory = Factories().find(tag.GetString());
    if (factory == Factories().end()) {
        SetError(ZXERR_BAD_CONTROL_TAG, L"%s", tag.GetString());
        return 0;
    }
    ZXConBase* control = factory->second.factory(this);
    // A skin window nested as a control takes its own path: it joins the list before its build,
    // and its XML children form its own skin, not controls of this window.
    auto* child = dynamic_cast<ZXWindowChild*>(control);
    // The window takes the control's error; the control leaves every list and map before it goes.
    auto failFromControl = [&]() {
        if (factory->second.detailWithTag)
            SetError(control->m_nErrorCode, L"%s(%s)", tag.GetString(), control->m_strErrorDetail.GetString());
        else
            SetError(control->m_nErrorCode, L"%s", control->m_strErrorDetail.GetString());
        ForgetControl(control);
        delete control;
        return 0;
    };
    // Used for errors this window has already set itself: the control is dropped without
    // overwriting that error.
    auto failHere = [&]() {
        ForgetControl(control);
        delete control;
        return 0;
    };
    if (!control->ParseAttributes(CWindow::m_hWnd, &m_backBuffer, element))
        return failFromControl();
    if (child) {
        // Added before its build, so that on failure ForgetControl finds it and takes it out.
        list.AddTail(control);
        // The nested skin loads the same id file as this window, so its map holds the ids its
        // document names.
        if (!m_strControlIDPath.IsEmpty() && !child->LoadControlIDs(m_strControlIDPath))
            return failFromControl();
        if (!child->BuildChildSkin(element, m_strSkinSource, -1))
            return failFromControl();
        RECT rect;
        ::GetWindowRect(child->GetHwnd(), &rect);
        // A nested skin with Width or Height set takes both as its size, a missing one being 0:
        // Width=200 alone gives 200 by 0. Otherwise it keeps its window's current size.
        const int width = child->m_nSkinWidth || child->m_nSkinHeight ? child->m_nSkinWidth : rect.right - rect.left;
        const int height = child->m_nSkinWidth || child->m_nSkinHeight ? child->m_nSkinHeight : rect.bottom - rect.top;
        ::SetWindowPos(child->GetHwnd(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    CString name;
    if (!element->GetAttribute(L"ID", name))
        element->GetAttribute(L"CID", name);
    // A control without an id keeps id -1 and kind 0 and is not entered in m_idMap.
    SZxControlInfo info = {0, -1, 0, 0, 0, nullptr};
    const bool registered = !name.IsEmpty() && name != L"IDC_NONE";
    if (registered) {
        if (!GetControlInfo(name, &info, TRUE)) {
            SetError(ZXERR_UNDEFINED_ID, L"ControlName:%s, ControlID:%s", tag.GetString(), name.GetString());
            return failHere();
        }
        ZXWindowMain* top = GetTopWindow();
        // A number the top window's GetControl already finds is a duplicate, even under a
        // different name.
        if (top->GetControl(static_cast<DWORD>(info.nID))) {
            SetError(ZXERR_DUPLICATE_ID, L"ControlName:%s, ControlID:%s", tag.GetString(), name.GetString());
            return failHere();
        }
        // The control is mapped in this window's m_idMap; failHere below relies on ForgetControl
        // to remove it again.
        m_idMap.SetAt(static_cast<DWORD>(info.nID), control);
    }
    // ID2 (or CID2), CMD and RCMD name other controls. Each is resolved to its number, and a name
    // that does not resolve fails the control.
    int ids[3] = {0, 0, 0};
    const wchar_t* const kIdAttributes[3][2] = {{L"ID2", L"CID2"}, {L"CMD", nullptr}, {L"RCMD", nullptr}};
    for (int i = 0; i < 3; ++i) {
        CString value;
        const wchar_t* attribute = kIdAttributes[i][0];
        // CID2 is read only when ID2 is missing, and attribute then names the one read, for the
        // error text.
        if (!element->GetAttribute(attribute, value) && kIdAttributes[i][1] &&
            element->GetAttribute(kIdAttributes[i][1], value))
            attribute = kIdAttributes[i][1];
        if (value.IsEmpty())
            continue;
        if (!GetControlIDByName(value, &ids[i], TRUE)) {
            SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=\"%s\"", attribute, value.GetString());
            return failHere();
        }
    }
    control->m_nIDKind = info.nKind;
    control->m_ID = info.nID;
    control->m_ID2 = ids[0];
    control->m_CMD = ids[1];
    control->m_RCMD = ids[2];
    control->m_hNativeWnd = info.hWnd;
    // In a child window, a window control takes the native window it wraps as its own child,
    // unless that window already is one.
    if (m_bChild && dynamic_cast<ZXConWindow*>(control) && info.hWnd && ::GetParent(info.hWnd) != CWindow::m_hWnd)
        ::SetParent(info.hWnd, CWindow::m_hWnd);

    SLayoutParam layout = {};
    int layoutError = 0;
    if (!control->ParseLayout(element, &layout, &layoutError)) {
        SetError(layoutError);
        return failHere();
    }
    // The inner size is the layout size less both gaps: a 100-wide layout with gaps of 5 and 10
    // leaves 85.
    control->m_nInnerWidth = layout.nWidth - layout.nGapLeft - layout.nGapRight;
    control->m_nInnerHeight = layout.nHeight - layout.nGapTop - layout.nGapBottom;
    ZXManAlign* node = AttachToLayout(root, control, layout, parentNode);
    // A nested skin is already in the list, and its XML children were built as its own skin by
    // BuildChildSkin.
    if (child)
        return 1;
    // Added after it is attached to the layout; its child elements are then built into the same
    // list, hanging from its layout node.
    list.AddTail(control);
    for (POSITION pos = element->GetFirstChildPosition(); pos;)
        if (!BuildControl(element->GetNextChild(pos), node, list, root))
            return 0;
    return 1;
}
