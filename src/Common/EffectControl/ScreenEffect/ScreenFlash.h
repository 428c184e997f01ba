// The screen flash: one colour over the whole screen whose alpha fades in, holds and fades
// out, the list run a given number of times; the task then stops itself.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

enum EFlashPhase : uint32_t { FLASH_FADE_IN = 0, FLASH_HOLD = 1, FLASH_FADE_OUT = 2, FLASH_END = 3 };

// The phase list and its clock.
class CFlashPhases {
public:
    // repeats at least 1 (E_INVALIDARG otherwise).
    HRESULT Setup(uint32_t peakAlpha, uint32_t fadeIn, uint32_t hold, uint32_t fadeOut, uint32_t repeats);
    // Steps by elapsed ms; false once the last repetition has ended (no further evaluation).
    bool Step(uint32_t elapsed);
    uint32_t GetAlpha() const { return m_alpha; }
    uint32_t GetPhaseCount() const { return m_count; }
    EFlashPhase GetPhaseKind(uint32_t index) const { return m_kinds[index]; }

private:
    void Evaluate(uint32_t index, uint32_t t, bool mark);

    uint32_t m_peak = 0, m_repeats = 1;
    EFlashPhase m_kinds[4] = {FLASH_END, FLASH_END, FLASH_END, FLASH_END};
    uint32_t m_durations[4] = {};
    uint32_t m_count = 0;
    bool m_entered[4] = {};
    uint32_t m_time = 0, m_index = 0, m_alpha = 0, m_repetition = 0;
};

class CTaskWork_Flash : public ITaskWork {
public:
    static STaskStepResult Move(CTaskInfo* task);
    static STaskStepResult Draw(CTaskInfo* task);
    uint32_t Colour = 0;
    uint32_t BlendMode = 0;
    CFlashPhases Phases;
};

HRESULT StartFlash(CTaskInfo** slots, CTaskInfo* parent, uint32_t colour, uint32_t peakAlpha, uint32_t blendMode,
                   uint32_t fadeIn, uint32_t hold, uint32_t fadeOut, uint32_t repeats, uint32_t movePriority,
                   uint32_t drawPriority);
