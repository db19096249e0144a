// The provider as its users see it: which files load, reference counts, the interface by vtable
// slot as the outside video filter calls it, time lookup and calls from several threads.
#include <gtest/gtest.h>

#include "DsUnknown.h"
#include "SubPicProviderImpl.h"
#include "SubtitleLoader.h"
#include "SubtitleTestUtil.h"
#include "TempFolder.h"
#include "TextSubFile.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using subtest::Dump;

const char kSrt[] = "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nTwo\r\n";

// A slot called by its number, with its own argument types, as the video filter calls it.
template <class R, class... A>
R Slot(ISubPicProvider* provider, int slot, A... args)
{
    using Fn = R(STDMETHODCALLTYPE*)(ISubPicProvider*, A...);
    Fn fn = (*reinterpret_cast<Fn**>(provider))[slot];
    return fn(provider, args...);
}

SSubOpenParam DefaultParam()
{
    return {0x00FFFFFF, 0, 0, 23976, 1000};
}

TEST(SubtitleLoaderTest, LoadsTheTextFormatsAndNothingElse)
{
    struct Case {
        const char* what;
        const wchar_t* name; // empty: the file is missing
        std::string bytes;
        const wchar_t* expected; // entries, or null for E_FAIL
    };
    const Case cases[] = {
        {"SubRip", L"a.srt", kSrt, L"1000:One|2000:|3000:Two|4000:"},
        {"ASS", L"a.ass",
         "[Script Info]\nScriptType: v4.00+\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}One\n",
         L"1000:@@/One|2000:"},
        {"SSA v4 with Marked=", L"a.ssa",
         "[Script Info]\nScriptType: v4.00\n[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\n",
         L"1000:One|2000:"},
        {"MicroDVD", L"a.sub", "{24}{48}One\n", L"1001:One|2002:~"},
        {"MicroDVD in an .idx", L"b.idx", "{24}{48}One\n", L"1001:One|2002:~"},
        // Neither VobSub (no .sub beside) nor text: read as SAMI, which finds no cue in them.
        {"VobSub index alone", L"c.idx", "# VobSub index file, v7\nsize: 720x480\n", nullptr},
        {"unknown text", L"a.txt", "just some words\n", nullptr},
        {"empty file", L"empty.srt", "", nullptr},
        {"missing file", L"", "", nullptr},
    };
    zctest::TempFolder folder(L"subload");
    for (const Case& c : cases) {
        const std::wstring path = *c.name ? folder.Write(c.name, c.bytes) : folder.Path(L"missing.srt");
        const SSubOpenParam param = DefaultParam();
        ISubPicProvider* provider = reinterpret_cast<ISubPicProvider*>(1);
        const LONG objectsBefore = CBaseObject::ObjectsActive();
        const HRESULT hr = LoadSubtitleProvider(&provider, path.c_str(), &param);
        if (!c.expected) {
            EXPECT_EQ(hr, E_FAIL) << c.what;
            EXPECT_EQ(provider, nullptr) << c.what;
            EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore) << c.what << ": a refused provider is gone";
            continue;
        }
        ASSERT_EQ(hr, S_OK) << c.what;
        ASSERT_NE(provider, nullptr) << c.what;
        EXPECT_EQ(provider->GetKind(), SUBPIC_KIND_TEXT) << c.what;
        EXPECT_EQ(Dump(provider), c.expected) << c.what;

        // The caller holds the one reference; the users' pairs and queries never end the object.
        EXPECT_EQ(provider->AddRef(), 2u) << c.what;
        void* language = reinterpret_cast<void*>(1);
        EXPECT_EQ(provider->QueryInterface(IID_ISamiLanguage, &language), E_NOINTERFACE) << c.what;
        EXPECT_EQ(language, nullptr) << c.what;
        EXPECT_EQ(provider->Release(), 1u) << c.what;
        IUnknown* unknown = nullptr;
        ASSERT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK) << c.what;
        ISubPicProvider* again = nullptr;
        ASSERT_EQ(unknown->QueryInterface(IID_ISubPicProvider, reinterpret_cast<void**>(&again)), S_OK) << c.what;
        EXPECT_EQ(again, provider) << c.what;
        again->Release();
        unknown->Release();
        EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore + 1) << c.what;
        provider->Release();
        EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore) << c.what << ": the last Release destroys";
    }
    EXPECT_EQ(LoadSubtitleProvider(nullptr, L"x.srt", nullptr), E_POINTER);
}

