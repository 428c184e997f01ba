/*
 * Turns calls on a task handle into calls on the window object kept as that task's work.
 * CreateAdvWindow has to succeed first, since it allocates the work, sets the task's move and draw
 * steps and runs Init; later calls that need the work look it up anew, and no pointer to it is
 * kept here. Text, voices and faces can be taken from the CAdvTextInfoPack the window points to,
 * so a filled pack is enough to set a line again. Face motions are created here and change owner
 * once the face accepts them.
 */
#include "Common/WindowControl/AdvWindow.h"

#include <cstring>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/WindowControl/AdvWindowWork.h"
#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Common/WindowControl/Face/FaceWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Lib/app/Report.h"

namespace {

// Length of the fade that ShowAdvWindow and HideAdvWindow both ask for, in milliseconds. A caller
// that needs another length goes through StartAdvWindowMotion with its own value.
constexpr uint32_t kWindowFadeMs = 200;

// The window's work, or null after reporting why.
CTWork_AdvWindow* Fetch(CTaskInfo* task, HRESULT* result = nullptr) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    // The failure is reported here, so a caller that gets null only has to return the code from
    // result or fall back to a default. The pointer is cleared again so that callers can test it
    // alone.
    if (FAILED(hr)) {
        REPORT_HR(hr);
        work = nullptr;
    }
    if (result) *result = hr;
    return work;
}

// Lets many text and face functions treat a null or ended task as nothing to do and answer S_OK
// before Fetch is reached.
bool IsRunning(CTaskInfo* task) { return task && IsTaskRunning(task); }

// Reports a failure with the location of the calling function and hands the code back unchanged,
// so a forwarded call is logged and returned in one expression. Success codes, S_FALSE included,
// pass without a report.
HRESULT Passed(HRESULT hr, const SSourceLocation& loc) { return FAILED(hr) ? ReportHResult(loc, hr) : hr; }

}  // namespace

// --- window task and state ---

HRESULT CreateAdvWindow(CTaskInfo** slot, CTaskInfo* parent, const SAdvWindowInit* init) {
    // Checked before a task exists, so a refused init leaves nothing to undo.
    if (!init || init->SkinTextureCount == 0 || !init->SkinTextureEdges || !init->Pack) FAIL_RETURN(E_INVALIDARG);
    // S_OK here does not mean that init was applied: a running window keeps its old priorities,
    // pack and textures. The old task must have ended before a new init can take effect.
    if (slot && *slot && IsTaskRunning(*slot)) return S_OK;  // already there: unchanged
    CTaskInfo* task = CreateTask(SRC_LOC, slot, nullptr);
    CTaskWorkAlloc<CTWork_AdvWindow> alloc;
    CTWork_AdvWindow* work =
        task ? dynamic_cast<CTWork_AdvWindow*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_AdvWindow)))
             : nullptr;
    // Covers both a task that could not be created and work of another type. The task is not under
    // its parent yet and is released directly, whereas a failure of Init, which comes after
    // InsertTask, stops it instead.
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = init->MovePriority;
    task->DrPrio() = init->DrawPriority;
    task->Step = CTWork_AdvWindow::MoveStep;
    task->Draw.Step = CTWork_AdvWindow::DrawStep;
    task->Show();
    InsertTask(parent, task);
    HRESULT hr = work->Init(task, init);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

// Looks only at the task's flags, so a null or ended task gives 0 without a report.
// IsAdvWindowShown asks the window's own state instead; the two answers come from different
// sources and should not be swapped.
int IsAdvWindowVisible(CTaskInfo* task) {
    return task && (task->Flags & TASK_RUNNING) && (task->Flags & TASK_VISIBLE) ? 1 : 0;
}

int IsAdvWindowShown(CTaskInfo* task) {
    CTWork_AdvWindow* work = Fetch(task);
    return work && work->IsShown() ? 1 : 0;
}

// A window already shown is left alone, so calling this for every line does not start the fade
// again. When interface animation is switched off, a requested fade becomes an immediate ShowNow.
// With a fade, S_OK only means that the request was accepted; IsAdvWindowMotionRunning tells
// whether it is still going on.
HRESULT ShowAdvWindow(CTaskInfo* task, bool fade) {
    if (!task) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    if (work->IsShown()) return S_OK;
    if (fade && g_systemInf.IsInterfaceAnimationEnabled()) {
        const uint32_t duration = kWindowFadeMs;
        return Passed(work->RequestMotion(CTWork_AdvWindow::REQUEST_OPEN_FADE, &duration), SRC_LOC);
    }
    return Passed(work->ShowNow(), SRC_LOC);
}

