// The back-log viewer over a running task tree: opening over the captured screen, the rows
// and buttons, page keys, the wheel, voice replay and closing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Common/BackLogControl/BackLog.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/main.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

using namespace GsUIF;

namespace {

SFrameInput g_frame = {};

// The back-log picture: a dark translucent background, the other regions opaque grey.
std::vector<uint8_t> MakeLogPicture() {
    SWagRgbaPicture picture;
    picture.Width = picture.Height = 1024;
    picture.Pixels.assign(1024 * 1024 * 4, 0);
    for (uint32_t y = 0; y < 1024; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            uint8_t* p = &picture.Pixels[(y * 1024 + x) * 4];
            const bool background = x < 640 && y < 512;
            p[0] = p[1] = p[2] = background ? 0x10 : 0x80;
            p[3] = background ? 0x80 : 0xFF;
        }
    return WagOfPicture(picture);
}

std::vector<uint8_t> Records(const std::string& line) {
    std::vector<uint8_t> out;
    const uint32_t n = static_cast<uint32_t>(line.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    for (char c : line) out.push_back(static_cast<uint8_t>(c));
    return out;
}

class BackLogTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TraceReportsWhenAsked();
        RegisterTestFonts();
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\Log.wag", MakeLogPicture()));
        UseDataFolder(m_data);
        ASSERT_TRUE(InitUIRoot());
        UseScriptedFrameInput(&g_frame);
        g_frame = {};
        g_frame.MouseX = g_frame.MouseY = 5;
        g_frame.MouseIdle = 500;
        g_FrameTimer.SetFrameTime(16);
        ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
        // The scene beneath: the left half red, the right half blue.
        ASSERT_NE(AddTestTask(&m_scene, L"Scene", NullMoveStep, DrawRedBlueScene), nullptr);
        ASSERT_EQ(m_save.InitializeDataSet(), S_OK);
        ASSERT_EQ(AttachLocalSaveData(&m_save), S_OK);
        // Voices go to the live sound manager; without a sound device here they stay silent.
        ASSERT_EQ(AdvSound::g_SndManager.Init(m_tasks, true), S_OK);
        ASSERT_TRUE(RegisterSoundKinds(&AdvSound::g_SndManager));
        ASSERT_TRUE(RegisterSoundBanks(&AdvSound::g_SndManager));
        ClearCharacterVoicesHeard();
        g_systemInf.SetWheelClosesBackLog(false);
        g_systemInf.SetInterfaceAnimationEnabled(true);
    }
    void TearDown() override {
        AdvSound::g_SndManager.Release();
        if (m_tasks) {
            g_pTaskController = nullptr;
            delete m_tasks;
        }
        DetachLocalSaveData();
        m_save.ReleaseDataSet();
        UseScriptedFrameInput(nullptr);
        ReleaseUIRoot();
        ReleaseBackLogPicture();
        SetDataFolder(L"");
        DeviceFixture::TearDown();
    }
    void AddMessages(int count) {
        for (int i = 0; i < count; ++i) {
            const std::vector<uint8_t> records = Records("Message " + std::to_string(i));
            const uint32_t voice = 100000u * (1 + i % 3) + static_cast<uint32_t>(i);
            ASSERT_EQ(AddTextHistory(records.data(), 1, 1, &voice, 0, 0, 0, nullptr, 0, 0), S_OK);
            GetTextHistory()->SetMark();
        }
    }
    static const AdvSound::CSndObject* Voice(int32_t number) {
        return AdvSound::g_SndManager.FindObject(MakeSoundObjectId(number, SOUND_KIND_ID_VOICE));
    }
    void Run(uint32_t held = 0, uint32_t triggered = 0) {
        g_frame.Held = held;
        g_frame.Triggered = g_frame.Repeated = triggered;
        ASSERT_TRUE(m_tasks->RunFrame());
        AdvanceWheelTimer(0);  // the wheel turns for one frame
    }
    // Opens the back log and runs frames until the viewer takes input, within a deadline in time.
    void Open() {
        ASSERT_EQ(OpenBackLog(&m_backLog, nullptr), S_OK);
        FramesUntil([this] { Run(); return !HasFatalFailure(); },
                    [this] { return Viewer() && Viewer()->GetState() == 9; });
        ASSERT_NE(Viewer(), nullptr);
        ASSERT_EQ(Viewer()->GetState(), 9u);
    }
    CTWork_Record* Viewer() {
        CTWork_RecordInter* inter = nullptr;
        if (!m_backLog || FAILED(GetTaskWorkAs(m_backLog, &inter)) || !inter->ViewerTask) return nullptr;
        CTWork_Record* work = nullptr;
        return SUCCEEDED(GetTaskWorkAs(inter->ViewerTask, &work)) ? work : nullptr;
    }
    void ReadBack() { m_shot = CScreenPixels(g_Graphics.GetDevice()); }
    uint32_t At(int x, int y) const { return m_shot.Rgb(x, y); }
    // Near-white text pixels in the row band of a row.
    int TextPixelsInRow(int row) const {
        return m_shot.CountBrighter({268, 60 + 32 * row, 700, 60 + 32 * row + 24}, 0xC0);
    }

