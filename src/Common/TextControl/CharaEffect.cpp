/*
 * Gives message text its per-character shake and shrink motions, chosen by an effect number. An
 * effect object holds the parameters, and its CreateUnit copies them into a fresh unit for one
 * character. From then on Update advances the unit by elapsed time and Apply puts the current
 * state on the draw transform, adding offsets and multiplying scales so that earlier adjustments
 * survive. Vibration runs from Init on, while a pump stands still until it is first applied.
 */
#include "Common/TextControl/CharaEffect.h"

#include <cstdlib>
#include <new>

#include "Lib/app/Report.h"

// The base unit accepts each call and changes nothing, so a derived unit overrides just the steps
// it needs. Pump leaves OnRevealEnd alone and so keeps shrinking after the reveal.
HRESULT CTextFieldCharaEffectUnit::Apply(SCharTransform*) { return S_OK; }
HRESULT CTextFieldCharaEffectUnit::Update(uint32_t) { return S_OK; }
HRESULT CTextFieldCharaEffectUnit::Stop() { return S_OK; }
HRESULT CTextFieldCharaEffectUnit::OnRevealEnd() { return S_OK; }
HRESULT CTextFieldCharaEffectUnit::Start() { return S_OK; }

CTextFieldCharaEffectUnit* CTextFieldCharaEffect::CreateUnit() { return new (std::nothrow) CTextFieldCharaEffectUnit; }

// ---- Vibration ------------------------------------------------------------------------

CTextFieldCharaEffectUnit_Vibration::CTextFieldCharaEffectUnit_Vibration()
    : m_amplitudeX(0), m_amplitudeY(0), m_elapsed(0), m_period(0), m_stopAtRevealEnd(true), m_fromX(0), m_fromY(0),
      m_toX(0), m_toY(0), m_currentX(0), m_currentY(0) {}

// Position and both path ends are zeroed before NewTarget, so the first path leads from rest to a
// random offset.
void CTextFieldCharaEffectUnit_Vibration::Init(int32_t amplitudeX, int32_t amplitudeY, uint32_t period,
                                               bool stopAtRevealEnd) {
    m_amplitudeX = amplitudeX;
    m_amplitudeY = amplitudeY;
    m_period = period;
    m_stopAtRevealEnd = stopAtRevealEnd;
    m_elapsed = 0;
    m_fromX = m_fromY = m_toX = m_toY = m_currentX = m_currentY = 0;
    NewTarget();
}

// The old target becomes the new start, so consecutive paths join without a jump. Amplitude 3
// gives rand() % 7 - 3, which is -3 to 3 with both ends included.
void CTextFieldCharaEffectUnit_Vibration::NewTarget() {
    m_fromX = m_toX;
    m_fromY = m_toY;
    m_toX = m_amplitudeX ? std::rand() % (2 * m_amplitudeX + 1) - m_amplitudeX : 0;
    m_toY = m_amplitudeY ? std::rand() % (2 * m_amplitudeY + 1) - m_amplitudeY : 0;
}

HRESULT CTextFieldCharaEffectUnit_Vibration::Apply(SCharTransform* transform) {
    if (!transform) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    transform->Dx += m_currentX;
    transform->Dy += m_currentY;
    return S_OK;
}

HRESULT CTextFieldCharaEffectUnit_Vibration::Update(uint32_t elapsed) {
    m_elapsed += elapsed;
    // Time beyond the period is dropped, not carried into the next path.
    if (m_elapsed >= m_period) {
        m_elapsed = 0;
        NewTarget();
    }
    const float f = m_period ? static_cast<float>(m_elapsed) / static_cast<float>(m_period) : 0.0f;
    // Linear step cut to whole pixels: from -2 to 3 at 15 of 30, 5 * 0.5 = 2.5 is cut to 2 and the
    // result is 0.
    m_currentX = static_cast<int32_t>(static_cast<float>(m_toX - m_fromX) * f) + m_fromX;
    m_currentY = static_cast<int32_t>(static_cast<float>(m_toY - m_fromY) * f) + m_fromY;
    return S_OK;
}

// Does not halt at once: the path under way runs on, the next target is then 0, and the character
// glides back to rest.
HRESULT CTextFieldCharaEffectUnit_Vibration::Stop() {
    m_amplitudeX = 0;
    m_amplitudeY = 0;
    return S_OK;
}