// The outside video filter reaches the provider through the vtable alone: every slot is called
// by its number, as that module's code does.
TEST(SubtitleLoaderTest, SlotsInTheirOrder)
{
    zctest::TempFolder folder(L"subslots");
    const std::wstring path = folder.Write(L"a.srt", kSrt);
    const SSubOpenParam param = DefaultParam();
    ISubPicProvider* provider = nullptr;
    ASSERT_EQ(LoadSubtitleProvider(&provider, path.c_str(), &param), S_OK);

    const POSITION head = Slot<POSITION>(provider, 3);
    const POSITION tail = Slot<POSITION>(provider, 4);
    ASSERT_NE(head, nullptr);
    const POSITION second = Slot<POSITION>(provider, 5, head);
    EXPECT_EQ(Slot<POSITION>(provider, 6, second), head);
    EXPECT_EQ(Slot<POSITION>(provider, 5, tail), nullptr);
    EXPECT_EQ(Slot<POSITION>(provider, 5, POSITION(nullptr)), nullptr);
    EXPECT_EQ(Slot<POSITION>(provider, 6, POSITION(nullptr)), nullptr);
    EXPECT_EQ(Slot<POSITION>(provider, 7, POSITION(nullptr), REFERENCE_TIME(15000000)), head);
    EXPECT_EQ(Slot<int>(provider, 8), SUBPIC_KIND_TEXT);

    LPCWSTR text = nullptr;
    EXPECT_EQ(Slot<HRESULT>(provider, 9, head, &text), S_OK);
    EXPECT_STREQ(text, L"One");
    EXPECT_EQ(Slot<HRESULT>(provider, 9, POSITION(nullptr), &text), E_INVALIDARG);
    BITMAP bitmap = {};
    RECT drawn = {};
    EXPECT_EQ(Slot<HRESULT>(provider, 10, head, &bitmap, &drawn), E_NOTIMPL);
    REFERENCE_TIME start = 0;
    EXPECT_EQ(Slot<HRESULT>(provider, 11, second, &start), S_OK);
    EXPECT_EQ(start, 20000000);
    EXPECT_EQ(Slot<HRESULT>(provider, 11, POSITION(nullptr), &start), E_INVALIDARG);
    EXPECT_EQ(Slot<HRESULT>(provider, 12, head, &start), E_NOTIMPL);
    EXPECT_EQ(Slot<HRESULT>(provider, 13, REFERENCE_TIME(-5000000)), S_OK);
    EXPECT_EQ(Slot<REFERENCE_TIME>(provider, 14), -5000000);
    // The delay moves the lookup, not the reported start.
    EXPECT_EQ(Slot<POSITION>(provider, 7, POSITION(nullptr), REFERENCE_TIME(14000000)), nullptr);
    EXPECT_EQ(Slot<HRESULT>(provider, 11, head, &start), S_OK);
    EXPECT_EQ(start, 10000000);
    provider->Release();
}

TEST(SubtitleFindAtTest, HintsAndDelay)
{
    // File order, not time order: the last entry starts before the one ahead of it.
    CSubTextList list;
    std::vector<POSITION> at;
    for (int start : {1000, 2000, 3000, 5000, 4000})
        at.push_back(list.Append(start, L"x"));
    struct Case {
        const char* what;
        int hint; // index into `at`, -1 none
        LONGLONG timeMs;
        LONGLONG delayMs;
        int expected; // index, -1 none
    } cases[] = {
        {"before the first", -1, 999, 0, -1},
        {"at the first", -1, 1000, 0, 0},
        {"between", -1, 2500, 0, 1},
        {"negative time counts as 0", -1, -50000, 0, -1},
        {"delay added", -1, 500, 600, 0},
        {"negative delay", -1, 3200, -1500, 0},
        {"hint ahead walks back", 3, 2500, 0, 1},
        {"hint walks back past the head", 2, 900, 0, -1},
        // Unsorted: from the head the walk stops before the later start of 5000 ...
        {"unsorted from the head", 0, 4500, 0, 2},
        {"unsorted, no hint", -1, 4500, 0, 2},
        // ... from the tail it finds the last entry, the answer after every entry.
        {"unsorted from the tail", 4, 4500, 0, 4},
        {"after the last", 4, 99000, 0, 4},
    };
    for (const Case& c : cases) {
        const POSITION hint = c.hint < 0 ? nullptr : at[size_t(c.hint)];
        const POSITION expected = c.expected < 0 ? nullptr : at[size_t(c.expected)];
        EXPECT_EQ(FindSubTextAt(list, hint, c.timeMs * 10000, c.delayMs * 10000), expected) << c.what;
    }
    CSubTextList empty;
    EXPECT_EQ(FindSubTextAt(empty, nullptr, 0, 0), nullptr);
    // A sum beyond the type's range does not wrap to a time before the first entry.
    EXPECT_EQ(FindSubTextAt(list, nullptr, LLONG_MAX, LLONG_MAX), at[4]);
}

// The video filter's streaming thread walks the list while the UI thread changes the delay, and
// the last reference may go on yet another thread.
TEST(SubtitleProviderThreadTest, WalkDelayAndRelease)
{
    std::string srt;
    for (int i = 0; i < 200; ++i) {
        char cue[128];
        snprintf(cue, sizeof(cue), "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nCue %d\n\n", i + 1, i / 60, i % 60,
                 i / 60, i % 60, i);
        srt += cue;
    }
    zctest::TempFolder folder(L"subthreads");
    const std::wstring path = folder.Write(L"many.srt", srt);
    const SSubOpenParam param = DefaultParam();
    ISubPicProvider* provider = nullptr;
    ASSERT_EQ(LoadSubtitleProvider(&provider, path.c_str(), &param), S_OK);
    const LONG objectsBefore = CBaseObject::ObjectsActive();

    std::atomic<int> badTexts{0};
    provider->AddRef(); // the walker's
    std::thread walker([provider, &badTexts] {
        POSITION hint = nullptr;
        for (int round = 0; round < 2000; ++round) {
            hint = provider->FindAt(hint, REFERENCE_TIME(round % 200) * 10000000 + 1000000);
            for (POSITION pos = hint; pos; pos = provider->GetNext(pos)) {
                LPCWSTR text = nullptr;
                if (provider->GetText(pos, &text) != S_OK || !text || (*text && wcsncmp(text, L"Cue ", 4) != 0))
                    ++badTexts;
                if (provider->GetNext(pos) == nullptr || round % 7)
                    break;
            }
        }
        provider->Release();
    });
    std::thread delayer([provider] {
        for (int i = 0; i < 2000; ++i) {
            provider->SetDelay(REFERENCE_TIME(i % 11 - 5) * 10000000);
            provider->GetDelay();
        }
    });
    delayer.join();
    std::thread releaser([provider] { provider->Release(); });
    releaser.join();
    walker.join();
    EXPECT_EQ(badTexts.load(), 0);
    EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore - 1);
}

}  // namespace
