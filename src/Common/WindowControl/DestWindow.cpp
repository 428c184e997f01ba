// The choice window task.
#include "Common/TestSwitches.h"
#include "Common/WindowControl/DestWindow.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TextControl/TextAttributes.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "Lib/app/ThreadWorker.h"

using GsUIF::CItem;

namespace {

// The bars are centred across the screen, (1280 - 724) / 2 = 278, and the pitch is the bar height
// of 67 plus a gap of 20.
constexpr int32_t kBarX = 278, kBarWidth = 724, kBarHeight = 67, kBarPitch = 87;
constexpr int32_t kTextOffsetX = 96, kTextOffsetY = 10;
constexpr int32_t kScreenWidth = 1280, kScreenHeight = 720;
// Marks m_job as empty. Release cancels a job only when m_job holds something else.
constexpr uint32_t kNoJob = 0xFFFFFFFF;
constexpr int32_t kEventComponentNotice = 16;
constexpr uint32_t kTrayAllowAll = 0x3FF, kTrayAllowModes = 0x3;

// Setup stores the work object as the parent item's user data, which is how a plain callback
// reaches OnItemMessage.
int32_t DestItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_Dest* work = static_cast<CTWork_Dest*>(userData);
    if (work) return work->OnItemMessage(item, message, param);
    return GsUIF::DefItemProc(item, message, param, userData);
}

// Any failure from RunState ends up here and goes to the exit error report, so the states just
// return their error code.
STaskStepResult DestTaskStep(CTaskInfo* task) {
    CTWork_Dest* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = work->RunState(g_FrameTimer.Clamped);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult DestTaskDraw(CTaskInfo* task) {
    CTWork_Dest* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_CONTINUE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    const HRESULT begun = g_Graphics.BeginScene();
    const HRESULT hr = work->DrawBars();
    // EndScene must pair with a BeginScene that succeeded. DrawBars may return S_FALSE while the
    // window is still loading, which does not count as a failure below.
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

int32_t DestTaskEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    CTWork_Dest* work = dynamic_cast<CTWork_Dest*>(task->Work);
    return work ? work->OnTaskEvent(code, argument) : 0;
}

// Describes a frame made of one row of three parts: fixed left and right ends with a wrapped
// middle between them. The remaining parts are hidden first, then these three are filled in.
void FillFrame(SPolyWindowDesc* desc, int32_t left, int32_t right, int32_t hcenter, POINT topLeft, POINT top,
               POINT topRight, const POINT* offsets, CTexture* texture) {
    *desc = {};
    desc->Left = left;
    desc->Right = right;
    desc->Top = 72;
    desc->Bottom = 0;
    desc->HCenter = hcenter;
    desc->VCenter = 0;
    for (SPolyWindowPart& part : desc->Parts) part = {0, 0, POLY_PART_HIDDEN};
    desc->Parts[POLY_PART_TOPLEFT] = {topLeft.x, topLeft.y, 0};
    desc->Parts[POLY_PART_TOP] = {top.x, top.y, POLY_H_WRAP | POLY_V_WRAP};
    desc->Parts[POLY_PART_TOPRIGHT] = {topRight.x, topRight.y, 0};
    desc->StatusOffsets = offsets;
    desc->StatusCount = 8;
    desc->MinSize = {-1, -1};
    desc->MaxSize = {-1, -1};
    desc->AreaMargin = {0, 0, 0, 0};
    desc->Texture = texture;
}

}  // namespace

// ---- Layout ------------------------------------------------------------------------------

POINT CTWork_Dest::BarPosition(uint32_t k, uint32_t n) {
    // The pitch includes a gap after the last bar, which the 20 takes off again. Three bars give
    // 87 * 3 - 20 = 241, so y0 = 360 - 120 = 240 and the bars sit at 240, 327 and 414. A single
    // bar gives 360 - 33 = 327.
    const int32_t height = n > 1 ? kBarPitch * static_cast<int32_t>(n) - 20 : kBarHeight;
    const int32_t y0 = 360 - height / 2;
    return {kBarX, y0 + kBarPitch * static_cast<int32_t>(k)};
}

POINT CTWork_Dest::LastBarPosition(POINT first, uint32_t n) {
    // With three bars and the first at 240, the last is at 240 + 87 * 2 = 414. Testing n first
    // keeps the unsigned n - 1 from wrapping when n is 0.
    return n > 1 ? POINT{first.x, first.y + kBarPitch * static_cast<LONG>(n - 1)} : first;
}