HRESULT CTextFieldCharaEffectUnit_Vibration::OnRevealEnd() {
    if (!m_stopAtRevealEnd) return S_OK;
    HRESULT hr = Stop();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void CTextFieldCharaEffect_Vibration::SetParameters(int32_t amplitudeX, int32_t amplitudeY, uint32_t period) {
    m_amplitudeX = amplitudeX;
    m_amplitudeY = amplitudeY;
    m_period = period;
}

CTextFieldCharaEffectUnit* CTextFieldCharaEffect_Vibration::CreateUnit() {
    auto* unit = new (std::nothrow) CTextFieldCharaEffectUnit_Vibration;
    if (unit) unit->Init(m_amplitudeX, m_amplitudeY, m_period, m_stopAtRevealEnd);
    return unit;
}

// ---- Pump ------------------------------------------------------------------------------

CTextFieldCharaEffectUnit_Pump::CTextFieldCharaEffectUnit_Pump()
    : m_startX(0), m_startY(0), m_elapsed(0), m_duration(0), m_scaleX(1.0f), m_scaleY(1.0f), m_waiting(true) {}

void CTextFieldCharaEffectUnit_Pump::Init(float scaleX, float scaleY, uint32_t duration) {
    m_startX = scaleX;
    m_startY = scaleY;
    m_duration = duration;
    m_elapsed = 0;
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_waiting = true;
}

HRESULT CTextFieldCharaEffectUnit_Pump::Apply(SCharTransform* transform) {
    if (!transform) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    transform->ScaleX *= m_scaleX;
    transform->ScaleY *= m_scaleY;
    // The first draw shows the full starting scale and starts the clock, so time spent before it
    // does not shorten the shrink.
    return Start();
}

HRESULT CTextFieldCharaEffectUnit_Pump::Update(uint32_t elapsed) {
    if (m_waiting) return S_OK;
    m_elapsed = m_elapsed + elapsed > m_duration ? m_duration : m_elapsed + elapsed;
    const float f = m_duration ? static_cast<float>(m_elapsed) / static_cast<float>(m_duration) : 0.0f;
    // Only the part beyond 1.0 shrinks: a start of 1.6 at 50 of 100 gives 0.6 * 0.5 + 1 = 1.3.
    m_scaleX = (m_startX - 1.0f) * (1.0f - f) + 1.0f;
    m_scaleY = (m_startY - 1.0f) * (1.0f - f) + 1.0f;
    return S_OK;
}

// Jumps straight to normal size, unlike the vibration's Stop.
HRESULT CTextFieldCharaEffectUnit_Pump::Stop() {
    m_elapsed = m_duration;
    m_waiting = false;
    m_scaleX = m_scaleY = 1.0f;
    return S_OK;
}

HRESULT CTextFieldCharaEffectUnit_Pump::Start() {
    m_waiting = false;
    return S_OK;
}

void CTextFieldCharaEffect_Pump::SetParameters(float scaleX, float scaleY, uint32_t duration) {
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_duration = duration;
}

CTextFieldCharaEffectUnit* CTextFieldCharaEffect_Pump::CreateUnit() {
    auto* unit = new (std::nothrow) CTextFieldCharaEffectUnit_Pump;
    if (unit) unit->Init(m_scaleX, m_scaleY, m_duration);
    return unit;
}

// The caller owns the returned object. Number 2 gives amplitude 2 on both axes with period 30;
// number 5 takes kScales[1], 1.6, with duration 100.
CTextFieldCharaEffect* CreateCharEffect(uint32_t number) {
    CTextFieldCharaEffect* effect = nullptr;
    if (number >= 1 && number <= 3) {
        auto* vibration = new (std::nothrow) CTextFieldCharaEffect_Vibration;
        if (vibration) vibration->SetParameters(static_cast<int32_t>(number), static_cast<int32_t>(number), 30);
        effect = vibration;
    } else if (number >= 4 && number <= 6) {
        static const float kScales[3] = {1.3f, 1.6f, 2.0f};
        auto* pump = new (std::nothrow) CTextFieldCharaEffect_Pump;
        if (pump) pump->SetParameters(kScales[number - 4], kScales[number - 4], 100);
        effect = pump;
    }
    if (!effect) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return effect;
}
