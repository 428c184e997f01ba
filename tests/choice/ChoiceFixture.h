// A real device, the program's UI control and a task controller with an owner task that
// stands for the adventure mode: the fixture of the tray, notice and choice window tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

// Colours of the test pictures, by source column of the tray picture's looks.
constexpr uint32_t kLookNormal = 0x2040A0, kLookFocused = 0x40C040, kLookUnavailable = 0x808080;
constexpr uint32_t kNoticeColor = 0xE0A020;
constexpr uint32_t kBarColor = 0x203060, kHighlightColor = 0xF0F0F0;
constexpr uint32_t kSceneColor = 0x000000;

class ChoiceFixture : public DeviceFixture {
public:
    void SetUp() override;
    void TearDown() override;

    // One frame with the mouse at (x, y) and the given key-guide sets; the game keys are
    // triggered in this frame only.
    void Run(int32_t x, int32_t y, uint32_t held = 0, uint32_t triggered = 0, uint32_t released = 0,
             uint64_t gameKeys = 0);
    void Run() { Run(m_mouseX, m_mouseY); }
    void Key(uint32_t key);             // pressed in one frame, released in the next
    void Click(int32_t x, int32_t y);   // moves there, presses, releases
    // Frames until done holds, with a generous deadline (the picture loads on the worker).
    void RunUntil(bool (*done)(ChoiceFixture*));
    void ReadBack();  // the back buffer of the last frame
    uint32_t At(int x, int y) const { return m_shot.Rgb(x, y); }
    int CountNear(const RECT& r, uint32_t color, int tolerance = 4) const { return m_shot.CountNear(r, color, tolerance); }
    int CountBright(const RECT& r) const { return m_shot.CountBrighter(r, 200); }

    // The owner (the adventure task stand-in) and what it heard through event 16.
    struct SHeard {
        int32_t Command;  // tray command, or -1 for the choice window
        int32_t Value;
    };
    static std::vector<SHeard> s_heard;
    static int32_t s_take;                 // non-zero: the owner takes tray commands
    static GsUIF::CItem* s_focusTarget;    // given to the window and the tray for edges
    // The owner's move step asks this tray for the frame's command (before the tray's own
    // update, as the adventure mode does) s_queries times and keeps the answers.
    static CTaskInfo* s_trayQuery;
    static int s_queries;
    static bool s_keepModes;
    static std::vector<int32_t> s_commands;
    CTaskInfo* m_ownerSlot = nullptr;
    CTaskInfo* m_owner = nullptr;
    GsUIF::CItem* m_screenItem = nullptr;  // the owner's full-screen item
    CTaskController* m_tasks = nullptr;
    CTempFolder m_data;
    int32_t m_mouseX = 5, m_mouseY = 5;
    CScreenPixels m_shot;

private:
    bool m_workerStarted = false;
};