// Mirrors ShowAdvWindow except for a null task: that is S_FALSE here, which still passes
// SUCCEEDED, so hiding a window that was never created is no error.
HRESULT HideAdvWindow(CTaskInfo* task, bool fade) {
    if (!task) return S_FALSE;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    if (!work->IsShown()) return S_OK;
    if (fade && g_systemInf.IsInterfaceAnimationEnabled()) {
        const uint32_t duration = kWindowFadeMs;
        return Passed(work->RequestMotion(CTWork_AdvWindow::REQUEST_CLOSE_FADE, &duration), SRC_LOC);
    }
    return Passed(work->HideNow(), SRC_LOC);
}

HRESULT StartAdvWindowMotion(CTaskInfo* task, uint32_t request, const void* parameters) {
    // What parameters must point to depends on the request: the two fade requests are given a
    // uint32_t duration by ShowAdvWindow and HideAdvWindow. As it is an untyped pointer, the
    // compiler cannot catch a mismatch.
    if (!task || request > CTWork_AdvWindow::REQUEST_CLOSE) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    return Passed(work->RequestMotion(request, parameters), SRC_LOC);
}

bool IsAdvWindowMotionRunning(CTaskInfo* task) {
    if (!task) return false;
    CTWork_AdvWindow* work = Fetch(task);
    return work && work->IsMotionRunning();
}

// Without a task there is no motion to finish, so null counts as success, while a failed fetch
// still returns its error.
HRESULT FinishAdvWindowMotion(CTaskInfo* task) {
    if (!task) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? work->FinishMotion() : hr;
}

HRESULT SetAdvWindowMode(CTaskInfo* task, uint32_t) {
    HRESULT hr;
    if (!Fetch(task, &hr)) return hr;
    return E_NOTIMPL;  // window modes are not applied
}

// --- skin, placement and textures ---

HRESULT SetAdvWindowSkin(CTaskInfo* task, int32_t skinIndex, const SAdvWindowSkinBlocks* blocks) {
    if (!task || !blocks) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    return Passed(work->SetSkin(skinIndex, blocks), SRC_LOC);
}

// Goes from the skin's name to the skin, and from the image set name stored in it to the image
// list; a miss at either step fails before the window is touched. The blocks are filled by
// position, so their order must follow SAdvWindowSkinBlocks: the icon bank for true goes to
// ShownIcons, the one for false to HiddenIcons.
HRESULT SetAdvWindowSkinByName(CTaskInfo* task, const wchar_t* name) {
    if (!task || !name) FAIL_RETURN(E_INVALIDARG);
    AdvWindow::CSkinInfo* skin = GetSkinByName(name);
    AdvWindow::CSkinImageList* images = skin ? GetSkinImageList(skin->GetImageSetName()) : nullptr;
    if (!images) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // The skin's wait-icon banks, kept beside the skin for the window's lifetime.
    SAdvWindowSkinBlocks blocks = {skin->GetMessageWindow(), skin->GetNameWindow(), skin->GetFaceWindow(),
                                   skin->GetWaitIcons(true), skin->GetWaitIcons(false), images};
    return SetAdvWindowSkin(task, 0, &blocks);
}

const SAdvWindowSkinBlocks* GetAdvWindowSkinBlocks(CTaskInfo* task) {
    CTWork_AdvWindow* work = Fetch(task);
    return work ? work->GetSkinBlocks() : nullptr;
}

namespace {
// Shared by the message and name variants. The message skin is used directly, but the name skin is
// reached through the Name block, which may be null and then gives E_FAIL. If the work cannot be
// fetched the answer is S_OK with value untouched, so callers should set a default beforehand.
HRESULT FontFaceOf(CTaskInfo* task, int32_t* value, bool name) {
    if (!value) FAIL_RETURN(E_INVALIDARG);
    CTWork_AdvWindow* work = Fetch(task);
    if (!work) return S_OK;
    const SAdvWindowSkinBlocks* blocks = work->GetSkinBlocks();
    const AdvWindow::CWindowSkinInfo* window = name ? (blocks->Name ? blocks->Name->Window : nullptr) : blocks->Message;
    SSkinTextInfo text;
    if (!window || FAILED(window->GetTextInfo(&text))) FAIL_RETURN(E_FAIL);
    *value = text.FontFace;
    return S_OK;
}
}  // namespace

HRESULT GetAdvWindowFontFace(CTaskInfo* task, int32_t* value) { return FontFaceOf(task, value, false); }
HRESULT GetAdvWindowNameFontFace(CTaskInfo* task, int32_t* value) { return FontFaceOf(task, value, true); }