// Moves one bar along its animation and derives Scale and Opacity from the progress p. The delay
// runs out first, and the step that ends it does not advance Elapsed: a delay of 50 with 16 ms
// steps goes 34, 18, 2, -14, and the movement begins with the fifth step.
void CTWork_Dest::StepBar(SDestRow* row, uint32_t ms, bool skip) {
    if (skip) {
        // Skipping jumps to the end values by the normal path below, so a skipped bar looks the
        // same as one that ran its full time.
        row->Elapsed = row->Duration;
        row->Delay = 0;
    } else if (row->Delay > 0) {
        row->Delay -= static_cast<int32_t>(ms);
    } else {
        row->Elapsed = std::min(row->Elapsed + ms, row->Duration);
    }
    // A zero Duration counts as finished, which also avoids a division by zero.
    const float p = row->Duration ? static_cast<float>(row->Elapsed) / static_cast<float>(row->Duration) : 1.0f;
    switch (row->AnimationKind) {
    case ANIM_OPEN:
        // The square root makes the growth quick at first and slow at the end: p = 0.25 gives a
        // scale of 0.9 and an opacity of 64. Opacity runs from 0 to 256, not 255.
        row->Scale = p < 1.0f ? 0.8f + 0.2f * std::sqrt(p) : 1.0f;
        row->Opacity = static_cast<int32_t>(p * 256.0f);
        break;
    case ANIM_SHRINK: {
        // Runs the opening curve backwards: p = 0.75 gives q = 0.25, hence scale 0.9 and opacity
        // 64.
        const float q = 1.0f - p;
        row->Scale = 0.8f + 0.2f * std::sqrt(q);
        row->Opacity = static_cast<int32_t>(q * 256.0f);
        break;
    }
    default:
        // The remaining kind, used for the picked bar, keeps its full size and just fades.
        row->Scale = 1.0f;
        row->Opacity = static_cast<int32_t>((1.0f - p) * 256.0f);
        break;
    }
}

// ---- Set-up and release ------------------------------------------------------------------

CTWork_Dest::CTWork_Dest() { m_blink.SetPeriod(800); }

CTWork_Dest::~CTWork_Dest() { Release(); }

// m_made counts the rows whose text field is complete. Each field is detached from the shared
// glyph buffer before it is released, and the count goes back to 0, so a later call, such as the
// one in Release after state 16, finds nothing to do.
void CTWork_Dest::ReleaseTexts() {
    for (uint32_t k = 0; k < m_made && k < kDestMaxChoices; ++k) {
        if (m_glyphs) m_glyphs->DetachField(&m_rows[k].Field);
        m_rows[k].Field.Release();
    }
    m_made = 0;
}

// Called by Setup and by the destructor, so it has to cope with a window stopped at any state.
// Each resource is tested before it is let go, and its pointer is cleared afterwards.
void CTWork_Dest::Release() {
    if (m_job != kNoJob) {
        // Cancelling waits for a running load, so the picture is free to go afterwards.
        g_ThreadWorker.CancelJob(m_job);
        g_ThreadWorker.Resume();
        m_job = kNoJob;
    }
    // The buttons were created under this item, so they are not deleted one by one; the loop below
    // merely clears the rows' pointers to them.
    if (m_parent && m_control && m_control->ContainsItem(m_parent)) m_control->DeleteItem(m_parent);
    m_parent = nullptr;
    ReleaseTexts();
    for (SDestRow& row : m_rows) {
        row.Item = nullptr;
        row.Text[0] = 0;
        row.State = DEST_CHOICE_LEFT_OUT;
        row.DrawKind = 0;
        row.Picked = false;
        row.ChoiceIndex = -1;
    }
    m_shown = 0;
    m_picked = -1;
    m_flags = 0;
    if (m_texture) {
        // A texture made under an earlier graphics generation is not handed back, just forgotten.
        // One from the current generation is unbound from its source before m_picture is deleted
        // below.
        if (m_textureGeneration == g_Graphics.GetGeneration()) {
            m_texture->UnbindSource();
            g_Graphics.ReleaseTexture(m_texture);
        }
        m_texture = nullptr;
    }
    delete m_picture;
    m_picture = nullptr;
    if (m_tray) {
        if (IsTaskRunning(m_tray) && m_task) RemoveSystemTrayLock(m_tray, m_task);
        m_tray = nullptr;
    }
}

