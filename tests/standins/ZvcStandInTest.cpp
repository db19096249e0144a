// The stand-in as the writer meets it: loaded by path from the player's folder, entry points by
// name, records laid out as the shared header says.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <ZvcCodecApi.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The build puts the player's folders beside the programs' folder.
std::string BuildFolder(const char* relative)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    // For a program at <build>\bin\x.exe, the two resizes leave <build>, and the result is
    // <build>\<relative>. A path without two backslashes would make find_last_of return npos.
    std::string folder(path);
    folder.resize(folder.find_last_of('\\'));  // bin
    folder.resize(folder.find_last_of('\\'));  // the build
    return folder + "\\" + relative;
}

template <class T>
T Entry(HMODULE module, const char* name)
{
    // GetProcAddress's result is cast through a plain function pointer type to T. A missing export
    // gives null, which the caller must check before calling it.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class ZvcLibrary {
public:
    explicit ZvcLibrary(const char* folder)
    {
        // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR makes ZVC.dll's own folder the place its dependencies
        // are searched first, so each folder's copy resolves what sits beside it.
        m_module = LoadLibraryExA((BuildFolder(folder) + "\\ZVC.dll").c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    // Entry points taken from this library are only valid while the object lives; they become
    // dangling once FreeLibrary runs.
    ~ZvcLibrary()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    HMODULE Module() const { return m_module; }

private:
    // This is null when loading failed; every test asserts on Module() before using it.
    HMODULE m_module;
};

const char* const kEntries[] = {
    "avcodec_find_decoder", "avcodec_find_encoder", "avcodec_open", "avcodec_alloc_context",
    "avcodec_alloc_frame", "avcodec_decode_video", "avcodec_encode_video", "avcodec_flush_buffers",
    "avcodec_close", "avcodec_version", "avcodec_build", "av_free", "av_log_set_callback",
    "av_log_get_callback", "avpicture_deinterlace", "img_resample_init", "img_resample_close", "img_resample",
};

// A 4:2:0 picture with its own planes.
struct Planes {
    // Each chroma plane has (stride/2)*(h/2) bytes; for (64, 48, 96) that is 48*24 = 1152 bytes.
    // Width is only recorded, and sizes come from the stride, so an odd stride or height is
    // rounded down.
    Planes(int w, int h, int stride) : width(w), height(h), y((size_t)stride * h), u((size_t)stride / 2 * h / 2),
                                       v((size_t)stride / 2 * h / 2)
    {
        // The fourth plane is null with line size 0.
        picture = {{y.data(), u.data(), v.data(), nullptr}, {stride, stride / 2, stride / 2, 0}};
    }
    int width, height;
    std::vector<uint8_t> y, u, v;
    ZvcPicture picture;
};

// A diagonal ramp with fixed chroma: smooth enough for a codec, uneven enough to show a shifted row.
void Ramp(Planes& p, int phase)
{
    for (int row = 0; row < p.height; row++)
        for (int x = 0; x < p.width; x++)
            p.y[(size_t)row * p.picture.linesize[0] + x] = (uint8_t)(16 + ((x + row + phase) * 2) % 200);
    memset(p.u.data(), 100, p.u.size());
    memset(p.v.data(), 160, p.v.size());
}

}  // namespace

TEST(ZvcStandIn, ExportsEveryEntryByNameAndAnswersItsVersion)
{
    ZvcLibrary lib("player");
    ASSERT_NE(lib.Module(), nullptr);
    for (const char* name : kEntries)
        EXPECT_NE(GetProcAddress(lib.Module(), name), nullptr) << name;
    // Both the version and the build entry must report the same required constant.
    EXPECT_EQ(Entry<PFN_avcodec_version>(lib.Module(), "avcodec_version")(), ZVC_REQUIRED_VERSION);
    EXPECT_EQ(Entry<PFN_avcodec_build>(lib.Module(), "avcodec_build")(), ZVC_REQUIRED_VERSION);

    // A second folder holds another build, whose version must differ from the required one.
    ZvcLibrary other("player-51.40.3");
    ASSERT_NE(other.Module(), nullptr);
    EXPECT_EQ(Entry<PFN_avcodec_version>(other.Module(), "avcodec_version")(), 0x332803u);
}

TEST(ZvcStandIn, FindsTheEncodersOfThisBuildOnly)
{
    ZvcLibrary lib("player");
    ASSERT_NE(lib.Module(), nullptr);
    auto find = Entry<PFN_avcodec_find_encoder>(lib.Module(), "avcodec_find_encoder");
    for (int id : {ZVC_CODEC_ID_MPEG4, ZVC_CODEC_ID_MSMPEG4V2, ZVC_CODEC_ID_MSMPEG4V3, ZVC_CODEC_ID_FLV1,
                   ZVC_CODEC_ID_H263, ZVC_CODEC_ID_MJPEG})
        EXPECT_NE(find(id), nullptr) << id;
    // Every entry is cast to int so the braced list has one element type alongside the plain 0, -1
    // and 1000.
    for (int id : {(int)ZVC_CODEC_ID_H264, (int)ZVC_CODEC_ID_MSMPEG4V1, (int)ZVC_CODEC_ID_95, 0, -1, 1000})
        EXPECT_EQ(find(id), nullptr) << id;
}

// MPEG-4 through the old one-call interface and back: the first frame is a key frame, the decoded
// picture is the one coded, and a buffer too small for the packet is refused, not overrun.
TEST(ZvcStandIn, EncodesWhatItsDecoderReadsBack)
{
    ZvcLibrary lib("player");
    ASSERT_NE(lib.Module(), nullptr);
    HMODULE m = lib.Module();
    auto alloc = Entry<PFN_avcodec_alloc_context>(m, "avcodec_alloc_context");
    auto allocFrame = Entry<PFN_avcodec_alloc_frame>(m, "avcodec_alloc_frame");
    auto open = Entry<PFN_avcodec_open>(m, "avcodec_open");
    auto encode = Entry<PFN_avcodec_encode_video>(m, "avcodec_encode_video");
    auto decode = Entry<PFN_avcodec_decode_video>(m, "avcodec_decode_video");
    auto close = Entry<PFN_avcodec_close>(m, "avcodec_close");
    auto free = Entry<PFN_av_free>(m, "av_free");

    const int w = 64, h = 48;
    ZvcCodecContext* enc = alloc();
    ASSERT_NE(enc, nullptr);
    enc->width = w;
    enc->height = h;
    enc->time_base = {1, 25};
    enc->gop_size = 12;
    enc->bit_rate = 400000;
    enc->codec_tag = MAKEFOURCC('X', 'V', 'I', 'D');
    // avcodec_open returns 0 on success; the encoder is looked up inline from the same module.
    ASSERT_EQ(open(enc, Entry<PFN_avcodec_find_encoder>(m, "avcodec_find_encoder")(ZVC_CODEC_ID_MPEG4)), 0);

    // A stride of 96 is wider than the width of 64, so the encoder has to honour linesize rather
    // than assume packed rows.
    Planes source(w, h, 96);
    Ramp(source, 0);
    ZvcFrame* frame = allocFrame();
    for (int i = 0; i < 4; i++) {
        frame->data[i] = source.picture.data[i];
        frame->linesize[i] = source.picture.linesize[i];
    }
    // The output buffer is w*h*3 = 9216 bytes. encode returns the packet length, or a negative
    // value on failure.
    std::vector<uint8_t> packet(w * h * 3);
    const int size = encode(enc, packet.data(), (int)packet.size(), frame);
    // More than 8 bytes is required here, which is what makes the 8-byte refusal at the end
    // meaningful.
    ASSERT_GT(size, 8);
    ASSERT_NE(enc->coded_frame, nullptr);
    EXPECT_EQ(enc->coded_frame->key_frame, 1);
    EXPECT_EQ(enc->coded_frame->pict_type, 1);
    EXPECT_GT(enc->coded_frame->quality, 0);

    ZvcCodecContext* dec = alloc();
    ASSERT_EQ(open(dec, Entry<PFN_avcodec_find_decoder>(m, "avcodec_find_decoder")(ZVC_CODEC_ID_MPEG4)), 0);
    ZvcFrame* picture = allocFrame();
    int got = 0;
    // decode returns the number of bytes it consumed, so the whole packet must be taken in one
    // call.
    EXPECT_EQ(decode(dec, picture, &got, packet.data(), size), size);
    if (!got)  // a decoder may hold the frame until it is drained
        decode(dec, picture, &got, nullptr, 0);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(dec->width, w);
    EXPECT_EQ(dec->height, h);
    long long error = 0;
    for (int row = 0; row < h; row++)
        for (int x = 0; x < w; x++)
            error += abs(picture->data[0][row * picture->linesize[0] + x] - source.y[row * 96 + x]);
    // This is the mean absolute difference over the 64*48 = 3072 luma pixels.
    EXPECT_LT(error / (w * h), 4) << "mean luma difference";

    frame->pict_type = 1;  // a key frame does not fit in 8 bytes
    uint8_t tiny[8];
    // A buffer too small for the packet has to give a negative result rather than a truncated
    // packet.
    EXPECT_LT(encode(enc, tiny, sizeof(tiny), frame), 0);

    // Contexts are closed before they are freed; the frames are released with av_free as well.
    close(dec);
    free(dec);
    close(enc);
    free(enc);
    free(frame);
    free(picture);
}

// The resampler keeps a flat picture flat and a ramp rising; the deinterlacer blends neighbouring lines.
TEST(ZvcStandIn, ResamplesAndDeinterlacesPlanes)
{
    ZvcLibrary lib("player");
    ASSERT_NE(lib.Module(), nullptr);
    HMODULE m = lib.Module();
    // Strides of 672 and 192 are wider than the widths, so both input and output padding are
    // exercised.
    Planes in(640, 480, 672), out(160, 120, 192);
    for (int row = 0; row < 480; row++)
        for (int x = 0; x < 640; x++)
            in.y[(size_t)row * 672 + x] = (uint8_t)(x * 255 / 639);
    memset(in.u.data(), 90, in.u.size());
    memset(in.v.data(), 200, in.v.size());
    // The output size comes first: 160x120 from 640x480.
    ZvcResampleContext* c = Entry<PFN_img_resample_init>(m, "img_resample_init")(160, 120, 640, 480);
    ASSERT_NE(c, nullptr);
    Entry<PFN_img_resample>(m, "img_resample")(c, &out.picture, &in.picture);
    Entry<PFN_img_resample_close>(m, "img_resample_close")(c);
    for (int row = 0; row < 120; row++) {
        // Each row must start near 0 and end near 255, and never fall from left to right.
        EXPECT_LT(out.y[row * 192], 8);
        EXPECT_GT(out.y[row * 192 + 159], 247);
        for (int x = 1; x < 160; x++)
            ASSERT_GE(out.y[row * 192 + x], out.y[row * 192 + x - 1]);
    }
    // The chroma planes, 80x60, must keep their flat values exactly.
    for (int row = 0; row < 60; row++)
        for (int x = 0; x < 80; x++) {
            ASSERT_EQ(out.u[row * 96 + x], 90);
            ASSERT_EQ(out.v[row * 96 + x], 200);
        }

    Planes fields(16, 8, 16);
    for (int row = 0; row < 8; row++)
        memset(&fields.y[row * 16], row % 2 ? 200 : 100, 16);
    // Source and destination are the same picture, so the deinterlacing is done in place.
    ASSERT_EQ(Entry<PFN_avpicture_deinterlace>(m, "avpicture_deinterlace")(&fields.picture, &fields.picture,
                                                                          ZVC_PIX_FMT_YUV420P, 16, 8), 0);
    // Both expected values work out to 150, midway between the two field levels, with +2 for
    // rounding before the divide by 4.
    EXPECT_EQ(fields.y[3 * 16], (100 * 2 + 200 + 200 + 2) / 4) << "a line between two of the other field";
    EXPECT_EQ(fields.y[4 * 16], (200 * 2 + 100 + 100 + 2) / 4);
}