HRESULT GetAdvWindowWaitIcon(CTaskInfo* task, const SSkinWaitIcon** icon, const AdvWindow::CSkinVTextureList** textures,
                             bool shownBank, uint32_t kind) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    return Passed(work->GetWaitIcon(shownBank, kind, icon, textures), SRC_LOC);
}

// Either pointer may be null to leave that part as it is. The position is applied first and is not
// rolled back, so when SetSize fails the window has already moved.
HRESULT SetAdvWindowPlacement(CTaskInfo* task, const POINT* position, const SIZE* size) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    if (position && FAILED(hr = work->SetPosition(position))) return REPORT_HR(hr);
    if (size && FAILED(hr = work->SetSize(size))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ChangeAdvWindowPlacement(CTaskInfo* task, const POINT* position, const SIZE* size) {
    // Stricter than SetAdvWindowPlacement, where a call with neither position nor size is a
    // successful no-op.
    if (!task || (!position && !size)) FAIL_RETURN(E_INVALIDARG);
    return SetAdvWindowPlacement(task, position, size);
}

HRESULT GetAdvWindowPlacement(CTaskInfo* task, POINT* position, SIZE* size) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    work->GetPosition(position);
    work->GetSize(size);
    return S_OK;
}

HRESULT SuspendAdvWindowTextures(CTaskInfo* task) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? Passed(work->SuspendTextures(), SRC_LOC) : hr;
}

HRESULT RestoreAdvWindowTextures(CTaskInfo* task) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? Passed(work->RestoreTextures(), SRC_LOC) : hr;
}

// --- text ---

HRESULT SetAdvWindowText(CTaskInfo* task, int32_t textId, uint32_t startRecord, uint32_t startByte, bool showName,
                         uint32_t recordCount, const uint8_t* records, const CTextRubyInfoBuffer* ruby,
                         const CTextFontInfoBuffer* fonts, const CTextHyperlinkInfoBuffer* links,
                         const CTextIndentInfoBuffer* indents, const CTextCharDefColorInfoBuffer* defColors,
                         uint32_t speedMode) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    return Passed(work->SetText(textId, startRecord, startByte, showName, recordCount, records, ruby, fonts, links,
                                indents, defColors, speedMode),
                  SRC_LOC);
}

// Sets the text again from the window's own pack, from the first record and byte. Whoever changes
// the pack must call this for the change to reach the window.
HRESULT ApplyAdvWindowTextInfo(CTaskInfo* task) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    CAdvTextInfoPack* pack = work->GetPack();
    if (!pack) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    const uint32_t count = pack->Stream.GetRecordCount();
    // An empty stream is passed as a null pointer with count 0, because GetRecord(0) is asked for
    // only when a first record exists.
    hr = SetAdvWindowText(task, static_cast<int32_t>(pack->TextIndex), 0, 0, pack->IsShowName(), count,
                          count ? pack->Stream.GetRecord(0) : nullptr, &pack->Ruby[0], &pack->Fonts[0],
                          &pack->Links[0], &pack->Indents, &pack->DefColors, pack->GetTextSpeedMode());
    if (FAILED(hr)) return hr;
    // The flag is read after the text has been set: a task without TASK_VISIBLE is passed to
    // HideTask, a visible one is left alone.
    if (!(task->Flags & TASK_VISIBLE)) HideTask(task);
    return S_OK;
}

CAdvTextInfoPack* GetAdvWindowTextInfoPack(CTaskInfo* task) {
    CTWork_AdvWindow* work = Fetch(task);
    if (!work) return nullptr;
    if (!work->GetPack()) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return work->GetPack();
}

HRESULT RequestAdvWindowClear(CTaskInfo* task) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? work->RequestClear() : hr;
}

HRESULT ClearAdvWindowText(CTaskInfo* task) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? work->ClearText() : hr;
}

HRESULT CompleteAdvWindowText(CTaskInfo* task) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? work->CompleteText() : hr;
}

// Complete means that no reveal is running; whether there is text at all is HasAdvWindowText's
// question. A null task or a failed fetch gives false, so a loop that waits for true must also
// watch that the task is still alive.
bool IsAdvWindowTextComplete(CTaskInfo* task) {
    if (!task) return false;
    CTWork_AdvWindow* work = Fetch(task);
    return work && !work->IsRevealing();
}

bool HasAdvWindowText(CTaskInfo* task) {
    if (!task) return false;
    CTWork_AdvWindow* work = Fetch(task);
    return work && work->HasText();
}

HRESULT RefreshAdvWindowText(CTaskInfo* task) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? Passed(work->RefreshText(), SRC_LOC) : hr;
}