// Checks the arguments, drops any earlier contents, then builds the rows and the parent item.
// Nothing is loaded here: that starts with the first RunState. The glyph buffer, result, tray and
// thumbnail are kept as plain pointers and used by later states, so result must still be valid
// when state 11 writes to it.
HRESULT CTWork_Dest::Setup(CTaskInfo* task, uint32_t count, const SDestChoice* choices, GsUIF::CControl* control,
                           uint16_t parentId, CTextFieldCharTextureBuffer* glyphs, int32_t* result, CTaskInfo* tray,
                           CSSurface* thumbnail, bool noAnimation) {
    if (!task || !control || !choices || !glyphs || !result || count > kDestMaxChoices)
        return REPORTED(E_INVALIDARG);
    Release();
    m_task = task;
    m_control = control;
    m_parentId = parentId;
    m_glyphs = glyphs;
    m_result = result;
    m_tray = tray;
    m_thumbnail = thumbnail;
    m_picked = -1;
    HRESULT hr = BuildRows(count, choices);
    if (FAILED(hr)) return hr;

    GsUIF::SItemParam p = {};
    p.Id = parentId;
    // The parent starts disabled and keeps the buttons out of reach until UpdateParentEnabled
    // finds all its conditions met.
    p.Flags = GsUIF::UIF_DISABLED;
    p.Width = kScreenWidth, p.Height = kScreenHeight;
    p.NavUp = p.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    p.NavDown = p.NavRight = GsUIF::NAV_NEXT_SIBLING;
    p.Owner1 = this;
    hr = m_control->CreateItem(&m_parent, nullptr, L"Item", &p, nullptr);
    if (FAILED(hr)) {
        m_parent = nullptr;
        return REPORT_HR(hr);
    }
    m_parent->SetHandler(DestItemProc);
    m_parent->SetUserData(this);
    m_parent->SetLayer(static_cast<int32_t>(m_control->GetLayer(false)));
    task->Step = DestTaskStep;
    task->Draw.Step = DestTaskDraw;
    task->SetEventHandler(DestTaskEvent);
    m_state = 1;
    HideTask(task);
    m_flags = FLAG_INPUT_ALLOWED;
    // This replaces the flags instead of adding to them, so a window opened without animation
    // takes no input until SetInputAllowed(true) is called.
    if (noAnimation) m_flags = FLAG_NO_ANIMATION;
    UpdateParentEnabled();
    return S_OK;
}

// Packs the choices that are not left out into consecutive rows and remembers each one's original
// index. Selectable, left out, greyed becomes rows 0 and 1 with ChoiceIndex 0 and 2. It appends at
// m_shown, which Release must have set to 0, and relies on Setup having limited count to the size
// of m_rows.
HRESULT CTWork_Dest::BuildRows(uint32_t count, const SDestChoice* choices) {
    uint32_t selectable = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SDestChoice& choice = choices[i];
        if (choice.State < 0 || choice.State > DEST_CHOICE_LEFT_OUT) return REPORTED(E_INVALIDARG);
        if (choice.State == DEST_CHOICE_LEFT_OUT) continue;
        SDestRow& row = m_rows[m_shown++];
        // A longer label is cut to kDestTextChars characters, so the terminator lands at index
        // kDestTextChars at the latest.
        const size_t length = std::min<size_t>(wcsnlen(choice.Text, kDestTextChars + 2), kDestTextChars);
        wmemcpy(row.Text, choice.Text, length);
        row.Text[length] = 0;
        row.State = choice.State;
        row.DrawKind = choice.State == DEST_CHOICE_GREYED ? 3 : 0;
        row.ChoiceIndex = static_cast<int32_t>(i);
        if (choice.State == DEST_CHOICE_SELECTABLE) ++selectable;
    }
    // A window with no selectable row could not be left by the player, since a decision is what
    // closes it and cancelling just plays a sound.
    if (selectable == 0) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONINFORMATION, L"", L"選択可能な選択肢が１つもありません。\n");
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return S_OK;
}

