// Writes the program's audio files ("ONCE") and sound packs ("ODIO"), encoding Ogg Vorbis with
// libvorbisenc. Every layout rule comes from Lib/user/DuvikAudio/DuvikAudioFormat.h, which the
// player uses too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Interleaved 16-bit PCM.
struct SPcmSound {
    uint32_t Rate = 44100;
    uint32_t Channels = 2;
    std::vector<int16_t> Samples;  // Frames() x Channels
    uint32_t Frames() const { return Channels ? static_cast<uint32_t>(Samples.size() / Channels) : 0; }
};

// A sine tone of the given frequency and peak amplitude in every channel.
SPcmSound MakeTone(uint32_t rate, uint32_t channels, double seconds, double frequency, double amplitude);
// Encodes PCM as Ogg Vorbis (quality -0.1 to 1.0).
bool EncodeOggVorbis(const SPcmSound& pcm, std::vector<uint8_t>& ogg, float quality = 0.4f);
// Counts the frames of an Ogg Vorbis stream and reads its format (for the tool's .ogg input).
bool MeasureOggVorbis(const std::vector<uint8_t>& ogg, uint32_t* frames, uint32_t* rate, uint32_t* channels);
// Reads a RIFF wave file of 16-bit PCM.
bool ParseWave(const std::vector<uint8_t>& bytes, SPcmSound& pcm, std::wstring* error);

// An audio file: the checked header and the scrambled Ogg Vorbis data.
std::vector<uint8_t> BuildDuvikAudioFile(const std::vector<uint8_t>& ogg, uint32_t lengthFrames, uint32_t loopStart,
                                         uint32_t loopEnd, const uint8_t* extra16 = nullptr);
// A sound pack of the given audio files, in order. False when there are too many.
bool BuildDuvikPack(const std::vector<std::vector<uint8_t>>& files, std::vector<uint8_t>& pack);
// Stores the CRC-16 of bytes [from, to) at to (high byte first): re-fits a block's check.
void RefitCrc16(std::vector<uint8_t>& bytes, size_t from, size_t to);
