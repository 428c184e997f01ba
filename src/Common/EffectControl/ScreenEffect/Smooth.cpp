/*
 * Blurs the current picture in two passes, sideways and then vertically, by laying shifted, fading
 * copies of it over itself. StartSmooth checks the parameters, sizes the sprite batch through
 * Setup and gives the task its two step functions. The Draw step opens a scene and calls
 * CSmooth::Draw, which captures the screen into the shared work texture before each Pass. Setup
 * has to succeed first, because a non-zero pass count is also the sign that the batch exists. The
 * record functions carry the same parameters through a checksummed byte stream.
 */
#include "Common/EffectControl/ScreenEffect/Smooth.h"

#include <cmath>

#include "Common/AdvObject/AdvModule.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/ErrorReport.h"

using namespace AdvObject;

// A rejected count returns before the old batch is touched. After the release m_passes stays 0
// until Create succeeds, so a failed Setup makes Draw refuse to run.
HRESULT CSmooth::Setup(uint32_t passes) {
    if (passes < 1 || passes > kSmoothMaxPasses) return E_INVALIDARG;
    m_batch.Release();
    m_passes = 0;
    // Pass adds two sprites per step, one on each side, so 10 passes need room for 20.
    HRESULT hr = m_batch.Create(passes * 2);
    if (FAILED(hr)) return hr;
    m_passes = passes;
    return S_OK;
}

void CSmooth::Release() {
    m_passes = 0;
    m_batch.Release();
}

// The fraction stays below 1 for i up to m_passes, so a non-zero alpha never fades out completely.
// With one pass and alpha 255 the divisor is 4: the positive copy gets 255 - 182 = 73 and the
// negative one 255 - 215 = 40.
uint16_t CSmooth::CopyAlpha(uint32_t i, bool negative, uint32_t alpha) const {
    const double f = 2.0 * m_passes + 2.0;
    const double fraction = negative ? (2.0 * i) / f : (2.0 * i - 1.0) / f;
    return static_cast<uint16_t>(alpha - static_cast<uint32_t>(alpha * std::pow(fraction, 0.24)));
}

HRESULT CSmooth::Pass(int32_t dx, int32_t dy, uint32_t alpha) {
    CVTexture* texture = GetEffectWorkTexture();
    m_batch.Clear();
    m_batch.SetBlendMode(0);
    HRESULT hr = m_batch.SetTexture(texture);
    if (FAILED(hr)) return hr;
    const RECT source = {0, 0, 1280, 720};
    // Nearer copies go in first, so the farther and fainter ones lie on top of them.
    for (uint32_t i = 1; i <= m_passes; ++i) {
        const int32_t n = static_cast<int32_t>(i);
        m_batch.AddSimple(n * dx, n * dy, &source, CopyAlpha(i, false, alpha));
        m_batch.AddSimple(-n * dx, -n * dy, &source, CopyAlpha(i, true, alpha));
    }
    return m_batch.Draw(&g_Graphics, nullptr);
}

HRESULT CSmooth::Draw(int32_t offset, uint32_t alpha) {
    if (m_passes == 0) return E_VM_MISSING;
    if (offset == 0 || (alpha & 0xFFFF) == 0 || !IsHeavyImageEffectEnabled()) return S_OK;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    CVTexture* texture = GetEffectWorkTexture();
    HRESULT hr = g_Graphics.CopyScreenToTexture(texture);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Only the low 16 bits count: 0x100 is cut to 255, while 0x10000 was already turned away above
    // as 0.
    const uint32_t a = (alpha & 0xFFFF) >= 256 ? 255 : (alpha & 0xFFFF);
    hr = Pass(offset, 0, a);
    // The second capture takes in the sideways result, so the vertical pass spreads that and not
    // the original picture.
    if (SUCCEEDED(hr)) hr = g_Graphics.CopyScreenToTexture(texture);
    if (SUCCEEDED(hr)) hr = Pass(0, offset, a);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

void CTaskWork_Smooth::Reset() {
    Task = nullptr;
    Offset = 0;
    Alpha = 0;
    Smooth.Release();
}

STaskStepResult CTaskWork_Smooth::Move(CTaskInfo* task) {
    CTaskWork_Smooth* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTaskWork_Smooth::Draw(CTaskInfo* task) {
    CTaskWork_Smooth* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetTransforms();
    g_Graphics.SetFullViewport();
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    // CSmooth::Draw reports its own copy and draw failures, so the result is dropped here and the
    // scene is closed either way.
    work->Smooth.Draw(work->Offset, work->Alpha);
    EndEffectScene();
    return TASK_STEP_CONTINUE;
}

HRESULT CheckSmoothParam(const SSmoothParam& p) {
    // The offset is bounded so that pass count x offset stays far inside 32 bits.
    return p.PassCount >= 1 && p.PassCount <= kSmoothMaxPasses && p.Offset >= -kSmoothMaxOffset &&
                   p.Offset <= kSmoothMaxOffset
               ? S_OK
               : E_INVALIDARG;
}

HRESULT StartSmooth(CTaskInfo** slots, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                    const SSmoothParam* param) {
    if (!param || FAILED(CheckSmoothParam(*param))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    CTaskWork_Smooth* work = CreateEffectTask<CTaskWork_Smooth>(slots, L"Smooth", &task);
    if (!work) return E_FAIL;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Step = CTaskWork_Smooth::Move;
    task->Draw.Step = CTaskWork_Smooth::Draw;
    HRESULT hr = work->Smooth.Setup(param->PassCount);
    // From here on a task exists, so a failure has to give it up through AbandonEffectTask instead
    // of just returning.
    if (FAILED(hr)) return AbandonEffectTask(task, hr);
    work->Task = task;
    work->Offset = param->Offset;
    work->Alpha = param->Alpha;
    task->Flags |= TASK_VISIBLE;
    return InsertEffectTask(parent, task);
}

HRESULT WriteSmoothRecord(uint8_t** cursor, uint32_t* remaining, const SSmoothParam& p) {
    uint16_t crc = 0;
    // The chain stops at the first write that fails. A negative offset is stored as its 32-bit
    // pattern, -2 as 0xFFFFFFFE, and the reader casts it back.
    bool ok = PutRecordTag(cursor, remaining, &crc, "SMTH") && PutU32(cursor, remaining, &crc, p.PassCount) &&
              PutU32(cursor, remaining, &crc, static_cast<uint32_t>(p.Offset)) &&
              PutU32(cursor, remaining, &crc, p.Alpha) && PutCrc(cursor, remaining, crc);
    if (!ok) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ReadSmoothRecord(const uint8_t** cursor, uint32_t* remaining, SSmoothParam* param) {
    if (!param) return E_INVALIDARG;
    uint16_t crc = 0;
    // Values are gathered in a local copy, so the caller's structure keeps its contents when the
    // record is rejected.
    SSmoothParam p{};
    uint32_t offset = 0;
    bool ok = TakeRecordTag(cursor, remaining, &crc, "SMTH") && TakeU32(cursor, remaining, &crc, &p.PassCount) &&
              TakeU32(cursor, remaining, &crc, &offset) && TakeU32(cursor, remaining, &crc, &p.Alpha) &&
              TakeCrc(cursor, remaining, &crc, nullptr);
    p.Offset = static_cast<int32_t>(offset);
    if (!ok || FAILED(CheckSmoothParam(p))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_EFFECT_RECORD_DAMAGED;
    }
    *param = p;
    return S_OK;
}
