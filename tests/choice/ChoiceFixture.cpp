/*
 * Sets up a running UI with generated pictures and an owner task, then drives it one frame at a
 * time with scripted input. Run fills the shared input record, runs the task controller once and
 * clears the game keys again; Key, Click and RunUntil are built on it. The owner's callbacks are
 * plain functions, so they exchange data with the tests through the fixture's static members.
 * TearDown releases things in dependency order, tasks first and the device last.
 */
#include "choice/ChoiceFixture.h"

#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TextControl/FontTable.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/DestWindow.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "common/WagWriter.h"

using namespace GsUIF;

// These statics outlive a single test, so SetUp puts each one back to its starting value.
std::vector<ChoiceFixture::SHeard> ChoiceFixture::s_heard;
int32_t ChoiceFixture::s_take = 0;
CItem* ChoiceFixture::s_focusTarget = nullptr;
CTaskInfo* ChoiceFixture::s_trayQuery = nullptr;
int ChoiceFixture::s_queries = 1;
bool ChoiceFixture::s_keepModes = false;
std::vector<int32_t> ChoiceFixture::s_commands;

namespace {

// SetUp registers its address once and Run rewrites the contents before each frame, so it has to
// stay in place until TearDown unregisters it.
SFrameInput g_frame = {};

// Fills a rectangle without clipping, so it must lie inside the picture. Alpha is opaque unless
// given.
void Put(SWagRgbaPicture& p, int x, int y, int w, int h, uint32_t rgb, uint8_t alpha = 0xFF) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            // Pixels are four bytes in the order red, green, blue, alpha: 0xE0A020 is stored as
            // E0, A0, 20, FF.
            uint8_t* px = &p.Pixels[(static_cast<size_t>(j) * p.Width + i) * 4];
            px[0] = static_cast<uint8_t>(rgb >> 16), px[1] = static_cast<uint8_t>(rgb >> 8);
            px[2] = static_cast<uint8_t>(rgb), px[3] = alpha;
        }
}

// The tray picture: each look column in its own colour, the notice cell in another.
std::vector<uint8_t> MakeTrayPicture() {
    SWagRgbaPicture p;
    p.Width = p.Height = 512;
    // Whatever is not painted below keeps alpha 0.
    p.Pixels.assign(512 * 512 * 4, 0);
    Put(p, 0, 0, 80, 400, kLookNormal);
    Put(p, 80, 0, 80, 400, kLookFocused);
    Put(p, 160, 0, 80, 400, kLookUnavailable);
    Put(p, 0, 400, 188, 48, kNoticeColor);
    return WagOfPicture(p);
}

// The choice picture: the bar frame opaque, the highlight frame opaque, the overlay clear.
std::vector<uint8_t> MakeDestPicture() {
    SWagRgbaPicture p;
    p.Width = p.Height = 512;
    p.Pixels.assign(512 * 512 * 4, 0);
    // The bar frame takes rows 144 to 215 and the highlight frame starts right below at 216.
    Put(p, 0, 144, 64, 72, kBarColor);
    Put(p, 0, 216, 64, 72, kHighlightColor);
    return WagOfPicture(p);
}

// Records what the tray or the choice window sends and answers for the owner. Other event codes
// and null arguments return 0 and leave no record.
int32_t OwnerEvents(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != 16 || !argument) return 0;
    // The sender is read before the kind of notice is known, so both notice structures must begin
    // with the sending task's pointer.
    const CTaskInfo* sender = *reinterpret_cast<CTaskInfo* const*>(argument);
    if (sender && dynamic_cast<CTWork_SystemTray*>(sender->Work)) {
        SSystemTrayNotice* notice = reinterpret_cast<SSystemTrayNotice*>(argument);
        ChoiceFixture::s_heard.push_back({notice->Command, notice->Result});
        if (notice->Command == TRAY_CMD_FOCUS_LEFT) notice->Target = ChoiceFixture::s_focusTarget;
        // The focus request is answered with 1 whatever s_take holds; for the other tray commands
        // the test decides through s_take.
        return notice->Command == TRAY_CMD_FOCUS_LEFT ? 1 : ChoiceFixture::s_take;
    }
    // Any sender that is not a tray is taken for the choice window.
    SDestNotice* notice = reinterpret_cast<SDestNotice*>(argument);
    ChoiceFixture::s_heard.push_back({-1, static_cast<int32_t>(notice->Value)});
    notice->Target = ChoiceFixture::s_focusTarget;
    (void)task;
    return 1;
}

