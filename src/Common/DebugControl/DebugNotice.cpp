/*
 * Keeps three small pieces of debug state. Setting a notice text clears the whole record; after
 * that each draw call adds the clamped frame time, flips the blink phase and hands text and colour
 * to a replaceable draw function. The menu registry derives a command's id from its position in
 * the table and turns that id back into callback and value. A two-state switch selects one of two
 * handlers.
 */
#include "Common/DebugControl/DebugNotice.h"

#include <cwchar>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace {

constexpr size_t kNoticeChars = 1024;

struct SDebugNotice {
    wchar_t Text[kNoticeChars];
    uint32_t ShownTime;
    int32_t BlinkPhase;
};
SDebugNotice g_notice;

void DrawOnDevice(int x, int y, uint32_t color, uint32_t shadowColor, const wchar_t* text) {
    // The notice never stops the frame: every result is let go.
    g_Graphics.BeginScene();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    g_Graphics.DrawDebugText(x, y, color, shadowColor, text);
    g_Graphics.EndScene();
}
DebugNoticeDrawFn g_draw = DrawOnDevice;

// Only ToggleDebugSwitch writes this, and only 0 or 1, so it can index kSwitchHandlers unchecked.
int32_t g_switch;
void SwitchHandlerOff() {}
void SwitchHandlerOn() {}
void (*const kSwitchHandlers[2])() = {SwitchHandlerOff, SwitchHandlerOn};

}  // namespace

void DrawDebugNotice() {
    if (g_notice.Text[0] == 0) return;
    // Tested before the addition: drawn in every frame that starts below the duration.
    if (g_notice.ShownTime >= kDebugNoticeDuration) return;
    g_notice.ShownTime += g_FrameTimer.Clamped;
    // A fresh record holds phase 0, so the first drawn frame flips to 1 and is bright, the second
    // is pale.
    g_notice.BlinkPhase = g_notice.BlinkPhase == 0 ? 1 : 0;
    g_draw(kDebugNoticeX, kDebugNoticeY, g_notice.BlinkPhase == 1 ? kDebugNoticeBright : kDebugNoticePale,
           kDebugNoticeShadow, g_notice.Text);
}

void SetDebugNoticeText(const wchar_t* text) {
    g_notice = SDebugNotice{};
    // The precision of 1023 plus the terminator exactly fills kNoticeChars, so a longer text is
    // cut instead of failing.
    if (text) swprintf(g_notice.Text, kNoticeChars, L"%.1023ls", text);
}

uint32_t GetDebugNoticeShownTime() { return g_notice.ShownTime; }
int32_t GetDebugNoticeBlinkPhase() { return g_notice.BlinkPhase; }
void SetDebugNoticeDrawer(DebugNoticeDrawFn draw) { g_draw = draw ? draw : DrawOnDevice; }

HRESULT CDebugMenuRegistry::Register(DebugMenuCallback callback, uintptr_t value, uint16_t* id) {
    if (!callback || !id) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    const uint32_t n = GetCount();
    if (n >= kMaxDebugMenuItems) {
        REPORT_ERR();
        return E_FAIL;
    }
    // The id follows from the index, so entries must keep their places. After Clear, numbering
    // restarts at 40368 and an id kept from before may name another command.
    m_entries.push_back({callback, value});
    *id = static_cast<uint16_t>(n + kFirstDebugMenuId);
    return S_OK;
}

bool CDebugMenuRegistry::Find(uint16_t id, DebugMenuCallback* callback, uintptr_t* value) const {
    // The id back to an index: 16-bit wrap-around, so ids below the first become large.
    const uint32_t index = static_cast<uint16_t>(id - kFirstDebugMenuId);
    // Id 40370 gives index 2, while 40367 wraps to 65535 and is refused.
    if (index >= kMaxDebugMenuItems || index >= GetCount()) return false;
    const SEntry& entry = m_entries[index];
    if (callback) *callback = entry.Callback;
    if (value) *value = entry.Value;
    return true;
}

HRESULT RegisterDebugMenuItem(DebugMenuCallback callback, uintptr_t value, uint16_t* id) {
    return g_DebugMenu.Register(callback, value, id);
}
bool FindDebugMenuItem(uint16_t id, DebugMenuCallback* callback, uintptr_t* value) {
    return g_DebugMenu.Find(id, callback, value);
}
void ClearDebugMenuItems() { g_DebugMenu.Clear(); }

int32_t ToggleDebugSwitch() {
    g_switch = g_switch == 0 ? 1 : 0;
    return g_switch;
}
void RunDebugSwitchHandler() { kSwitchHandlers[g_switch](); }
