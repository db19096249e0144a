// The packet queue and the pin's sample filling: the newest packet is held back, packets without
// time are skipped, and the first sample of a start carries discontinuity and sync point.
#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include "DsTestSupport.h"

namespace {

// A packet of `size` bytes, all `fill`, lasting 10 units from `start`; an untimed packet gets stop
// 0.
ZPacket* MakePacket(LONGLONG start, BYTE fill, size_t size = 16, BOOL sync = FALSE)
{
    auto* p = new ZPacket;
    std::vector<BYTE> data(size, fill);
    p->SetData(data.data(), data.size());
    p->m_start = start;
    p->m_stop = start == ZPacket::NO_TIME ? 0 : start + 10;
    p->m_syncPoint = sync;
    return p;
}

TEST(PacketQueueTest, FirstInFirstOutAcrossNodeBlocks)
{
    ZPacketQueue queue;
    // More than two blocks of nodes, taken out halfway so recycled nodes are reused.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 25; ++i)
            ASSERT_TRUE(queue.Add(MakePacket(i, static_cast<BYTE>(i), 1 + i)));
        EXPECT_EQ(25, queue.Count());
        EXPECT_EQ(static_cast<size_t>(25 * 26 / 2), queue.TotalBytes());
        for (int i = 0; i < 25; ++i) {
            ZPacket* p = queue.TakeOldest();
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(i, p->m_start);
            delete p;
        }
        // An empty queue answers null, and its byte total goes back to zero.
        EXPECT_EQ(nullptr, queue.TakeOldest());
        EXPECT_EQ(0u, queue.TotalBytes());
    }
    queue.Add(MakePacket(1, 1));
    queue.Add(MakePacket(2, 2));
    // Clear on a queue that still holds packets must drop both the count and the bytes.
    queue.Clear();
    EXPECT_EQ(0, queue.Count());
    EXPECT_EQ(0u, queue.TotalBytes());
}

// A filter initialised at 320 x 240 and its first pin, fed from an allocator of one 64-byte
// buffer, so each sample must be released before the next Fill can get one.
class PinFillTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        m_filter = NewVideoFilter();
        ASSERT_EQ(ZCF_OK, m_filter->Initialize(320, 240, 25, 1, 1));
        m_pin = static_cast<CCapture_OutputPin*>(m_filter->GetPin(0));
        HRESULT hr = S_OK;
        m_allocator = new CMemAllocator(TEXT("test"), nullptr, &hr);
        m_allocator->NonDelegatingAddRef();
        // One buffer, 64 bytes, alignment 1, no prefix: room for the 16-byte packets made here.
        ALLOCATOR_PROPERTIES want = {1, 64, 1, 0}, got = {};
        ASSERT_EQ(S_OK, m_allocator->SetProperties(&want, &got));
        ASSERT_EQ(S_OK, m_allocator->Commit());
    }
    void TearDown() override
    {
        // Decommit before the last release, then release the filter.
        m_allocator->Decommit();
        m_allocator->NonDelegatingRelease();
        m_filter->NonDelegatingRelease();
        ComTest::TearDown();
    }
    HRESULT Fill(IMediaSample** sample)
    {
        // Checked with EXPECT, because a fatal assertion cannot be used in a function that returns
        // an HRESULT.
        EXPECT_EQ(S_OK, m_allocator->GetBuffer(sample, nullptr, nullptr, 0));
        return m_pin->FillSample(sample);
    }

    CVideoCapture_Filter* m_filter = nullptr;
    CCapture_OutputPin* m_pin = nullptr;
    CMemAllocator* m_allocator = nullptr;
};

TEST_F(PinFillTest, NewestPacketWaitsForALaterOne)
{
    struct Step {
        const char* name;
        LONGLONG addStart; // 0: add nothing
        HRESULT result;
        LONGLONG deliveredStart;
    };
    // The steps share one queue. 100 alone is the newest and stays; adding 200 lets 100 go. The
    // third step empties the queue, drops the untimed packet, and holds back 300, now the newest.
    const Step steps[] = {
        {"one packet delivers nothing", 100, CCapture_OutputPin::NOTHING_YET, 0},
        {"two deliver the older", 200, S_OK, 100},
        {"a packet without time is skipped", 0, CCapture_OutputPin::NOTHING_YET, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.addStart)
            m_pin->Queue().Add(MakePacket(s.addStart, 0x5A));
        else {
            // Oldest is 200; put an untimed packet before a timed one.
            m_pin->Queue().Clear();
            m_pin->Queue().Add(MakePacket(ZPacket::NO_TIME, 1));
            m_pin->Queue().Add(MakePacket(300, 2));
        }
        IMediaSample* sample = nullptr;
        EXPECT_EQ(s.result, Fill(&sample));
        if (s.result == S_OK) {
            REFERENCE_TIME start = 0, stop = 0;
            EXPECT_EQ(S_OK, sample->GetTime(&start, &stop));
            EXPECT_EQ(s.deliveredStart, start);
            EXPECT_EQ(s.deliveredStart + 10, stop);
            // 16 bytes is MakePacket's default size.
            EXPECT_EQ(16, sample->GetActualDataLength());
        }
        // Released in every step, delivered or not, to give the single buffer back.
        sample->Release();
    }
    EXPECT_EQ(1, m_pin->Queue().Count()) << "the timed packet stays held back";
}

TEST_F(PinFillTest, PrerollForTimesBeforeTheBase)
{
    // The packets -5 and 5 are delivered and 15 stays held back as the newest; only the one
    // stamped below zero is preroll.
    m_pin->Queue().Add(MakePacket(-5, 1));
    m_pin->Queue().Add(MakePacket(5, 2));
    m_pin->Queue().Add(MakePacket(15, 3));
    const HRESULT prerolls[] = {S_OK, S_FALSE};
    for (HRESULT expected : prerolls) {
        IMediaSample* sample = nullptr;
        ASSERT_EQ(S_OK, Fill(&sample));
        EXPECT_EQ(expected, sample->IsPreroll());
        sample->Release();
    }
}

} // namespace
