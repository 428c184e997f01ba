// Audio files and sound packs of sine tones, made with our own writers: sounds whose
// frequency and length a test knows when it reads back what was played.
#pragma once
#include <cstdint>
#include <vector>

// An audio file of a sine tone (44.1 kHz stereo unless said).
std::vector<uint8_t> MakeToneFile(double seconds, double frequency, uint32_t loopStart = 0, uint32_t loopEnd = 0,
                                  double amplitude = 8000, uint32_t channels = 2);
std::vector<uint8_t> MakePack(const std::vector<std::vector<uint8_t>>& files);
