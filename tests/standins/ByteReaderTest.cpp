// The file reader under the player's sources: what a demuxer asks of it and what the system is
// asked for in turn.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "ZByteReader.h"

#include <memory>
#include <string>

namespace {

// A demuxer that trusts a size in a file asks for what the size says (FFmpeg reads a 266 MB
// "extradata" of a 2 KB MP4). The system is asked for what the file holds, so a buffer of that
// length is enough: the rest of the caller's buffer is never touched.
TEST(FileReader, AsksTheSystemForNoMoreThanTheFileHolds)
{
    zctest::TempFolder folder(L"reader");
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::wstring path = folder.Write(L"short.bin", bytes);

    HRESULT hr = E_FAIL;
    std::unique_ptr<ZByteReader> reader = ZOpenFileReader(path.c_str(), &hr);
    ASSERT_TRUE(reader) << std::hex << hr;
    // One writable page, then 16 MB that may not be written.
    const int asked = 16 << 20;
    auto* region = static_cast<uint8_t*>(VirtualAlloc(nullptr, asked, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_TRUE(region && VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(reader->Read(region, asked), 100);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(region), 100), bytes);
    EXPECT_EQ(reader->Read(region, asked), 0);
    ASSERT_EQ(reader->Seek(40), 40);
    EXPECT_EQ(reader->Read(region, asked), 60);
    EXPECT_EQ(static_cast<char>(region[0]), bytes[40]);
    VirtualFree(region, 0, MEM_RELEASE);
}

}  // namespace
