/*
 * Runs the icon as a task with two steps: the move step adds the frame's time and advances the
 * cell, and the draw step paints that cell in a scene of its own. CreateAdvWaitIcon must come
 * first; the two setters then reach the work object through the task. Until a skin is set the
 * frame count is 0, and both steps leave the icon alone.
 */
#include "Common/WindowControl/WindowWaitIcon.h"

#include <cstring>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/WindowControl/SkinDatabase.h"

CTWork_WaitIcon::CTWork_WaitIcon() { memset(&m_icon, 0, sizeof m_icon); }

// Resets all but the position. The record is only checked for null here; its priorities are
// applied by CreateAdvWaitIcon.
HRESULT CTWork_WaitIcon::Init(CTaskInfo* task, const SAdvWaitIconInit* init) {
    if (!init) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    memset(&m_icon, 0, sizeof m_icon);
    m_elapsed = 0;
    m_cell = 0;
    m_texture.Clear();
    m_opacity = 256;
    m_task = task;
    return S_OK;
}

HRESULT CTWork_WaitIcon::SetSkin(const SSkinWaitIcon* icon, const AdvWindow::CSkinVTextureList* textures) {
    if (!icon || !textures) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    CVTexture* texture = nullptr;
    HRESULT hr = textures->GetTexture(static_cast<uint32_t>(icon->Image), &texture);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The interval is left out, so a new speed takes effect without a restart. The frame count
    // must be compared: a cell kept from a longer animation could lie past the end of a shorter
    // one.
    const bool same = icon->Image == m_icon.Image && icon->Source[0] == m_icon.Source[0] &&
                      icon->Source[1] == m_icon.Source[1] && icon->Source[2] == m_icon.Source[2] &&
                      icon->Source[3] == m_icon.Source[3] && icon->FrameCount == m_icon.FrameCount &&
                      icon->NextCell[0] == m_icon.NextCell[0] && icon->NextCell[1] == m_icon.NextCell[1] &&
                      texture == m_texture.Get();
    if (!same) {
        m_elapsed = 0;
        m_cell = 0;
    }
    m_icon = *icon;
    // Set after the comparison above, which still needs the old texture. The list and index are
    // handed over, and Draw asks for the texture anew each time.
    m_texture.Set(textures, static_cast<uint32_t>(icon->Image));
    return S_OK;
}

// Time spent hidden is not counted, so the animation goes on from the cell where it stopped.
void CTWork_WaitIcon::Update(uint32_t elapsedMs) {
    if (!m_task || !(m_task->Flags & TASK_VISIBLE) || m_icon.FrameCount <= 0) return;
    m_elapsed += elapsedMs;
    // One cell step at most per frame; a negative interval counts as 0.
    const uint32_t interval = m_icon.Interval > 0 ? static_cast<uint32_t>(m_icon.Interval) : 0;
    if (m_elapsed >= interval) {
        m_cell = (m_cell + 1) % static_cast<uint32_t>(m_icon.FrameCount);
        // The remainder is carried over to keep the pace: with an interval of 100, 90 + 33 = 123
        // steps once and leaves 23. After a long frame, 250 leaves 150, and the next call steps
        // again.
        m_elapsed -= interval;
    }
}

// The source holds left, top, width and height, and each cell lies one fixed step from the last. A
// source of 0, 0, 32, 32 with a step of 32, 0 puts cell 3 at 96 to 128 across.
RECT CTWork_WaitIcon::GetCellRect() const {
    RECT r;
    r.left = m_icon.Source[0] + m_icon.NextCell[0] * static_cast<int32_t>(m_cell);
    r.top = m_icon.Source[1] + m_icon.NextCell[1] * static_cast<int32_t>(m_cell);
    r.right = r.left + m_icon.Source[2];
    r.bottom = r.top + m_icon.Source[3];
    return r;
}

HRESULT CTWork_WaitIcon::Draw() {
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    HRESULT hr = g_Graphics.BeginScene();
    if (FAILED(hr)) return REPORT_HR(hr);
    // The texture is the window's: none once the window or its list went first, and nothing to
    // draw from while the window has let it go for a screen opened over the scene.
    CVTexture* texture = m_texture.Get();
    if (m_icon.FrameCount > 0 && texture && !texture->IsTemporarilyReleased()) {
        const RECT source = GetCellRect();
        hr = DrawSprite(&g_Graphics, nullptr, m_x, m_y, texture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                        static_cast<uint16_t>(m_opacity > 255 ? 255 : m_opacity), SPRITE_BLEND_NORMAL, 0.0f);
        // Logged without returning, so that EndScene still closes the scene begun above.
        if (FAILED(hr)) LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    }
    g_Graphics.EndScene();
    return hr;
}

STaskStepResult CTWork_WaitIcon::MoveStep(CTaskInfo* task) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    work->Update(GetTaskFrameInput().Milliseconds);
    return TASK_STEP_CONTINUE;
}

// The result of Draw is ignored: a failed draw costs one picture and the task goes on. Only a task
// without the right work object ends in an error.
STaskStepResult CTWork_WaitIcon::DrawStep(CTaskInfo* task) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    work->Draw();
    return TASK_STEP_CONTINUE;
}

HRESULT CreateAdvWaitIcon(CTaskInfo** slot, CTaskInfo* parent, const SAdvWaitIconInit* init) {
    if (!init) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    CTaskInfo* task = CreateTask(SRC_LOC, slot, nullptr);
    CTaskWorkAlloc<CTWork_WaitIcon> alloc;
    CTWork_WaitIcon* work = task ? dynamic_cast<CTWork_WaitIcon*>(
                                       GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_WaitIcon)))
                                 : nullptr;
    if (!work) {
        REPORT_ERR();
        // The task is not in the tree yet, so it is released directly; once inserted, a failure
        // stops it instead.
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = init->MovePriority;
    task->DrPrio() = init->DrawPriority;
    task->Step = CTWork_WaitIcon::MoveStep;
    task->Draw.Step = CTWork_WaitIcon::DrawStep;
    InsertTask(parent, task);
    HRESULT hr = work->Init(task, init);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

// The position changes only when the skin was accepted, so a failure leaves the old icon in its
// old place.
HRESULT SetAdvWaitIconSkin(CTaskInfo* task, const SSkinWaitIcon* icon, const AdvWindow::CSkinVTextureList* textures,
                           int32_t x, int32_t y) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = work->SetSkin(icon, textures))) return REPORT_HR(hr);
    work->SetPosition(x, y);
    return S_OK;
}

// Moves the icon without touching its animation.
HRESULT SetAdvWaitIconPosition(CTaskInfo* task, int32_t x, int32_t y) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return REPORT_HR(hr);
    work->SetPosition(x, y);
    return S_OK;
}
