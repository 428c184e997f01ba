// Mutations of a sound archive and of a RIFF WAVE head: every variant ends with a code, or
// opens with exactly what its bytes say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/dx/OV.h"
#include "Lib/dx/OVStatic.h"
#include "common/OvIndexWriter.h"
#include "sound/OlderSoundFixture.h"

using OvIndex::EKind;

namespace {
using OlderSoundMutationTest = SoundDeviceTest;

uint32_t OggCrc(const uint8_t* data, size_t bytes) {
    uint32_t crc = 0;
    for (size_t i = 0; i < bytes; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Re-fits the CRC of every whole Ogg page from `from` up to `to`, so that the decoder's own
// checks see the mutated fields.
void RefitOggPages(std::vector<uint8_t>& b, size_t from, size_t to) {
    for (size_t at = from; at + 27 <= to && memcmp(&b[at], "OggS", 4) == 0;) {
        const size_t segments = b[at + 26];
        if (at + 27 + segments > to) return;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s) body += b[at + 27 + s];
        const size_t end = at + 27 + segments + body;
        if (end > to) return;
        PutLe32At(b, at + 22, 0);
        PutLe32At(b, at + 22, OggCrc(&b[at], end - at));
        at = end;
    }
}

struct SRandom {
    uint32_t Seed;
    uint32_t Next() { return Seed = Seed * 1103515245u + 12345u, Seed >> 8; }
};

// Interesting values for a mutated field: the file's size and its neighbours, the table's end.
uint32_t EdgeValue(SRandom& random, uint32_t size, uint32_t tableEnd) {
    const uint32_t values[] = {0, 1, 4, tableEnd - 1, tableEnd, size - 1, size, size + 1, 0xFFFFFFFFu, 0x80000000u};
    return values[random.Next() % (sizeof(values) / sizeof(values[0]))];
}

// Variant v of the base: one to three places changed, a whole number set to an edge value
// (every fifth variant, where a number starts), a random byte (every fourth) or one bit.
std::vector<uint8_t> MakeVariant(const std::vector<uint8_t>& base, const std::vector<size_t>& places, uint32_t v,
                                 SRandom& random, const std::function<bool(size_t)>& isNumber, uint32_t tableEnd) {
    std::vector<uint8_t> bytes = base;
    const uint32_t changes = 1 + random.Next() % 3;
    for (uint32_t c = 0; c < changes; ++c) {
        const size_t at = places[random.Next() % places.size()];
        if (v % 5 == 0 && isNumber(at))
            PutLe32At(bytes, at, EdgeValue(random, static_cast<uint32_t>(bytes.size()), tableEnd));
        else if (v % 4 == 0)
            bytes[at] = static_cast<uint8_t>(random.Next());
        else
            bytes[at] ^= static_cast<uint8_t>(1u << (random.Next() % 8));
    }
    return bytes;
}
}  // namespace

TEST_F(OlderSoundMutationTest, ArchiveVariantsEndWithACodeOrTheirOwnContent) {
    const std::vector<uint8_t> first = ToneOgg(0.1, 1);
    const std::vector<uint8_t> second = ToneOgg(0.15, 1, 660);
    const std::vector<uint8_t> archive = BuildOvIndex(EKind::Archive, {{first, 0, 4410}, {second, 100, 6615}});
    const uint32_t tableEnd = 4 + 2 * 16;
    const uint32_t secondAt = tableEnd + static_cast<uint32_t>(first.size());
    // The version, the table and the first pages of both streams.
    std::vector<size_t> places;
    for (size_t i = 0; i < tableEnd; ++i) places.push_back(i);
    for (size_t i = 0; i < 140; ++i) places.push_back(tableEnd + i);
    for (size_t i = 0; i < 140; ++i) places.push_back(secondAt + i);
    const auto isLengthOrOffset = [tableEnd](size_t at) {
        return at >= 4 && at < tableEnd && (at - 4) % 4 == 0 && (at - 4) % 16 < 8;
    };
    const std::wstring path = m_folder.File(L"mutant.bin");
    CReportRecorder quiet;
    SRandom random{2024};
    uint32_t opened = 0, refused = 0;
    const uint32_t variants = 2400;
    for (uint32_t v = 0; v < variants; ++v) {
        std::vector<uint8_t> bytes = MakeVariant(archive, places, v, random, isLengthOrOffset, tableEnd);
        if (v % 8 != 7) {
            RefitOggPages(bytes, tableEnd, secondAt);
            RefitOggPages(bytes, secondAt, bytes.size());
        }
        const uint32_t n = v % 2;

        // The reader on its own: an entry it gives lies inside the file and after the table.
        OvIndex::SEntry entry;
        SOvIndexInfo info;
        const HRESULT read = ReadIndexBytes(bytes, EKind::Archive, n, &entry, &info);
        if (SUCCEEDED(read)) {
            ASSERT_EQ(Le32At(bytes, 0), 1u) << v;
            ASSERT_EQ(info.Count, (Le32At(bytes, 8) - 4) / 16) << v;
            ASSERT_EQ(entry.Length, Le32At(bytes, 4 + 16 * n)) << v;
            ASSERT_EQ(entry.Offset, Le32At(bytes, 8 + 16 * n)) << v;
            ASSERT_EQ(entry.TotalLength, Le32At(bytes, 16 + 16 * n)) << v;
            ASSERT_GT(entry.Length, 0u) << v;
            ASSERT_GE(entry.Offset, 4 + 16 * info.Count) << v;
            ASSERT_LE(static_cast<uint64_t>(entry.Offset) + entry.Length, bytes.size()) << v;
        } else {
            ASSERT_TRUE(read == E_FILE_END || read == E_VM_VERSION || read == E_OV_NO_ENTRY || read == E_DATA_DAMAGED)
                << v << " " << std::hex << read;
        }

        // The classes on the file: a sound they open is as long as its entry says.
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        CReportRecorder::Lines().clear();
        const bool asStream = v % 3 == 0;
        COV stream;
        COVStatic whole;
        CWave2& sound = asStream ? static_cast<CWave2&>(stream) : whole;
        const HRESULT hr =
            asStream ? stream.OpenIndexed(path.c_str(), EKind::Archive, n) : whole.OpenArchiveEntry(path.c_str(), n);
        if (FAILED(hr)) {
            ++refused;
            EXPECT_FALSE(sound.HasBuffer()) << v;
            continue;
        }
        ++opened;
        ASSERT_TRUE(SUCCEEDED(read)) << v;
        if (asStream) {
            EXPECT_EQ(stream.GetWindow().Offset, entry.Offset) << v;
            EXPECT_EQ(stream.GetWindow().Length, entry.Length) << v;
        }
        if (entry.TotalLength != 0 && (!asStream || stream.IsWhole())) {
            // A total length beyond what the window's stream holds (less than a second) is cut
            // to the stream's own.
            const uint32_t align = sound.GetFormat()->nBlockAlign;
            EXPECT_LE(sound.GetBufferBytes(), std::min<uint64_t>(entry.TotalLength, 44100) * align) << v;
            EXPECT_GT(sound.GetBufferBytes(), 0u) << v;
        }
    }
    EXPECT_GT(refused, variants / 4);
    EXPECT_GT(opened, variants / 20);
}

TEST_F(OlderSoundMutationTest, WaveHeadVariantsEndWithACodeOrTheirOwnContent) {
    const std::vector<uint8_t> wave = WaveFile(PcmFormatBytes(2, 44100, 16, 18), "fact", TonePcm(0.01));
    const size_t head = 58;  // RIFF 12, fmt 26, fact 12, data head 8
    std::vector<size_t> places;
    for (size_t i = 0; i < head; ++i) places.push_back(i);
    const auto isChunkSize = [](size_t at) { return at == 16 || at == 42 || at == 54; };
    const std::wstring path = m_folder.File(L"mutant.wav");
    CReportRecorder quiet;
    SRandom random{77};
    uint32_t parsed = 0, refused = 0;
    const uint32_t variants = 2400;
    for (uint32_t v = 0; v < variants; ++v) {
        const std::vector<uint8_t> bytes = MakeVariant(wave, places, v, random, isChunkSize, static_cast<uint32_t>(head));
        SRiffWave parsedWave;
        const HRESULT hr = ParseWaveBytes(bytes, &parsedWave);
        if (FAILED(hr)) {
            ASSERT_EQ(hr, E_DATA_DAMAGED) << v;
            ++refused;
        } else {
            ++parsed;
            // Exactly what the bytes hold: the format as stored, the data chunk inside the file.
            const uint32_t formatSize = Le32At(bytes, 16);
            ASSERT_EQ(parsedWave.Format.size(), formatSize < 18 ? 18u : formatSize) << v;
            ASSERT_EQ(memcmp(parsedWave.Format.data(), &bytes[20], formatSize < 18 ? formatSize : 18), 0) << v;
            ASSERT_GE(parsedWave.DataOffset, 8u) << v;
            ASSERT_EQ(memcmp(&bytes[parsedWave.DataOffset - 8], "data", 4), 0) << v;
            ASSERT_EQ(parsedWave.DataBytes, Le32At(bytes, parsedWave.DataOffset - 4)) << v;
            ASSERT_LE(static_cast<uint64_t>(parsedWave.DataOffset) + parsedWave.DataBytes, bytes.size()) << v;
        }
        if (v % 6 != 0) continue;
        // The class on the file: a sound it loads holds the data the head names.
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        CWave2 sound;
        const HRESULT load = sound.LoadWave(path.c_str(), CWave2::LOAD_STREAM);
        if (FAILED(load)) {
            EXPECT_FALSE(sound.HasBuffer()) << v;
            continue;
        }
        ASSERT_TRUE(SUCCEEDED(hr)) << v;
        EXPECT_EQ(sound.GetDataBytes(), parsedWave.DataBytes) << v;
    }
    EXPECT_GT(refused, variants / 4);
    EXPECT_GT(parsed, variants / 20);
}
