/*
 * Reads a game pad, turns sticks and triggers into button bits, and merges the result into the
 * program's key input. A worker thread samples the pad and ORs what it sees into m_gathered, so a
 * press that begins and ends between two Update calls is not lost. Update takes those bits under
 * m_lock, adds a fresh reading and derives the triggered, released and repeated sets.
 * MapPadToInput hands these sets on and therefore belongs after Update. StartThread and StopThread
 * bracket the worker's life; without it Update works from its own reading alone.
 */
#include "Lib/dx/360controller.h"

#include <process.h>

#include <cerrno>

#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kPollIntervalMs = 5;
// With no pad connected the thread only looks for one coming, a few times a second.
constexpr uint32_t kDisconnectedPollIntervalMs = 100;
// Caps what one Update adds to the 16-bit repeat timers, which are compared as signed values. With
// the default delay a timer at 399 reaches at most 10399.
constexpr uint32_t kMaxElapsed = 10000;

// The six axes of a state: left X, left Y, right X, right Y, triggers scaled to 0..32767.
void ConvertPadState(const SPadState& state, int16_t axes[6]) {
    axes[0] = state.LeftX;
    axes[1] = state.LeftY;
    axes[2] = state.RightX;
    axes[3] = state.RightY;
    // A trigger at 255 becomes 32767 and one at 128 becomes 16447, so triggers share the positive
    // range of the sticks.
    axes[4] = static_cast<int16_t>(state.LeftTrigger * 32767 / 255);
    axes[5] = static_cast<int16_t>(state.RightTrigger * 32767 / 255);
}

// The ten strengths from the six axes (stick directions taken so that the named one is positive).
void ComputeStrengths(const int16_t axes[6], const int32_t thresholds[PAD_ANALOG_COUNT],
                      uint8_t strengths[PAD_ANALOG_COUNT]) {
    // The values are 32 bits wide because negating a stick at -32768 gives 32768, which does not
    // fit int16_t. The order here fixes the meaning of every threshold and strength index.
    const int32_t values[PAD_ANALOG_COUNT] = {-axes[0], axes[0], axes[1], -axes[1], -axes[2],
                                              axes[2],  axes[3], -axes[3], axes[4], axes[5]};
    for (uint32_t i = 0; i < PAD_ANALOG_COUNT; ++i) strengths[i] = PadAnalogStrength(values[i], thresholds[i]);
}
}  // namespace

uint32_t XInputCodeToPadBit(uint32_t code) {
    // Codes 0..9 are bits 0..9, codes 10..13 are bits 12..15 and the analog codes start at bit 16;
    // bits 10 and 11 have no code. Code 11, for example, gives 0x2000.
    if (code < 10) return 1u << code;
    if (code < 14) return 0x1000u << (code - 10);
    if (code < PAD_CODE_COUNT) return 0x10000u << (code - 14);
    return 0;
}

uint32_t PadBitToXInputCode(uint32_t bits) {
    // With several bits set the lowest code wins.
    for (uint32_t code = 0; code < PAD_CODE_COUNT; ++code)
        if (bits & XInputCodeToPadBit(code)) return code;
    return PAD_CODE_COUNT;
}

uint8_t PadAnalogStrength(int32_t v, int32_t t) {
    if (v < t) return 0;
    // The strength rises from 0 at the threshold to 255 at 32767: with t = 8000, v = 20000 gives
    // 12000 x 255 / 24767 = 123. A span of at least 1 prevents a division by zero for t of 32767
    // or more.
    const int64_t span = 32767 - static_cast<int64_t>(t) > 0 ? 32767 - static_cast<int64_t>(t) : 1;
    const int64_t s = (static_cast<int64_t>(v) - t) * 255 / span;
    // The clamp is needed for v = 32768, a stick at its negative end, which lies past the end of
    // the span.
    return static_cast<uint8_t>(s > 255 ? 255 : s);
}

uint32_t C360Controller::ComputeButtons(const SPadState& state, const int32_t thresholds[PAD_ANALOG_COUNT],
                                        uint8_t strengths[PAD_ANALOG_COUNT]) {
    int16_t axes[6];
    ConvertPadState(state, axes);
    ComputeStrengths(axes, thresholds, strengths);
    uint32_t bits = state.Buttons;
    if (strengths[8] > PAD_PRESS_LEVEL) bits |= PAD_BIT_LT;
    if (strengths[9] > PAD_PRESS_LEVEL) bits |= PAD_BIT_RT;
    // Strengths 0..7 go to consecutive bits, so the stick bits must keep the order in which
    // ComputeStrengths lists the directions.
    for (uint32_t i = 0; i < 8; ++i)
        if (strengths[i] > PAD_PRESS_LEVEL) bits |= PAD_BIT_LEFT_STICK_LEFT << i;
    return bits;
}

