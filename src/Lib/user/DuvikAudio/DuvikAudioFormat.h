// The audio file ("ONCE": a checked header with the length and loop points, then scrambled
// Ogg Vorbis data) and the sound pack ("ODIO": a checked table of offsets to audio files).
// Shared by the player and by the tool that writes them. All numbers little-endian; each block
// is followed by its CRC-16 (stored high byte first, so the running CRC over block and value is 0).
#pragma once
#include <cstdint>

namespace DuvikAudio {

// Audio file.
constexpr uint8_t kAudioMagic[4] = {'O', 'N', 'C', 'E'};
constexpr uint32_t kAudioVersion = 0x00010001;
constexpr uint32_t kAudioTag = 0xAA7DA669;
constexpr uint32_t kAudioExtraBytes = 16;
// magic 4, version 4, CRC 2 | tag 4, length 4, loop start 4, loop end 4, extra 16, CRC 2
constexpr uint32_t kAudioHeadBlockBytes = 8;
constexpr uint32_t kAudioInfoBlockBytes = 4 + 4 + 4 + 4 + kAudioExtraBytes;
constexpr uint32_t kAudioHeaderBytes = kAudioHeadBlockBytes + 2 + kAudioInfoBlockBytes + 2;
static_assert(kAudioHeaderBytes == 44, "audio header");

struct SAudioHeader {
    uint32_t Length = 0;     // sample frames
    uint32_t LoopStart = 0;  // sample frame
    uint32_t LoopEnd = 0;    // sample frame, 0 when the sound has no loop end
    uint8_t Extra[kAudioExtraBytes] = {};
    uint32_t DataStart = 0;  // byte position of the Ogg Vorbis data (set by the reader)
};

// Sound pack.
constexpr uint8_t kPackMagic[4] = {'O', 'D', 'I', 'O'};
constexpr uint32_t kPackVersion = 0;
constexpr uint32_t kPackTag = 0xCCAE01FF;
// magic 4, version 4, CRC 2 | tag 4, count 2, CRC 2 | count x (offset 4, CRC 2)
constexpr uint32_t kPackHeaderBytes = 18;
constexpr uint32_t kPackEntryBytes = 6;
constexpr uint32_t kPackMaxEntries = 0xFFFF;

// The stored Ogg Vorbis bytes pass through this reversible mapping.
inline uint8_t ScrambleByte(uint8_t b) { return static_cast<uint8_t>(((b << 3) | (b >> 5)) ^ 0xA5); }
inline uint8_t UnscrambleByte(uint8_t s) {
    const uint8_t b = static_cast<uint8_t>(s ^ 0xA5);
    return static_cast<uint8_t>((b >> 3) | (b << 5));
}

}  // namespace DuvikAudio
