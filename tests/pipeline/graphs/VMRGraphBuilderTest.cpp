// The graph wrapper and its two video objects: which object answers which interface before and
// after the presenter's objects are installed, and what reaches the presenter.
#include <gtest/gtest.h>

#include "CVMRGraphBuilder.h"
#include "GraphsTestSupport.h"

namespace {

// The interface the object hands out for the IID (its reference released again), or null.
void* Answer(IUnknown* object, REFIID iid)
{
    // The reference is released before returning, so the pointer is only good for identity
    // comparisons while the object is still held elsewhere.
    IUnknown* itf = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&itf))) || !itf)
        return nullptr;
    itf->Release();
    return itf;
}

class VMRGraphBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(S_OK, CreateVMRGraphBuilder(&wrapper, &graph));
        // This presenter has no window; the test keeps it and releases it in TearDown.
        presenter = CTestPresenter::Create(nullptr);
    }
    void TearDown() override
    {
        // These objects are set only by InstallPresenterObjects, so tests that do not install them
        // leave them null.
        if (window)
            window->NonDelegatingRelease();
        if (video)
            video->NonDelegatingRelease();
        graph->Release();
        wrapper->NonDelegatingRelease();
        presenter->Release();
        CoUninitialize();
    }

    CVMRGraphBuilder* wrapper = nullptr;
    IGraphBuilder* graph = nullptr;
    CTestPresenter* presenter = nullptr;
    CVMRVideoWindow* window = nullptr;
    CVMRBasicVideo* video = nullptr;
};

TEST_F(VMRGraphBuilderTest, InterfacesBeforeAndAfterInstallation)
{
    IGraphBuilder* inner = wrapper->Inner();
    // For rows marked wrapperAnswers, the graph must return exactly this pointer, not the inner
    // graph's.
    IUnknown* self = static_cast<IGraphBuilder*>(wrapper);
    const struct {
        const IID* iid;
        const char* name;
        bool wrapperAnswers; // else the inner graph, before and after
    } kTable[] = {
        {&IID_IGraphBuilder, "IGraphBuilder", true},
        {&IID_IFilterGraph, "IFilterGraph", true},
        {&IID_IMediaControl, "IMediaControl", false},
        {&IID_IMediaEventEx, "IMediaEventEx", false},
        {&IID_IMediaSeeking, "IMediaSeeking", false},
        {&IID_IBasicAudio, "IBasicAudio", false},
        {&IID_IMediaFilter, "IMediaFilter", false},
    };
    // Pass 0 runs before installation and pass 1 after it. The table's answers must not change
    // between passes; only IVideoWindow and IBasicVideo move from the inner graph to the installed
    // objects.
    for (int installed = 0; installed < 2; ++installed) {
        for (const auto& row : kTable) {
            void* expected = row.wrapperAnswers ? static_cast<void*>(self) : Answer(inner, *row.iid);
            EXPECT_NE(nullptr, expected) << row.name;
            EXPECT_EQ(expected, Answer(graph, *row.iid)) << row.name << " installed " << installed;
        }
        if (!installed) {
            EXPECT_EQ(Answer(inner, IID_IVideoWindow), Answer(graph, IID_IVideoWindow));
            EXPECT_EQ(Answer(inner, IID_IBasicVideo), Answer(graph, IID_IBasicVideo));
            InstallPresenterObjects(wrapper, presenter, &window, &video);
        } else {
            EXPECT_EQ(static_cast<IVideoWindow*>(window), Answer(graph, IID_IVideoWindow));
            // video implements IBasicVideo2, so the cast goes through that interface to reach the
            // IBasicVideo pointer it hands out.
            EXPECT_EQ(static_cast<IBasicVideo*>(static_cast<IBasicVideo2*>(video)), Answer(graph, IID_IBasicVideo));
        }
    }
}

TEST_F(VMRGraphBuilderTest, WindowPositionAndVideoSizeReachThePresenter)
{
    InstallPresenterObjects(wrapper, presenter, &window, &video);
    IVideoWindow* videoWindow = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow)));
    EXPECT_EQ(S_OK, videoWindow->SetWindowPosition(10, 20, 320, 240));
    // Only position and size reach the presenter; the other window properties are declined.
    EXPECT_EQ(E_NOTIMPL, videoWindow->put_Visible(OATRUE));
    EXPECT_EQ(E_NOTIMPL, videoWindow->put_Owner(0));
    videoWindow->Release();
    // One SetWindowPosition call produces exactly one SetRects call.
    ASSERT_EQ(1u, presenter->rects.size());
    // SetWindowPosition takes left, top, width and height, so right = 10 + 320 = 330 and bottom =
    // 20 + 240 = 260. The video rectangle is the same as the window rectangle.
    const RECT expected = {10, 20, 330, 260};
    EXPECT_TRUE(EqualRect(&expected, &presenter->rects[0].window));
    EXPECT_TRUE(EqualRect(&expected, &presenter->rects[0].video));

    // This is set after installation; GetVideoSize reads the presenter at the moment it is called.
    presenter->videoSize = {640, 360};
    IBasicVideo* basic = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic)));
    long width = 0, height = 0;
    EXPECT_EQ(S_OK, basic->GetVideoSize(&width, &height));
    EXPECT_EQ(640, width);
    EXPECT_EQ(360, height);
    EXPECT_EQ(E_NOTIMPL, basic->get_VideoWidth(&width));
    basic->Release();
}

TEST_F(VMRGraphBuilderTest, ObjectsWithoutPresenterAnswerCalmly)
{
    // These objects are built with a null presenter and must still succeed.
    CVMRVideoWindow* bare = new CVMRVideoWindow(nullptr);
    bare->NonDelegatingAddRef();
    EXPECT_EQ(S_OK, bare->SetWindowPosition(0, 0, 10, 10));
    bare->NonDelegatingRelease();
    CVMRBasicVideo* bareVideo = new CVMRBasicVideo(nullptr);
    bareVideo->NonDelegatingAddRef();
    // The -1 starting values show that GetVideoSize actually wrote 0 x 0.
    long width = -1, height = -1;
    EXPECT_EQ(S_OK, bareVideo->GetVideoSize(&width, &height));
    EXPECT_EQ(0, width);
    EXPECT_EQ(0, height);
    bareVideo->NonDelegatingRelease();
}

} // namespace
