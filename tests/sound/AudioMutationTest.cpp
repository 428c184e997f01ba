// Mutations of a sound pack and its audio files: every variant ends with a code, or opens with
// exactly what its bytes say.
#include <gtest/gtest.h>

#include "Lib/dx/DsBaseBufferList.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "sound/SoundFixture.h"

using namespace DuvikAudio;

namespace {
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Re-fits every check the readers would otherwise stop at: the pack's two blocks, its entries
// and the header blocks of each audio file the (possibly mutated) table points at.
void RefitAll(std::vector<uint8_t>& b) {
    RefitCrc16(b, 0, 8);
    RefitCrc16(b, 10, 16);
    const uint32_t count = b[14] | b[15] << 8;
    for (uint32_t k = 0; k < count && 18 + 6 * k + 6 <= b.size(); ++k) {
        RefitCrc16(b, 18 + 6 * k, 22 + 6 * k);
        const uint32_t at = Le32(b, 18 + 6 * k);
        if (at == 0 || at + kAudioHeaderBytes > b.size()) continue;
        RefitCrc16(b, at, at + 8);
        RefitCrc16(b, at + 10, at + 42);
    }
}
}  // namespace

using AudioMutationTest = SoundDeviceTest;

TEST_F(AudioMutationTest, EveryVariantEndsWithACodeOrItsOwnContent) {
    const std::vector<uint8_t> pack = MakePack({MakeToneFile(0.2, 440), MakeToneFile(0.2, 660, 2205, 4410)});
    const size_t table = 18 + 2 * 6;
    const size_t second = Le32(pack, 24);
    // Where the readers look: the pack's blocks, both audio headers and the first Ogg pages.
    std::vector<size_t> places;
    for (size_t i = 0; i < table + kAudioHeaderBytes + 160; ++i) places.push_back(i);
    for (size_t i = second; i < second + kAudioHeaderBytes + 160; ++i) places.push_back(i);
    const std::wstring path = m_folder.File(L"mutant.bin");
    uint32_t seed = 12345, opened = 0, refused = 0;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    const uint32_t variants = 2400;
    for (uint32_t v = 0; v < variants; ++v) {
        std::vector<uint8_t> bytes = pack;
        const uint32_t changes = 1 + next() % 3;
        for (uint32_t c = 0; c < changes; ++c) {
            const size_t at = places[next() % places.size()];
            bytes[at] = v % 4 == 0 ? static_cast<uint8_t>(next()) : static_cast<uint8_t>(bytes[at] ^ (1u << (next() % 8)));
        }
        if (v % 8 != 7) RefitAll(bytes);
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        const uint32_t index = v % 2;
        // Streamed, so that a mutated length never asks for a huge static buffer.
        CDuvikAudioPlayer player;
        const HRESULT hr = OpenDuvikPackEntryInPlayer(&player, path.c_str(), index, 0);
        if (FAILED(hr)) {
            ++refused;
            // Refused, the player holds nothing: no buffer, nothing registered.
            EXPECT_FALSE(player.IsOpen()) << v;
            EXPECT_FALSE(g_DsBaseBufferList.Contains(&player)) << v;
            continue;
        }
        ++opened;
        // Opened: the entry and the header are exactly what the bytes hold.
        const uint32_t count = bytes[14] | bytes[15] << 8;
        ASSERT_LT(index, count) << v;
        const uint32_t start = Le32(bytes, 18 + 6 * index);
        const uint32_t end = index + 1 < count ? Le32(bytes, 24 + 6 * index) : static_cast<uint32_t>(bytes.size());
        ASSERT_LE(start + kAudioHeaderBytes, end) << v;
        ASSERT_LE(end, bytes.size()) << v;
        EXPECT_EQ(player.GetHeader().Length, Le32(bytes, start + 14)) << v;
        EXPECT_EQ(player.GetHeader().LoopStart, Le32(bytes, start + 18)) << v;
        EXPECT_EQ(player.GetHeader().LoopEnd, Le32(bytes, start + 22)) << v;
        EXPECT_TRUE(player.IsStreaming()) << v;
    }
    EXPECT_GT(refused, variants / 4);
    EXPECT_GT(opened, 0u);
}
