/*
 * Makes test sounds in memory: a sine is generated, encoded as Ogg Vorbis and built into an audio
 * file with its loop points, and such files can be joined into a pack.
 */
#include "common/ToneFiles.h"

#include <gtest/gtest.h>

#include "common/DuvikAudioWriter.h"

std::vector<uint8_t> MakeToneFile(double seconds, double frequency, uint32_t loopStart, uint32_t loopEnd,
                                  double amplitude, uint32_t channels) {
    const SPcmSound pcm = MakeTone(44100, channels, seconds, frequency, amplitude);
    std::vector<uint8_t> ogg;
    // A failed encode marks the test as failed but does not stop it.
    EXPECT_TRUE(EncodeOggVorbis(pcm, ogg));
    return BuildDuvikAudioFile(ogg, pcm.Frames(), loopStart, loopEnd);
}

std::vector<uint8_t> MakePack(const std::vector<std::vector<uint8_t>>& files) {
    std::vector<uint8_t> pack;
    EXPECT_TRUE(BuildDuvikPack(files, pack));
    return pack;
}
