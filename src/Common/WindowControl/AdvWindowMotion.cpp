/*
 * Fades the message, name and face windows and both texts together by giving them one common
 * opacity from 0 to 256. StartAdvWindowFade replaces the motion in the caller's slot, and Update
 * then advances it by elapsed time until the duration is reached. Both texts' items stay disabled
 * during the fade and are enabled only when an opening one ends.
 */
#include "Common/WindowControl/AdvWindowMotion.h"

#include <new>

#include "Common/SaveControl/SystemInf.h"
#include "Common/TextControl/AdvText.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/app/Report.h"

HRESULT CAdvWindowMotion_Fade::Setup(const SAdvWindowFadeParam* param) {
    if (!param || !param->MessageRender || !param->NameRender || !param->FaceRender || !param->NameText ||
        !param->MessageText)
        FAIL_RETURN(E_INVALIDARG);
    m_param = *param;
    m_elapsed = 0;
    m_state = STATE_FADING;
    Apply(m_param.Open ? 0 : 256);
    EnableItems(false);
    return S_OK;
}

void CAdvWindowMotion_Fade::Update(uint32_t elapsedMs) {
    if (m_state != STATE_FADING) return;
    // Summed in 64 bits so that a large time step cannot wrap around and restart the fade.
    const uint64_t elapsed = static_cast<uint64_t>(m_elapsed) + elapsedMs;
    // A fade of no duration is complete at its first update (nothing divides by it).
    if (m_param.Duration == 0 || elapsed >= m_param.Duration) {
        m_elapsed = m_param.Duration;
        m_state = STATE_IDLE;
        EnableItems(m_param.Open != 0);
        Apply(m_param.Open ? 256 : 0);
        return;
    }
    m_elapsed = static_cast<uint32_t>(elapsed);
    // With a duration of 200 and 50 elapsed this gives 50 * 256 / 200 = 64; a closing fade turns
    // it into 192.
    uint32_t alpha = static_cast<uint32_t>(static_cast<uint64_t>(m_elapsed) * 256 / m_param.Duration);
    if (!m_param.Open) alpha = 256 - alpha;
    Apply(alpha);
}

void CAdvWindowMotion_Fade::Finish() {
    if (!m_param.MessageRender) return;  // never set up
    if (m_param.Open) {
        Apply(256);
        EnableItems(true);
    } else {
        Apply(0);
    }
}

void CAdvWindowMotion_Fade::Apply(uint32_t alpha) {
    m_alpha = static_cast<int32_t>(alpha);
    m_param.MessageRender->SetOpacity(alpha);
    m_param.NameRender->SetOpacity(alpha);
    m_param.FaceRender->SetOpacity(alpha);
    m_param.NameText->SetOpacity(alpha);
    m_param.MessageText->SetOpacity(alpha);
}

void CAdvWindowMotion_Fade::EnableItems(bool enabled) {
    m_param.NameText->SetItemEnabled(enabled);
    m_param.MessageText->SetItemEnabled(enabled);
}

HRESULT StartAdvWindowFade(IAdvWindowMotionBase** slot, const SAdvWindowFadeParam* param) {
    if (!slot) FAIL_RETURN(E_INVALIDARG);
    // The old motion is brought to its end state before the new one sets its starting opacity.
    if (*slot) {
        if (!(*slot)->IsDone()) (*slot)->Finish();
        delete *slot;
        *slot = nullptr;
    }
    CAdvWindowMotion_Fade* fade = new (std::nothrow) CAdvWindowMotion_Fade;
    if (!fade) FAIL_RETURN(E_OUTOFMEMORY);
    HRESULT hr = fade->Setup(param);
    if (FAILED(hr)) {
        delete fade;
        return hr;
    }
    // S_FALSE means the end state is already applied and the slot stays null, so there is nothing
    // to update.
    if (!g_systemInf.IsInterfaceAnimationEnabled()) {
        fade->Finish();
        delete fade;
        return S_FALSE;
    }
    *slot = fade;
    return S_OK;
}