STaskStepResult OwnerStep(CTaskInfo*) {
    if (!ChoiceFixture::s_trayQuery) return TASK_STEP_CONTINUE;
    for (int i = 0; i < ChoiceFixture::s_queries; ++i) {
        int32_t command = -1;
        // A failed query is recorded as -2, distinct from the initial -1.
        if (FAILED(GetSystemTrayCommand(ChoiceFixture::s_trayQuery, &command, ChoiceFixture::s_keepModes))) command = -2;
        ChoiceFixture::s_commands.push_back(command);
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult DrawBlack(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    // The result is kept so that EndScene runs only if this call opened the scene.
    const HRESULT begun = g_Graphics.BeginScene();
    const RECT all = {0, 0, 1280, 720};
    // Covers the whole 1280 x 720 screen, so places where no window draws read back as
    // kSceneColor.
    FillRect(&g_Graphics, &all, 0, 0, 1.0f, 1.0f, 0, kSceneColor, 255, 0);
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

}  // namespace

void ChoiceFixture::SetUp() {
    DeviceFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterTestFonts();
    // A worker that is already running is left alone, and the flag makes TearDown stop only one
    // started here.
    if (!g_ThreadWorker.IsStarted()) {
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        m_workerStarted = true;
    }
    // The pictures must be on disk before a window or tray asks for them.
    ASSERT_TRUE(PutDataFile(m_data, L"wnd\\SystemTray.wag", MakeTrayPicture()));
    ASSERT_TRUE(PutDataFile(m_data, L"wnd\\Dest.wag", MakeDestPicture()));
    UseDataFolder(m_data);
    ASSERT_TRUE(InitUIRoot());
    UseScriptedFrameInput(&g_frame);
    g_frame = {};
    // The stored position matches the scripted one, so a first Run() without arguments does not
    // count as mouse movement.
    g_frame.MouseX = m_mouseX = 5;
    g_frame.MouseY = m_mouseY = 5;
    g_frame.MouseIdle = 500;
    g_FrameTimer.SetFrameTime(16);
    g_InputPlus.KeysHeld = g_InputPlus.KeysTriggered = g_InputPlus.KeysRepeated = g_InputPlus.KeysReleased = 0;
    g_SkipMode = g_AutoMode = false;
    g_systemInf.SetInterfaceAnimationEnabled(true);
    g_systemInf.SetClickCancelsSkip(true);
    g_systemInf.SetClickCancelsAuto(true);
    g_systemInf.SetAutoSelectDefaultEnabled(true);
    s_heard.clear();
    s_take = 0;
    s_focusTarget = nullptr;
    s_trayQuery = nullptr;
    s_queries = 1;
    s_keepModes = false;
    s_commands.clear();
    // Discards a sound request left by an earlier test, which would otherwise be read as this
    // test's.
    TakeRequestedSystemSound();

    ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
    m_owner = AddTestTask(&m_ownerSlot, L"Adventure", OwnerStep, DrawBlack);
    ASSERT_NE(m_owner, nullptr);
    m_owner->SetEventHandler(OwnerEvents);
    SItemParam screen = {};
    screen.Id = 1;
    screen.Width = 1280, screen.Height = 720;
    screen.NavUp = screen.NavDown = screen.NavLeft = screen.NavRight = NAV_STAY;
    ASSERT_EQ(GetUIRoot()->CreateItem(&m_screenItem, nullptr, L"Item", &screen, nullptr), S_OK);
}

// GoogleTest calls this even when SetUp failed or skipped, so each step has to cope with a partly
// built fixture.
void ChoiceFixture::TearDown() {
    s_trayQuery = nullptr;
    // Null if SetUp ended early or a derived TearDown has already deleted the controller.
    if (m_tasks) {
        // Cleared before the delete so that the global never points to a freed controller.
        g_pTaskController = nullptr;
        delete m_tasks;
    }
    ReleaseSystemTrayResources();
    UseScriptedFrameInput(nullptr);
    ReleaseUIRoot();
    SetDataFolder(L"");
    g_InputPlus.KeysHeld = g_InputPlus.KeysTriggered = 0;
    g_SkipMode = g_AutoMode = false;
    if (m_workerStarted) g_ThreadWorker.Stop();
    DeviceFixture::TearDown();
}

// The key sets apply to this frame alone; a key held over several frames must be passed each time.
void ChoiceFixture::Run(int32_t x, int32_t y, uint32_t held, uint32_t triggered, uint32_t released,
                        uint64_t gameKeys) {
    const bool moved = x != m_mouseX || y != m_mouseY;
    g_frame.MouseX = m_mouseX = x;
    g_frame.MouseY = m_mouseY = y;
    // A changed position resets the idle time to 0; otherwise the mouse appears to have rested for
    // 500.
    g_frame.MouseIdle = moved ? 0 : 500;
    g_frame.Held = held;
    g_frame.Triggered = g_frame.Repeated = triggered;
    g_frame.Released = released;
    g_InputPlus.KeysTriggered = gameKeys;
    g_InputPlus.KeysHeld = gameKeys;
    // On failure this returns from Run only, so loops around it check HasFatalFailure themselves.
    ASSERT_TRUE(m_tasks->RunFrame());
    g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
    AdvanceWheelTimer(0);
}

// The mouse stays where it is, so neither frame counts as movement.
void ChoiceFixture::Key(uint32_t key) {
    Run(m_mouseX, m_mouseY, key, key);
    Run(m_mouseX, m_mouseY, 0, 0, key);
}

void ChoiceFixture::Click(int32_t x, int32_t y) {
    // Moving takes a frame of its own, so the item under the mouse can react before the press. If
    // the mouse is already there, this frame reports no movement.
    Run(x, y);
    Run(x, y, KG_LCLICK, KG_LCLICK);
    Run(x, y, 0, 0, KG_LCLICK);
}

// The condition is a plain function pointer, so a lambda passed here cannot capture and has to use
// the fixture argument or statics.
void ChoiceFixture::RunUntil(bool (*done)(ChoiceFixture*)) {
    const bool reached = FramesUntil([this] { Run(); return !HasFatalFailure(); }, [this, done] { return done(this); });
    // A failed frame has already been reported; returning here avoids a second, misleading timeout
    // message.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(reached) << "not reached within " << kWaitMs / 1000 << " s";
}

// At and the Count functions read this snapshot, so it must be taken again after later frames.
void ChoiceFixture::ReadBack() { m_shot = CScreenPixels(g_Graphics.GetDevice()); }