    CTempFolder m_data;
    CTaskController* m_tasks = nullptr;
    CLocalSaveData m_save;
    CTaskInfo* m_backLog = nullptr;
    CTaskInfo* m_scene = nullptr;
    CScreenPixels m_shot;
};

}  // namespace

TEST_F(BackLogTest, ShowsNineteenRowsOverTheBlurredCaptureAndPagesByNineteen) {
    AddMessages(40);
    ASSERT_EQ(GetTextHistory()->GetLineCount(), 79u);  // 40 messages and 39 separators
    Run();
    ReadBack();
    ASSERT_EQ(At(100, 700), 0xFF0000u) << std::hex << At(100, 700);  // the scene: red on the left
    Open();
    CTWork_Record* viewer = Viewer();
    EXPECT_EQ(viewer->GetTopLine(), 79 - 19);
    EXPECT_EQ(viewer->GetFade(), 256u);
    for (uint32_t row = 0; row < kBackLogRows; ++row) EXPECT_EQ(viewer->GetRowLine(row), 60 + static_cast<int>(row));
    // The last message's button has the focus.
    CItem* focus = GetUIRoot()->GetFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(viewer->GetButtonLine(focus->GetId()), 78);

    Run();
    ReadBack();
    int rowsWithText = 0;
    for (int row = 0; row < 19; ++row) rowsWithText += TextPixelsInRow(row) > 20 ? 1 : 0;
    // Rows of separators stay empty: the 19 rows from line 60 hold 10 messages.
    EXPECT_EQ(rowsWithText, 10);
    EXPECT_EQ(TextPixelsInRow(19), 0);
    // The captured scene shows through the translucent background: red on the left, blue on
    // the right, both darkened and mixed at the seam by the blur.
    const uint32_t left = At(100, 700), right = At(1100, 700);
    EXPECT_GT((left >> 16) & 0xFF, left & 0xFF) << std::hex << left;
    EXPECT_GT(right & 0xFF, (right >> 16) & 0xFF) << std::hex << right;
    EXPECT_LT((left >> 16) & 0xFF, 0xF0u);
    const uint32_t seam = At(640, 700);
    EXPECT_GT(seam & 0xFF, 0u);
    EXPECT_GT((seam >> 16) & 0xFF, 0u);

    Run(0, 0x400);  // previous page
    EXPECT_EQ(viewer->GetTopLine(), 79 - 38);
    EXPECT_EQ(viewer->GetRowLine(0), 41);
    focus = GetUIRoot()->GetFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->GetId(), 0u);  // the first visible message
    Run(0, 0x400);
    Run(0, 0x400);
    EXPECT_EQ(viewer->GetTopLine(), 3);
    Run(0, 0x400);
    EXPECT_EQ(viewer->GetTopLine(), 0);
    Run(0, 0x800);  // next page
    EXPECT_EQ(viewer->GetTopLine(), 19);
    focus = GetUIRoot()->GetFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(viewer->GetButtonLine(focus->GetId()), 36);  // the last visible message (line 37 separates)

    // Up and down on a message move between messages, then scroll by a line at the edge.
    const uint16_t before = focus->GetId();
    Run(0, 0x8);
    EXPECT_EQ(GetUIRoot()->GetFocusItem()->GetId(), before - 1);
}

TEST_F(BackLogTest, BackgroundTakesTheBoundedWindowOpacity) {
    const uint32_t saved = g_systemInf.GetWindowOpacity();
    AddMessages(2);
    Run();
    Open();
    auto redAt = [&](uint32_t opacity) {
        g_systemInf.SetWindowOpacity(opacity);
        Run();
        ReadBack();
        return At(100, 700) >> 16 & 0xFF;  // the red scene under the dark background
    };
    const uint32_t clear = redAt(0), full = redAt(255);
    EXPECT_GT(clear, full + 0x40) << std::hex << clear << " " << full;
    // A value beyond the range draws as the highest, whatever its size.
    for (const uint32_t opacity : {256u, 1000u, 65794u, 0xFFFFFFFFu})
        EXPECT_NEAR(static_cast<int>(redAt(opacity)), static_cast<int>(full), 2) << opacity;
    g_systemInf.SetWindowOpacity(saved);
}

