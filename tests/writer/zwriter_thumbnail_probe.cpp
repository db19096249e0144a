// Writes the video encoder's thumbnail of one solid-colour RGB24 frame, for the check with identify:
//   zwriter_thumbnail_probe OUTPUT.jpg WIDTH HEIGHT RRGGBB
// The codec library is the stand-in in the build's player folder.
#include <dsbase.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "PlayerRegistry.h"
#include "ZAvcodecEncoder.h"

namespace {

// A fake clock in milliseconds, handed to the encoder so that the thumbnail timing depends on the
// frames and not on real time. It starts at 1000 and gains 1000 per frame.
DWORD g_tick = 1000;
DWORD ProbeTick() { return g_tick; }

// A painter with no effect, since no preview is needed.
struct NoPainter : ZPreviewPainter {
    void PaintPreview() override {}
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;
    const int w = _wtoi(argv[2]), h = _wtoi(argv[3]);
    // RRGGBB is parsed as hex, so FF8000 gives 0xFF8000 with red in bits 16-23.
    const unsigned rgb = wcstoul(argv[4], nullptr, 16);
    zctest::SharePlayerFolder();

    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    *vih = VIDEOINFOHEADER{};
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = w;
    vih->bmiHeader.biHeight = h;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;

    NoPainter painter;
    ZAvcodecEncoder encoder(&painter);
    encoder.SetTickSource(ProbeTick);
    ZAvcodecSettings settings;
    if (!encoder.Open(&type, &type, &settings))
        return 3;
    std::wstring output = argv[1];
    const size_t dot = output.find_last_of(L'.');
    // The encoder gets the output name with its extension changed to .ogm, plus the extension on
    // its own, for example "jpg".
    encoder.SetThumbnailPath((output.substr(0, dot) + L".ogm").c_str(), output.substr(dot + 1).c_str());

    // DIB rows are padded to 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
    const int rowBytes = (w * 3 + 3) & ~3;
    std::vector<BYTE> frame((size_t)rowBytes * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {  // a DIB keeps blue, green, red
            BYTE* p = &frame[(size_t)y * rowBytes + x * 3];
            p[0] = (BYTE)rgb;
            p[1] = (BYTE)(rgb >> 8);
            p[2] = (BYTE)(rgb >> 16);
        }
    BYTE* buffer = nullptr;
    encoder.GetOutputBuffer((LONG)frame.size(), &buffer);
    // Two frames one second apart on the fake clock. A frame that yields no output ends the run
    // with 4.
    for (int i = 0; i < 2; i++, g_tick += 1000) {
        LONG length = (LONG)frame.size();
        if (encoder.Encode(frame.data(), &length, buffer, FALSE, nullptr) <= 0)
            return 4;
    }
    // Returns 0 when the encoder's thumbnail path is empty after the frames, and 5 otherwise.
    return encoder.ThumbnailPath().empty() ? 0 : 5;
}
