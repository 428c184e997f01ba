// Shared pieces of the UI tests: a control with a recording group item and frame helpers.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Common/UserInterface/GsUIFForms.h"

// Records every notice that reaches it as "code:id" and answers from a table (default 0).
struct SNoticeLog {
    std::vector<std::string> Lines;
    std::map<uint32_t, int32_t> Answers;
    std::vector<GsUIF::SNoticePart> Parts;    // part and option notices in order
    std::vector<GsUIF::SNoticeValue> Values;  // value notices in order
    bool RecordInput = false;  // code 10 comes with every input; recorded only when asked
    std::string Text() const {
        std::string text;
        for (const std::string& line : Lines) text += (text.empty() ? "" : " ") + line;
        return text;
    }
    void Clear() {
        Lines.clear();
        Parts.clear();
        Values.clear();
    }
};

int32_t RecordingGroupProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);

class UiControlTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An item under the group (or another parent) with the given class and rectangle.
    GsUIF::CItem* Add(uint16_t id, const wchar_t* cls, int32_t x, int32_t y, int32_t w, int32_t h,
                      uint32_t flags = GsUIF::UIF_SELECTABLE, void* creation = nullptr, GsUIF::CItem* parent = nullptr);
    // One frame: the mouse at (x, y) (moved when it differs from the last frame or when forced).
    void Frame(int32_t x, int32_t y, uint32_t held = 0, uint32_t triggered = 0, uint32_t repeated = 0,
               uint32_t released = 0, int32_t wheel = 0, bool moved = true);
    // A key press: triggered and repeated in one frame, released in the next; the mouse stays.
    void Key(uint32_t key);
    // Left button: press (held and triggered), then release, at (x, y).
    void Press(int32_t x, int32_t y) { Frame(x, y, GsUIF::KG_LCLICK, GsUIF::KG_LCLICK, GsUIF::KG_LCLICK); }
    void Release(int32_t x, int32_t y) { Frame(x, y, 0, 0, 0, GsUIF::KG_LCLICK); }
    uint16_t FocusId() const {
        GsUIF::CItem* focus = m_control.GetFocusItem();
        return focus ? focus->GetId() : 0xFFFF;
    }

    GsUIF::CControl m_control;
    GsUIF::CItem* m_group = nullptr;  // id 1, the full screen, not selectable
    SNoticeLog m_log;
    int32_t m_lastX = -1, m_lastY = -1;
};