TEST_F(BackLogTest, ReplaysTheVoiceOfAChosenMessageThroughTheSoundService) {
    AddMessages(5);
    Open();
    CItem* focus = GetUIRoot()->GetFocusItem();
    ASSERT_NE(focus, nullptr);
    const int32_t line = Viewer()->GetButtonLine(focus->GetId());
    ASSERT_EQ(line, 8);  // the fifth message
    ASSERT_EQ(VoiceControl(SOUND_OP_PLAY, 9, 1, true, 0), S_OK);  // a voice still plays: it is faded out first
    Run(0, 0x80);
    EXPECT_TRUE(IsVoiceNumberFading(9));
    EXPECT_EQ(Viewer()->GetPendingReplay(), 8);
    Run();  // still fading: the replay waits
    EXPECT_EQ(Voice(4), nullptr);
    for (int frame = 0; frame < 30 && !Voice(4); ++frame) Run();
    const AdvSound::CSndObject* play = Voice(4);  // message 4: 200000 + 4
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(Voice(9), nullptr) << "the voice faded out and ended";
    EXPECT_EQ(play->GetParameter(), 2);
    EXPECT_FALSE(play->IsLoop());
    EXPECT_TRUE(play->IsPlayRequested());
    EXPECT_TRUE(IsCharacterVoiceHeard(2));

    // A character whose voice is off is marked heard but not played.
    g_systemInf.SetCharacterVoiceEnabled(3, false);
    EXPECT_EQ(ReplayVoice(300007), 1);
    EXPECT_EQ(Voice(7), nullptr);
    EXPECT_TRUE(IsCharacterVoiceHeard(3));
    g_systemInf.SetCharacterVoiceEnabled(3, true);
}

TEST_F(BackLogTest, ShortHistoryWheelAndClosing) {
    AddMessages(3);  // 5 lines
    g_systemInf.SetInterfaceAnimationEnabled(false);
    const uint8_t openFlag = 1;
    ASSERT_EQ(OpenBackLog(&m_backLog, &openFlag), S_OK);
    Run();  // the interrupting task takes over
    Run();  // it starts the viewer
    ASSERT_NE(Viewer(), nullptr);
    Run();
    Run();  // fade in ends in its first frame without interface animation
    Run();
    Run();
    CTWork_Record* viewer = Viewer();
    ASSERT_EQ(viewer->GetState(), 9u);
    EXPECT_EQ(viewer->GetTopLine(), 0);
    EXPECT_TRUE(viewer->GetScrollBarItem()->IsDisabled());
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), nullptr);  // the open flag leaves the focus alone
    EXPECT_EQ(viewer->SetState(10), E_INVALIDARG);

    // The wheel towards the player at the bottom closes only with the setting on.
    SetWheelUnit(120, 1000);
    HandleMouseWheel(-120);
    Run();
    EXPECT_EQ(viewer->GetState(), 9u);
    g_systemInf.SetWheelClosesBackLog(true);
    HandleMouseWheel(-120);
    Run();
    EXPECT_TRUE(viewer->IsClosing());
    for (int frame = 0; frame < 20 && m_backLog; ++frame) Run();
    EXPECT_EQ(m_backLog, nullptr);  // the interrupting task ended and was released
    EXPECT_EQ(m_tasks->GetRootStackDepth(), 0);
}

TEST_F(BackLogTest, CancelClosesWithAFadeAndASound) {
    AddMessages(25);
    Open();
    TakeRequestedSystemSound();
    Run(0, 0x100);
    EXPECT_TRUE(Viewer()->IsClosing());
    EXPECT_EQ(Viewer()->GetState(), 5u);
    Run();
    EXPECT_EQ(Viewer()->GetState(), 6u);
    EXPECT_EQ(TakeRequestedSystemSound(), 4);
    for (int frame = 0; frame < 100 && m_backLog; ++frame) Run();
    EXPECT_EQ(m_backLog, nullptr);
    // A second opening while one is pending is refused quietly.
    ASSERT_EQ(OpenBackLog(&m_backLog, nullptr), S_OK);
    CTaskInfo* other = nullptr;
    EXPECT_EQ(OpenBackLog(&other, nullptr), S_OK);
    EXPECT_EQ(other, nullptr);
    // Without a registered history there is nothing to add to.
    DetachLocalSaveData();
    const std::vector<uint8_t> records = Records("x");
    EXPECT_EQ(AddTextHistory(records.data(), 1, 0, nullptr, 0, 0, 0, nullptr, 0, 0), static_cast<HRESULT>(0x8000000A));
    EXPECT_EQ(GetTextHistory(), nullptr);
    ClearTextHistory();
    ASSERT_EQ(AttachLocalSaveData(&m_save), S_OK);
}
