/*
 * Drives a UI control with synthetic input frames and records the notices that reach a group item.
 * SetUp builds that group and hands it the log as user data, and Add places test items under it
 * unless another parent is given. Each notice becomes a text line or a typed copy, and the log's
 * answer table supplies the reply. Frame stores the mouse position, which Key reuses so that a key
 * press does not look like a mouse move.
 */
#include "ui/UiTestSupport.h"

using namespace GsUIF;

int32_t RecordingGroupProc(CItem* item, uint32_t message, void* param, void* userData) {
    SNoticeLog* log = static_cast<SNoticeLog*>(userData);
    if (message == UIM_NOTIFY && log && param) {
        const SNotice* notice = static_cast<const SNotice*>(param);
        if (notice->Code != UIN_INPUT || log->RecordInput)
            log->Lines.push_back(std::to_string(notice->Code) + ":" +
                                 std::to_string(notice->Reporter ? notice->Reporter->GetId() : 0));
        // The code decides the real type behind the notice pointer, so each cast relies on its
        // code check. The notice is copied because the log is read after the call has returned.
        if ((notice->Code >= UIN_PART_ENTER && notice->Code <= UIN_PART_LEAVE) ||
            (notice->Code >= UIN_OPTION_ENTER && notice->Code <= UIN_OPTION_DECIDE))
            log->Parts.push_back(*static_cast<const SNoticePart*>(notice));
        if (notice->Code == UIN_VALUE) log->Values.push_back(*static_cast<const SNoticeValue*>(notice));
        auto answer = log->Answers.find(notice->Code);
        return answer == log->Answers.end() ? 0 : answer->second;
    }
    return DefItemProc(item, message, param, userData);
}

void UiControlTest::SetUp() {
    ASSERT_TRUE(m_control.Initialize());
    SItemParam param = {};
    param.Id = 1;
    param.Width = 1280;
    param.Height = 720;
    param.NavUp = param.NavLeft = NAV_PREVIOUS_SIBLING;
    param.NavDown = param.NavRight = NAV_NEXT_SIBLING;
    ASSERT_EQ(m_control.CreateItem(&m_group, nullptr, L"Item", &param, nullptr), S_OK);
    m_group->SetHandler(RecordingGroupProc);
    m_group->SetUserData(&m_log);
}

void UiControlTest::TearDown() { m_control.Release(); }

CItem* UiControlTest::Add(uint16_t id, const wchar_t* cls, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags,
                          void* creation, CItem* parent) {
    SItemParam param = {};
    param.Id = id;
    param.Flags = flags;
    param.X = x, param.Y = y, param.Width = w, param.Height = h;
    param.NavUp = param.NavLeft = NAV_PREVIOUS_SIBLING;
    param.NavDown = param.NavRight = NAV_NEXT_SIBLING;
    CItem* item = nullptr;
    EXPECT_EQ(m_control.CreateItem(&item, parent ? parent : m_group, cls, &param, creation), S_OK);
    return item;
}

void UiControlTest::Frame(int32_t x, int32_t y, uint32_t held, uint32_t triggered, uint32_t repeated, uint32_t released,
                          int32_t wheel, bool moved) {
    SFrameInput input = {};
    input.Held = held, input.Triggered = triggered, input.Repeated = repeated, input.Released = released;
    input.MouseX = x, input.MouseY = y;
    const bool changed = x != m_lastX || y != m_lastY;
    // Idle time 0 marks a moving mouse. It needs both a new position and moved set: from (10, 10)
    // to (20, 10) it is 0, but 500 with moved false. The stored position starts at (-1, -1), so a
    // first frame at (0, 0) counts as a change.
    input.MouseIdle = (moved && changed) ? 0 : 500;
    m_lastX = x, m_lastY = y;
    ASSERT_TRUE(m_control.ProcessInput(&input, &wheel, 16, false));
}

void UiControlTest::Key(uint32_t key) {
    Frame(m_lastX, m_lastY, key, key, key, 0);
    Frame(m_lastX, m_lastY, 0, 0, 0, key);
}
