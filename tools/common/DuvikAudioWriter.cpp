/*
 * Encodes 16-bit PCM as Ogg Vorbis, wraps the result in audio files and packs, and reads wave
 * files and Ogg streams for input. Sound flows from ParseWave or MakeTone through EncodeOggVorbis
 * into BuildDuvikAudioFile, whose results BuildDuvikPack joins in order. Both containers open with
 * blocks whose fields are appended in little-endian order and then closed by AppendCrc with a
 * check. The functions share no state.
 */
#include "common/DuvikAudioWriter.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Lib/app/Crc16.h"
#include "Lib/user/DuvikAudio/DuvikAudioFormat.h"

using namespace DuvikAudio;

namespace {
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// It must directly follow the block's last field: the check covers everything between from and the
// vector's old end.
void AppendCrc(std::vector<uint8_t>& out, size_t from) {
    out.resize(out.size() + 2);
    RefitCrc16(out, from, out.size() - 2);
}
uint32_t GetLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct SMemorySource {
    const std::vector<uint8_t>* Bytes;
    size_t Position;
};
// Follows the contract of fread: whole items are counted, and a request is cut to what is left.
// With 10 bytes left and a size of 1, a request for 4096 returns 10 and the next one 0, which ends
// the stream.
size_t MemoryRead(void* destination, size_t size, size_t count, void* source) {
    SMemorySource* s = static_cast<SMemorySource*>(source);
    const size_t left = (s->Bytes->size() - s->Position) / size;
    if (count > left) count = left;
    memcpy(destination, s->Bytes->data() + s->Position, count * size);
    s->Position += count * size;
    return count;
}
}  // namespace

// The vector is not grown here, so to + 1 must already lie inside it. The two check bytes stay out
// of the sum, so their old values do not matter.
void RefitCrc16(std::vector<uint8_t>& bytes, size_t from, size_t to) {
    const uint16_t crc = UpdateCrc16(bytes.data() + from, static_cast<uint32_t>(to - from), nullptr);
    bytes[to] = static_cast<uint8_t>(crc >> 8);
    bytes[to + 1] = static_cast<uint8_t>(crc);
}

SPcmSound MakeTone(uint32_t rate, uint32_t channels, double seconds, double frequency, double amplitude) {
    SPcmSound pcm;
    pcm.Rate = rate;
    pcm.Channels = channels;
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    pcm.Samples.resize(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase comes from i each time, so rounding errors do not add up. Nothing clamps the
        // value: the amplitude has to stay within 32767.
        const int16_t v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * 3.14159265358979 * frequency * i / rate)));
        for (uint32_t c = 0; c < channels; ++c) pcm.Samples[static_cast<size_t>(i) * channels + c] = v;
    }
    return pcm;
}

bool EncodeOggVorbis(const SPcmSound& pcm, std::vector<uint8_t>& ogg, float quality) {
    ogg.clear();
    if (pcm.Channels == 0 || pcm.Rate == 0) return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, static_cast<long>(pcm.Channels), static_cast<long>(pcm.Rate), quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5EED);  // a fixed serial number: the same input gives the same bytes
    ogg_packet header, headerComment, headerCode;
    // A decoder needs these three packets first and in this order. The flush after them ends their
    // page, so the audio packets begin on a new one, as Vorbis in Ogg demands.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // A page only points into the stream's own memory, so its bytes are copied out before the next
    // libogg call.
    auto emit = [&ogg, &page]() {
        ogg.insert(ogg.end(), page.header, page.header + page.header_len);
        ogg.insert(ogg.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&stream, &page) != 0) emit();
    const uint32_t frames = pcm.Frames();
    const uint32_t chunk = 4096;
    // Runs once more after the last frame with n at 0: 10000 frames go in as 4096, 4096, 1808 and
    // 0. That closing call ends the stream, and an empty sound goes straight to it.
    for (uint32_t done = 0;;) {
        const uint32_t n = frames - done < chunk ? frames - done : chunk;
        if (n > 0) {
            float** in = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < pcm.Channels; ++c)
                    in[c][i] = pcm.Samples[static_cast<size_t>(done + i) * pcm.Channels + c] / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        done += n;
        // One write can complete no block or several, so blocks, packets and pages are each
        // drained until none is left.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) emit();
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) emit();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return !ogg.empty();
}

