// A running task tree on a real device for the dialog tests: a scene task drawing the left
// half red and the right half blue, the program's UI control fed from a scripted frame input,
// the dialog picture loaded from a small test picture, and read-back of the back buffer.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

class DialogTest : public DeviceFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // One frame with the given key-guide sets (held, pressed in this frame, released).
    bool Run(uint32_t held = 0, uint32_t triggered = 0, uint32_t released = 0);
    // Frames until the condition holds (at most 200); false when it never did.
    template <class F>
    bool RunUntil(F condition) {
        for (int frame = 0; frame < 200; ++frame) {
            if (condition()) return true;
            if (!Run()) return condition();
        }
        return condition();
    }
    void MoveMouse(int32_t x, int32_t y);
    // Presses and releases the left (or right) mouse button where the mouse is.
    void Click(bool right = false);
    void ReadBack();
    uint32_t At(int x, int y) const { return m_shot.Rgb(x, y); }
    static bool IsRed(uint32_t p) { return (p >> 16 & 0xFF) > 0xC0 && (p & 0xFF) < 0x40; }
    static bool IsBlue(uint32_t p) { return (p & 0xFF) > 0xC0 && (p >> 16 & 0xFF) < 0x40; }
    // Near-white pixels (text) in a rectangle.
    int WhitePixels(int left, int top, int right, int bottom) const;

    CTempFolder m_data;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_scene = nullptr;
    // Owner slots of the tasks a test opens: a task deleted at tear-down clears its slot, so
    // slots live as long as the fixture, never on a test's stack.
    CTaskInfo* m_slot[4] = {};
    CScreenPixels m_shot;
    GsUIF::SFrameInput m_frame = {};
};
