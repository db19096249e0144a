// The stream buffer: header collection, page numbering and walking, Reset, back-pressure, the
// trimming thread, packets for the file output, and readers walking while the writer writes.
#include <gtest/gtest.h>
#include <limits.h>
#include <vorbis/codec.h>

#include <future>
#include <map>
#include <string>
#include <thread>

#include "BufferTestUtil.h"

namespace {

// 100 ns units, the same units as TestPage::time.
constexpr LONGLONG kSecond = 10000000;

// A PCM stream whose every block is one page; blockSeconds apart.
TestStream PcmPages(LONG serial, int blocks, int samplesPerBlock = 800, int rate = 8000)
{
    // Each header packet and each data packet gets a page of its own, so data page k is list index
    // 2 + k. With the defaults, its time is k × 800 × 10000000 / 8000 = k × 0.1 s.
    TestStream s = MakeOgmPcm(serial, blocks, rate, samplesPerBlock);
    s.Page(true, 1);
    return s;
}

// The pages from `first` on that a buffer lists: data pages with a time.
std::vector<size_t> DataPageIndexes(const std::vector<TestPage>& pages)
{
    // The selected indexes count header pages as well; tests compare them with the sequence
    // numbers the buffer gives.
    std::vector<size_t> out;
    for (size_t i = 0; i < pages.size(); ++i)
        if (!pages[i].isHeader && pages[i].time >= 0)
            out.push_back(i);
    return out;
}

// The pointers are compared by identity with later GetPage and GetMiddlePage results.
std::vector<ZOggPage*> ListedPages(ZOggStreamBuffer* buffer)
{
    std::vector<ZOggPage*> out;
    ForEachListedPage(buffer, [&](ZOggPage* page) { out.push_back(page); });
    return out;
}

// Four streams with serials 100 to 400 and header packets of 2, 2, 2 and 3, one per page. The mux
// therefore starts with nine header pages, then 10 video, 10 PCM and 5 text data pages and the
// Vorbis pages.
struct FourStreams {
    TestStream video = MakeOgmVideo(100, 30);
    TestStream pcm = MakeOgmPcm(200, 20);
    TestStream text = MakeOgmText(300, 5);
    TestStream vorbis = MakeVorbis(400, 1.2);
    std::vector<TestPage> pages;
    FourStreams()
    {
        video.Page(true, 3);
        pcm.Page(true, 2);
        text.Page(true, 1);
        vorbis.Page(true, 8);  // a pure tone packs tightly: several pages need a flush now and then
        pages = Mux({&video, &pcm, &text, &vorbis});
    }
};

}  // namespace

// For each chunking, feeds the muxed bytes and checks the collected header, the stream table, the
// listed data pages with their sequences and times, and the last time.
TEST(OggStreamBuffer, CollectsTheHeaderAndNumbersDataPagesHoweverTheBytesArrive)
{
    FourStreams s;
    const Bytes all = Concat(s.pages);
    const std::vector<size_t> data = DataPageIndexes(s.pages);
    // In FourStreams the header ends with mux page 8.
    size_t lastHeader = 0;
    Bytes header;
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i].isHeader) {
            lastHeader = i;
            const Bytes b = s.pages[i].Joined();
            header.insert(header.end(), b.begin(), b.end());
        }

    // Chunk 1 splits every page byte by byte, 1000 splits pages across writes, and all.size()
    // hands over the whole file in one call.
    const size_t chunkings[] = {0 /* page header, then body */, 1, 1000, all.size()};
    for (size_t chunk : chunkings) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
        if (chunk == 0) {
            for (size_t i = 0; i < s.pages.size(); ++i) {
                ASSERT_EQ(WritePages(buffer.get(), s.pages, i, i + 1), S_OK);
                // Sentinels show that GetHeader really clears both outputs while answering
                // S_FALSE.
                BYTE* bytes = reinterpret_cast<BYTE*>(1);
                LONG length = -1;
                const HRESULT hr = buffer->GetHeader(&bytes, &length);
                // Until the last header page is written, the header is incomplete.
                if (i < lastHeader) {
                    ASSERT_EQ(hr, S_FALSE) << "page " << i;
                    EXPECT_EQ(bytes, nullptr);
                    EXPECT_EQ(length, 0);
                } else {
                    ASSERT_EQ(hr, S_OK) << "page " << i;
                }
            }
        } else {
            for (size_t at = 0; at < all.size(); at += chunk)
                ASSERT_EQ(buffer->Write(all.data() + at, static_cast<LONG>(std::min(chunk, all.size() - at))), S_OK);
        }
        BYTE* bytes = nullptr;
        LONG length = 0;
        ASSERT_EQ(buffer->GetHeader(&bytes, &length), S_OK);
        EXPECT_EQ(Bytes(bytes, bytes + length), header);

        LONG streams = 0;
        ASSERT_EQ(buffer->GetStreamCount(&streams), S_OK);
        ASSERT_EQ(streams, 4);
        // The streams are numbered in BOS order, which Mux takes from its argument order.
        const LONG serials[] = {100, 200, 300, 400};
        const GUID majors[] = {MEDIATYPE_Video, MEDIATYPE_Audio, MEDIATYPE_Text, MEDIATYPE_Audio};
        for (LONG i = 0; i < 4; ++i) {
            LONG serial = 0;
            EXPECT_EQ(buffer->GetStreamSerial(i, &serial), S_OK);
            EXPECT_EQ(serial, serials[i]);
            AM_MEDIA_TYPE* mt = nullptr;
            ASSERT_EQ(buffer->GetStreamMediaType(i, &mt), S_OK);
            EXPECT_EQ(mt->majortype, majors[i]);
        }
        LONG serial = 0;
        AM_MEDIA_TYPE* mt = nullptr;
        // Indexes below zero and past the last stream both fail.
        EXPECT_EQ(buffer->GetStreamSerial(-1, &serial), E_FAIL);
        EXPECT_EQ(buffer->GetStreamSerial(4, &serial), E_FAIL);
        EXPECT_EQ(buffer->GetStreamMediaType(4, &mt), E_FAIL);

        const std::vector<ZOggPage*> listed = ListedPages(buffer.get());
        ASSERT_EQ(listed.size(), data.size());
        LONGLONG lastTime = LLONG_MIN;
        for (size_t k = 0; k < data.size(); ++k) {
            const TestPage& expected = s.pages[data[k]];
            // The sequence is the page's position in everything written, header pages included, so
            // the first FourStreams data page has sequence 9.
            EXPECT_EQ(listed[k]->sequence, static_cast<LONGLONG>(data[k])) << "page " << k;
            EXPECT_EQ(listed[k]->time, expected.time) << "page " << k;
            EXPECT_EQ(Bytes(listed[k]->header, listed[k]->header + listed[k]->headerLength), expected.header);
            EXPECT_EQ(Bytes(listed[k]->body, listed[k]->body + listed[k]->bodyLength), expected.body);
            // The last time is the largest data-page time seen.
            lastTime = std::max(lastTime, expected.time);
        }
        LONGLONG time = 0;
        buffer->GetLastTime(&time);
        EXPECT_EQ(time, lastTime);
        EXPECT_FALSE(buffer->ThreadExists()) << "a buffer that is not live never trims";
    }
}