C360Controller::C360Controller()
    : m_thread(nullptr), m_threadId(0), m_startEvent(nullptr), m_startResult(S_OK), m_gathered(0), m_strength{},
      m_axes{}, m_timer{}, m_repeating(0), m_delay(400), m_interval(200) {
    // The lock must exist before ResetThresholds enters it.
    InitializeCriticalSection(&m_lock);
    ResetThresholds();
}

C360Controller::~C360Controller() {
    // The thread uses the lock, so it has to be gone before the lock is deleted.
    StopThread();
    DeleteCriticalSection(&m_lock);
}

// The polling thread reads the thresholds under the lock; they change under it too.
void C360Controller::ResetThresholds() {
    EnterCriticalSection(&m_lock);
    for (int32_t& t : m_threshold) t = PAD_DEFAULT_THRESHOLD;
    LeaveCriticalSection(&m_lock);
}

HRESULT C360Controller::SetThreshold(uint32_t index, int32_t value) {
    if (index >= PAD_ANALOG_COUNT) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // A minimum of 1 keeps a centred stick at strength 0, and a maximum of 32766 leaves a span of
    // at least 1 for PadAnalogStrength.
    if (value < 1) value = 1;
    if (value > 32766) value = 32766;
    EnterCriticalSection(&m_lock);
    m_threshold[index] = value;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

uint8_t C360Controller::GetAnalogOfInputCode(uint32_t code) const {
    // Codes 16 and up are the stick directions, strengths 0..7; the triggers have codes 14 and 15
    // but strengths 8 and 9. Purely digital buttons report 0.
    if (code >= 16 && code < PAD_CODE_COUNT) return m_strength[code - 16];
    if (code == 14) return m_strength[8];
    if (code == 15) return m_strength[9];
    return 0;
}

uint32_t C360Controller::GetGathered() {
    EnterCriticalSection(&m_lock);
    // Only a look: the bits stay for the next Update to take.
    uint32_t bits = m_gathered;
    LeaveCriticalSection(&m_lock);
    return bits;
}

void C360Controller::SetRepeat(uint16_t delay, uint16_t interval) {
    // Update compares timers as signed 16-bit values, so settings with the top bit set become 0. A
    // limit of 0 repeats a held button on every Update.
    m_delay = (delay & 0x8000) ? 0 : delay;
    m_interval = (interval & 0x8000) ? 0 : interval;
}

void C360Controller::ResetState() {
    EnterCriticalSection(&m_lock);
    m_gathered = 0;
    LeaveCriticalSection(&m_lock);
    // With Held cleared, a button that is still down counts as newly triggered at the next Update.
    Held = Triggered = Released = Repeated = 0;
    m_repeating = 0;
    memset(m_timer, 0, sizeof(m_timer));
    memset(m_strength, 0, sizeof(m_strength));
    memset(m_axes, 0, sizeof(m_axes));
}

void C360Controller::Update(uint32_t elapsedMs, bool dropGathered) {
    const uint32_t previous = Held;
    SPadState state{};
    // A failed read counts as a pad at rest, so unplugging it releases what was held.
    if (GetPadState(PadIndex, &state) != 0) state = SPadState{};
    EnterCriticalSection(&m_lock);
    // Reading and clearing under one lock ensures that a sample from the thread lands either in
    // this Update or in the next.
    Held = m_gathered;
    m_gathered = 0;
    LeaveCriticalSection(&m_lock);
    const uint32_t e = elapsedMs < kMaxElapsed ? elapsedMs : kMaxElapsed;
    // Drops only the presses collected since the last Update; buttons down in the fresh reading
    // still count.
    if (dropGathered) Held = 0;
    ConvertPadState(state, m_axes);
    ComputeStrengths(m_axes, m_threshold, m_strength);
    Held |= ComputeButtons(state, m_threshold, m_strength);
    Triggered = Held & ~previous;
    Released = previous & ~Held;
    Repeated = Triggered;
    for (uint32_t code = 0; code < PAD_CODE_COUNT; ++code) {
        uint32_t b = XInputCodeToPadBit(code);
        if ((previous & b) && (Held & b)) {
            // At 16 ms per call and the default settings, the first repeat comes 25 calls after
            // the press (400 ms) and later ones every 13 calls (208 ms), since the timer restarts
            // from 0 and drops the excess.
            m_timer[code] = static_cast<uint16_t>(m_timer[code] + e);
            int32_t limit = (m_repeating & b) ? m_interval : m_delay;
            if (static_cast<int16_t>(m_timer[code]) >= limit) {
                Repeated |= b;
                m_repeating |= b;
                m_timer[code] = 0;
            }
        } else {
            // A release forgets the repeat phase, so the next press waits for the long delay
            // again.
            m_repeating &= ~b;
            m_timer[code] = 0;
        }
    }
}

unsigned __stdcall C360Controller::ThreadEntry(void* self) {
    static_cast<C360Controller*>(self)->PollThread();
    return 0;
}

void C360Controller::PollThread() {
    LogReport(SRC_LOC, REPORT_INFO, L"ワーカースレッドを開始します : ThreadID=0x%x", GetCurrentThreadId());
    MSG message;
    // The queue must exist before StartThread is let go, or a WM_QUIT posted by StopThread could
    // not be delivered.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the thread's queue
    m_startResult = static_cast<HRESULT>(OnThreadStart());
    // m_startResult is stored first because StartThread reads it as soon as the event is set.
    SetEvent(m_startEvent);
    if (m_startResult != 0) {
        REPORT_ERR();
        return;
    }
    for (;;) {
        // Waiting messages are drained before the next sample. Those without a window are dropped,
        // except WM_QUIT, which ends the loop.
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) break;
            if (message.hwnd) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            continue;
        }
        EnterCriticalSection(&m_lock);
        SPadState state{};
        const bool connected = GetPadState(PadIndex, &state) == 0;
        if (!connected) state = SPadState{};
        // A local array, so the thread leaves m_strength to Update.
        uint8_t strengths[PAD_ANALOG_COUNT];
        m_gathered |= ComputeButtons(state, m_threshold, strengths);
        LeaveCriticalSection(&m_lock);
        // Woken early by a message (the quit of StopThread).
        MsgWaitForMultipleObjects(0, nullptr, FALSE, connected ? kPollIntervalMs : kDisconnectedPollIntervalMs,
                                  QS_ALLINPUT);
    }
    // Reached only after a successful OnThreadStart, and on the same thread.
    OnThreadEnd();
    LogReport(SRC_LOC, REPORT_INFO, L"ワーカースレッドを終了します : ThreadID=0x%x", GetCurrentThreadId());
}

