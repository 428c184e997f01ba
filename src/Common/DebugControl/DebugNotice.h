// The debug side's small module-level services: the blinking on-screen notice the frame
// draws once per frame, the debug menu registry that hands out command ids to debug
// commands, and the two-state debug switch.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

// ---- On-screen notice
// Draws the notice for the frame (called by the frame after rendering, before presenting).
// Nothing happens while the notice text is empty or once it has been shown for 10 s.
void DrawDebugNotice();
// Sets the notice text (cut to 1023 characters) and starts its 10 s afresh; null or "" clears it.
void SetDebugNoticeText(const wchar_t* text);
// The notice's state as the frame sees it: the accumulated display time and the blink phase.
uint32_t GetDebugNoticeShownTime();
int32_t GetDebugNoticeBlinkPhase();
constexpr uint32_t kDebugNoticeDuration = 10000;  // ms
constexpr int kDebugNoticeX = 10;
constexpr int kDebugNoticeY = 696;
constexpr uint32_t kDebugNoticeBright = 0xFFFF6464;
constexpr uint32_t kDebugNoticePale = 0xFFFFC8C8;
constexpr uint32_t kDebugNoticeShadow = 0xFF000000;
// What draws one frame of the notice; the default goes to the graphics device. A test puts
// in its own to see each drawn frame; null puts the default back.
using DebugNoticeDrawFn = void (*)(int x, int y, uint32_t color, uint32_t shadowColor, const wchar_t* text);
void SetDebugNoticeDrawer(DebugNoticeDrawFn draw);

// ---- Debug menu registry
// Command ids run from 40368 for the first registered command; at most 1100 commands.
using DebugMenuCallback = void (*)(uintptr_t value);
constexpr uint16_t kFirstDebugMenuId = 40368;
constexpr uint32_t kMaxDebugMenuItems = 1100;

class CDebugMenuRegistry {
public:
    // E_INVALIDARG without a callback or an out id, E_FAIL when the table is full.
    HRESULT Register(DebugMenuCallback callback, uintptr_t value, uint16_t* id);
    // False (outputs untouched) for an id that names no registered command.
    bool Find(uint16_t id, DebugMenuCallback* callback, uintptr_t* value) const;
    void Clear() { m_entries.clear(); }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }

private:
    struct SEntry {
        DebugMenuCallback Callback;
        uintptr_t Value;
    };
    std::vector<SEntry> m_entries;
};
extern CDebugMenuRegistry g_DebugMenu;

HRESULT RegisterDebugMenuItem(DebugMenuCallback callback, uintptr_t value, uint16_t* id);
bool FindDebugMenuItem(uint16_t id, DebugMenuCallback* callback, uintptr_t* value);
void ClearDebugMenuItems();

// ---- Debug switch
// Flips the switch and returns its new state (0 or 1).
int32_t ToggleDebugSwitch();
// Runs the handler of the current state (both do nothing).
void RunDebugSwitchHandler();
