// The click-wait icon: its cell timing, restarts on a changed record, and its frames drawn and
// read back from the device.
#include <gtest/gtest.h>

#include <memory>

#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/WindowWaitIcon.h"
#include "Common/main.h"
#include "common/TestSupport.h"
#include "window/WindowTestSupport.h"

namespace {

// Four 16 x 16 cells side by side at the top of a 64 x 64 picture, each of its own colour; the
// second texture of the list is all white.
const uint32_t kCellColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
uint32_t CellTexel(int u, int v) { return v < 16 ? kCellColours[u / 16] : 0xFF000000; }
uint32_t WhiteTexel(int, int) { return 0xFFFFFFFF; }

SSkinWaitIcon FourCells() {
    SSkinWaitIcon icon = {};
    icon.Image = 0;
    icon.Source[2] = icon.Source[3] = 16;
    icon.FrameCount = 4;
    icon.Interval = 100;
    icon.NextCell[0] = 16;
    return icon;
}

class WaitIcon : public WindowDevice {
protected:
    void SetUp() override {
        WindowDevice::SetUp();
        if (IsSkipped()) return;
        const uint32_t edges[2] = {64, 64};
        ASSERT_EQ(m_list.Create(&g_Graphics, 2, edges), S_OK);
        uint32_t (*fills[2])(int, int) = {CellTexel, WhiteTexel};
        for (uint32_t i = 0; i < 2; ++i) {
            ASSERT_EQ(m_pictures[i].Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
            FillTexture(&m_pictures[i], fills[i]);
            CVTexture* texture = nullptr;
            ASSERT_EQ(m_list.GetTexture(i, &texture), S_OK);
            ASSERT_EQ(texture->BindSource(&m_pictures[i]), S_OK);
            ASSERT_EQ(texture->UpdateFromSource(false), S_OK);
        }
        ASSERT_TRUE(InitUIRoot());
        m_tasks = new CTaskController;
        ASSERT_TRUE(m_tasks->Initialize(GetUIRoot(), &g_GraphicsRenderDevice));
        g_pTaskController = m_tasks;
    }
    void TearDown() override {
        if (m_tasks) {
            m_tasks->ReleaseAll();
            g_pTaskController = nullptr;
            delete m_tasks;
            ReleaseUIRoot();
        }
        g_FrameTimer.SetFrameTime(0);
        m_list.Release();
        for (CSTexture& p : m_pictures) p.Release();
        WindowDevice::TearDown();
    }
    // One move step of the task with the given frame time.
    static void Move(CTaskInfo* task, uint32_t ms) {
        g_FrameTimer.SetFrameTime(ms);
        task->RunMoveStep();
    }
    // Clears the screen, runs the task's draw step (it begins and ends its own scene) and
    // reads the screen back.
    CWindowScreenShot DrawAlone(CTaskInfo* task) {
        if (m_inScene) g_Graphics.EndScene();
        m_inScene = false;
        g_Graphics.Clear();
        task->RunDrawStep();
        return CWindowScreenShot(g_Graphics.GetDevice());
    }

    AdvWindow::CSkinVTextureList m_list;
    CSTexture m_pictures[2];
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_slot = nullptr;
};

}  // namespace

TEST_F(WaitIcon, CellsAdvanceByTheirIntervalOnlyWhileShown) {
    CTaskInfo task;
    CTWork_WaitIcon work;
    const SAdvWaitIconInit init = {1, 1};
    EXPECT_EQ(work.Init(&task, nullptr), E_INVALIDARG);
    ASSERT_EQ(work.Init(&task, &init), S_OK);
    const SSkinWaitIcon icon = FourCells();
    EXPECT_EQ(work.SetSkin(nullptr, &m_list), E_INVALIDARG);
    EXPECT_EQ(work.SetSkin(&icon, nullptr), E_INVALIDARG);
    SSkinWaitIcon missing = icon;
    missing.Image = 5;
    EXPECT_TRUE(FAILED(work.SetSkin(&missing, &m_list)));
    ASSERT_EQ(work.SetSkin(&icon, &m_list), S_OK);

    work.Update(60);  // hidden: no time passes
    EXPECT_EQ(work.GetCellElapsed(), 0u);
    task.Flags |= TASK_VISIBLE;
    // Frame count 4, interval 100, 60 ms a frame: at most one cell step per frame.
    const struct {
        uint32_t Elapsed, Cell;
    } steps[] = {{60, 0}, {20, 1}, {80, 1}, {40, 2}, {0, 3}, {60, 3}, {20, 0}};
    for (const auto& s : steps) {
        work.Update(60);
        EXPECT_EQ(work.GetCellElapsed(), s.Elapsed);
        EXPECT_EQ(work.GetCell(), s.Cell);
    }
    work.Update(250);  // a long frame still steps one cell
    EXPECT_EQ(work.GetCell(), 1u);
    EXPECT_EQ(work.GetCellElapsed(), 170u);

    // The same record keeps its cell; other cells or another image restart.
    ASSERT_EQ(work.SetSkin(&icon, &m_list), S_OK);
    EXPECT_EQ(work.GetCell(), 1u);
    SSkinWaitIcon other = icon;
    other.Interval = 300;  // the interval alone is no restart
    ASSERT_EQ(work.SetSkin(&other, &m_list), S_OK);
    EXPECT_EQ(work.GetCell(), 1u);
    other.Image = 1;
    ASSERT_EQ(work.SetSkin(&other, &m_list), S_OK);
    EXPECT_EQ(work.GetCell(), 0u);
    EXPECT_EQ(work.GetCellElapsed(), 0u);

    SSkinWaitIcon none = icon;
    none.FrameCount = 0;
    ASSERT_EQ(work.SetSkin(&none, &m_list), S_OK);
    work.Update(500);
    EXPECT_EQ(work.GetCell(), 0u);
    EXPECT_EQ(work.GetCellElapsed(), 0u);

    work.SetOpacity(1000);
    EXPECT_EQ(work.GetOpacity(), 256u);
}

TEST_F(WaitIcon, TaskDrawsEachCellAtItsPlace) {
    const SAdvWaitIconInit init = {20, 30};
    EXPECT_EQ(CreateAdvWaitIcon(&m_slot, nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(CreateAdvWaitIcon(&m_slot, nullptr, &init), S_OK);
    ASSERT_NE(m_slot, nullptr);
    EXPECT_EQ(m_slot->MvPrio(), 20u);
    EXPECT_EQ(m_slot->DrPrio(), 30u);
    EXPECT_FALSE(m_slot->Flags & TASK_VISIBLE);  // the owner shows it

    const SSkinWaitIcon icon = FourCells();
    EXPECT_EQ(SetAdvWaitIconSkin(m_slot, nullptr, &m_list, 0, 0), E_INVALIDARG);
    ASSERT_EQ(SetAdvWaitIconSkin(m_slot, &icon, &m_list, 300, 200), S_OK);
    ShowTask(m_slot);

    for (uint32_t cell = 0; cell < 4; ++cell) {
        const CWindowScreenShot shot = DrawAlone(m_slot);
        for (int d : {0, 8, 15}) {
            EXPECT_TRUE(NearRgb(shot.At(300 + d, 200 + d), kCellColours[cell], 4)) << cell << " at " << d;
        }
        EXPECT_EQ(shot.At(299, 208), kWindowBackground);
        EXPECT_EQ(shot.At(316, 208), kWindowBackground);
        EXPECT_EQ(shot.At(308, 216), kWindowBackground);
        Move(m_slot, 100);
    }
    // Four steps later it is back at the first cell; the icon follows its position.
    ASSERT_EQ(SetAdvWaitIconPosition(m_slot, 40, 50), S_OK);
    CWindowScreenShot shot = DrawAlone(m_slot);
    EXPECT_TRUE(NearRgb(shot.At(48, 58), kCellColours[0], 4));
    EXPECT_EQ(shot.At(308, 208), kWindowBackground);

    // Hidden, it does not advance.
    HideTask(m_slot);
    Move(m_slot, 100);
    ShowTask(m_slot);
    shot = DrawAlone(m_slot);
    EXPECT_TRUE(NearRgb(shot.At(48, 58), kCellColours[0], 4));

    // A record without cells draws nothing.
    SSkinWaitIcon none = icon;
    none.FrameCount = 0;
    ASSERT_EQ(SetAdvWaitIconSkin(m_slot, &none, &m_list, 40, 50), S_OK);
    shot = DrawAlone(m_slot);
    EXPECT_EQ(shot.At(48, 58), kWindowBackground);

    // A task of another work is refused.
    CTaskInfo stranger;
    struct CTWork_Other : ITaskWork {} other;
    stranger.Work = &other;
    EXPECT_EQ(SetAdvWaitIconPosition(&stranger, 1, 1), static_cast<HRESULT>(0x80040204));
    stranger.Work = nullptr;
}

TEST_F(WaitIcon, IconLetsGoOfTheTextureOfAListThatWentFirst) {
    const SAdvWaitIconInit init = {20, 30};
    ASSERT_EQ(CreateAdvWaitIcon(&m_slot, nullptr, &init), S_OK);
    CTWork_WaitIcon* work = nullptr;
    ASSERT_EQ(GetTaskWorkAs(m_slot, &work), S_OK);
    auto list = std::make_unique<AdvWindow::CSkinVTextureList>();
    const uint32_t edge = 64;
    ASSERT_EQ(list->Create(&g_Graphics, 1, &edge), S_OK);
    CVTexture* texture = nullptr;
    ASSERT_EQ(list->GetTexture(0, &texture), S_OK);
    ASSERT_EQ(texture->BindSource(&m_pictures[0]), S_OK);
    ASSERT_EQ(texture->UpdateFromSource(false), S_OK);
    const SSkinWaitIcon icon = FourCells();
    ASSERT_EQ(SetAdvWaitIconSkin(m_slot, &icon, list.get(), 300, 200), S_OK);
    ShowTask(m_slot);
    EXPECT_EQ(work->GetTexture(), texture);
    EXPECT_TRUE(NearRgb(DrawAlone(m_slot).At(308, 208), kCellColours[0], 4));

    // Made again, the list's old texture is not the icon's any more.
    ASSERT_EQ(list->Create(&g_Graphics, 1, &edge), S_OK);
    EXPECT_EQ(work->GetTexture(), nullptr);
    ASSERT_EQ(SetAdvWaitIconSkin(m_slot, &icon, list.get(), 300, 200), S_OK);
    EXPECT_NE(work->GetTexture(), nullptr);
    // The window and its list go first: the icon draws nothing rather than a freed texture.
    list.reset();
    EXPECT_EQ(work->GetTexture(), nullptr);
    EXPECT_EQ(DrawAlone(m_slot).At(308, 208), kWindowBackground);
}

// A screen opened over the scene has the window let its textures go: the icon leaves its frames
// out without a report until they are back, then draws its cell again.
TEST_F(WaitIcon, IconDrawsNothingWhileTheWindowsTexturesAreLetGo) {
    const SAdvWaitIconInit init = {20, 30};
    ASSERT_EQ(CreateAdvWaitIcon(&m_slot, nullptr, &init), S_OK);
    const SSkinWaitIcon icon = FourCells();
    ASSERT_EQ(SetAdvWaitIconSkin(m_slot, &icon, &m_list, 300, 200), S_OK);
    ShowTask(m_slot);
    ASSERT_EQ(m_list.RequestTemporaryRelease(), S_OK);
    EXPECT_TRUE(NearRgb(DrawAlone(m_slot).At(308, 208), kCellColours[0], 4));  // asked, not yet gone
    ASSERT_EQ(m_list.TemporaryRelease(), S_OK);
    {
        CReportRecorder reports;
        EXPECT_EQ(DrawAlone(m_slot).At(308, 208), kWindowBackground);
        EXPECT_TRUE(reports.Lines().empty()) << testing::PrintToString(reports.Lines());
    }
    ASSERT_EQ(m_list.RestoreTemporaryRelease(), S_OK);
    EXPECT_TRUE(NearRgb(DrawAlone(m_slot).At(308, 208), kCellColours[0], 4));
}

// A list that outlives the graphics object does not touch the textures that went with it.
TEST_F(WindowDevice, SkinTextureListOutlivingTheGraphicsObjectLetsGo) {
    AdvWindow::CSkinVTextureList list;
    const uint32_t edges[2] = {64, 32};
    ASSERT_EQ(list.Create(&g_Graphics, 2, edges), S_OK);
    AdvWindow::CSkinTextureRef ref;
    ref.Set(&list, 1);
    EXPECT_NE(ref.Get(), nullptr);
    g_Graphics.EndScene();
    m_inScene = false;
    g_Graphics.Release();
    CVTexture* texture = nullptr;
    EXPECT_EQ(list.GetTexture(1, &texture), E_VM_MISSING);
    EXPECT_EQ(list.FindTexture(1), nullptr);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(list.RequestTemporaryRelease(), S_OK);
    EXPECT_EQ(list.RestoreTemporaryRelease(), S_OK);
    list.Release();
    EXPECT_EQ(list.GetCount(), 0u);
}
