// Shared pieces of the system screen tests: a real device on a test window with read-back
// of its target, a data folder of small test pictures, and a task tree that runs frames.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

namespace SystemTesting {

// An RGBA picture of 4 bytes a pixel.
struct SPicture {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
    SPicture(uint32_t w, uint32_t h) : Width(w), Height(h), Pixels(static_cast<size_t>(w) * h * 4, 0) {}
    void Fill(int x, int y, int w, int h, uint32_t argb);
};
std::vector<uint8_t> EncodePng(const SPicture& picture);
std::vector<uint8_t> EncodeWag(const SPicture& picture);

class SystemDeviceTest : public DeviceFixture {
public:
    void SetUp() override;
    void TearDown() override;
    void BeginFrame();  // clears to the background and begins a scene
    void EndFrame();    // ends the scene and reads the target back
    void ReadBack();
    uint32_t At(int x, int y) const { return m_shot.Argb(x, y); }
    // Writes a content below the test's data folder ("gd\\name") and points the program at it.
    void PutContent(const std::wstring& relative, const std::vector<uint8_t>& bytes);

    static constexpr uint32_t kBackground = 0xFF102030;
    CScreenPixels m_shot;
    bool m_inScene = false;
    CTempFolder m_data;
};

// A task tree on the test device (or on none) whose root does nothing.
class CTestTasks {
public:
    explicit CTestTasks(bool withDevice);
    ~CTestTasks();
    bool Frame(uint32_t milliseconds);
    CTaskController* Controller() const { return m_tasks; }
    CTaskInfo* Owner() const { return m_owner; }
    static GsUIF::CControl* Control();

private:
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_ownerSlot = nullptr;
    CTaskInfo* m_owner = nullptr;
};

}  // namespace SystemTesting
