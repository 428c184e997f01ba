/*
 * Shows a timed on-screen notice naming a detected game controller. StartGameControllerNotice
 * creates the task and its work, Setup loads the picture and lays out the text while the task is
 * still hidden, and Show makes it visible and starts a small state machine. From then on
 * NoticeMove feeds the frame time to Step, which counts the display time and finally stops the
 * task, while NoticeDraw paints the picture and text. Setup must succeed before Show, because Show
 * refuses a work without a running task.
 */
#include "Common/Tasks/GameControllerNotice.h"

#include <cwchar>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/ErrorReport.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/File.h"

namespace {

// Indexed by the notice kind and used directly as format strings, so each entry must keep exactly
// one %ls for the controller name.
const wchar_t* const kTemplates[2] = {
    L"XInput game controller was detected.\n\"%ls\"",
    L"DirectInput game controller was detected.\n\"%ls\"",
};
constexpr size_t kMaxText = 1024;
const RECT kPictureCell = {0, 0, 81, 60};

STaskStepResult NoticeMove(CTaskInfo* task) {
    CTWork_GameControllerNotice* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = work->Step(GetTaskFrameInput().Milliseconds);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult NoticeDraw(CTaskInfo* task) {
    CTWork_GameControllerNotice* work = nullptr;
    const HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->DrawNotice();
        g_Graphics.EndScene();
    }
    return TASK_STEP_CONTINUE;
}

}  // namespace

// Both Setup and the destructor come through here, so the members are returned to their empty
// state and a second call finds nothing left to free. The device texture is unbound from Picture
// before Picture itself is released.
void CTWork_GameControllerNotice::Release() {
    Task = nullptr;
    Text.Release();
    Glyphs.Release();
    // A texture made under an earlier graphics generation is not handed back; its pointer is only
    // dropped.
    if (DevicePicture && m_generation == g_Graphics.GetGeneration()) {
        DevicePicture->UnbindSource();
        g_Graphics.ReleaseTexture(DevicePicture);
    }
    DevicePicture = nullptr;
    Picture.Release();
    Time = 0;
    State = 0;
}

