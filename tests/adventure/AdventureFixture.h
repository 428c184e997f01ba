// The adventure task without a graphics device: a task controller on a quiet device, the UI
// root, a data folder with assembled scenarios, the game's local save data, and a part task
// that stands for the adventure part and keeps the end notices it hears.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/TaskSystem/TaskControler.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "common/DeviceFixture.h"
#include "common/QuietRenderDevice.h"
#include "common/TestSupport.h"

class AdventureFixture : public testing::Test {
public:
    struct SHeard {
        int32_t Code;
        int32_t Value;
    };
    static std::vector<SHeard>& Heard();

protected:
    void SetUp() override;
    void TearDown() override;

    // Writes vek\<name>.bin assembled from the scenario text.
    void PutScenario(const std::wstring& name, const std::string& text);
    // Creates the adventure task under the part stand-in.
    HRESULT CreateAdventure(const AdvPart::SAdventureBootRecord* boot = nullptr);
    AdvPart::CTWork_Adventure* Work() const;
    // A graphics device on g_Graphics, for a test that draws (and skips without a display):
    // closed at the end of the tear-down, once everything made on it has gone.
    void OpenGraphics();
    void Frame() { ASSERT_TRUE(m_tasks.RunFrame()); }
    // Frames until done() holds or the deadline passes (a failed frame ends it); whether it held.
    template <class F>
    bool FrameUntil(F done) {
        return FramesUntil([this] { Frame(); return !HasFatalFailure(); }, done);
    }

    CTempFolder m_data;
    std::wstring m_savedData;
    CQuietRenderDevice m_device;
    CTaskController m_tasks;
    CTaskInfo* m_part = nullptr;  // the root task
    CTaskInfo* m_adventure = nullptr;
    CTestDevice m_graphics;
};

// The scenario every fixture writes as "main": a start label, a restore point "point" and an idle loop.
extern const char kMainScenario[];
// "main2", where a new game begins: it goes on at the start of "main".
extern const char kNewGameScenario[];