HRESULT GetAdvWindowTextRect(CTaskInfo* task, RECT* rect) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? work->GetTextRect(rect) : hr;
}

HRESULT GetAdvWindowTextLength(CTaskInfo* task, uint32_t* count) {
    if (!count) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    *count = work->GetTextLength();
    return S_OK;
}

HRESULT SetAdvWindowSimpleText(CTaskInfo* task, bool on) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? Passed(work->SetSimpleText(on, true), SRC_LOC) : hr;
}

HRESULT SetAdvWindowCharEffect(CTaskInfo* task, uint32_t effect) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? Passed(work->SetCharEffect(effect), SRC_LOC) : hr;
}

HRESULT ReplayAdvWindowVoices(CTaskInfo* task) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    const CAdvTextInfoPack* pack = work->GetPack();
    if (!pack) return S_FALSE;
    // The count is bounded by ADV_TEXT_MAX_VOICES as well as by the pack's own figure. Ids of 0
    // are skipped without ending the loop: with 0, 12, 30 the calls are made for 12 and then 30.
    // The first failing call ends the replay, and later ids are not tried.
    for (uint32_t i = 0; i < pack->VoiceCount && i < ADV_TEXT_MAX_VOICES; ++i) {
        const uint32_t id = pack->VoiceIds[i];
        if (id == 0) continue;
        // The voice channel's play operation (1); 0 would stop the voice that plays.
        if (FAILED(hr = VoiceControl(1, GetVoiceNumber(id), 0, false, 400))) return REPORT_HR(hr);
    }
    return S_OK;
}

// --- faces ---

HRESULT SetAdvWindowSingleFace(CTaskInfo* task, uint32_t number, bool load) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    // The old faces go first, whatever follows, so number 0 is the way to end up with no face.
    // Otherwise the portrait is stored under face id 0, kind 0, and the faces are switched to
    // shown.
    work->ClearFaces();
    if (number == 0) return S_OK;
    work->SetFacesShown(true);
    if (FAILED(hr = work->SetFace(0, 0, number))) return REPORT_HR(hr);
    if (load && FAILED(hr = work->LoadFaces())) return REPORT_HR(hr);
    return S_OK;
}

// Adds or changes one face and leaves the others, unlike SetAdvWindowSingleFace. With load false
// the face is only set, so several can be prepared and loaded together by passing true with the
// last one. A failed load does not take the face back out.
HRESULT SetAdvWindowFace(CTaskInfo* task, int32_t faceId, uint32_t kind, uint32_t number, bool load) {
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    if (FAILED(hr = work->SetFace(faceId, kind, number))) return REPORT_HR(hr);
    if (load && FAILED(hr = work->LoadFaces())) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ClearAdvWindowFaces(CTaskInfo* task) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? work->ClearFaces() : hr;
}

// S_OK does not prove that the face took the motion: for a task that is not running the object is
// left untouched and still belongs to the caller. Callers therefore have to test the task
// themselves, or the motion leaks.
HRESULT AddAdvWindowFaceMotion(CTaskInfo* task, int32_t faceId, AdvFaceWindow::IFaceObjectMotion* motion) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? Passed(work->AddFaceMotion(faceId, motion), SRC_LOC) : hr;
}

HRESULT StartAdvWindowFaceMotions(CTaskInfo* task) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? Passed(work->StartFaceMotions(), SRC_LOC) : hr;
}

HRESULT FinishAdvWindowFaceMotions(CTaskInfo* task) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    return work ? work->FinishFaceMotions() : hr;
}

namespace {

// Creates a face motion of the type, casts it to its class, sets its parameters and hands it to
// the face. A motion that is not handed over is deleted; a failure after the cast is only
// reported.
template <class TMotion, class TSet>
HRESULT AddFaceMotionOf(CTaskInfo* task, int32_t faceId, uint32_t type, TSet set) {
    AdvFaceWindow::IFaceObjectMotion* motion = nullptr;
    HRESULT hr = AdvFaceWindow::CreateFaceMotion(type, &motion);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!motion) FAIL_RETURN(E_OUTOFMEMORY);
    // The type number and TMotion are chosen separately by each caller, so the cast checks that
    // they agree. A wrong pair ends here, with the motion deleted, before parameters could be
    // written to the wrong class.
    TMotion* typed = dynamic_cast<TMotion*>(motion);
    if (!typed) {
        delete motion;
        FAIL_RETURN(static_cast<HRESULT>(0x80040204));
    }
    // AddAdvWindowFaceMotion would answer S_OK for this task without taking the motion, so it has
    // to be deleted here.
    if (!IsRunning(task)) {
        delete motion;
        return S_OK;
    }
    // The parameters are set before the handover, while the motion is still owned here. After a
    // successful handover it must not be touched or deleted, which is why the delete below runs
    // only on failure.
    hr = set(typed);
    if (SUCCEEDED(hr)) hr = AddAdvWindowFaceMotion(task, faceId, motion);
    if (FAILED(hr)) {
        delete motion;
        REPORT_HR(hr);
    }
    return S_OK;
}

}  // namespace