HRESULT CTWork_GameControllerNotice::LoadPicture() {
    CPartialFile content;
    HRESULT hr = OpenContent(&content, L"wnd.arc", L"GameControllerNotice.wag", nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    SWagPictureSize size{};
    hr = Load4agContentToTexture(&Picture, &size, content.GetHandle(), 0, true, 0, 0, D3DFMT_A8R8G8B8,
                                 L"GameControllerNotice.wag", nullptr, 0);
    // Closed before the result is tested, so the file does not stay open when decoding fails.
    content.Close();
    if (FAILED(hr)) return REPORT_HR(hr);
    // A device texture of the picture's edge and format, bound to it and uploaded whole.
    hr = g_Graphics.CreateTextureFromSTexture(&DevicePicture, &Picture, 1, false, L"GameControllerNotice", true);
    if (FAILED(hr)) {
        DevicePicture = nullptr;
        return REPORT_HR(hr);
    }
    // Recorded at creation so that Release can tell whether DevicePicture still belongs to the
    // current graphics generation.
    m_generation = g_Graphics.GetGeneration();
    return S_OK;
}

// Builds the glyph buffer first, then an 800 by 600 text field attached to it, and last the string
// and its textures. The chained checks stop at the first failure, and kind must already be 0 or 1
// because it indexes the templates unchecked.
HRESULT CTWork_GameControllerNotice::MakeText(uint32_t kind, const wchar_t* name) {
    const UINT edges[1] = {256};
    HRESULT hr = Glyphs.Create(&g_Graphics, 1, edges);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = Text.Create(&g_Graphics, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) hr = Text.SetSize(800, 600);
    if (SUCCEEDED(hr)) hr = Text.SetPosition(0, 0);
    if (SUCCEEDED(hr)) hr = Text.SetLayoutFlags(1);
    if (SUCCEEDED(hr)) hr = Glyphs.AttachField(&Text);
    if (FAILED(hr)) return REPORT_HR(hr);
    wchar_t message[kMaxText];
    if (_snwprintf(message, kMaxText, kTemplates[kind], name) < 0) message[kMaxText - 1] = L'\0';
    STextFieldString string;
    InitTextFieldString(&string);
    string.Text = message;
    string.FontId = 2;
    string.FontSize = 14;
    string.Attributes.TextColor = 0xFFFFFF;
    string.Attributes.EffectFlags = 0x10000;
    string.Attributes.GlyphLevel = 5;
    string.Attributes.OutlineColor = 0x000000;
    string.Attributes.OutlineAlpha = 255;
    string.Alignment = 57;  // "Center"
    hr = Text.SetText(&string);
    if (SUCCEEDED(hr)) hr = Text.UpdateTextures(true);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CTWork_GameControllerNotice::Setup(CTaskInfo* task, uint32_t kind, const wchar_t* name,
                                           uint32_t movePriority, uint32_t drawPriority, uint32_t duration) {
    // Clears what an earlier setup left behind. Task stays null until the last lines, so after a
    // failed setup Show reports an error instead of showing a half-built notice.
    Release();
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Step = NoticeMove;
    task->PendingStep = nullptr;
    task->Draw.Step = NoticeDraw;
    task->Draw.PendingStep = nullptr;
    HRESULT hr = LoadPicture();
    if (FAILED(hr)) return hr;
    hr = MakeText(kind, name);
    if (FAILED(hr)) return hr;
    Duration = duration ? duration : kDefaultDuration;
    task->Flags |= TASK_RUNNING;  // running but hidden until Show
    HideTask(task);
    Task = task;
    State = 0;
    return S_OK;
}

void CTWork_GameControllerNotice::Show() {
    if (!Task || !(Task->Flags & TASK_RUNNING)) {
        REPORT_ERR();
        return;
    }
    RequestSystemSound(3);
    State = 1;
    ShowTask(Task);
}

HRESULT CTWork_GameControllerNotice::SetState(uint32_t state) {
    if (state >= kStateCount) FAIL_RETURN(E_INVALIDARG);
    State = static_cast<int32_t>(state);
    return S_OK;
}

// Runs one state per call. State 0 waits for Show, 1 to 3 pass one step each, 4 adds up the
// elapsed time, and 5 leads to 6, which stops the task. With a duration of 3000 and steps of 16
// ms, state 4 ends on its 188th step, when Time reaches 3008.
HRESULT CTWork_GameControllerNotice::Step(uint32_t elapsed) {
    switch (State) {
    case 0:
        return S_OK;
    case 1:
        return SetState(2);
    case 2:
        return SetState(3);
    case 3:
        // Zeroed just before the counting state, so the steps spent in states 1 to 3 do not
        // shorten the display.
        Time = 0;
        return SetState(4);
    case 4:
        Time += elapsed;
        if (Time >= Duration) return SetState(5);
        return S_OK;
    case 5:
        return SetState(6);
    case 6:
        if (Task) StopTask(Task);
        return S_OK;
    default:
        FAIL_RETURN(E_UNEXPECTED);
    }
}

// The text is drawn even if the picture fails. The picture's error takes precedence in the result,
// which NoticeDraw ignores, so a failed draw does not end the task.
HRESULT CTWork_GameControllerNotice::DrawNotice() {
    g_Graphics.ApplyStateBlock();
    HRESULT hr = S_OK;
    if (DevicePicture)
        hr = DrawSprite(&g_Graphics, nullptr, 360, 320, DevicePicture, &kPictureCell, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                        0xFFFFFF, 255, 0, 0.0f);
    if (FAILED(hr)) REPORT_HR(hr);
    const HRESULT text = Text.Draw(255);
    if (FAILED(text)) REPORT_HR(text);
    return FAILED(hr) ? hr : text;
}

HRESULT StartGameControllerNotice(CTaskInfo** slot, CTaskInfo* parent, uint32_t kind, const wchar_t* name,
                                  uint32_t movePriority, uint32_t drawPriority, uint32_t duration) {
    if (kind >= 2 || !name) FAIL_RETURN(E_INVALIDARG);
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"");
    CTaskWorkAlloc<CTWork_GameControllerNotice> alloc;
    CTWork_GameControllerNotice* work =
        task ? dynamic_cast<CTWork_GameControllerNotice*>(
                   GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_GameControllerNotice)))
             : nullptr;
    // GetTaskWork may fail after the task was created, so the task is released here as well.
    if (!work) {
        REPORT_ERR();
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    const HRESULT hr = work->Setup(task, kind, name, movePriority, drawPriority, duration);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    InsertTask(parent, task);
    work->Show();
    return S_OK;
}

int32_t CloseGameControllerNotice(CTaskInfo* task) {
    if (!task || !(task->Flags & TASK_RUNNING)) return 1;
    CTWork_GameControllerNotice* work = nullptr;
    const HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return 1;
    }
    // Jumps past whatever display time remains; the next two steps go through states 5 and 6, and
    // the second one stops the task.
    work->SetState(5);
    return 0;
}
