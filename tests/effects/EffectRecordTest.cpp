// The saved records of the endless screen effects: "SHAK", "FCSL" and "SMTH".
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Lib/app/CRC.h"

namespace {

// A record codec under test: writes its sample, reads a block back and re-writes what it read.
struct SCodec {
    const char* Name;
    uint32_t Size;
    std::function<std::vector<uint8_t>()> WriteSample;
    // Reads the block; on success re-writes the value read into rewritten.
    std::function<HRESULT(const std::vector<uint8_t>&, std::vector<uint8_t>* rewritten)> ReadBack;
};

template <class TParam>
std::vector<uint8_t> WriteWith(HRESULT (*write)(uint8_t**, uint32_t*, const TParam&), const TParam& param,
                               uint32_t size) {
    std::vector<uint8_t> bytes(size + 8, 0xEE);
    uint8_t* cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(S_OK, write(&cursor, &remaining, param));
    EXPECT_EQ(size, bytes.size() - remaining);
    bytes.resize(size);
    return bytes;
}

template <class TParam>
HRESULT ReadWith(HRESULT (*read)(const uint8_t**, uint32_t*, TParam*),
                 HRESULT (*write)(uint8_t**, uint32_t*, const TParam&), uint32_t size,
                 const std::vector<uint8_t>& block, std::vector<uint8_t>* rewritten) {
    const uint8_t* cursor = block.data();
    uint32_t remaining = static_cast<uint32_t>(block.size());
    TParam param{};
    HRESULT hr = read(&cursor, &remaining, &param);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(size, block.size() - remaining);  // a record never reads past its own bytes
        *rewritten = WriteWith(write, param, size);
    }
    return hr;
}

SShakeParam SampleShake() { return SShakeParam{-12, 7, 200, 4, 1, 1}; }
SConcentratedLineParam SampleLines() {
    SConcentratedLineParam p{};
    POINT focus = {300, 200};
    EXPECT_EQ(S_OK, MakeConcentratedLineParam(&p, 10, &focus, 0x102030, true, true));
    return p;
}
SSmoothParam SampleSmooth() { return SSmoothParam{3, -2, 200}; }

std::vector<SCodec> Codecs() {
    return {
        {"SHAK", kShakeRecordSize, [] { return WriteWith(WriteShakeRecord, SampleShake(), kShakeRecordSize); },
         [](const std::vector<uint8_t>& b, std::vector<uint8_t>* r) {
             return ReadWith(ReadShakeRecord, WriteShakeRecord, kShakeRecordSize, b, r);
         }},
        {"FCSL", kFocusLineRecordSize,
         [] { return WriteWith(WriteConcentratedLineRecord, SampleLines(), kFocusLineRecordSize); },
         [](const std::vector<uint8_t>& b, std::vector<uint8_t>* r) {
             return ReadWith(ReadConcentratedLineRecord, WriteConcentratedLineRecord, kFocusLineRecordSize, b, r);
         }},
        {"SMTH", kSmoothRecordSize, [] { return WriteWith(WriteSmoothRecord, SampleSmooth(), kSmoothRecordSize); },
         [](const std::vector<uint8_t>& b, std::vector<uint8_t>* r) {
             return ReadWith(ReadSmoothRecord, WriteSmoothRecord, kSmoothRecordSize, b, r);
         }},
    };
}

TEST(EffectRecordTest, RoundTripsByteForByteAndChecksItsFraming) {
    for (const SCodec& codec : Codecs()) {
        SCOPED_TRACE(codec.Name);
        const std::vector<uint8_t> bytes = codec.WriteSample();
        ASSERT_EQ(codec.Size, bytes.size());
        EXPECT_EQ(0, std::memcmp(bytes.data(), codec.Name, 4));
        uint16_t crc = 0;
        UpdateCrc16(bytes.data(), codec.Size, &crc);
        EXPECT_EQ(0, crc);  // the stored CRC closes the record
        std::vector<uint8_t> rewritten;
        ASSERT_EQ(S_OK, codec.ReadBack(bytes, &rewritten));
        EXPECT_EQ(bytes, rewritten);
        // Every single flipped byte and every short block is damaged data.
        for (uint32_t i = 0; i < codec.Size; ++i) {
            std::vector<uint8_t> flipped = bytes;
            flipped[i] ^= 0x5A;
            EXPECT_EQ(E_EFFECT_RECORD_DAMAGED, codec.ReadBack(flipped, &rewritten)) << "byte " << i;
            std::vector<uint8_t> shortBlock(bytes.begin(), bytes.begin() + i);
            EXPECT_EQ(E_EFFECT_RECORD_DAMAGED, codec.ReadBack(shortBlock, &rewritten)) << "length " << i;
        }
    }
    // Too small a buffer for writing is refused, not overrun.
    std::vector<uint8_t> small(kShakeRecordSize - 1);
    uint8_t* cursor = small.data();
    uint32_t remaining = static_cast<uint32_t>(small.size());
    EXPECT_EQ(E_FAIL, WriteShakeRecord(&cursor, &remaining, SampleShake()));
}

// Re-seals a changed record with a fresh CRC so that its values, not its CRC, are judged.
void Reseal(std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), static_cast<uint32_t>(bytes.size() - 2), &crc);
    bytes[bytes.size() - 2] = static_cast<uint8_t>(crc >> 8);
    bytes[bytes.size() - 1] = static_cast<uint8_t>(crc);
}

