/*
 * Draws a two-colour scene and runs single frames of a chosen length, so that a test can read back
 * exact blends. Two tasks do the work: one paints the current scene, the other runs a start
 * request left by the test and stores its result. The tasks' steps are plain functions, so scene,
 * request and result are function-local statics shared with the fixture. These outlive each test,
 * so set-up resets them before the first frame.
 */
#include <functional>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/main.h"
#include "trans/TransFixture.h"

namespace TransTesting {

// alpha weighs the first colour: 255 gives it alone, 0 the second. Adding 127 rounds to nearest,
// so 255 over 0 at alpha 128 gives 32767 / 255 = 128.
uint32_t Mix(uint32_t oldColour, uint32_t newColour, int alpha) {
    const SRgb o = Rgb(oldColour), n = Rgb(newColour);
    auto mix = [alpha](int a, int b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
    return static_cast<uint32_t>(mix(o.R, n.R) << 16 | mix(o.G, n.G) << 8 | mix(o.B, n.B));
}

uint32_t Add(uint32_t a, uint32_t b, int alphaOfB) {
    const SRgb x = Rgb(a), y = Rgb(b);
    // Saturates per channel: 200 plus 200 at alpha 128 is 200 + 100, held at 255.
    auto add = [alphaOfB](int p, int q) { return std::min(255, p + (q * alphaOfB + 127) / 255); };
    return static_cast<uint32_t>(add(x.R, y.R) << 16 | add(x.G, y.G) << 8 | add(x.B, y.B));
}

namespace {

STaskStepResult SceneDraw(CTaskInfo*) {
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    const RECT top = {0, 0, kWidth, kHeight / 2}, bottom = {0, kHeight / 2, kWidth, kHeight};
    // FillRect takes red in the low byte, so 0x112233 is passed as 0x332211.
    auto bgr = [](uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); };
    FillRect(&g_Graphics, &top, 0, 0, 1, 1, 0, bgr(TransitionTest::Scene().Top), 255, 0);
    FillRect(&g_Graphics, &bottom, 0, 0, 1, 1, 0, bgr(TransitionTest::Scene().Bottom), 255, 0);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

STaskStepResult StarterMove(CTaskInfo*) {
    auto& pending = TransitionTest::Pending();
    if (pending) {
        TransitionTest::Started() = pending();
        // Cleared after the call so that a request runs in one frame only.
        pending = nullptr;
    }
    return TASK_STEP_CONTINUE;
}

}  // namespace

SScene& TransitionTest::Scene() {
    static SScene scene = kOld;
    return scene;
}
std::function<HRESULT()>& TransitionTest::Pending() {
    static std::function<HRESULT()> pending;
    return pending;
}
HRESULT& TransitionTest::Started() {
    // E_PENDING tells a start that has not run yet from one that returned a result.
    static HRESULT started = E_PENDING;
    return started;
}

void TransitionTest::SetUp() {
    DeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Pending() = nullptr;
    Started() = E_PENDING;
    ShowScene(kOld);
    m_device = g_Graphics.GetDevice();
    ASSERT_EQ(g_Graphics.CreateTexture(&m_screenWork, 2048, 1, kFormatBackBuffer, true, L"screen"), S_OK);
    SetScreenWorkTexture(m_screenWork);
    ASSERT_EQ(CreateTransitionCapture(), S_FALSE);  // made
    ASSERT_EQ(CreateTransitionCapture(), S_OK);     // kept

    ASSERT_TRUE(m_control.Initialize());
    ASSERT_TRUE(StartTestTasks(&m_tasks, &m_control, &g_GraphicsRenderDevice));

    m_sceneTask = new CTaskInfo;
    m_sceneTask->SetName(L"scene");
    m_sceneTask->Step = NullMoveStep;
    m_sceneTask->Draw.Step = SceneDraw;
    m_sceneTask->DrPrio() = kScenePriority;
    m_sceneTask->Flags |= TASK_VISIBLE;
    ASSERT_TRUE(m_tasks->InsertTask(nullptr, m_sceneTask));
    m_parent = new CTaskInfo;
    m_parent->SetName(L"starter");
    m_parent->MvPrio() = 5;
    m_parent->Step = StarterMove;
    ASSERT_TRUE(m_tasks->InsertTask(nullptr, m_parent));
    ASSERT_TRUE(Frame(0));
}

void TransitionTest::TearDown() {
    if (m_tasks) {
        m_tasks->ReleaseAll();
        g_pTaskController = nullptr;
        delete m_tasks;
        m_tasks = nullptr;
    }
    // The request may hold pointers into the test that is ending.
    Pending() = nullptr;
    ReleaseTransitionCapture();
    SetScreenWorkTexture(nullptr);
    DeviceFixture::TearDown();
    g_FrameTimer.SetFrameTime(0);
}

bool TransitionTest::Frame(uint32_t milliseconds) {
    // A length of 0 draws again without advancing time.
    g_FrameTimer.SetFrameTime(milliseconds);
    return m_tasks->RunFrame();
}

}  // namespace TransTesting
