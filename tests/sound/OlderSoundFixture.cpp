/*
 * Builds test sounds in memory and runs the index and wave parsers on them without a file on disk.
 * Tones come out as Ogg Vorbis or as little-endian 16-bit samples; a format from PcmFormatBytes
 * and such samples go into WaveFile, which lays out a RIFF file. The two parser wrappers pass
 * ReadAtBytes as the read callback with the byte vector as its context.
 */
#include "sound/OlderSoundFixture.h"

#include <cstring>

namespace {
bool ReadAtBytes(void* context, uint64_t offset, void* destination, uint32_t bytes) {
    const std::vector<uint8_t>* source = static_cast<const std::vector<uint8_t>*>(context);
    // Comparing bytes with what is left after offset avoids a sum that could wrap. The offset test
    // has to come first, or the subtraction itself would wrap.
    if (offset > source->size() || bytes > source->size() - offset) return false;
    memcpy(destination, source->data() + offset, bytes);
    return true;
}
}  // namespace

std::vector<uint8_t> ToneOgg(double seconds, uint32_t channels, double frequency) {
    std::vector<uint8_t> ogg;
    EXPECT_TRUE(EncodeOggVorbis(MakeTone(44100, channels, seconds, frequency, 8000), ogg));
    return ogg;
}

std::vector<uint8_t> TonePcm(double seconds, double frequency) {
    const SPcmSound pcm = MakeTone(44100, 2, seconds, frequency, 8000);
    std::vector<uint8_t> bytes(pcm.Samples.size() * 2);
    for (size_t i = 0; i < pcm.Samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(pcm.Samples[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(pcm.Samples[i]) >> 8);
    }
    return bytes;
}

void PutLe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<uint8_t> PcmFormatBytes(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t formatBytes) {
    // The fields below need 16 bytes, so a shorter format is built at 16 and cut to formatBytes at
    // the end.
    std::vector<uint8_t> f(formatBytes < 16 ? 16 : formatBytes, 0);
    const uint32_t block = channels * bits / 8;
    f[0] = 1;
    f[2] = static_cast<uint8_t>(channels);
    PutLe32At(f, 4, rate);
    PutLe32At(f, 8, rate * block);
    f[12] = static_cast<uint8_t>(block);
    f[14] = static_cast<uint8_t>(bits);
    f.resize(formatBytes);
    return f;
}

std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& format, const char* extraTag, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    auto tag = [&out](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    auto le32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    tag("RIFF");
    le32(0);
    tag("WAVE");
    tag("fmt ");
    le32(static_cast<uint32_t>(format.size()));
    out.insert(out.end(), format.begin(), format.end());
    if (extraTag && *extraTag) {
        tag(extraTag);
        le32(4);
        le32(0x12345678);
    }
    tag("data");
    le32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The RIFF size leaves out its own 8-byte head: 44 bytes of heads plus 400 of data store 436.
    PutLe32At(out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

HRESULT ReadIndexBytes(const std::vector<uint8_t>& bytes, OvIndex::EKind kind, uint32_t n, OvIndex::SEntry* entry,
                       SOvIndexInfo* info) {
    return ReadOvIndexEntry(kind, n, bytes.size(), ReadAtBytes, const_cast<std::vector<uint8_t>*>(&bytes), entry, info);
}

HRESULT ParseWaveBytes(const std::vector<uint8_t>& bytes, SRiffWave* wave) {
    return ParseRiffWave(bytes.size(), ReadAtBytes, const_cast<std::vector<uint8_t>*>(&bytes), wave);
}