// Makes one button per row under the parent item. The buttons must exist before DrawBar can show a
// row, because it takes the bar's position and size from them.
HRESULT CTWork_Dest::CreateItems() {
    GsUIF::SButtonCreate create = {0, 0, {0, 0}};
    for (uint32_t k = 0; k < m_shown; ++k) {
        SDestRow& row = m_rows[k];
        const POINT at = BarPosition(k, m_shown);
        GsUIF::SItemParam p = {};
        p.Id = static_cast<uint16_t>(k);
        p.Flags = GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST;
        // A greyed row still gets an item, since it is drawn like the others; it is just disabled.
        if (row.State == DEST_CHOICE_GREYED) p.Flags |= GsUIF::UIF_DISABLED;
        p.X = at.x, p.Y = at.y, p.Width = kBarWidth, p.Height = kBarHeight;
        p.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
        p.NavDown = GsUIF::NAV_NEXT_SIBLING;
        p.NavLeft = p.NavRight = 0xFFFFFFFF;
        // OnItemMessage uses this pointer to find the row a notice came from. The rows sit in a
        // fixed array, so the address holds.
        p.Owner1 = &row;
        HRESULT hr = m_control->CreateItem(&row.Item, m_parent, L"Button", &p, &create);
        if (FAILED(hr)) {
            row.Item = nullptr;
            return REPORT_HR(hr);
        }
        row.Item->SetLayer(m_parent->GetLayer());
        row.DrawKind = row.State == DEST_CHOICE_GREYED ? 3 : 0;
        // State 4 created the fields at 0, 0, and here they move onto their bars. The first of
        // three bars is at 278, 240, which puts its text at 374, 250.
        hr = row.Field.SetPosition(at.x + kTextOffsetX, at.y + kTextOffsetY);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Frames 0 and 1 are the two layers of a normal bar, and 2 and 3 are their highlighted
// counterparts, which DrawBar picks as f and 2 + f. The highlighted base lies one 72-pixel strip
// lower in the picture (144 + 72 = 216). The descriptions take m_texture, so state 2 must have
// created it.
HRESULT CTWork_Dest::SetupFrames() {
    FillFrame(&m_desc[0], 32, 32, 32, {0, 144}, {32, 144}, {32, 144}, m_barOffsets, m_texture);
    FillFrame(&m_desc[1], 67, 75, 194, {0, 0}, {67, 0}, {261, 0}, m_overlayOffsets, m_texture);
    FillFrame(&m_desc[2], 32, 32, 32, {0, 216}, {32, 216}, {32, 216}, m_barOffsets, m_texture);
    FillFrame(&m_desc[3], 67, 75, 194, {0, 0}, {67, 0}, {261, 0}, m_overlayOffsets, m_texture);
    for (uint32_t i = 0; i < 4; ++i) {
        HRESULT hr = m_frames[i].Setup(&m_desc[i]);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// ---- States ------------------------------------------------------------------------------

HRESULT CTWork_Dest::SetState(uint32_t state) {
    if (state >= kStateCount) return REPORTED(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

// Skipping sticks: once fast forward has been held during an animation, the rest of it is skipped
// even after the key is let go, until ClearSkip in state 9.
bool CTWork_Dest::TestSkip() {
    const bool held = m_control && (m_control->GetLastInput().Held & GsUIF::KG_FAST_FORWARD) != 0;
    if (!g_systemInf.IsInterfaceAnimationEnabled() || held || (m_flags & FLAG_SKIPPING)) m_flags |= FLAG_SKIPPING;
    return (m_flags & FLAG_SKIPPING) != 0;
}

// The buttons react when four things hold together: the window is accepting, its owner allows
// input, and the task is both running and visible. Call this after changing either flag.
void CTWork_Dest::UpdateParentEnabled() {
    if (!m_parent) return;
    const uint32_t both = FLAG_ACCEPTING | FLAG_INPUT_ALLOWED;
    const bool shown = m_task && (m_task->Flags & (TASK_RUNNING | TASK_VISIBLE)) == (TASK_RUNNING | TASK_VISIBLE);
    m_parent->SetEnabled((m_flags & both) == both && shown);
}

void CTWork_Dest::SetInputAllowed(bool allowed) {
    m_flags = allowed ? (m_flags | FLAG_INPUT_ALLOWED) : (m_flags & ~FLAG_INPUT_ALLOWED);
    UpdateParentEnabled();
}

void CTWork_Dest::ShowSelf() {
    if (m_task) ShowTask(m_task);
}

// The loop does not stop at the first unfinished bar, since the others must still receive their
// share of the time.
bool CTWork_Dest::AdvanceBars(uint32_t ms, bool skip) {
    bool all = true;
    for (uint32_t k = 0; k < m_shown; ++k) {
        SDestRow& row = m_rows[k];
        StepBar(&row, ms, skip);
        if (row.Delay > 0 || row.Elapsed < row.Duration) all = false;
    }
    return all;
}

void CTWork_Dest::StartOpening() {
    for (uint32_t k = 0; k < m_shown; ++k) {
        SDestRow& row = m_rows[k];
        // The bars start 50 ms apart, so the third waits 100 ms before its own 200 ms begin.
        row.Delay = 50 * static_cast<int32_t>(k);
        row.Duration = 200;
        row.Elapsed = 0;
        row.AnimationKind = ANIM_OPEN;
        row.OriginX = kBarWidth / 2.0f;
        row.OriginY = kBarHeight / 2.0f;
    }
    // A step of 0 ms sets the starting scale and opacity before state 6 shows the task, so the
    // first picture does not use old values.
    AdvanceBars(0, TestSkip());
}

// The bars not picked shrink one after another, and the picked one fades once they are gone. With
// three bars and row 1 picked, rows 0 and 2 start at 0 and 50 ms and are done by about 250 ms,
// while row 1 waits 50 * 3 + 200 = 350 ms.
void CTWork_Dest::StartClosing() {
    int32_t delay = 0;
    for (uint32_t k = 0; k < m_shown; ++k) {
        SDestRow& row = m_rows[k];
        row.Duration = 200;
        row.Elapsed = 0;
        if (static_cast<int32_t>(k) == m_picked) {
            row.AnimationKind = ANIM_FADE;
            row.Delay = 50 * static_cast<int32_t>(m_shown) + 200;
        } else {
            row.AnimationKind = ANIM_SHRINK;
            row.Delay = delay;
            delay += 50;
        }
    }
    AdvanceBars(0, (m_flags & FLAG_SKIPPING) != 0);
}

// Runs one state per call, which spreads the work over several frames. States 1 to 5 load the
// picture and build texts, frames and buttons; 6 to 9 open the window; 10 waits until
// OnItemMessage sets 11; 11 to 16 store the result, close the window and return to 0. A failure is
// returned to DestTaskStep.
HRESULT CTWork_Dest::RunState(uint32_t ms) {
    m_blink.Update(ms);
    HRESULT hr = S_OK;
    switch (m_state) {
    case 1: {
        CPartialFile file;
        hr = OpenContent(&file, L"wnd.arc", L"Dest.wag", nullptr);
        if (SUCCEEDED(hr)) hr = file.Seek(0, FILE_BEGIN);
        if (FAILED(hr)) return REPORT_HR(hr);
        // Held in the member from the start, so Release frees the picture if a later step fails.
        m_picture = new (std::nothrow) CSTexture;
        if (!m_picture) return REPORTED(E_OUTOFMEMORY);
        uint32_t job = kNoJob;
        hr = Load4agContentToTextureAsync(m_picture, nullptr, file.GetHandle(), 0, true, 0, 0, kFormatDefault,
                                          L"Dest.wag", nullptr, 0, &job, 1000);
        if (FAILED(hr)) return REPORT_HR(hr);
        m_job = job;
        m_state = 2;
        break;
    }
    case 2: {
        int32_t runState = 0, value = 0;
        const int32_t code = g_ThreadWorker.GetJobResult(m_job, &runState, &value);
        // The load is still going on, so the window stays in this state and asks again on the next
        // call.
        if (code == TWR_Success && runState == TWR_Running) break;
        if (code != TWR_Success || runState != TWR_Success) {
            // The job is over, so Release must not try to cancel it.
            m_job = kNoJob;
            LogReport(SRC_LOC, REPORT_ERROR, L"error : Dest.wag twr=%d run=%d value=0x%08x", code, runState, value);
            // The value of a failed job may itself be a success code; E_FAIL then makes sure the
            // caller still sees a failure.
            return FAILED(value) ? value : E_FAIL;
        }
        m_job = kNoJob;
        m_pictureEdge = m_picture->GetEdge();
        hr = g_Graphics.CreateTexture(&m_texture, m_pictureEdge, 1, kFormatDefault, false, nullptr);
        if (FAILED(hr)) {
            m_texture = nullptr;
            return REPORT_HR(hr);
        }
        // Release compares this with the current generation to decide whether the texture may
        // still be handed back.
        m_textureGeneration = g_Graphics.GetGeneration();
        m_made = 0;
        m_state = 3;
        break;
    }
    case 3:
        hr = m_texture->BindSource(m_picture);
        if (SUCCEEDED(hr)) hr = m_texture->UpdateFromSource(true);
        if (FAILED(hr)) return REPORT_HR(hr);
        m_state = 4;
        break;
    case 4:
        // Builds one row's text per call, so three bars take three calls and the third one moves
        // on to state 5.
        if (m_made < m_shown) {
            SDestRow& row = m_rows[m_made];
            hr = row.Field.Create(&g_Graphics, nullptr, nullptr, 0);
            if (SUCCEEDED(hr)) hr = row.Field.SetSize(800, 600);
            if (SUCCEEDED(hr)) hr = row.Field.SetPosition(0, 0);
            if (SUCCEEDED(hr)) hr = m_glyphs->AttachField(&row.Field);
            if (SUCCEEDED(hr)) {
                STextFieldString text;
                InitTextFieldString(&text);
                text.FontSize = 32;
                text.Text = row.Text;
                hr = row.Field.SetText(&text);
            }
            if (FAILED(hr)) return REPORT_HR(hr);
            ++m_made;
        }
        if (m_made >= m_shown) m_state = 5;
        break;
    case 5:
        hr = SetupFrames();
        if (SUCCEEDED(hr)) hr = CreateItems();
        if (FAILED(hr)) return hr;
        m_state = 6;
        break;
    case 6:
        StartOpening();
        ShowSelf();
        m_state = 7;
        break;
    case 7:
        // FLAG_NO_ANIMATION completes the opening on the first call. Unlike a skip it does not set
        // FLAG_SKIPPING, so the closing can still be animated.
        if (AdvanceBars(ms, TestSkip() || (m_flags & FLAG_NO_ANIMATION))) {
            // The screen is captured once the bars are fully open, and state 8 makes the
            // thumbnails from it one call later.
            if (m_thumbnail) {
                hr = CaptureScreenForThumbnail();
                if (FAILED(hr)) return REPORT_HR(hr);
            }
            m_state = 8;
        }
        break;
    case 8:
        if (m_thumbnail) {
            hr = MakeSaveThumbnails(m_thumbnail, PrepareLocalSaveData());
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        // Choices are accepted from here on, after the thumbnails are done.
        m_flags |= FLAG_ACCEPTING;
        UpdateParentEnabled();
        m_state = 9;
        break;
    case 9:
        ShowSelf();
        if (g_systemInf.IsAutoSelectDefaultEnabled() && (m_flags & FLAG_NO_ANIMATION))
            if (CItem* first = GetEdgeItem(true)) first->SetFocus(false);
        if (m_tray && IsTaskRunning(m_tray)) SetSystemTrayLockMask(m_tray, m_task, kTrayAllowAll);
        // Fast forward held during the opening must not carry over and skip the closing as well.
        ClearSkip();
        m_state = 10;
        break;
    // Entered from OnItemMessage when a bar is decided. Input is closed first, then the result is
    // stored, before any closing animation runs.
    case 11:
        m_flags &= ~FLAG_ACCEPTING;
        UpdateParentEnabled();
        if (m_picked >= 0 && m_picked < static_cast<int32_t>(m_shown)) {
            // The caller numbers its choices with the left-out ones included.
            *m_result = m_rows[m_picked].ChoiceIndex;
            // Keeps the bar at full highlight in DrawBar and DrawBars while the window closes.
            m_rows[m_picked].Picked = true;
        }
        if (m_tray && IsTaskRunning(m_tray)) SetSystemTrayLockMask(m_tray, m_task, kTrayAllowModes);
        m_state = 12;
        break;
    case 12:
        TestSkip();
        if (m_picked >= 0 && m_picked < static_cast<int32_t>(m_shown)) m_rows[m_picked].Picked = true;
        m_state = 13;
        break;
    case 13:
        StartClosing();
        m_state = 14;
        break;
    case 14:
        if (AdvanceBars(ms, TestSkip())) m_state = 15;
        break;
    case 15: m_state = 16; break;
    case 16:
        m_flags |= FLAG_FINISHED;
        m_state = 0;
        // The glyph buffer is the caller's and may go as soon as the window has ended.
        ReleaseTexts();
        // By now the result is written, the texts are released and the state is 0, so further
        // steps or draws would do nothing.
        if (m_task) m_task->Stop();
        break;
    default: break;  // 0 and 10: nothing
    }
    const uint32_t both = FLAG_ACCEPTING | FLAG_INPUT_ALLOWED;
    if (m_state == 10 && (m_flags & both) == both) TestSwitchState(L"choice input");
    return S_OK;
}

// ---- Input -------------------------------------------------------------------------------

CItem* CTWork_Dest::GetEdgeItem(bool first) const {
    // Searches from either end and passes over rows that cannot take focus: with three rows and
    // first false the order is 2, 1, 0. Before state 5 has made the buttons the result is null.
    for (uint32_t n = 0; n < m_shown; ++n) {
        CItem* item = m_rows[first ? n : m_shown - 1 - n].Item;
        if (item && item->CanFocus()) return item;
    }
    return nullptr;
}

// Handles messages for the parent item: notices that the buttons report, and requests for a
// navigation target. Anything else goes to the default handler.
int32_t CTWork_Dest::OnItemMessage(CItem* item, uint32_t message, void* param) {
    if (message == GsUIF::UIM_NOTIFY && param) {
        GsUIF::SNotice* notice = static_cast<GsUIF::SNotice*>(param);
        SDestRow* row = notice->Reporter ? static_cast<SDestRow*>(notice->Reporter->GetOwner1()) : nullptr;
        // Owner1 is an untyped pointer, and on the parent item it is this object rather than a
        // row. The range test rejects whatever does not point into the shown rows before it is
        // used as one.
        if (!(row >= m_rows && row < m_rows + m_shown)) return GsUIF::DefItemProc(item, message, param, this);
        switch (notice->Code) {
        case GsUIF::UIN_FOCUS_BY_MOUSE:
        case GsUIF::UIN_FOCUS_BY_KEY:
            row->DrawKind = 1;
            m_blink.SetPhase(0.5f);
            RequestSystemSound(0);
            return 0;
        case GsUIF::UIN_PRESSED: row->DrawKind = 2; return 0;
        case GsUIF::UIN_PRESS_LOST:
        case GsUIF::UIN_FOCUS_LOST: row->DrawKind = 0; return 0;
        case GsUIF::UIN_CLICK:
        case GsUIF::UIN_DECIDE:
            // Moving to state 11 below makes this test fail for a second click, so the first
            // decision stands even if both arrive before the next RunState.
            if (m_state != 10 || !(m_flags & FLAG_ACCEPTING)) return 0;
            m_picked = static_cast<int32_t>(row - m_rows);
            row->DrawKind = 2;
            m_state = 11;
            RequestSystemSound(1);
            return 0;
        // Cancelling plays a sound but leaves the state alone, so the window stays open.
        case GsUIF::UIN_CANCEL: RequestSystemSound(2); return 1;
        default: return 0;
        }
    }
    if (message == GsUIF::UIM_NAVTARGET && param) {
        GsUIF::SNavTargetParam* nav = static_cast<GsUIF::SNavTargetParam*>(param);
        // A target already found is left as it is. Otherwise the parent task is asked and may fill
        // in notice.Target. The notice lives on this stack, so the receiver must not keep its
        // address.
        if (nav->Target || !m_task) return 0;
        SDestNotice notice = {m_task, 0, GsUIF::SearchDirectionKey(nav->Direction), nullptr};
        m_task->SendEventToParent(kEventComponentNotice, reinterpret_cast<intptr_t>(&notice));
        nav->Target = notice.Target;
        return 0;
    }
    return GsUIF::DefItemProc(item, message, param, this);
}

int32_t CTWork_Dest::OnTaskEvent(int32_t code, intptr_t argument) {
    if (!m_task || !m_parent) return 0;
    const uint32_t both = FLAG_ACCEPTING | FLAG_INPUT_ALLOWED;
    if (code == TASK_EVENT_RUN || code == TASK_EVENT_SHOW) {
        // The argument carries the new value of the flag that is changing, so just the other one
        // is read from the task. The result therefore does not depend on whether Flags has been
        // updated yet.
        const uint32_t other = code == TASK_EVENT_RUN ? TASK_VISIBLE : TASK_RUNNING;
        m_parent->SetEnabled(argument != 0 && (m_task->Flags & other) && (m_flags & both) == both);
    } else if (code == TASK_EVENT_PARENT_CHANGED && argument == 0) {
        // With the parent gone the lock is taken back and the tray forgotten, so states 9 and 11
        // and Release leave it alone from then on.
        if (m_tray && IsTaskRunning(m_tray)) RemoveSystemTrayLock(m_tray, m_task);
        m_tray = nullptr;
    }
    return 0;
}

// ---- Drawing -----------------------------------------------------------------------------

HRESULT CTWork_Dest::DrawBar(uint32_t index, bool highlight, int32_t strength) {
    SDestRow& row = m_rows[index];
    if (!row.Item) return S_FALSE;
    // The position given to a frame is that of its origin, the middle of the bar: 278 + 362 = 640.
    // The bar thus grows and shrinks around its centre.
    const int32_t x = static_cast<int32_t>(row.Item->GetAbsoluteX() + row.OriginX);
    const int32_t y = static_cast<int32_t>(row.Item->GetAbsoluteY() + row.OriginY);
    const RECT size = row.Item->GetAbsoluteRect();
    // Maps the 0 to 256 range of Opacity onto 0 to 255: 256 becomes 255 and 128 becomes 127.
    const int32_t alpha = 255 * row.Opacity / 256;
    // A picked bar is drawn in the focused status 1, although its DrawKind was set to 2 by the
    // decision.
    const uint32_t kind = static_cast<uint32_t>(highlight && row.Picked ? 1 : row.DrawKind);
    auto draw = [&](CPolyWindow& frame, int32_t frameAlpha) -> HRESULT {
        frame.SetPosition(x, y);
        frame.SetOrigin(row.OriginX, row.OriginY);
        frame.SetScale(row.Scale, row.Scale);
        frame.SetSize(size.right - size.left, size.bottom - size.top);
        frame.SetAlpha(static_cast<uint8_t>(std::min(std::max(frameAlpha, 0), 255)));
        frame.SetBlend(0);
        frame.SetStatus(kind);
        return frame.Draw(&g_Graphics, nullptr);
    };
    // Each layer is followed by its own highlight, so the overlay still covers the highlighted
    // base. The highlight is scaled by both values: alpha 127 at strength 128 gives 127 * 128 /
    // 255 = 63.
    for (uint32_t f = 0; f < 2; ++f) {
        HRESULT hr = draw(m_frames[f], alpha);
        if (SUCCEEDED(hr) && highlight && strength > 0) hr = draw(m_frames[2 + f], alpha * strength / 255);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    STextCharAttributeRange range = {};
    range.Count = kDestTextChars;
    // The colour is applied on every draw because DrawKind changes with focus and presses: 2 is
    // pressed, 3 is greyed, the others are white.
    range.Attributes.TextColor = row.DrawKind == 2 ? 0xDCFFFF : row.DrawKind == 3 ? 0x7F7F7F : 0xFFFFFF;
    range.Mask = TEXT_MASK_TEXT_COLOR;
    HRESULT hr = row.Field.ApplyCharAttributes(&range);
    if (SUCCEEDED(hr)) hr = row.Field.Draw(static_cast<uint32_t>(std::min(std::max(row.Opacity, 0), 255)));
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_Dest::DrawBars() {
    // Frames and buttons are ready from state 6 on. The finished state 0 is caught by the same
    // test, which matters because the texts have been released by then.
    if (!m_texture || m_state < 6) return S_FALSE;
    // Starts from the picked bar, so it stays highlighted during the closing even if no bar has
    // the focus. A focused bar takes its place.
    int32_t highlighted = m_picked;
    for (uint32_t k = 0; k < m_shown; ++k)
        if (m_rows[k].Item && m_rows[k].Item->IsFocused()) highlighted = static_cast<int32_t>(k);
    for (uint32_t k = 0; k < m_shown; ++k) {
        // The highlighted bar is left for last so that it lies on top of its neighbours.
        if (static_cast<int32_t>(k) == highlighted) continue;
        HRESULT hr = DrawBar(k, false, 0);
        if (FAILED(hr)) return hr;
    }
    if (highlighted >= 0 && highlighted < static_cast<int32_t>(m_shown)) {
        const SDestRow& row = m_rows[highlighted];
        // A picked or pressed bar glows steadily at full strength; one that merely has the focus
        // follows the blink.
        const int32_t strength = row.Picked || row.DrawKind == 2 ? 255 : m_blink.GetAlpha();
        return DrawBar(static_cast<uint32_t>(highlighted), true, strength);
    }
    return S_OK;
}

// ---- Flat functions ----------------------------------------------------------------------

HRESULT CreateDestWindow(CTaskInfo** slots, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                         uint32_t count, const SDestChoice* choices, CTextFieldCharTextureBuffer* glyphs,
                         int32_t* result, CTaskInfo* tray, CSSurface* thumbnail, bool noAnimation) {
    // Checked before CreateTask, so bad arguments leave the caller's slot untouched.
    if (count > kDestMaxChoices || !choices || !glyphs || !result) return REPORTED(E_INVALIDARG);
    CTaskInfo* task = CreateTask(SRC_LOC, slots, L"Dest");
    CTaskWorkAlloc<CTWork_Dest> alloc;
    CTWork_Dest* work =
        task ? dynamic_cast<CTWork_Dest*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_Dest))) : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // Setup comes before InsertTask, so a window that fails to set up is released without having
    // joined the parent.
    HRESULT hr = work->Setup(task, count, choices, GetUIRoot(), kDestParentItemId, glyphs, result, tray, thumbnail,
                             noAnimation);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    InsertTask(parent, task);
    work->UpdateParentEnabled();
    // Added once nothing can fail any more. Release takes the lock back, or OnTaskEvent does if
    // the parent goes away first.
    if (tray && IsTaskRunning(tray)) AddSystemTrayLock(tray, task);
    return S_OK;
}

// A null task, or one whose work is of another type, counts as not busy.
bool IsDestBusy(CTaskInfo* task) {
    if (!task) return false;
    CTWork_Dest* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return false;
    return work->IsBusy();
}

HRESULT EnableDestInput(CTaskInfo* task, bool enable) {
    // 1 is a success code, so FAILED is false for a missing window, yet it can be told apart from
    // S_OK.
    if (!task) return 1;
    CTWork_Dest* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    work->SetInputAllowed(enable);
    return S_OK;
}

CItem* GetDestEdgeItem(CTaskInfo* task, bool first) {
    CTWork_Dest* work = task ? dynamic_cast<CTWork_Dest*>(task->Work) : nullptr;
    return work ? work->GetEdgeItem(first) : nullptr;
}
