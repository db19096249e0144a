// The source model: kinds by run-time type, the copies the engine window makes, the list's
// ownership; and the subtitle file found beside a media file.
#include <gtest/gtest.h>

#include "SubtitleFile.h"
#include "TempFolder.h"
#include "ZevCastSource.h"

#include <memory>

namespace {

// Checks the source model through its free functions. IsDeviceSource, IsFileSource and
// IsLiveSource classify a source by its run-time type. CloneSource returns a new object of the
// same kind with every field copied. CSourceInfoArray::RemoveAll deletes each entry and its
// source; a counter bumped by a derived file's destructor lets that test count the deletions.
// FindSubtitleFile is run against real files written into a fresh temporary folder for each case.
int g_liveFilesDeleted = 0;

// Marking the destructor override means the base destructor is virtual, so deleting through a base
// pointer still reaches this count.
struct CountedFile : CZevCastFile {
    ~CountedFile() override { ++g_liveFilesDeleted; }
};

TEST(SourceModelTest, KindsFollowTheRunTimeTypeAndLiveIsAlsoAFile)
{
    struct Case {
        const char* what;
        std::unique_ptr<CZevCastSource> source;
        bool device, file, live;
    };
    // The live row expects file as well as live to be true: a live source also counts as a file
    // source.
    Case cases[] = {
        {"device", std::make_unique<CZevCastDevice>(), true, false, false},
        {"file", std::make_unique<CZevCastFile>(), false, true, false},
        {"live", std::make_unique<CZevCastLive>(), false, true, true},
        {"plain", std::make_unique<CZevCastSource>(), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDeviceSource(c.source.get()), c.device) << c.what;
        EXPECT_EQ(IsFileSource(c.source.get()), c.file) << c.what;
        EXPECT_EQ(IsLiveSource(c.source.get()), c.live) << c.what;
    }
    // A null pointer is not a file source.
    EXPECT_FALSE(IsFileSource(nullptr));

    // A default file has media kind -1, an empty time range and nFileWrite 1.
    const CZevCastFile fresh;
    EXPECT_EQ(fresh.nMediaKind, -1);
    EXPECT_EQ(fresh.rtStart, 0);
    EXPECT_EQ(fresh.rtStop, 0);
    EXPECT_EQ(fresh.nFileWrite, 1);
}

TEST(SourceModelTest, ClonesAreOfTheSameKindWithEveryField)
{
    // Every field gets a non-default value, such as nFileWrite 0 against the default 1, so a clone
    // that skipped any field would fail below.
    CZevCastLive live;
    live.sTitle = L"Relay";
    live.sSubtitlePath = L"C:\\s.smi";
    live.nFileWrite = 0;
    live.nMediaKind = 1027;
    live.sPath = L"http://127.0.0.1/live";
    live.rtStart = 10;
    live.rtStop = 20;
    live.bActiveAudio = 1;
    live.bUseInputAudio = 0;
    live.sInputAudioDisplayName = L"in";
    live.sInputAudioFriendlyName = L"In";
    live.bUseOutputAudio = 0;
    live.sOutputAudioDisplayName = L"out";
    live.sOutputAudioFriendlyName = L"Out";
    std::unique_ptr<CZevCastSource> copy(CloneSource(&live));
    auto* l = AsLiveSource(copy.get());
    ASSERT_NE(l, nullptr);
    // A different address shows the clone is a new object, not the same pointer handed back.
    EXPECT_NE(l, &live);
    EXPECT_EQ(l->sTitle, live.sTitle);
    EXPECT_EQ(l->sSubtitlePath, live.sSubtitlePath);
    EXPECT_EQ(l->nFileWrite, 0);
    EXPECT_EQ(l->nMediaKind, 1027);
    EXPECT_EQ(l->sPath, live.sPath);
    EXPECT_EQ(l->rtStart, 10);
    EXPECT_EQ(l->rtStop, 20);
    EXPECT_EQ(l->bActiveAudio, 1);
    EXPECT_EQ(l->bUseInputAudio, 0);
    EXPECT_EQ(l->sInputAudioDisplayName, live.sInputAudioDisplayName);
    EXPECT_EQ(l->sInputAudioFriendlyName, live.sInputAudioFriendlyName);
    EXPECT_EQ(l->bUseOutputAudio, 0);
    EXPECT_EQ(l->sOutputAudioDisplayName, live.sOutputAudioDisplayName);
    EXPECT_EQ(l->sOutputAudioFriendlyName, live.sOutputAudioFriendlyName);

    CZevCastDevice device;
    device.sTitle = L"Screen";
    device.sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
    device.sDisplayName[1] = L"@device:cm:audio";
    device.sFriendlyName[1] = L"Line in";
    // reset deletes the live clone before taking ownership of the device clone.
    copy.reset(CloneSource(&device));
    auto* d = AsDeviceSource(copy.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sTitle, device.sTitle);
    EXPECT_EQ(d->sDisplayName[0], device.sDisplayName[0]);
    EXPECT_EQ(d->sDisplayName[1], device.sDisplayName[1]);
    EXPECT_EQ(d->sFriendlyName[1], device.sFriendlyName[1]);
    // A null source clones to null.
    EXPECT_EQ(CloneSource(nullptr), nullptr);
}

TEST(SourceModelTest, RemoveAllDeletesEveryEntryAndItsSource)
{
    CSourceInfoArray list;
    // RemoveAll on an empty list must leave it at size zero without failing.
    list.RemoveAll();
    EXPECT_EQ(list.GetSize(), 0);
    // Reset here so a repeated run of this test starts counting from zero.
    g_liveFilesDeleted = 0;
    for (int i = 0; i < 3; ++i) {
        auto* entry = new CSourceInfo;
        entry->pSource = new CountedFile;
        list.Add(entry);
    }
    const CSourceInfo fresh;
    EXPECT_EQ(fresh.pSource, nullptr);
    EXPECT_EQ(fresh.nVideoWidth, -1);
    EXPECT_EQ(fresh.nReserved, -1);
    // Three entries were added, so the count must rise by exactly three: one delete for each
    // source.
    list.RemoveAll();
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(g_liveFilesDeleted, 3);
}

TEST(SubtitleFileTest, FindsTheFirstCandidateBesideTheMediaFile)
{
    struct Case {
        const char* what;
        std::vector<std::wstring> files; // beside the media file
        const wchar_t* media;
        const wchar_t* expected; // relative, or empty
    };
    // Expected lookup order: the media file's own name first, then dashes turned to underscores,
    // then underscores turned to dashes. For a-b_c.avi that is a-b_c, then a_b_c, then a-b-c.
    // Extensions are tried in a fixed order, with .smi ahead of .srt.
    const Case cases[] = {
        {"first extension wins", {L"clip.srt", L"clip.smi"}, L"clip.avi", L"clip.smi"},
        {"later extension", {L"clip.cap"}, L"clip.avi", L"clip.cap"},
        {"same name, dashes to underscores", {L"a_b_c.smi"}, L"a-b_c.avi", L"a_b_c.smi"},
        {"then underscores to dashes", {L"a-b-c.smi"}, L"a-b_c.avi", L"a-b-c.smi"},
        // The folder keeps its name: only the file name is rewritten.
        {"folder with dashes", {L"x-y\\a_b.smi", L"x_y\\a_b.smi"}, L"x-y\\a-b.avi", L"x-y\\a_b.smi"},
        {"the name itself before both", {L"a-b_c.smi", L"a_b_c.smi"}, L"a-b_c.avi", L"a-b_c.smi"},
        {"nothing beside", {L"other.smi"}, L"clip.avi", L""},
        // A media file without extension must not be its own subtitle file.
        {"no extension", {L"movie"}, L"movie", L""},
        {"no extension, subtitle beside", {L"movie", L"movie.srt"}, L"movie", L"movie.srt"},
        // A media file with a subtitle extension is skipped, whatever the case of its name.
        {"media named like a subtitle", {L"movie.sub"}, L"movie.SUB", L""},
        {"media named like a subtitle, one beside", {L"movie.sub", L"movie.rar"}, L"movie.sub", L"movie.rar"},
    };
    for (const Case& c : cases) {
        zctest::TempFolder folder(L"subfile");
        for (const std::wstring& name : c.files) {
            // A name with a backslash needs its folder made before the file inside it is written.
            const size_t slash = name.rfind(L'\\');
            if (slash != std::wstring::npos)
                folder.MakeFolder(name.substr(0, slash));
            folder.Write(name, "x");
        }
        // Every case also gets a folder named clip.rt, and no expected result is that folder.
        folder.MakeFolder(L"clip.rt"); // a folder is never a subtitle file
        const CString found = FindSubtitleFile(folder.Path(c.media).c_str());
        // An empty expected value means nothing should be found, so the returned CString must be
        // empty.
        const std::wstring expected = *c.expected ? folder.Path(c.expected) : L"";
        EXPECT_EQ(std::wstring(found.GetString()), expected) << c.what;
    }
}

} // namespace
