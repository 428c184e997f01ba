// Sound start-up and shutdown: the device count, the reasons to run silent, the looping silence.
#include <gtest/gtest.h>

#include "Common/SoundControl/SoundControl.h"
#include "Common/main.h"
#include "Lib/dx/DS2.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "common/TestSupport.h"
#include "sound/SoundFixture.h"

namespace {
// Takes the place of the device count, so that a machine with wave-out devices behaves like one
// without.
UINT WINAPI NoWaveOutDevice() { return 0; }

// Leaves the device open afterwards, as the other sound tests expect it.
class SoundStartupTest : public SoundDeviceTest {
protected:
    // The counter is taken out before InitSound: left in place, it would report 0 devices again
    // and sound would stay off for the tests that follow. The base class comes last because it
    // counts the buffers, and that count must be made over the reopened device.
    void TearDown() override {
        SetWaveOutDeviceCounter(nullptr);
        SetDataFolder(L"");
        InitSound(GetDesktopWindow());
        SoundDeviceTest::TearDown();
    }
};
}  // namespace

TEST_F(SoundStartupTest, WithoutAWaveOutDeviceTheReasonIsShownOnceAndSoundStaysOff) {
    ShutdownSound();
    SetWaveOutDeviceCounter(NoWaveOutDevice);
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    CReportRecorder reports;
    // True does not mean that sound is on: InitSound also succeeds when it decides to run silent,
    // so the output state is asked separately.
    EXPECT_TRUE(InitSound(GetDesktopWindow()));
    EXPECT_FALSE(IsSoundOutputRunning());
    EXPECT_EQ(GetDsDevice(), nullptr);
    EXPECT_TRUE(CReportRecorder::Contains(L"Wave out devices : num=0"));
    EXPECT_FALSE(CReportRecorder::Contains(L"サウンドの再生が可能です。"));
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    const CModalAnswer::SAsked& box = CModalAnswer::Asked()[0];
    EXPECT_EQ(box.Text, L"下記の理由により音の再生を行いません。\nＷＡＶＥデバイスがありません。");
    EXPECT_EQ(box.Caption, kProgramTitle);
    EXPECT_TRUE(box.Flags & MB_ICONINFORMATION);
}

TEST_F(SoundStartupTest, StartUpOpensTheDeviceAndLoopsTheSilenceUntilShutdown) {
    ASSERT_TRUE(WriteWholeFile(m_folder.File(L"silent.bin"), MakeToneFile(0.5, 1000, 0, 0, 0)));
    const std::wstring folder = m_folder.Path() + L"\\";
    SetDataFolder(folder.c_str());
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    CReportRecorder reports;
    ASSERT_TRUE(InitSound(GetDesktopWindow()));  // over a running device: closed and opened again
    EXPECT_TRUE(IsSoundOutputRunning());
    EXPECT_NE(GetDsDevice(), nullptr);
    EXPECT_TRUE(CReportRecorder::Contains(L"Wave out devices : num="));
    // The text checked above also matches a count of 0, so that count is ruled out here.
    EXPECT_FALSE(CReportRecorder::Contains(L"Wave out devices : num=0"));
    EXPECT_TRUE(CReportRecorder::Contains(L"サウンドの再生が可能です。"));
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    // The one buffer belongs to the looping silence; after ShutdownSound the count has to be 0.
    EXPECT_EQ(g_DsBaseBufferList.GetCount(), 1u);
    EXPECT_TRUE(IsSilencePlaying());

    ShutdownSound();
    EXPECT_FALSE(IsSoundOutputRunning());
    EXPECT_FALSE(IsSilencePlaying());
    EXPECT_EQ(GetDsDevice(), nullptr);
    EXPECT_EQ(g_DsBaseBufferList.GetCount(), 0u);
    EXPECT_FALSE(CReportRecorder::Contains(L"still open"));
}

TEST_F(SoundStartupTest, AMissingSilenceFileLeavesSoundOn) {
    // This folder is not there, so opening the silence fails. That is reported, but it neither
    // fails the start-up nor turns the output off.
    SetDataFolder(L"Z:\\nowhere\\");
    CReportRecorder reports;
    ASSERT_TRUE(InitSound(GetDesktopWindow()));
    EXPECT_TRUE(IsSoundOutputRunning());
    EXPECT_FALSE(IsSilencePlaying());
    EXPECT_TRUE(CReportRecorder::Contains(L"無音ファイルを開くことが出来ませんでした。"));
    EXPECT_TRUE(CReportRecorder::Contains(L"サウンドの再生が可能です。"));
}
