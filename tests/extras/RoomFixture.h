// What the tests of the extras rooms share: a device, the UI root with a scripted frame input,
// a task controller, the live sound manager (no sound device: silent objects), the common
// pictures of the extras in a data folder of the test, and a stand-in extras task that hears
// the room's requests and answers that no cross-fade runs.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/AppendixPart/AppendixCommon.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

// A request a room sent, but the questions whether the cross-fade runs.
struct SRoomRequest {
    int32_t Request;
    int32_t Value;
    bool operator==(const SRoomRequest& other) const { return Request == other.Request && Value == other.Value; }
};

// An opaque picture of one colour (0xRRGGBB), and a rectangle of it filled with another.
SWagRgbaPicture RoomTestPicture(uint32_t width, uint32_t height, uint32_t rgb);
void FillRoomTestPicture(SWagRgbaPicture& picture, const RECT& area, uint32_t rgb, uint8_t alpha = 0xFF);

class RoomFixture : public DeviceFixture {
public:
    static std::vector<SRoomRequest>& Requests();

protected:
    void SetUp() override;
    void TearDown() override;
    // What the tear-down ends before the device: the tasks, the common pictures, the UI root
    // and the settings. A second call does nothing more.
    void ReleaseRoom();

    // One 16 ms frame with the keys triggered in it (for the items and for the room).
    void Frame(uint32_t triggered = 0);
    void Press(uint32_t key) { Frame(key); }
    void Decide() { Frame(GsUIF::KG_DECIDE); }
    // Frames until the condition holds; false after 60 s of frames.
    template <class F>
    bool RunUntil(F condition) {
        for (int i = 0; i < 3750; ++i) {
            if (condition()) return true;
            Frame();
        }
        return condition();
    }
    CScreenPixels Shot() { return CScreenPixels(g_Graphics.GetDevice()); }

    CTempFolder m_data;
    GsUIF::SFrameInput m_frame = {};
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_parent = nullptr;  // the stand-in extras task
    CTaskInfo* m_room = nullptr;    // the room's owner slot
    // Made in the set-up and gone before the device: its pictures are device textures.
    std::unique_ptr<CAppendixCommonRes> m_resources;
};