bool MeasureOggVorbis(const std::vector<uint8_t>& ogg, uint32_t* frames, uint32_t* rate, uint32_t* channels) {
    SMemorySource source = {&ogg, 0};
    const ov_callbacks callbacks = {MemoryRead, nullptr, nullptr, nullptr};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) < 0) return false;
    const vorbis_info* info = ov_info(&file, -1);
    bool ok = info != nullptr;
    if (ok) {
        *rate = static_cast<uint32_t>(info->rate);
        *channels = static_cast<uint32_t>(info->channels);
        // Without seeking the stream is decoded through to count its frames.
        uint64_t total = 0;
        char buffer[4096];
        int stream = 0;
        for (;;) {
            // Asks for little-endian signed 16-bit samples; the result is a byte count, so 17640
            // bytes of stereo make 4410 frames. A negative result, which a gap in the data gives
            // too, fails the whole measurement.
            const long r = ov_read(&file, buffer, sizeof(buffer), 0, 2, 1, &stream);
            if (r < 0) {
                ok = false;
                break;
            }
            if (r == 0) break;
            total += static_cast<uint64_t>(r);
        }
        *frames = static_cast<uint32_t>(total / (2u * *channels));
    }
    ov_clear(&file);
    return ok;
}

// Steps from chunk to chunk, passing over unknown ones, and returns at the first data chunk. On
// failure pcm may already hold a new rate and channel count.
bool ParseWave(const std::vector<uint8_t>& bytes, SPcmSound& pcm, std::wstring* error) {
    auto fail = [error](const wchar_t* text) {
        if (error) *error = text;
        return false;
    };
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail(L"not a RIFF wave file");
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = GetLe32(bytes.data() + at + 4);
        const size_t body = at + 8;
        if (size > bytes.size() - body) return fail(L"a chunk runs past the end of the file");
        if (memcmp(bytes.data() + at, "fmt ", 4) == 0) {
            if (size < 16) return fail(L"short format chunk");
            const uint8_t* f = bytes.data() + body;
            if ((f[0] | f[1] << 8) != 1 || (f[14] | f[15] << 8) != 16) return fail(L"only 16-bit PCM is read");
            pcm.Channels = f[2] | f[3] << 8;
            pcm.Rate = GetLe32(f + 4);
            if (pcm.Channels == 0 || pcm.Rate == 0) return fail(L"bad format chunk");
            haveFormat = true;
        } else if (memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!haveFormat) return fail(L"data before the format chunk");
            pcm.Samples.resize(size / 2);
            for (size_t i = 0; i < pcm.Samples.size(); ++i)
                pcm.Samples[i] = static_cast<int16_t>(bytes[body + 2 * i] | bytes[body + 2 * i + 1] << 8);
            // Drops an unfinished last frame: 7 stereo samples become 6.
            pcm.Samples.resize(pcm.Samples.size() / pcm.Channels * pcm.Channels);
            return true;
        }
        // Chunks start at even offsets: a 5-byte chunk at 12 is followed by one at 26.
        at = body + size + (size & 1);
    }
    return fail(L"no data chunk");
}

// Two checked blocks, then the scrambled Ogg bytes, which no check covers. extra16 must supply
// kAudioExtraBytes bytes; null stores zeros. Length and loop points are stored as given.
std::vector<uint8_t> BuildDuvikAudioFile(const std::vector<uint8_t>& ogg, uint32_t lengthFrames, uint32_t loopStart,
                                         uint32_t loopEnd, const uint8_t* extra16) {
    std::vector<uint8_t> out(kAudioMagic, kAudioMagic + 4);
    PutLe32(out, kAudioVersion);
    AppendCrc(out, 0);
    const size_t info = out.size();
    PutLe32(out, kAudioTag);
    PutLe32(out, lengthFrames);
    PutLe32(out, loopStart);
    PutLe32(out, loopEnd);
    for (uint32_t i = 0; i < kAudioExtraBytes; ++i) out.push_back(extra16 ? extra16[i] : 0);
    AppendCrc(out, info);
    out.reserve(out.size() + ogg.size());
    for (uint8_t b : ogg) out.push_back(ScrambleByte(b));
    return out;
}

bool BuildDuvikPack(const std::vector<std::vector<uint8_t>>& files, std::vector<uint8_t>& pack) {
    if (files.size() > kPackMaxEntries) return false;
    pack.assign(kPackMagic, kPackMagic + 4);
    PutLe32(pack, kPackVersion);
    AppendCrc(pack, 0);
    const size_t head = pack.size();
    PutLe32(pack, kPackTag);
    PutLe16(pack, static_cast<uint16_t>(files.size()));
    AppendCrc(pack, head);
    // Offsets count from the pack's start. They are right only while kPackHeaderBytes equals the
    // 18 bytes written so far and kPackEntryBytes the 6 bytes of an entry.
    uint64_t offset = kPackHeaderBytes + static_cast<uint64_t>(kPackEntryBytes) * files.size();
    for (const std::vector<uint8_t>& file : files) {
        // The sum is kept in 64 bits and tested before it is narrowed to the stored 32.
        if (offset > 0xFFFFFFFFu) return false;
        const size_t entry = pack.size();
        PutLe32(pack, static_cast<uint32_t>(offset));
        AppendCrc(pack, entry);
        offset += file.size();
    }
    for (const std::vector<uint8_t>& file : files) pack.insert(pack.end(), file.begin(), file.end());
    return true;
}
