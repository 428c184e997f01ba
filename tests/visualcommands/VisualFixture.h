// The screen commands (transitions, fades, backgrounds, character pictures, faces, animations)
// run from assembled scripts with the game's command table, on a real device: a task
// controller whose frames draw the command manager's objects and the transitions, an adventure
// work of the test's own that the commands reach, and a data folder with the pictures the
// scripts name.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "common/DeviceFixture.h"
#include "scenario/ScenarioSupport.h"

namespace VisualTesting {

// Pictures of the data folder: background n (1-based) is 4 x 4 of BgColour(n); character
// pictures 1 and 2 are 16 x 32 with their centre point at (8, 32), picture 3 has none.
uint32_t BgColour(uint32_t number);
constexpr uint32_t kBgPictures = 377;
constexpr uint32_t kBuColour[3] = {0x20C040, 0xC02040, 0x4020C0};
constexpr int kBuWidth = 16, kBuHeight = 32;
constexpr POINT kBuCentre = {8, 32};

class VisualScript : public ScenarioTaskTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a script: the body, then the log command 201 in a loop. Each script gets a file
    // of its own.
    HRESULT Begin(const std::string& body);
    // One frame: the script, then the tasks (objects, transitions); keys pressed in this frame only.
    HRESULT Frame(uint32_t ms = 16, uint64_t pressed = 0);
    // Frames until the condition holds, for a condition the simulated frame clock decides (a
    // transition, a fade, a motion): at most the given number of frames; false when it never did.
    template <class TCondition>
    bool RunUntil(TCondition condition, int frames = 400, uint32_t ms = 16) {
        for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
            if (condition()) return true;
            if (FAILED(Frame(ms))) return condition();
        }
        return condition();
    }
    // Frames until the condition holds, for a condition that waits for the worker thread (a
    // picture or an animation frame loaded in the background): however many frames pass, the
    // wait is bounded by wall time only. False when it never held.
    template <class TCondition>
    bool RunUntilLoaded(TCondition condition, uint32_t ms = 16) {
        return FramesUntil([&] { return !HasFatalFailure() && SUCCEEDED(Frame(ms)); }, condition);
    }
    // The script reached its idle loop (command 201 logged 99).
    bool Idle() const;
    AdvObject::CObject* Object(uint32_t key) { return m_manager.FindObject(key); }
    // The back buffer as the last frame left it.
    CScreenPixels Screen() const;
    // A message window on the adventure work, made current (for the face commands).
    void OpenMessageWindow();

    CTestDevice m_device;
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    CVTexture* m_screenWork = nullptr;
    AdvObject::CManager m_manager;
    AdvPart::CTWork_Adventure* m_adventure = nullptr;
    CTaskInfo* m_adventureTask = nullptr;
    uint32_t m_scripts = 0;
    CAdvTextInfoPack m_pack;
    SAdvWindowTextParam m_sceneText = {100, 0xFFFFFF, 0x202020};
    const uint32_t m_edges[3] = {64, 32, 64};
    SAdvWindowInit m_init = {10, 0x06000000 | 10040, 3, m_edges, nullptr, nullptr, 200, 0, 2048, nullptr,
                             &m_sceneText, 256};
};

}  // namespace VisualTesting