TEST(OggStreamBuffer, EmptyBufferAnswers)
{
    BufferRef buffer(new ZOggStreamBuffer(10 * kSecond, FALSE));
    // Pointer sentinels show which outputs each call overwrites.
    POSITION pos = reinterpret_cast<POSITION>(1);
    LONGLONG v = 0;
    EXPECT_EQ(PageCount(buffer.get()), 0);
    buffer->GetFirstPage(&pos);
    EXPECT_EQ(pos, nullptr);
    pos = reinterpret_cast<POSITION>(1);
    buffer->GetMiddlePage(&pos);
    EXPECT_EQ(pos, nullptr);
    pos = reinterpret_cast<POSITION>(1);
    buffer->GetLastPage(&pos);
    EXPECT_EQ(pos, nullptr);
    buffer->GetFirstSequence(&v);
    EXPECT_EQ(v, -1);
    buffer->GetLastSequence(&v);
    EXPECT_EQ(v, -1);
    buffer->GetLastTime(&v);
    EXPECT_EQ(v, LLONG_MIN) << "no data page was ever stored";
    ZOggPage* page = reinterpret_cast<ZOggPage*>(1);
    EXPECT_EQ(buffer->PopPage(&page), E_FAIL);
    EXPECT_EQ(page, nullptr);
    // Without an out pointer, popping from an empty list still answers S_OK.
    EXPECT_EQ(buffer->PopPage(nullptr), S_OK);
    // An expected sequence outside the (empty) list: the position is cleared, the page left alone.
    page = reinterpret_cast<ZOggPage*>(1);
    pos = reinterpret_cast<POSITION>(1);
    buffer->GetPage(&page, &pos, 5);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(page, reinterpret_cast<ZOggPage*>(1));
    ogg_packet packet;
    LONG serial = 0;
    EXPECT_EQ(buffer->ReadPacket(&packet, &serial), S_FALSE) << "no header yet";
    LONG count = -1;
    buffer->GetStreamCount(&count);
    EXPECT_EQ(count, 0);

    // Null out pointers.
    EXPECT_EQ(buffer->GetPageCount(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetHeader(nullptr, &count), E_POINTER);
    EXPECT_EQ(buffer->GetFirstPage(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetMiddlePage(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetLastPage(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetPage(nullptr, &pos, 0), E_POINTER);
    EXPECT_EQ(buffer->GetPage(&page, nullptr, 0), E_POINTER);
    EXPECT_EQ(buffer->GetFirstSequence(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetLastTime(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetStreamCount(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetStreamMediaType(0, nullptr), E_POINTER);
    EXPECT_EQ(buffer->Write(nullptr, 5), E_POINTER);
    // A zero-length write with a null pointer is accepted; later tests use it to nudge the parser.
    EXPECT_EQ(buffer->Write(nullptr, 0), S_OK);
}

TEST(OggStreamBuffer, AnswersItsThreeInterfacesAsOneObject)
{
    // CBaseObject::ObjectsActive counts live DirectShow base-class objects, so the difference
    // shows whether this buffer exists.
    const LONG before = CBaseObject::ObjectsActive();
    auto* raw = new ZOggStreamBuffer(kSecond, FALSE);
    IZOggStream* stream = nullptr;
    // This gives the first reference; each successful QueryInterface below adds one, and the four
    // Release calls bring the count back to zero.
    ASSERT_EQ(raw->NonDelegatingQueryInterface(IID_IZOggStream, reinterpret_cast<void**>(&stream)), S_OK);
    IZOggStreamBuffer* pages = nullptr;
    IZOggStreamInfo* info = nullptr;
    IUnknown* unknown = nullptr;
    IPersist* persist = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_IZOggStreamBuffer, reinterpret_cast<void**>(&pages)), S_OK);
    ASSERT_EQ(pages->QueryInterface(IID_IZOggStreamInfo, reinterpret_cast<void**>(&info)), S_OK);
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(stream->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), E_NOINTERFACE);
    // IsEqualObject compares the IUnknown of both pointers, so the same result shows one object
    // behind all the interfaces.
    EXPECT_TRUE(IsEqualObject(stream, info));
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    unknown->Release();
    info->Release();
    pages->Release();
    stream->Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before) << "the last release deletes the buffer";
}

// A window of 0 (or below) keeps no data page but still collects the header and the last time; a
// negative window is never live.
TEST(OggStreamBuffer, WindowOfZeroListsNoPages)
{
    // Twelve PCM blocks on 14 pages.
    TestStream s = PcmPages(1, 12);
    for (LONGLONG window : {0LL, -kSecond}) {
        SCOPED_TRACE(window);
        BufferRef buffer(new ZOggStreamBuffer(window, TRUE));
        ASSERT_EQ(WritePages(buffer.get(), s.pages), S_OK);
        BYTE* header = nullptr;
        LONG length = 0;
        EXPECT_EQ(buffer->GetHeader(&header, &length), S_OK);
        // The header is the two PCM header pages.
        EXPECT_EQ(length, static_cast<LONG>(s.pages[0].Joined().size() + s.pages[1].Joined().size()));
        EXPECT_EQ(PageCount(buffer.get()), 0);
        LONGLONG last = 0;
        buffer->GetLastTime(&last);
        EXPECT_EQ(last, s.pages.back().time);
        if (window < 0) {
            EXPECT_FALSE(buffer->ThreadExists()) << "a negative window clears live";
        }
    }
}

// Pops pages and checks which listed page GetMiddlePage returns for each count.
TEST(OggStreamBuffer, MiddlePageTable)
{
    TestStream s = PcmPages(1, 6);
    BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
    ASSERT_EQ(WritePages(buffer.get(), s.pages), S_OK);
    struct Row {
        LONG count;
        int index;  // -1: null
    } rows[] = {{6, 2}, {5, 1}, {4, 1}, {3, 0}, {2, 0}, {1, -1}, {0, -1}};
    for (const Row& r : rows) {
        while (PageCount(buffer.get()) > r.count)
            buffer->PopPage(nullptr);
        ASSERT_EQ(PageCount(buffer.get()), r.count);
        const std::vector<ZOggPage*> listed = ListedPages(buffer.get());
        // The position points into the buffer's list, so it is taken and used under the lock.
        buffer->Lock();
        POSITION middle = nullptr;
        buffer->GetMiddlePage(&middle);
        ZOggPage* page = nullptr;
        if (middle)
            buffer->GetPage(&page, &middle, 0);
        buffer->Unlock();
        if (r.index < 0) {
            EXPECT_EQ(page, nullptr) << r.count << " pages";
        } else {
            EXPECT_EQ(page, listed[r.index]) << r.count << " pages";
        }
    }
}

// A reader keeps its position with the sequence it expects there; when that page was removed the
// reader goes on from the second-to-last page.
TEST(OggStreamBuffer, GetPageFollowsTheExpectedSequence)
{
    // Six data pages at list indexes 2 to 7.
    TestStream s = PcmPages(1, 6);
    BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
    ASSERT_EQ(WritePages(buffer.get(), s.pages), S_OK);
    const std::vector<ZOggPage*> listed = ListedPages(buffer.get());
    ASSERT_EQ(listed.size(), 6u);

    // A plain walk: each page once, then null.
    POSITION pos = nullptr;
    buffer->GetFirstPage(&pos);
    LONGLONG next = FirstSequence(buffer.get());
    for (size_t k = 0; k < 6; ++k) {
        ZOggPage* page = nullptr;
        ASSERT_EQ(buffer->GetPage(&page, &pos, next), S_OK);
        ASSERT_EQ(page, listed[k]);
        next = page->sequence + 1;
    }
    EXPECT_EQ(pos, nullptr);

    // A reader stopped at page 1; pages 0-2 go.
    buffer->GetFirstPage(&pos);
    ZOggPage* page = nullptr;
    buffer->GetPage(&page, &pos, listed[0]->sequence);
    next = page->sequence + 1;
    for (int i = 0; i < 3; ++i)
        buffer->PopPage(nullptr);
    const LONGLONG lastSeq = listed[5]->sequence;
    ASSERT_EQ(buffer->GetPage(&page, &pos, next), S_OK);
    EXPECT_EQ(page->sequence, listed[4]->sequence) << "the second-to-last page";
    next = page->sequence + 1;
    ASSERT_EQ(buffer->GetPage(&page, &pos, next), S_OK);
    EXPECT_EQ(page->sequence, lastSeq);
    EXPECT_EQ(pos, nullptr);

    // A sequence beyond the last is outside too.
    pos = nullptr;
    // A null position plus a sequence past the end still lands on the second-to-last page, and the
    // position then equals the last page's position.
    ASSERT_EQ(buffer->GetPage(&page, &pos, lastSeq + 10), S_OK);
    EXPECT_EQ(page->sequence, listed[4]->sequence);
    POSITION lastPos = nullptr;
    buffer->GetLastPage(&lastPos);
    EXPECT_EQ(pos, lastPos);

    // One page left: nothing before the last.
    buffer->PopPage(nullptr);
    buffer->PopPage(nullptr);
    ASSERT_EQ(PageCount(buffer.get()), 1);
    page = reinterpret_cast<ZOggPage*>(1);
    pos = reinterpret_cast<POSITION>(1);
    // next − 3 is the sequence of page 2, which is long gone. With a single page left there is no
    // second-to-last page, so both outputs are cleared.
    buffer->GetPage(&page, &pos, next - 3);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(pos, nullptr);
}

TEST(OggStreamBuffer, ResetKeepsTheHeaderAndTheSequenceNumbers)
{
    // Sixteen PCM blocks: two header pages and data pages at indexes 2 to 17.
    TestStream s = PcmPages(1, 16);
    BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
    // Pages 0 to 11: the header and ten data pages, the last numbered 11.
    ASSERT_EQ(WritePages(buffer.get(), s.pages, 0, 12), S_OK);
    BYTE* header = nullptr;
    LONG headerLength = 0;
    ASSERT_EQ(buffer->GetHeader(&header, &headerLength), S_OK);
    const Bytes headerBefore(header, header + headerLength);
    const LONGLONG lastSeq = LastSequence(buffer.get());
    LONGLONG lastTime = 0;
    buffer->GetLastTime(&lastTime);
    // Half a page is pending in the parser when Reset comes.
    ASSERT_EQ(buffer->Write(s.pages[12].header.data(), static_cast<LONG>(s.pages[12].header.size())), S_OK);

    ASSERT_EQ(buffer->Reset(), S_OK);
    EXPECT_EQ(PageCount(buffer.get()), 0);
    ASSERT_EQ(buffer->GetHeader(&header, &headerLength), S_OK);
    EXPECT_EQ(Bytes(header, header + headerLength), headerBefore);
    LONGLONG time = 0;
    buffer->GetLastTime(&time);
    EXPECT_EQ(time, lastTime);
    LONG streams = 0;
    buffer->GetStreamCount(&streams);
    EXPECT_EQ(streams, 1);
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_EQ(buffer->GetStreamMediaType(0, &mt), S_OK);

    // Page 12 is written whole again, since Reset threw away its header bytes. Pages 12 to 17 make
    // the six pages expected.
    ASSERT_EQ(WritePages(buffer.get(), s.pages, 12), S_OK);
    const std::vector<ZOggPage*> listed = ListedPages(buffer.get());
    ASSERT_EQ(listed.size(), 6u) << "the half page was dropped, the whole ones came through";
    for (size_t k = 0; k < listed.size(); ++k) {
        // Numbering goes on from before Reset and is not restarted at zero.
        EXPECT_EQ(listed[k]->sequence, lastSeq + 1 + static_cast<LONGLONG>(k));
        EXPECT_EQ(Bytes(listed[k]->body, listed[k]->body + listed[k]->bodyLength), s.pages[12 + k].body);
    }
}

TEST(OggStreamBuffer, StreamsStartingAfterTheHeaderAreDiscarded)
{
    TestStream pcm = PcmPages(1, 8);
    // A second stream whose BOS page arrives after the first stream's header is complete.
    TestStream late = MakeOgmVideo(2, 4);
    late.Page(true, 1);
    BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
    // Two header pages and three data pages.
    ASSERT_EQ(WritePages(buffer.get(), pcm.pages, 0, 5), S_OK);
    BYTE* header = nullptr;
    LONG headerLength = 0;
    ASSERT_EQ(buffer->GetHeader(&header, &headerLength), S_OK);
    const Bytes headerBefore(header, header + headerLength);
    const LONG listedBefore = PageCount(buffer.get());

    ASSERT_EQ(WritePages(buffer.get(), late.pages), S_OK);
    ASSERT_EQ(WritePages(buffer.get(), pcm.pages, 5), S_OK);
    LONG streams = 0;
    buffer->GetStreamCount(&streams);
    EXPECT_EQ(streams, 1);
    ASSERT_EQ(buffer->GetHeader(&header, &headerLength), S_OK);
    EXPECT_EQ(Bytes(header, header + headerLength), headerBefore);
    // Only the five remaining PCM pages are added; none of the late stream's pages count.
    EXPECT_EQ(PageCount(buffer.get()), listedBefore + 5);
    for (ZOggPage* page : ListedPages(buffer.get())) {
        // The aggregate follows libogg's field order: header, header_len, body, body_len.
        ogg_page og = {page->header, page->headerLength, page->body, page->bodyLength};
        EXPECT_EQ(ogg_page_serialno(&og), 1);
    }
}

// A header packet larger than a page (a big Vorbis comment) spans pages on which no packet ends;
// those pages belong to the header all the same.
TEST(OggStreamBuffer, HeaderPacketsSpanningPagesStayWhole)
{
    // One flushed page holds at most 255 × 255 = 65025 bytes, so a 150000-byte comment needs three
    // pages. With the id and setup pages, that makes at least five.
    TestStream vorbis = MakeVorbis(9, 0.5, 44100, 1, 150000);
    vorbis.Page(true);
    size_t headerPages = 0;
    while (vorbis.pages[headerPages].isHeader)
        ++headerPages;
    ASSERT_GE(headerPages, 5u) << "the comment should span pages";
    BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
    ASSERT_EQ(WritePages(buffer.get(), vorbis.pages), S_OK);
    BYTE* header = nullptr;
    LONG length = 0;
    ASSERT_EQ(buffer->GetHeader(&header, &length), S_OK);
    std::vector<TestPage> expected(vorbis.pages.begin(), vorbis.pages.begin() + headerPages);
    EXPECT_EQ(Bytes(header, header + length), Concat(expected));

    // A decoder set up from the header bytes alone accepts all three packets.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    memcpy(ogg_sync_buffer(&sync, length), header, length);
    ogg_sync_wrote(&sync, length);
    ogg_stream_state os;
    ogg_stream_init(&os, 9);
    ogg_page og;
    while (ogg_sync_pageout(&sync, &og) == 1)
        ogg_stream_pagein(&os, &og);
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    ogg_packet op;
    int accepted = 0;
    while (ogg_stream_packetout(&os, &op) == 1)
        if (vorbis_synthesis_headerin(&vi, &vc, &op) == 0)
            ++accepted;
    EXPECT_EQ(accepted, 3);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    ogg_stream_clear(&os);
    ogg_sync_clear(&sync);
    // Every non-header page is listed.
    EXPECT_EQ(static_cast<size_t>(PageCount(buffer.get())), vorbis.pages.size() - headerPages);
}

// A packet larger than a page (a key frame of busy screen content) spans pages on which no packet
// ends. Every one of them is listed, in its stream's order, so that what an output sends holds the
// packet whole, also when such packets are the first of their stream.
TEST(OggStreamBuffer, PacketsLargerThanAPageAreListedWhole)
{
    struct Case {
        const char* what;
        std::vector<size_t> sizes;
    };
    // Sizes are in bytes, and the large ones are far bigger than one page. In the second case the
    // large packets open the stream.
    const Case cases[] = {
        {"large packets among small ones", {800, 900, 70 * 1024, 700, 150 * 1024, 600, 300 * 1024, 800, 900}},
        {"large packets first", {300 * 1024, 150 * 1024, 70 * 1024, 500, 600, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> frames;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            Bytes frame(c.sizes[i]);
            for (size_t k = 0; k < frame.size(); ++k)
                frame[k] = static_cast<BYTE>(k * 31 + i);
            frames.push_back(frame);
        }
        // Every third frame is a key. The 1280×720 size only fills header fields; the frame sizes
        // come from the list.
        TestStream video = MakeOgmVideoFrames(0x71, frames, 1280, 720, "MJPG", 3);
        TestStream audio = MakeVorbis(0x72, 0.5);
        video.Page(true);  // libogg's own page filling: a large packet spans pages
        audio.Page(true);
        const std::vector<TestPage> pages = Mux({&video, &audio});
        BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
        ASSERT_EQ(WritePages(buffer.get(), pages), S_OK);

        BYTE* header = nullptr;
        LONG headerLength = 0;
        ASSERT_EQ(buffer->GetHeader(&header, &headerLength), S_OK);
        Bytes sent(header, header + headerLength);
        std::map<LONG, std::vector<Bytes>> listed;
        LONGLONG previous = -1;
        // Builds what an output would send: the header, then the listed pages in list order. Pages
        // are grouped by serial so each stream's own page order can be compared.
        ForEachListedPage(buffer.get(), [&](ZOggPage* page) {
            ogg_page og = {page->header, page->headerLength, page->body, page->bodyLength};
            Bytes joined(page->header, page->header + page->headerLength);
            joined.insert(joined.end(), page->body, page->body + page->bodyLength);
            listed[ogg_page_serialno(&og)].push_back(joined);
            sent.insert(sent.end(), joined.begin(), joined.end());
            EXPECT_GT(page->sequence, previous);
            // Even pages on which libogg ended no packet must carry a time once listed.
            EXPECT_GE(page->time, 0);
            previous = page->sequence;
        });
        for (TestStream* stream : {&video, &audio}) {
            std::vector<Bytes> expected;
            for (const TestPage& page : stream->pages)
                if (!page.isHeader)
                    expected.push_back(page.Joined());
            EXPECT_EQ(listed[stream->serial], expected) << "stream " << stream->serial;
        }

        // What an output sends: every frame comes out of it whole.
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        memcpy(ogg_sync_buffer(&sync, static_cast<long>(sent.size())), sent.data(), sent.size());
        ogg_sync_wrote(&sync, static_cast<long>(sent.size()));
        ogg_stream_state os;
        ogg_stream_init(&os, 0x71);
        std::vector<Bytes> packets;
        ogg_page og;
        ogg_packet op;
        while (ogg_sync_pageout(&sync, &og) == 1) {
            if (ogg_page_serialno(&og) != 0x71)
                continue;
            ogg_stream_pagein(&os, &og);
            int got;
            while ((got = ogg_stream_packetout(&os, &op)) != 0) {
                ASSERT_EQ(got, 1) << "a hole in the stream";
                packets.emplace_back(op.packet, op.packet + op.bytes);
            }
        }
        ogg_stream_clear(&os);
        ogg_sync_clear(&sync);
        // The count includes the two OGM header packets before the frames.
        ASSERT_EQ(packets.size(), video.headers.size() + video.packets.size());
        for (size_t i = 0; i < video.packets.size(); ++i)
            EXPECT_EQ(packets[video.headers.size() + i], video.packets[i].data) << "frame " << i;
    }
}

// Not live: while the listed span exceeds the window and more than 20 pages are listed, Write waits
// for a consumer, however long; Shutdown lets it go.
TEST(OggStreamBuffer, BackPressureWaitsForAConsumerUntilShutdown)
{
    // 8000 samples at 8000 Hz make every data page one second long.
    TestStream s = PcmPages(1, 30, 8000);  // a page a second
    FakeTicks ticks;
    BufferRef buffer(new ZOggStreamBuffer(kSecond, FALSE));
    buffer->SetTickSource(&ticks);
    // The header plus 21 data pages span 20 s against a 1 s window, so any further page must wait.
    ASSERT_EQ(WritePages(buffer.get(), s.pages, 0, 2 + 21), S_OK);
    ASSERT_EQ(PageCount(buffer.get()), 21);
    const LONGLONG lastSeq = LastSequence(buffer.get());

    auto writePage = [&](size_t i) {
        // i is captured by value, so each future writes its own page.
        return std::async(std::launch::async, [&buffer, &s, i] {
            const Bytes b = s.pages[i].Joined();
            return buffer->Write(b.data(), static_cast<LONG>(b.size()));
        });
    };
    auto waiting = [&](std::future<HRESULT>& f) {
        // Write counts as still waiting once it has read the clock five more times and its future
        // is not ready.
        const long calls = ticks.OtherCalls();
        // Looping in the wait: it reads the clock again and again, and has not returned.
        return WaitUntil([&] { return ticks.OtherCalls() >= calls + 5; }) &&
               f.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    };

    auto blocked = writePage(23);
    ASSERT_TRUE(waiting(blocked));
    EXPECT_EQ(LastSequence(buffer.get()), lastSeq) << "not parsed while waiting";
    // Popping one page makes room, so the waiting Write parses its page as lastSeq + 1.
    buffer->PopPage(nullptr);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), S_OK);
    EXPECT_EQ(LastSequence(buffer.get()), lastSeq + 1);

    // Shutdown: the waiting Write gives up, and so does every later one that would wait.
    auto second = writePage(24);
    ASSERT_TRUE(waiting(second));
    buffer->Shutdown();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get(), S_FALSE);
    EXPECT_EQ(LastSequence(buffer.get()), lastSeq + 1);
    // The buffer is still full and shut down, so the nudge gives up too.
    EXPECT_EQ(buffer->Write(nullptr, 0), S_FALSE);
    buffer->PopPage(nullptr);
    // After a pop there is room again, so the nudge parses the bytes Shutdown left pending.
    EXPECT_EQ(buffer->Write(nullptr, 0), S_OK) << "with room, the pending bytes are parsed";
    EXPECT_EQ(LastSequence(buffer.get()), lastSeq + 2);
}

// Live: after 5000 ms of waiting Write returns S_FALSE; the next Write with room parses the bytes.
TEST(OggStreamBuffer, LiveWriteGivesUpAfterFiveSeconds)
{
    // The text granules are in units of 1 ms × 10000 (100 ns each).
    TestStream s = MakeOgmText(1, 24);
    // Pages a million seconds apart: the trimming thread (on the same fast clock) cannot make room.
    for (size_t i = 0; i < s.packets.size(); ++i)
        s.packets[i].granule = static_cast<LONGLONG>(i) * 1000000000LL;
    s.Page(true, 1);
    FakeTicks ticks(1000);  // every read of the clock is a second later
    BufferRef buffer(new ZOggStreamBuffer(100000 * kSecond, TRUE));
    buffer->SetTickSource(&ticks);
    // Two header pages and 21 data pages fill the buffer past 20 pages and far past the window.
    ASSERT_EQ(WritePages(buffer.get(), s.pages, 0, 2 + 21), S_OK);
    EXPECT_TRUE(buffer->ThreadExists()) << "live: the trimming thread runs once the header is complete";
    const LONGLONG lastSeq = LastSequence(buffer.get());
    const Bytes b = s.pages[23].Joined();
    // With a second per clock read, the 5000 ms limit runs out after about five reads.
    EXPECT_EQ(buffer->Write(b.data(), static_cast<LONG>(b.size())), S_FALSE);
    EXPECT_EQ(LastSequence(buffer.get()), lastSeq) << "the page stays in the parser";
    buffer->PopPage(nullptr);
    EXPECT_EQ(buffer->Write(nullptr, 0), S_OK);
    EXPECT_EQ(LastSequence(buffer.get()), lastSeq + 1);
}

// The trimming thread removes pages once their time has passed by the window, down to 20 pages;
// Reset stops it and the next complete Write starts it again.
TEST(OggStreamBuffer, TrimmingFollowsTheClock)
{
    // Fifty blocks on 52 pages; data page k is timed at k × 0.1 s.
    TestStream s = PcmPages(1, 50);  // 0.1 s a page
    FakeTicks ticks;
    BufferRef buffer(new ZOggStreamBuffer(10 * kSecond, TRUE));
    buffer->SetTickSource(&ticks);
    // Pages 2 to 41, timed from 0 to 3.9 s.
    ASSERT_EQ(WritePages(buffer.get(), s.pages, 0, 2 + 40), S_OK);
    ASSERT_TRUE(buffer->ThreadExists());
    // The thread has noted its start and made a pass.
    ASSERT_TRUE(WaitUntil([&] { return ticks.OtherCalls() >= 2; }));
    EXPECT_EQ(PageCount(buffer.get()), 40) << "nothing is due before the clock moves";

    ticks.Advance(12000);  // trim clock: first page - 10 s + 12 s = 2 s
    ASSERT_TRUE(WaitUntil([&] { return PageCount(buffer.get()) == 20; }));
    // The pages timed from 0 to 1.9 s, 20 of them, are removed; the first one left is page 22.
    EXPECT_EQ(FirstSequence(buffer.get()), 2 + 20) << "the pages before 2 s went, in order";

    // Now every page is past the window, but the floor of 20 holds.
    ticks.Advance(100000);
    const long calls = ticks.OtherCalls();
    ASSERT_TRUE(WaitUntil([&] { return ticks.OtherCalls() >= calls + 3; }));
    EXPECT_EQ(PageCount(buffer.get()), 20) << "never fewer than 20 pages";

    ASSERT_EQ(buffer->Reset(), S_OK);
    EXPECT_FALSE(buffer->ThreadExists());
    EXPECT_EQ(PageCount(buffer.get()), 0);
    ASSERT_EQ(WritePages(buffer.get(), s.pages, 2 + 40), S_OK);
    EXPECT_TRUE(buffer->ThreadExists()) << "restarted by the first Write after Reset";
    // Pages 42 to 51; their numbering goes on from before Reset.
    EXPECT_EQ(PageCount(buffer.get()), 10);
    EXPECT_EQ(FirstSequence(buffer.get()), 2 + 40);
}

// The file output reads packets back: every data packet of every stream, in order, with granules
// filled in, and the pages used are gone.
TEST(OggStreamBuffer, ReadPacketYieldsEveryPacketInStreamOrder)
{
    FourStreams s;
    BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
    ASSERT_EQ(WritePages(buffer.get(), s.pages), S_OK);
    std::map<LONG, std::vector<ogg_packet>> read;
    ogg_packet packet;
    LONG serial = 0;
    HRESULT hr;
    // Reads until E_FAIL, which the test takes as the end; by then every listed page has been used
    // up.
    while ((hr = buffer->ReadPacket(&packet, &serial)) == S_OK)
        read[serial].push_back(packet);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(PageCount(buffer.get()), 0);

    struct Row {
        TestStream* stream;
        // Video has 3 packets per page, so its packets 0 and 1 have no granule; PCM has 2 per
        // page, so only packet 0 lacks one.
        size_t firstGranuleKnown;  // packets of the first data page before its last have none
        bool untimedDropped;       // Vorbis drops them, OGM gives them granule 0
    } rows[] = {{&s.video, 2, false}, {&s.pcm, 1, false}, {&s.text, 0, false}, {&s.vorbis, 0, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stream->serial);
        const std::vector<ogg_packet>& got = read[r.stream->serial];
        ASSERT_FALSE(got.empty());
        // The packets returned match the tail of the expected list, so skipped counts the untimed
        // Vorbis packets dropped at the front.
        const size_t skipped = r.stream->packets.size() - got.size();
        if (!r.untimedDropped) {
            EXPECT_EQ(skipped, 0u);
        }
        for (size_t k = 0; k < got.size(); ++k) {
            const TestPacket& expected = r.stream->packets[skipped + k];
            EXPECT_EQ(Bytes(got[k].packet, got[k].packet + got[k].bytes), expected.data) << "packet " << k;
            if (skipped + k >= r.firstGranuleKnown) {
                EXPECT_EQ(got[k].granulepos, expected.granule) << "packet " << k;
            }
        }
    }
    // The packets are freed only after all comparisons, because those read their bytes.
    for (auto& entry : read)
        for (ogg_packet& p : entry.second)
            ZOggStreamBuffer::FreePacket(&p);
}

TEST(OggStreamBuffer, PopPageHandsOutAnOwnCopy)
{
    TestStream s = PcmPages(1, 3);
    BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
    ASSERT_EQ(WritePages(buffer.get(), s.pages), S_OK);
    const LONGLONG first = FirstSequence(buffer.get());
    ZOggPage* page = nullptr;
    ASSERT_EQ(buffer->PopPage(&page), S_OK);
    ASSERT_NE(page, nullptr);
    // The buffer keeps working after the pop, and the popped page must still hold the first data
    // page (index 2).
    ASSERT_EQ(buffer->Write(nullptr, 0), S_OK);
    EXPECT_EQ(page->sequence, first);
    EXPECT_EQ(page->time, s.pages[2].time);
    EXPECT_EQ(Bytes(page->header, page->header + page->headerLength), s.pages[2].header);
    EXPECT_EQ(Bytes(page->body, page->body + page->bodyLength), s.pages[2].body);
    EXPECT_EQ(PageCount(buffer.get()), 2);
    ZOggPageFree(page);
}

TEST(OggStreamBuffer, DumpFileReceivesEveryByteWritten)
{
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    // The process id in the name keeps parallel runs from sharing a file.
    const std::wstring path = std::wstring(folder) + L"zc_pipeline_dump_" + std::to_wstring(GetCurrentProcessId()) + L".ogg";
    TestStream s = PcmPages(1, 10);
    const Bytes all = Concat(s.pages);
    {
        BufferRef buffer(new ZOggStreamBuffer(path.c_str(), 3600 * kSecond, FALSE));
        // 333-byte chunks split pages across writes.
        for (size_t at = 0; at < all.size(); at += 333)
            ASSERT_EQ(buffer->Write(all.data() + at, static_cast<LONG>(std::min<size_t>(333, all.size() - at))), S_OK);
        ASSERT_EQ(buffer->Write(nullptr, 0), S_OK);
        // The inner scope ends the buffer before the file is opened for reading.
        EXPECT_EQ(PageCount(buffer.get()), 10);
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Room for 16 extra bytes, so any surplus in the file shows up as a mismatch.
    Bytes got(all.size() + 16);
    DWORD n = 0;
    ReadFile(file, got.data(), static_cast<DWORD>(got.size()), &n, nullptr);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    got.resize(n);
    EXPECT_EQ(got, all);

    // A dump file that cannot be made: the buffer runs without it.
    BufferRef buffer(new ZOggStreamBuffer(L"Z:\\no\\such\\folder\\dump.ogg", 3600 * kSecond, FALSE));
    ASSERT_EQ(WritePages(buffer.get(), s.pages), S_OK);
    EXPECT_EQ(PageCount(buffer.get()), 10);
}

// Threads that ask for a stream's media type at once get the one type, built once.
TEST(OggStreamBuffer, MediaTypesAreBuiltOnceUnderConcurrentRequests)
{
    FourStreams s;
    for (int round = 0; round < 20; ++round) {
        BufferRef buffer(new ZOggStreamBuffer(3600 * kSecond, FALSE));
        // Nine pages are exactly FourStreams' header.
        ASSERT_EQ(WritePages(buffer.get(), s.pages, 0, 9), S_OK);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        std::vector<std::vector<AM_MEDIA_TYPE*>> got(6, std::vector<AM_MEDIA_TYPE*>(4));
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                // Each thread spins until all six have started, so the requests overlap as much as
                // they can.
                ++ready;
                while (ready < 6)
                    std::this_thread::yield();
                for (LONG i = 0; i < 4; ++i)
                    buffer->GetStreamMediaType((i + t) % 4, &got[t][(i + t) % 4]);
            });
        for (std::thread& th : threads)
            th.join();
        for (int t = 1; t < 6; ++t)
            EXPECT_EQ(got[t], got[0]);
        ASSERT_NE(got[0][1], nullptr);
        EXPECT_EQ(got[0][1]->formattype, FORMAT_WaveFormatEx);
        // Stream 1 is the PCM stream; 18 bytes is the size of WAVEFORMATEX including cbSize.
        EXPECT_EQ(got[0][1]->cbFormat, 18u);
    }
}

