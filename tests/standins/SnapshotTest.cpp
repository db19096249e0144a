// The video filter's snapshot file: a JPEG of the picture at the width asked, and, when the JPEG
// library fails, an error for the caller with nothing left on disk (never the end of the process).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "ZSnapshot.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// A grey 4:2:0 picture.
AVFrame* GreyPicture(int width, int height)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        memset(frame->data[plane], 128, size_t(frame->linesize[plane]) * rows);
    }
    return frame;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*.jpg").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

TEST(ZSnapshot, AJpegLibraryErrorFailsTheSnapshotAndLeavesNoFile)
{
    struct Case {
        const char* what;
        int pictureWidth, pictureHeight, width;
        HRESULT expected;
    } cases[] = {
        {"a picture", 64, 48, 32, S_OK},
        // 65536 rows: past the most a JPEG can hold, which the library reports as an error.
        {"too tall for a JPEG", 2, 131072, 1, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zctest::TempFolder folder(L"snapshot");
        AVFrame* picture = GreyPicture(c.pictureWidth, c.pictureHeight);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(ZWriteSnapshot(picture, folder.Path(L"Thumb").c_str(), c.width, 1), c.expected);
        av_frame_free(&picture);
        const std::vector<std::wstring> files = FilesIn(folder.Root());
        EXPECT_EQ(files.size(), c.expected == S_OK ? 1u : 0u);
    }
}

} // namespace
