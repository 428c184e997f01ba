/*
 * Brings up a real device, a worker thread, a task controller and an object manager, and drives
 * scripts through them one frame at a time. Begin assembles a script around the test's body, Frame
 * runs the script and then the tasks, and Idle reads from the log whether the script has reached
 * its closing loop. The commands find their surroundings through globals and through the adventure
 * work, so SetUp installs these after the device exists and TearDown takes them away before it
 * closes. Play modes, skip flag, keys and CG flags are reset at both ends, because they outlive a
 * test.
 */
#include "visualcommands/VisualFixture.h"

#include <cstring>

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "common/WagWriter.h"

namespace VisualTesting {

namespace {

// Does nothing but keep the adventure task alive, since the commands need the task and not its
// work.
STaskStepResult IdleStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

// Pixels are stored as red, green, blue, alpha: 0x20C040 becomes the bytes 20 C0 40 FF. Bits of
// the colour above the low 24 are dropped by the casts.
SWagSourceContent SolidPicture(uint32_t width, uint32_t height, uint32_t rgb) {
    SWagSourceContent content;
    content.Image.Width = width;
    content.Image.Height = height;
    content.Image.Pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < content.Image.Pixels.size(); i += 4) {
        content.Image.Pixels[i] = static_cast<uint8_t>(rgb >> 16);
        content.Image.Pixels[i + 1] = static_cast<uint8_t>(rgb >> 8);
        content.Image.Pixels[i + 2] = static_cast<uint8_t>(rgb);
        content.Image.Pixels[i + 3] = 0xFF;
    }
    return content;
}

// The containers, built once for the program and written into each test's folder.
struct SPictureFiles {
    std::vector<uint8_t> Bg, Bu, Masks;
};

// Built at the first call and kept for the whole run; a filled Bg marks the work as done.
const SPictureFiles& PictureFiles() {
    static SPictureFiles files;
    if (!files.Bg.empty()) return files;
    std::wstring error;
    CWagWriter bg;
    for (uint32_t n = 1; n <= kBgPictures; ++n) bg.Add(SolidPicture(4, 4, BgColour(n)));
    EXPECT_TRUE(bg.Build(files.Bg, &error)) << error.c_str();
    CWagWriter bu;
    for (int i = 0; i < 3; ++i) {
        SWagSourceContent content = SolidPicture(kBuWidth, kBuHeight, kBuColour[i]);
        // The third picture gets the same centre values but is marked as having none.
        content.HasCenter = i < 2;
        content.CenterX = kBuCentre.x;
        content.CenterY = kBuCentre.y;
        bu.Add(content);
    }
    EXPECT_TRUE(bu.Build(files.Bu, &error)) << error.c_str();
    // The mask pictures of the mask fade.
    CWagWriter masks;
    for (int i = 0; i < 3; ++i) masks.Add(SolidPicture(16, 16, 0x404040u * static_cast<uint32_t>(i + 1)));
    EXPECT_TRUE(masks.Build(files.Masks, &error)) << error.c_str();
    return files;
}

// An ASSERT in here returns to the caller without stopping it, so SetUp checks for a fatal failure
// afterwards.
void WritePictures(const std::wstring& folder) {
    const SPictureFiles& files = PictureFiles();
    ASSERT_TRUE(WriteWholeFile(folder + L"bg0000.wag", files.Bg));
    ASSERT_TRUE(WriteWholeFile(folder + L"bu0000.wag", files.Bu));
    CreateDirectoryW((folder + L"gd").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(folder + L"gd\\mask.wag", files.Masks));
}

}  // namespace

// Number 1 gives 0x132537. From number 80 on the sum exceeds 24 bits, so a comparison with a pixel
// has to use the low 24 bits.
uint32_t BgColour(uint32_t number) { return 0x102030u + number * 0x030507u; }