TEST(EffectRecordTest, RefusesValuesOutOfRangeUnderAValidCrc) {
    // Shake ranges past 2^24 overflow the offset's conversion back to an integer.
    for (uint32_t range : {0x7FFFFFFFu, 0x80000000u, static_cast<uint32_t>(kShakeMaxRange) + 1}) {
        for (size_t at : {size_t(4), size_t(8)}) {
            std::vector<uint8_t> bytes = WriteWith(WriteShakeRecord, SampleShake(), kShakeRecordSize);
            std::memcpy(&bytes[at], &range, 4);
            Reseal(bytes);
            const uint8_t* cursor = bytes.data();
            uint32_t remaining = kShakeRecordSize;
            SShakeParam read{};
            EXPECT_EQ(E_EFFECT_RECORD_DAMAGED, ReadShakeRecord(&cursor, &remaining, &read)) << range << " " << at;
        }
    }
    // A shake time of 0 or 1 would divide by zero.
    for (uint32_t time : {0u, 1u}) {
        SShakeParam p = SampleShake();
        p.Time = time;
        std::vector<uint8_t> bytes = WriteWith(WriteShakeRecord, SampleShake(), kShakeRecordSize);
        std::memcpy(&bytes[12], &time, 4);
        Reseal(bytes);
        const uint8_t* cursor = bytes.data();
        uint32_t remaining = kShakeRecordSize;
        SShakeParam read{};
        EXPECT_EQ(E_EFFECT_RECORD_DAMAGED, ReadShakeRecord(&cursor, &remaining, &read)) << time;
        EXPECT_EQ(E_INVALIDARG, CheckShakeParam(p));
    }
    struct SCase {
        const char* Name;
        size_t Offset;
        uint32_t Value;
    };
    // FCSL words sit at 4 + 4 x word; SMTH pass count at 4, offset at 8.
    const SCase lineCases[] = {{"interval 0", 16, 0},      {"interval 1001", 16, 1001}, {"lines 101", 20, 101},
                               {"life 0", 24, 0},          {"length NaN", 28, 0x7FC00000}, {"length 2", 32, 0x40000000},
                               {"min > max", 28, 0x3F800000}, {"thickness -1", 36, 0xFFFFFFFF},
                               {"thickness 5000", 40, 5000}, {"options 4", 4, 4},         {"focus far", 8, 0x7FFFFFFF}};
    for (const SCase& c : lineCases) {
        std::vector<uint8_t> bytes = WriteWith(WriteConcentratedLineRecord, SampleLines(), kFocusLineRecordSize);
        std::memcpy(&bytes[c.Offset], &c.Value, 4);
        Reseal(bytes);
        const uint8_t* cursor = bytes.data();
        uint32_t remaining = kFocusLineRecordSize;
        SConcentratedLineParam read{};
        EXPECT_EQ(E_EFFECT_RECORD_DAMAGED, ReadConcentratedLineRecord(&cursor, &remaining, &read)) << c.Name;
    }
    const SCase smoothCases[] = {{"passes 0", 4, 0}, {"passes 11", 4, 11}, {"offset 5000", 8, 5000}};
    for (const SCase& c : smoothCases) {
        std::vector<uint8_t> bytes = WriteWith(WriteSmoothRecord, SampleSmooth(), kSmoothRecordSize);
        std::memcpy(&bytes[c.Offset], &c.Value, 4);
        Reseal(bytes);
        const uint8_t* cursor = bytes.data();
        uint32_t remaining = kSmoothRecordSize;
        SSmoothParam read{};
        EXPECT_EQ(E_EFFECT_RECORD_DAMAGED, ReadSmoothRecord(&cursor, &remaining, &read)) << c.Name;
    }
}

// 10,000 damaged variants of each record, half of them re-sealed with a valid CRC so that
// the value checks are reached: each ends in the damaged-data code or in a record that
// re-writes to the very bytes read.
TEST(EffectRecordTest, MutatedRecordsEndInACodeOrACorrectResult) {
    for (const SCodec& codec : Codecs()) {
        SCOPED_TRACE(codec.Name);
        const std::vector<uint8_t> original = codec.WriteSample();
        std::mt19937 random(0xC0FFEE + codec.Size);
        int accepted = 0, refused = 0;
        for (int variant = 0; variant < 10000; ++variant) {
            std::vector<uint8_t> bytes = original;
            const int kind = variant % 4;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                const size_t at = random() % bytes.size();
                if (kind == 3) bytes[at] = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
                else bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            }
            if (kind == 1 || kind == 3) Reseal(bytes);
            if (kind == 2) bytes.resize(random() % (bytes.size() + 1));
            std::vector<uint8_t> rewritten;
            const HRESULT hr = codec.ReadBack(bytes, &rewritten);
            if (hr == S_OK) {
                ++accepted;
                ASSERT_EQ(rewritten, std::vector<uint8_t>(bytes.begin(), bytes.begin() + codec.Size)) << variant;
            } else {
                ++refused;
                ASSERT_EQ(E_EFFECT_RECORD_DAMAGED, hr) << variant;
            }
        }
        EXPECT_GT(refused, 5000);
        EXPECT_GT(accepted, 0);  // re-sealed changes inside the ranges are taken as they are
    }
}

}  // namespace
