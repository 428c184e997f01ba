// The save screen's focus animation, panel motions and highlight pulse.
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowFocusAnimation.h"

#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Lib/app/Report.h"

// ---- Focus animation ----------------------------------------------------------------------

namespace {
// Computes three time-driven effects and draws none of them: the owner passes elapsed milliseconds
// to Update and reads the values back. The focus animation is a state machine in which a start
// state sets the opening values in one update and the state after it runs or holds. The panel
// motion moves a rectangle in a straight line from where it is to its target or to zero size. The
// highlight pulse repeats two brightness phases while its scales grow.
constexpr uint32_t kAppearMs = 100, kPulseMs = 1300, kFadeMs = 100;
constexpr float kAppearScale = 1.2f;

// SetState accepts these as plain numbers below kStateCount, so a new state has to keep that bound
// in agreement.
enum : uint32_t {
    FA_IDLE = 0,
    FA_START_APPEAR,
    FA_APPEAR,
    FA_START_PULSE,
    FA_PULSE,
    FA_START_PRESSED,
    FA_PRESSED,
    FA_START_FADE,
    FA_FADE,
};
}  // namespace

// Drops the highlight at once; SetType with TYPE_NONE fades it out instead.
void CFocusAnimation::Reset() {
    m_type = TYPE_NONE;
    m_progress = 0;
    m_alpha = 0;
    m_scaleX = m_scaleY = 1.0f;
    m_state = FA_IDLE;
}

HRESULT CFocusAnimation::SetType(int32_t type) {
    // Asking again for the current type must not restart its animation, so callers may repeat the
    // request freely.
    if (type == m_type) return S_OK;
    switch (type) {
    case TYPE_NONE: m_state = FA_START_FADE; break;
    // From nothing, focus and press both begin with the appearing stage; between the two, that
    // stage is skipped. Only the state is chosen here, and the visible values follow with the next
    // Update.
    case TYPE_FOCUSED: m_state = m_type != TYPE_NONE ? FA_START_PULSE : FA_START_APPEAR; break;
    case TYPE_PRESSED: m_state = m_type != TYPE_NONE ? FA_START_PRESSED : FA_START_APPEAR; break;
    default: return S_OK;
    }
    m_type = type;
    return S_OK;
}

