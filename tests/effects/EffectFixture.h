// Shared pieces of the screen effect and movie tests: a task controller over the real
// device, the shared screen work texture, a window and read-back of the back buffer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/DeviceFixture.h"

// A controller for tasks that are stepped by hand; no device behind it.
class EffectTaskTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the task's move step with the given frame time.
    void Move(CTaskInfo* task, uint32_t milliseconds);
    static bool IsRunning(const CTaskInfo* task) { return task && (task->Flags & 0x1) != 0; }

    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_slot[1] = {nullptr};
    // More owner slots: a slot must outlive its task, which the controller releases after the test.
    CTaskInfo* m_slots[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The same over a real device on a window, with the screen work texture.
class EffectDeviceTest : public EffectTaskTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Clears the back buffer to a colour; with split, the left half gets the colour and the
    // right half `right`; a 40-pixel wide white stripe is drawn at x = 600 when striped.
    void Paint(uint32_t colour, uint32_t right, bool striped);
    void ReadBack();  // the back buffer into m_pixels
    uint32_t At(int x, int y) const { return m_shot.Rgb(x, y); }
    // Runs the task's draw step and reads the result back.
    void DrawAndRead(CTaskInfo* task);

    CTestDevice m_device;
    CVTexture* m_work = nullptr;
    CScreenPixels m_shot;
};
