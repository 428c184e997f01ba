/*
 * Plays a one-colour flash over the whole screen as a task. StartFlash turns the given times into
 * a list of phases, Move advances that list by the frame time, and Draw fills the screen with the
 * alpha the last step left behind. The phase object in the task's work is all that Move and Draw
 * share, and Move stops the task once the list has run its last repetition.
 */
#include "Common/EffectControl/ScreenEffect/ScreenFlash.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/ErrorReport.h"

HRESULT CFlashPhases::Setup(uint32_t peakAlpha, uint32_t fadeIn, uint32_t hold, uint32_t fadeOut, uint32_t repeats) {
    if (repeats == 0) return E_INVALIDARG;
    *this = CFlashPhases();
    m_peak = peakAlpha;
    m_repeats = repeats;
    auto add = [this](EFlashPhase kind, uint32_t duration) {
        m_kinds[m_count] = kind;
        m_durations[m_count] = duration;
        ++m_count;
    };
    // A fade of zero length must stay out of the list, because Evaluate divides by its duration.
    if (fadeIn != 0) add(FLASH_FADE_IN, fadeIn);
    // Without a fade in, the hold is added even at length 0, so the list is never empty: times 0,
    // 0, 300 give a hold of 0 and a fade out, while 200, 0, 300 give just the two fades.
    if (hold != 0 || fadeIn == 0) add(FLASH_HOLD, hold);
    if (fadeOut != 0) add(FLASH_FADE_OUT, fadeOut);
    m_kinds[m_count] = FLASH_END;
    m_durations[m_count] = 0;
    return S_OK;
}

// With a peak of 200 and a duration of 100, t = 25 gives 50 in a fade in and 150 in a fade out.
// The 64-bit product keeps long times from overflowing.
void CFlashPhases::Evaluate(uint32_t index, uint32_t t, bool mark) {
    const uint64_t d = m_durations[index];
    switch (m_kinds[index]) {
    case FLASH_FADE_IN: m_alpha = static_cast<uint32_t>(t * static_cast<uint64_t>(m_peak) / d); break;
    case FLASH_HOLD: m_alpha = m_peak; break;
    case FLASH_FADE_OUT: m_alpha = m_peak - static_cast<uint32_t>(t * static_cast<uint64_t>(m_peak) / d); break;
    default: break;
    }
    if (mark) m_entered[index] = true;
}

bool CFlashPhases::Step(uint32_t elapsed) {
    if (m_repetition >= m_repeats) return false;
    const uint32_t t = m_time + elapsed;
    const uint32_t d = m_durations[m_index];
    if (t < d) {
        m_time = t;
        Evaluate(m_index, t, true);
        return true;
    }
    // No mark means this one frame jumped the whole phase, as 16 ms does with a 10 ms fade in.
    if (!m_entered[m_index]) {
        m_time = d;
        Evaluate(m_index, d, true);  // the end value shows for one frame; the next frame moves on
        return true;
    }
    const uint32_t finished = m_index;
    // Surplus time is dropped: at 40 ms a frame, a 100 ms phase is left at 120 and the next one
    // starts from 0.
    m_time = 0;
    if (++m_index >= m_count) {
        if (++m_repetition >= m_repeats) return false;
        m_index = 0;
        // Left set, these marks would make a short phase of the next round count as already shown.
        for (bool& entered : m_entered) entered = false;
    }
    // The finished phase shows its end value once more; the marks of the new round stay clear.
    Evaluate(finished, d, false);
    return true;
}

STaskStepResult CTaskWork_Flash::Move(CTaskInfo* task) {
    CTaskWork_Flash* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    if (!work->Phases.Step(GetEffectFrameMilliseconds())) task->Stop();
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTaskWork_Flash::Draw(CTaskInfo* task) {
    CTaskWork_Flash* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    if (FAILED(BeginEffectScene())) return TASK_STEP_CONTINUE;
    const RECT screen = {0, 0, static_cast<LONG>(g_Graphics.GetScreenWidth()),
                         static_cast<LONG>(g_Graphics.GetScreenHeight())};
    hr = FillRectToDevice(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0, work->Colour,
                          static_cast<uint16_t>(work->Phases.GetAlpha()), work->BlendMode);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    EndEffectScene();
    return TASK_STEP_CONTINUE;
}

HRESULT StartFlash(CTaskInfo** slots, CTaskInfo* parent, uint32_t colour, uint32_t peakAlpha, uint32_t blendMode,
                   uint32_t fadeIn, uint32_t hold, uint32_t fadeOut, uint32_t repeats, uint32_t movePriority,
                   uint32_t drawPriority) {
    // Refused before a task exists; it is the one case in which Setup fails, so its result is not
    // looked at below.
    if (repeats == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    CTaskWork_Flash* work = CreateEffectTask<CTaskWork_Flash>(slots, L"Flash", &task);
    if (!work) return E_FAIL;
    work->Colour = colour;
    work->BlendMode = blendMode;
    work->Phases.Setup(peakAlpha, fadeIn, hold, fadeOut, repeats);
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Step = CTaskWork_Flash::Move;
    task->Draw.Step = CTaskWork_Flash::Draw;
    task->Flags |= TASK_RUNNING | TASK_VISIBLE;
    task->SendEvent(TASK_EVENT_SHOW, 1);
    return InsertEffectTask(parent, task);
}