HRESULT CFocusAnimation::SetState(uint32_t state) {
    if (state >= kStateCount) FAIL_RETURN(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

HRESULT CFocusAnimation::Update(uint32_t milliseconds) {
    switch (m_state) {
    case FA_IDLE: break;
    case FA_START_APPEAR:
        m_progress = 0;
        m_alpha = 0;
        m_scaleX = m_scaleY = kAppearScale;
        m_state = FA_APPEAR;
        break;
    case FA_APPEAR: {
        m_progress += milliseconds;
        if (m_progress >= kAppearMs) {
            // Capped so that the stage ends exactly at alpha 255 and scale 1.0 however long the
            // frame was. The type then decides between pulsing and the steady pressed look.
            m_progress = kAppearMs;
            m_state = m_type == TYPE_PRESSED ? FA_START_PRESSED : FA_START_PULSE;
        }
        m_alpha = static_cast<int32_t>(m_progress * 255 / kAppearMs);
        // Halfway, at 50 ms, the alpha is 127 and the scale 1.1.
        m_scaleX = m_scaleY = kAppearScale - 0.2f * static_cast<float>(m_progress) / kAppearMs;
        break;
    }
    case FA_START_PULSE:
    case FA_START_PRESSED:
        m_alpha = 255;
        m_progress = 0;
        m_scaleX = m_scaleY = 1.0f;
        m_state = m_state == FA_START_PULSE ? FA_PULSE : FA_PRESSED;
        break;
    case FA_PULSE:
        m_progress += milliseconds;
        // Subtracting the period instead of zeroing keeps the overshoot: 1290 + 20 gives 1310 and
        // continues at 10, so the pulse does not drift.
        if (m_progress > kPulseMs - 1) m_progress -= kPulseMs;
        m_alpha = static_cast<int32_t>(CosinePulse(static_cast<double>(m_progress) / kPulseMs) * 255.0);
        break;
    // Holds full alpha and normal scale until the type or state is changed.
    case FA_PRESSED: break;
    case FA_START_FADE:
        m_progress = 0;
        m_alpha = 0;
        m_scaleX = m_scaleY = 1.0f;
        m_state = FA_FADE;
        break;
    case FA_FADE:
        m_progress += milliseconds;
        if (m_progress > kFadeMs - 1) {
            // Capped so that the alpha below ends at 0 rather than under it. At 40 ms it is 255 -
            // 102 = 153.
            m_progress = kFadeMs;
            m_state = FA_IDLE;
        }
        m_alpha = static_cast<int32_t>(255 - m_progress * 255 / kFadeMs);
        break;
    default: FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}

// ---- Panel motion -------------------------------------------------------------------------

void CSaveDataWindowMotion::SetPosition(int32_t x, int32_t y) {
    // Only the target changes; a motion already under way keeps its own end until the next
    // StartOpen or StartClose.
    m_target.X = static_cast<float>(x);
    m_target.Y = static_cast<float>(y);
}

void CSaveDataWindowMotion::SetSize(int32_t width, int32_t height) {
    m_target.Width = static_cast<float>(width);
    m_target.Height = static_cast<float>(height);
}

void CSaveDataWindowMotion::Start(const SMotionRect& end, uint32_t milliseconds, uint32_t state) {
    // Starting from the current rectangle lets a close that interrupts an opening continue from
    // the size reached so far, without a jump.
    m_start = m_current;
    m_end = end;
    m_elapsed = 0;
    m_duration = milliseconds;
    m_state = state;
    // With no duration the end is taken over immediately and the motion is idle, so no Update is
    // needed.
    if (milliseconds == 0) {
        m_current = m_end;
        m_state = STATE_IDLE;
    }
}

void CSaveDataWindowMotion::StartOpen(uint32_t milliseconds) { Start(m_target, milliseconds, STATE_OPENING); }

void CSaveDataWindowMotion::StartClose(uint32_t milliseconds) {
    // The position stays at the target while width and height shrink to 0, so the panel collapses
    // into its top left corner.
    Start({m_target.X, m_target.Y, 0.0f, 0.0f}, milliseconds, STATE_CLOSING);
}

HRESULT CSaveDataWindowMotion::Update(uint32_t milliseconds) {
    if (m_state == STATE_IDLE) return S_OK;
    if (m_state != STATE_OPENING && m_state != STATE_CLOSING) FAIL_RETURN(E_FAIL);
    // With animation switched off or interrupting input present, the elapsed time is set to the
    // full duration, so the motion finishes within this call.
    if (!g_systemInf.IsInterfaceAnimationEnabled() || IsInterruptInput()) m_elapsed = m_duration;
    m_elapsed += milliseconds;
    if (m_elapsed >= m_duration) {
        m_elapsed = m_duration;
        m_state = STATE_IDLE;
    }
    const float t = m_duration ? static_cast<float>(m_elapsed) / static_cast<float>(m_duration) : 1.0f;
    // Plain linear steps: a width going from 0 to 800 in 200 ms stands at 200 after 50 ms.
    m_current.X = m_start.X + (m_end.X - m_start.X) * t;
    m_current.Y = m_start.Y + (m_end.Y - m_start.Y) * t;
    m_current.Width = m_start.Width + (m_end.Width - m_start.Width) * t;
    m_current.Height = m_start.Height + (m_end.Height - m_start.Height) * t;
    return S_OK;
}

// This and the other getters report the end of the motion, not its current place, so a caller gets
// the final layout while the panel is still moving.
HRESULT CSaveDataWindowMotion::GetRect(RECT* box) const {
    if (!box) FAIL_RETURN(E_INVALIDARG);
    const LONG x = static_cast<LONG>(m_end.X), y = static_cast<LONG>(m_end.Y);
    *box = {x, y, x + static_cast<LONG>(m_end.Width), y + static_cast<LONG>(m_end.Height)};
    return S_OK;
}

// The last two members receive the right and bottom edges, not a size: position 0, 512 with size
// 800 x 88 gives 0, 512, 800, 600.
HRESULT CSaveDataWindowMotion::GetRect(SMotionRect* box) const {
    if (!box) FAIL_RETURN(E_INVALIDARG);
    *box = {m_end.X, m_end.Y, m_end.X + m_end.Width, m_end.Y + m_end.Height};
    return S_OK;
}

HRESULT CSaveDataWindowMotion::GetPosition(POINT* position) const {
    if (!position) FAIL_RETURN(E_INVALIDARG);
    *position = {static_cast<LONG>(m_end.X), static_cast<LONG>(m_end.Y)};
    return S_OK;
}

HRESULT CSaveDataWindowMotion::GetPosition(float* x, float* y) const {
    // Both outputs are required; if either is null, neither is written.
    if (!x || !y) FAIL_RETURN(E_INVALIDARG);
    *x = m_end.X;
    *y = m_end.Y;
    return S_OK;
}

HRESULT CSaveDataWindowMotion::GetSize(SIZE* size) const {
    if (!size) FAIL_RETURN(E_INVALIDARG);
    *size = {static_cast<LONG>(m_end.Width), static_cast<LONG>(m_end.Height)};
    return S_OK;
}

HRESULT CSaveDataWindowMotion::GetSize(float* width, float* height) const {
    if (!width || !height) FAIL_RETURN(E_INVALIDARG);
    *width = m_end.Width;
    *height = m_end.Height;
    return S_OK;
}

// ---- Highlight pulse ----------------------------------------------------------------------

namespace {
// Equal to the two phase lengths together, 150 + 300, so growth spans one full round of the pulse.
constexpr int32_t kGrowMs = 450;
struct SPulsePhase {
    int32_t Units;
    int32_t To;
};
// The first phase barely moves, from 255 to 254, and so acts as a hold; the second drops to 64.
constexpr SPulsePhase kPulsePhases[2] = {{150, 254}, {300, 64}};
}  // namespace

// Neutral values until Restart is called: scale 1.0 and full brightness.
CSaveDataHighlightPulse::CSaveDataHighlightPulse() {
    m_scaleX.StartMsInt(0, 1.0f, 1.0f, 0);
    m_scaleY.StartMsInt(0, 1.0f, 1.0f, 0);
    m_value.Start(0, 255, 255);
}

void CSaveDataHighlightPulse::StartPhase() {
    // Each phase starts from 255 again, so after the drop to 64 the next round begins at full
    // brightness.
    m_value.Start(kPulsePhases[m_phase].Units, 255, kPulsePhases[m_phase].To);
}

void CSaveDataHighlightPulse::Restart(int32_t width, int32_t height) {
    m_phase = 0;
    // The growth is 10 units whatever the size: a width of 100 gives 1.1, a height of 50 gives
    // 1.2. A size of zero or less keeps the scale at 1.0 and avoids the division.
    const float fx = width > 0 ? static_cast<float>(width + 10) / static_cast<float>(width) : 1.0f;
    const float fy = height > 0 ? static_cast<float>(height + 10) / static_cast<float>(height) : 1.0f;
    m_scaleX.StartMsInt(kGrowMs, 1.0f, fx, 0);
    m_scaleY.StartMsInt(kGrowMs, 1.0f, fy, 0);
    StartPhase();
}

void CSaveDataHighlightPulse::Update(uint32_t milliseconds) {
    m_scaleX.Update(milliseconds);
    m_scaleY.Update(milliseconds);
    // While the phase is still running nothing else is due; the code below handles only its end.
    if (m_value.Update(static_cast<int32_t>(milliseconds))) return;
    if (++m_phase > 1) {
        m_phase = 0;
        // The scale reached so far is read before the restart and becomes the new target, so the
        // growth repeats from 1.0 without the size having to be stored.
        m_scaleX.StartMsInt(kGrowMs, 1.0f, m_scaleX.GetValue(), 0);
        m_scaleY.StartMsInt(kGrowMs, 1.0f, m_scaleY.GetValue(), 0);
    }
    StartPhase();
}