// Readers walk under the lock while the writer writes, the trimming thread trims and a consumer
// pops: every page handed out is whole (its checksum holds) and each reader sees rising sequences.
TEST(OggStreamBuffer, ReadersWalkWhileTheWriterWritesAndTheTrimmerTrims)
{
    TestStream video = MakeOgmVideo(1, 750);  // 30 s at 25 frames a second
    video.Page(true, 1);
    TestStream pcm = MakeOgmPcm(2, 300);      // 0.1 s blocks
    pcm.Page(true, 1);
    const std::vector<TestPage> pages = Mux({&video, &pcm});
    // With a 2 s window, trimming keeps starting throughout the 30 s of data.
    FakeTicks ticks(20);  // time runs about twenty times faster than the waits
    BufferRef buffer(new ZOggStreamBuffer(2 * kSecond, TRUE));
    buffer->SetTickSource(&ticks);

    std::atomic<bool> done{false};
    std::atomic<long> badPages{0}, backwards{0}, walked{0}, popped{0};
    auto reader = [&] {
        POSITION pos = nullptr;
        LONGLONG next = 0, seen = -1;
        while (!done) {
            buffer->Lock();
            // A reader whose position was cleared starts again from the first page.
            if (!pos) {
                buffer->GetFirstPage(&pos);
                buffer->GetFirstSequence(&next);
            }
            LONGLONG last = 0;
            buffer->GetLastSequence(&last);
            while (pos && next < last) {
                ZOggPage* page = nullptr;
                buffer->GetPage(&page, &pos, next);
                if (page) {
                    // A sequence at or before one already seen counts as going backwards.
                    if (page->sequence <= seen)
                        ++backwards;
                    if (!PageCrcIsValid(page->header, page->headerLength, page->body, page->bodyLength))
                        ++badPages;
                    seen = page->sequence;
                    next = page->sequence + 1;
                    ++walked;
                }
                buffer->GetLastSequence(&last);
            }
            buffer->Unlock();
            std::this_thread::yield();
        }
    };
    auto popper = [&] {
        while (!done) {
            ZOggPage* page = nullptr;
            // Pops only above 30 pages, so readers still find pages to walk.
            if (PageCount(buffer.get()) > 30 && buffer->PopPage(&page) == S_OK) {
                if (!PageCrcIsValid(page->header, page->headerLength, page->body, page->bodyLength))
                    ++badPages;
                ZOggPageFree(page);
                ++popped;
            }
            ::Sleep(2);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(reader);
    threads.emplace_back(popper);

    // The writer goes on when a live Write gives up; the page it held is parsed with the next one.
    HRESULT failed = S_OK;
    for (size_t i = 0; i < pages.size() && SUCCEEDED(failed); ++i) {
        // Header and body are written separately, so the parser often holds half a page.
        for (const Bytes* part : {&pages[i].header, &pages[i].body}) {
            const HRESULT hr = buffer->Write(part->data(), static_cast<LONG>(part->size()));
            // A live give-up answers S_FALSE, a success code, so only real errors stop the loop.
            if (FAILED(hr))
                failed = hr;
        }
    }
    // Keeps nudging until the bytes held back by a give-up have been parsed.
    ASSERT_TRUE(WaitUntil([&] { return buffer->Write(nullptr, 0) == S_OK; }));
    EXPECT_EQ(failed, S_OK);
    ASSERT_TRUE(WaitUntil([&] { return walked > 100; }));
    done = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(badPages, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(popped, 0);
    EXPECT_LT(FirstSequence(buffer.get()), LastSequence(buffer.get()));
    // Numbering counts header pages too and starts at 0, so the last page of the list is numbered
    // size − 1.
    EXPECT_EQ(LastSequence(buffer.get()), static_cast<LONGLONG>(pages.size()) - 1) << "every page was numbered";
    // The four header pages are never listed. Fewer than size − 4 listed pages shows that trimming
    // or popping removed some.
    EXPECT_LT(PageCount(buffer.get()), static_cast<LONG>(pages.size()) - 4);
}
