// Fixtures of the older sound classes' tests: tones as Ogg Vorbis and as PCM, wave files laid
// out by hand, and the index readers run on bytes in memory.
#pragma once
#include <cstdint>
#include <vector>

#include "Lib/dx/OvSource.h"
#include "Lib/dx/Wave2.h"
#include "sound/SoundFixture.h"

// A 44.1 kHz tone encoded as Ogg Vorbis.
std::vector<uint8_t> ToneOgg(double seconds, uint32_t channels = 2, double frequency = 440);
// The samples of a 44.1 kHz 16-bit stereo tone.
std::vector<uint8_t> TonePcm(double seconds, double frequency = 440);
// A stored PCM format of formatBytes bytes (16 leaves cbSize out).
std::vector<uint8_t> PcmFormatBytes(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t formatBytes);
// "RIFF", "WAVE", "fmt " with the format, an optional 4-byte chunk of the given tag, "data".
std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& format, const char* extraTag, const std::vector<uint8_t>& data);
void PutLe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at);

HRESULT ReadIndexBytes(const std::vector<uint8_t>& bytes, OvIndex::EKind kind, uint32_t n, OvIndex::SEntry* entry,
                       SOvIndexInfo* info);
HRESULT ParseWaveBytes(const std::vector<uint8_t>& bytes, SRiffWave* wave);
