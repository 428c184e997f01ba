#include "sound/SoundFixture.h"

#include "Common/SoundControl/SoundControl.h"
#include "Lib/dx/DsBaseBufferList.h"

namespace {
// The device is opened once for the program: opening it under Wine takes a while.
class CSoundDeviceEnvironment : public testing::Environment {
public:
    void SetUp() override { InitSound(GetDesktopWindow()); }
    void TearDown() override { ShutdownSound(); }
};
const testing::Environment* const g_soundEnvironment = testing::AddGlobalTestEnvironment(new CSoundDeviceEnvironment);
}  // namespace

void SoundDeviceTest::SetUp() {
    m_buffersBefore = g_DsBaseBufferList.GetCount();
    ASSERT_TRUE(IsSoundOutputRunning()) << "the test scripts give every run an ALSA device";
}

void SoundDeviceTest::TearDown() { EXPECT_EQ(g_DsBaseBufferList.GetCount(), m_buffersBefore) << "a buffer outlived its test"; }