// This and the six functions after it differ only in motion class, type number and parameters. The
// number must be the one for which CreateFaceMotion builds the named class; a new motion needs a
// matching pair of its own.
HRESULT AddAdvWindowFaceWait(CTaskInfo* task, int32_t faceId, uint32_t duration) {
    return AddFaceMotionOf<AdvFaceWindow::CFaceMotion_Wait>(
        task, faceId, 1, [&](AdvFaceWindow::CFaceMotion_Wait* m) { return m->SetParam(duration); });
}

HRESULT AddAdvWindowFaceTypeWait(CTaskInfo* task, int32_t faceId, uint32_t type) {
    return AddFaceMotionOf<AdvFaceWindow::CFaceMotion_TypeWait>(
        task, faceId, 2, [&](AdvFaceWindow::CFaceMotion_TypeWait* m) { return m->SetParam(type); });
}

HRESULT AddAdvWindowFacePosition(CTaskInfo* task, int32_t faceId, uint32_t duration, float x, float y) {
    return AddFaceMotionOf<AdvFaceWindow::CFaceMotion_Position>(
        task, faceId, 3, [&](AdvFaceWindow::CFaceMotion_Position* m) { return m->SetParam(duration, x, y); });
}

HRESULT AddAdvWindowFaceScale(CTaskInfo* task, int32_t faceId, uint32_t duration, float x, float y) {
    return AddFaceMotionOf<AdvFaceWindow::CFaceMotion_Scale>(
        task, faceId, 4, [&](AdvFaceWindow::CFaceMotion_Scale* m) { return m->SetParam(duration, x, y); });
}

HRESULT AddAdvWindowFaceAngle(CTaskInfo* task, int32_t faceId, uint32_t duration, float angle) {
    return AddFaceMotionOf<AdvFaceWindow::CFaceMotion_Angle>(
        task, faceId, 5, [&](AdvFaceWindow::CFaceMotion_Angle* m) { return m->SetParam(duration, angle); });
}

HRESULT AddAdvWindowFaceOpacity(CTaskInfo* task, int32_t faceId, uint32_t duration, uint16_t opacity) {
    return AddFaceMotionOf<AdvFaceWindow::CFaceMotion_Opacity>(
        task, faceId, 6, [&](AdvFaceWindow::CFaceMotion_Opacity* m) { return m->SetParam(duration, opacity); });
}

HRESULT AddAdvWindowFaceVibration(CTaskInfo* task, int32_t faceId, uint32_t duration, int32_t speed, int32_t x,
                                  int32_t y) {
    return AddFaceMotionOf<AdvFaceWindow::CFaceMotion_Vibration>(
        task, faceId, 7,
        [&](AdvFaceWindow::CFaceMotion_Vibration* m) { return m->SetParam(duration, speed, x, y); });
}

// Takes the faces from data or, for null, from the pack. That choice comes before ClearFaces, so a
// window without a pack fails with its present faces intact. Each replayed face is loaded at once,
// as load is passed as true.
HRESULT RestoreAdvWindowFaces(CTaskInfo* task, AdvFaceWindow::CFaceSaveData* data) {
    if (!IsRunning(task)) return S_OK;
    HRESULT hr;
    CTWork_AdvWindow* work = Fetch(task, &hr);
    if (!work) return hr;
    if (!data) {
        if (!work->GetPack()) FAIL_RETURN(E_INVALIDARG);
        data = &work->GetPack()->Face;
    }
    work->ClearFaces();
    return AdvFaceWindow::ReplayFaceRecords(
        data,
        [&](int32_t id, uint32_t source, uint32_t number) { return SetAdvWindowFace(task, id, source, number, true); },
        [&](int32_t id, AdvFaceWindow::IFaceObjectMotion* motion) {
            // A motion the face does not take is reported and dropped; the replay goes on.
            HRESULT added = AddAdvWindowFaceMotion(task, id, motion);
            if (FAILED(added)) REPORT_HR(added);
            // Two cases leave the motion without an owner: the face refused it, or the task was
            // not running and the call returned S_OK without taking it. Deleting in any other case
            // would free an object the face now holds.
            if (FAILED(added) || !IsRunning(task)) delete motion;
            return S_OK;
        });
}
