// Shared set-up of the sound tests: audio files made with our own writer, and the DirectSound
// device (opened on the tests' ALSA device, which the test scripts always provide).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/DuvikAudioWriter.h"
#include "common/TestSupport.h"
#include "common/ToneFiles.h"

// Opens the sound device for the test and closes it afterwards.
class SoundDeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CTempFolder m_folder;
    uint32_t m_buffersBefore = 0;  // the silence may hold one
};