HRESULT C360Controller::StartThread() {
    if (m_thread) return S_OK;
    m_startResult = S_OK;
    m_startEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_startEvent) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        return ReportHResult(SRC_LOC, hr), hr;
    }
    uintptr_t thread = _beginthreadex(nullptr, 0, ThreadEntry, this, 0, &m_threadId);
    HRESULT hr = S_OK;
    if (!thread) {
        LogReport(SRC_LOC, REPORT_ERROR, L"errno=%u", static_cast<unsigned>(errno));
        hr = E_FAIL;
    } else {
        m_thread = reinterpret_cast<HANDLE>(thread);
        // Blocks until OnThreadStart has finished on the new thread, so its failure can be
        // returned from here.
        if (WaitForSingleObject(m_startEvent, INFINITE) == WAIT_FAILED)
            hr = HRESULT_FROM_WIN32(GetLastError());
        else if (m_startResult < 0)
            hr = m_startResult;
    }
    CloseHandle(m_startEvent);
    m_startEvent = nullptr;
    if (FAILED(hr)) {
        if (m_thread) {
            // After a failed start the thread leaves by itself, so it is waited for without
            // posting a quit.
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        m_thread = nullptr;
        m_threadId = 0;
        return hr;
    }
    SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    return S_OK;
}

void C360Controller::StopThread() {
    if (!m_thread) return;
    SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    // The message also wakes the thread from its wait between samples. The wait below has no time
    // limit, so this must not be called from the polling thread, which would wait for itself.
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
}

int32_t C360KeyMap::Add(uint64_t mask, uint32_t padBit) {
    m_map.emplace(mask, padBit);
    return 0;
}

void MapPadToInput(CInputPlus* input, C360Controller* pad, C360KeyMap* keys) {
    if (!input || !pad || !keys) {
        REPORT_ERR();
        return;
    }
    for (const auto& entry : keys->Entries()) {
        uint64_t mask = entry.first;
        uint32_t bit = entry.second;
        // A set the button is not in contributes 0, so each entry adds its keys only to the sets
        // its button belongs to.
        input->MergeKeySets((pad->Held & bit) ? mask : 0, (pad->Triggered & bit) ? mask : 0,
                            (pad->Repeated & bit) ? mask : 0, (pad->Released & bit) ? mask : 0);
        // If an entry carries several pad bits, any of them sets the keys, but the analog value
        // comes from the one with the lowest code.
        input->RaiseAnalogValues(mask, pad->GetAnalogOfInputCode(PadBitToXInputCode(bit)));
    }
}
