// A live device, task controller and capture object for the transition tests: a scene
// task below the transitions fills the screen with the "old" or the "new" picture, frames
// run through the controller with a chosen frame time, and the back buffer is read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/DeviceFixture.h"

namespace TransTesting {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kScenePriority = 100;
constexpr uint32_t kTransitionPriority = 1000;

// A scene: the top half and the bottom half in one colour each (0xRRGGBB).
struct SScene {
    uint32_t Top;
    uint32_t Bottom;
};
constexpr SScene kOld = {0x641414, 0x146414};  // dark red over dark green
constexpr SScene kNew = {0x141464, 0x646414};  // dark blue over olive

struct SRgb {
    int R, G, B;
};
inline SRgb Rgb(uint32_t c) {
    return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
}
// old x a/255 + new x (255 - a)/255, channel by channel.
uint32_t Mix(uint32_t oldColour, uint32_t newColour, int alpha);
// Channel sums clamped to 255.
uint32_t Add(uint32_t a, uint32_t b, int alphaOfB);

// The back buffer as the frame left it.
class CScreenShot {
public:
    explicit CScreenShot(IDirect3DDevice9* device) : m_pixels(device, true, kWidth, kHeight) {}
    uint32_t At(int x, int y) const { return m_pixels.Rgb(x, y); }

private:
    CScreenPixels m_pixels;
};

class TransitionTest : public DeviceFixture {
public:
    static SScene& Scene();
    static std::function<HRESULT()>& Pending();
    static HRESULT& Started();

protected:
    void SetUp() override;
    void TearDown() override;

    // One frame with the given frame time; false when the controller ended the frame loop.
    bool Frame(uint32_t milliseconds);
    CScreenShot Shot() { return CScreenShot(m_device); }
    void ShowScene(const SScene& scene) { Scene() = scene; }
    // Starts a transition from the starter task's move step in the next frame and runs that
    // frame (frame N: capture of the old scene); the new scene shows from then on, and frame
    // N+1 (the take-over, frame time 0) is run as well.
    template <class TStart>
    HRESULT StartBetweenScenes(TStart start) {
        ShowScene(kOld);
        Pending() = [this, start]() { return start(&m_slot, m_parent); };
        EXPECT_TRUE(Frame(16));
        ShowScene(kNew);
        EXPECT_TRUE(Frame(0));
        return Started();
    }

    IDirect3DDevice9* m_device = nullptr;
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_sceneTask = nullptr;
    CTaskInfo* m_parent = nullptr;  // the starter: its move step starts pending transitions
    CTaskInfo* m_slot = nullptr;
    CVTexture* m_screenWork = nullptr;
};

}  // namespace TransTesting