void VisualScript::SetUp() {
    ScenarioTaskTest::SetUp();
    if (HasFatalFailure()) return;
    // The skip leaves SetUp at this point, but TearDown still runs and has to cope with what was
    // not created.
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    WritePictures(m_dataFolder);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_device.Open());
    ASSERT_EQ(m_device.CreateGraphics(&g_Graphics, PictureDeviceSettings()), S_OK);
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    ASSERT_EQ(g_Graphics.CreateTexture(&m_screenWork, 2048, 1, kFormatBackBuffer, true, L"screen"), S_OK);
    SetScreenWorkTexture(m_screenWork);
    ASSERT_TRUE(SUCCEEDED(CreateTransitionCapture()));
    ASSERT_TRUE(m_control.Initialize());
    ASSERT_TRUE(StartTestTasks(&m_tasks, &m_control, &g_GraphicsRenderDevice));
    ASSERT_EQ(m_manager.Initialize(1280, 720, m_tasks, &g_Graphics, 10), S_OK);
    AdvObject::SetCommandManagerForTest(&m_manager);

    m_adventure = new AdvPart::CTWork_Adventure;
    m_adventure->AdventureTask = AddTestTask(&m_adventureTask, L"adventure", IdleStep, nullptr);
    ASSERT_NE(m_adventure->AdventureTask, nullptr);
    // The test works on a copy of the table, so replacing 200 and 201 by the log command leaves
    // the game's own table as it is.
    std::memcpy(m_table, GetGameCommandTable(), sizeof m_table);
    m_table[200] = m_table[201] = LogCommand;
    m_work->SetCommandHook(nullptr, m_adventure);

    SetTransitionEnabled(true);
    ClearPlayModes();
    SetSkipFlag(false);
    g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
    ClearCgFlags();
    TraceReportsWhenAsked();
}

void VisualScript::TearDown() {
    // Null when SetUp stopped early. Otherwise the adventure work and the manager's objects go
    // first, while the controller that holds their tasks still exists.
    if (m_tasks) {
        delete m_adventure;
        m_adventure = nullptr;
        m_manager.Release();
        m_tasks->ReleaseAll();
        g_pTaskController = nullptr;
        delete m_tasks;
        m_tasks = nullptr;
    }
    AdvObject::SetCommandManagerForTest(nullptr);
    ReleaseTransitionCapture();
    SetScreenWorkTexture(nullptr);
    m_screenWork = nullptr;  // the device's, released with it
    // The worker loads pictures in the background, so it is stopped before the device closes.
    if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
    m_device.Close();
    SetTransitionEnabled(true);
    ClearPlayModes();
    SetSkipFlag(false);
    g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
    g_FrameTimer.SetFrameTime(0);
    ClearCgFlags();
    ScenarioTaskTest::TearDown();
}

// The body must end with a line break, because the idle label follows it directly. The log is
// cleared before the start, so Idle cannot find the 99 of an earlier script.
HRESULT VisualScript::Begin(const std::string& body) {
    const std::wstring name = L"v" + std::to_wstring(m_scripts++);
    PutScenario(name, "label start\n" + body + "label idle\n201 99\n14 \"idle\"\n");
    Log().clear();
    return Start(name.c_str(), L"start");
}

// The keys are cleared between the script and the tasks, so the tasks do not see them. The tasks
// run even when the script failed, and the result is the script's.
HRESULT VisualScript::Frame(uint32_t ms, uint64_t pressed) {
    g_FrameTimer.SetFrameTime(ms);
    g_InputPlus.KeysTriggered = pressed;
    SetSkipFlag(false);
    const HRESULT hr = RunScenarioFrame(&m_task);
    g_InputPlus.KeysTriggered = 0;
    EXPECT_TRUE(m_tasks->RunFrame());
    return hr;
}

// Looks for a line ending in :99, so a body must not log 99 itself. The length test keeps the
// subtraction from wrapping on short lines.
bool VisualScript::Idle() const {
    for (const std::wstring& line : Log())
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, L":99") == 0) return true;
    return false;
}

CScreenPixels VisualScript::Screen() const { return CScreenPixels(g_Graphics.GetDevice(), true); }

// The window index is set after the window exists; when creation fails, the ASSERT returns first
// and the index stays as it was.
void VisualScript::OpenMessageWindow() {
    m_init.Control = &m_control;
    m_init.Pack = &m_pack;
    ASSERT_EQ(CreateAdvWindow(&m_adventure->MessageWindowTask, nullptr, &m_init), S_OK);
    m_adventure->CurrentWindowIndex = 0;
}

}  // namespace VisualTesting
