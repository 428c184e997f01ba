/*
 * Builds the surroundings an extras room needs and takes them down again. SetUp writes the common
 * pictures, then starts the UI root, the task controller and the sound manager, each needed by a
 * later step. Frame feeds one frame of input to the tasks, and what the room asks of its parent
 * lands in the list behind Requests. ReleaseRoom undoes it all while the device still exists.
 */
#include "extras/RoomFixture.h"

#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"

namespace {

// Returns 0 for every event, which to the fading question means that no fade runs. That question
// stays out of the list, so a test can compare the whole list with the requests it expects.
int32_t HearRequest(CTaskInfo*, int32_t code, intptr_t argument) {
    if (code != kAppendixRequestEvent || !argument) return 0;
    const SAppendixRequest* request = reinterpret_cast<const SAppendixRequest*>(argument);
    if (request->Request != APX_REQUEST_IS_FADING) RoomFixture::Requests().push_back({request->Request, request->Value});
    return 0;
}

}  // namespace

SWagRgbaPicture RoomTestPicture(uint32_t width, uint32_t height, uint32_t rgb) {
    SWagRgbaPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.resize(static_cast<size_t>(width) * height * 4);
    FillRoomTestPicture(picture, {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)}, rgb);
    return picture;
}

// Right and bottom are exclusive: {1, 1, 801, 601} fills 800 by 600 pixels. Nothing is clipped, so
// the area must lie inside the picture.
void FillRoomTestPicture(SWagRgbaPicture& picture, const RECT& area, uint32_t rgb, uint8_t alpha) {
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) {
            uint8_t* p = &picture.Pixels[(static_cast<size_t>(y) * picture.Width + x) * 4];
            p[0] = rgb >> 16 & 0xFF, p[1] = rgb >> 8 & 0xFF, p[2] = rgb & 0xFF, p[3] = alpha;
        }
}

// Static because HearRequest is a plain function without a fixture at hand; the list outlives a
// test, so SetUp empties it.
std::vector<SRoomRequest>& RoomFixture::Requests() {
    static std::vector<SRoomRequest> requests;
    return requests;
}

void RoomFixture::SetUp() {
    DeviceFixture::SetUp();
    // A skip or fatal failure in the base only returns from the base's SetUp, so it is checked
    // again here.
    if (IsSkipped() || HasFatalFailure()) return;
    // The common pictures: a grey atlas and a dark background.
    CWagWriter common;
    for (uint32_t rgb : {0x404040u, 0x102030u}) {
        SWagSourceContent content;
        content.Image = RoomTestPicture(1024, 1024, rgb);
        common.Add(content);
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(common.Build(bytes, nullptr));
    ASSERT_TRUE(PutDataFile(m_data, L"gd\\ApxCommon.wag", bytes));
    UseDataFolder(m_data);
    ASSERT_TRUE(InitUIRoot());
    UseScriptedFrameInput(&m_frame);
    m_frame = {};
    m_frame.MouseX = m_frame.MouseY = 5;
    m_frame.MouseIdle = 500;
    g_FrameTimer.SetFrameTime(16);
    g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
    ResetSystemSettingsRecord(&g_systemInf);
    ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
    ASSERT_EQ(AdvSound::g_SndManager.Init(m_tasks, true), S_OK);
    ASSERT_TRUE(RegisterSoundKinds(&AdvSound::g_SndManager));
    ASSERT_TRUE(RegisterSoundBanks(&AdvSound::g_SndManager));
    ASSERT_NE(AddTestTask(&m_parent, L"Extras", NullMoveStep, NullDrawStep), nullptr);
    m_parent->SetEventHandler(HearRequest);
    Requests().clear();
    m_resources = std::make_unique<CAppendixCommonRes>();
    ASSERT_EQ(m_resources->Load(), S_OK);
}

void RoomFixture::TearDown() {
    ReleaseRoom();
    DeviceFixture::TearDown();
}

void RoomFixture::ReleaseRoom() {
    // The null pointer marks a finished release, so TearDown may follow a test's own call.
    if (m_tasks) {
        TerminateTask(m_room);
        AdvSound::g_SndManager.Release();
        delete m_tasks;
        m_tasks = nullptr;
        g_pTaskController = nullptr;
    }
    m_resources.reset();
    UseScriptedFrameInput(nullptr);
    ReleaseUIRoot();
    SetDataFolder(L"");
    ResetSystemSettingsRecord(&g_systemInf);
    g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
}

// KeysHeld is left alone, so a test can hold a key across frames.
void RoomFixture::Frame(uint32_t triggered) {
    m_frame.Triggered = m_frame.Repeated = triggered;
    g_InputPlus.KeysTriggered = triggered;
    ASSERT_TRUE(m_tasks->RunFrame());
    m_frame.Triggered = m_frame.Repeated = 0;
    g_InputPlus.KeysTriggered = 0;
}
