// Opening the back log: the interrupting task over the captured screen, the back-log
// picture, the history access functions and voice replay.
#include "Common/BackLogControl/BackLog.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TextControl/TextServices.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

constexpr UINT kPictureEdge = 1024;
// Kept across openings of the log until ReleaseBackLogPicture; null while not loaded.
CSTexture* g_picture = nullptr;

// The smallest power of two not below the larger back-buffer side.
UINT CaptureEdge() {
    const UINT side = std::max<UINT>(g_Graphics.GetScreenWidth(), g_Graphics.GetScreenHeight());
    // A 1280 x 720 screen gives 2048, while a larger side of exactly 1024 stays 1024.
    UINT edge = 1;
    while (edge < side) edge <<= 1;
    return edge;
}

}  // namespace

// ---- History access -----------------------------------------------------------------

CTextRecord* GetTextHistory() {
    ILocalSavePrivateData* privateData = GetAttachedPrivateData();
    return privateData ? privateData->GetTextRecord() : nullptr;
}

HRESULT AddTextHistory(const uint8_t* records, uint32_t recordCount, uint32_t voiceCount, const uint32_t* voiceIds,
                       uint32_t textFont, uint32_t nameFont, uint32_t nameFlag, const CTextRubyInfoBuffer* ruby,
                       uint32_t firstLine, uint32_t firstColumn) {
    CTextRecord* history = GetTextHistory();
    // Without attached save data there is nowhere to write; unlike in ClearTextHistory, this is
    // reported as an error.
    if (!history) return REPORTED(static_cast<HRESULT>(0x8000000A));
    HRESULT hr = history->AddBlankLines(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = history->Add(records, recordCount, voiceCount, voiceIds, textFont, nameFont, nameFlag, ruby, firstLine,
                      firstColumn);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void ClearTextHistory() {
    CTextRecord* history = GetTextHistory();
    if (history) history->Clear();
}

// ---- Voices ---------------------------------------------------------------------------

int32_t ReplayVoice(uint32_t voiceId) {
    const uint32_t character = GetVoiceCharacter(voiceId);
    // The character is marked even when its voice is switched off, in which case the call ends
    // with 1 and no playback.
    MarkCharacterVoiceHeard(character);
    if (!g_systemInf.IsCharacterVoiceEnabled(character)) return 1;
    return VoiceControl(1, GetVoiceNumber(voiceId), character, false, 0);
}

void ReplayLineVoices(const CTextLine* line) {
    if (!line) return;
    // The voices are requested in stored order and the results ignored, so one that is switched
    // off does not hold up the rest.
    for (uint32_t i = 0; i < line->GetVoiceCount(); ++i) ReplayVoice(line->GetVoiceId(i));
}

bool IsVoicePlaying() { return IsVoiceNumberPlaying(0, true); }

// ---- The back-log picture ---------------------------------------------------------------

HRESULT LoadBackLogPicture() {
    // A loaded picture is reused. g_picture is set only after every step below has succeeded, so a
    // failure leaves it null and the next call tries again.
    if (g_picture) return S_OK;
    CSTexture* picture = new (std::nothrow) CSTexture;
    if (!picture) return REPORTED(E_OUTOFMEMORY);
    HRESULT hr = picture->Create(&g_Graphics, kPictureEdge, static_cast<D3DFORMAT>(-1));
    CPartialFile content;
    if (SUCCEEDED(hr)) hr = OpenContent(&content, L"wnd.arc", L"Log.wag", nullptr);
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SWagPictureSize size = {};
    if (SUCCEEDED(hr))
        hr = Load4agContentToTexture(picture, &size, content.GetHandle(), 0, false, 0, 0, D3DFMT_A8R8G8B8, L"Log.wag",
                                     nullptr, 0);
    content.Close();
    if (FAILED(hr)) {
        delete picture;
        return REPORT_HR(hr);
    }
    g_picture = picture;
    return S_OK;
}

void ReleaseBackLogPicture() {
    // Pointers obtained from GetBackLogPicture are invalid after this; clearing the variable lets
    // the next load create a new picture.
    delete g_picture;
    g_picture = nullptr;
}

CSTexture* GetBackLogPicture() { return g_picture; }

// ---- The interrupting task ----------------------------------------------------------------

CTWork_RecordInter::~CTWork_RecordInter() {
    // Users go before what they use: the capture leaves the copy targets before it is deleted, and
    // the background task is stopped before the texture it draws is released. Each part may be
    // absent, since opening can fail halfway.
    if (CaptureRegistered) RemoveScreenCopyTarget(Capture);
    CaptureRegistered = false;
    if (BgTask) StopAndDetachTask(BgTask);
    BgTask = nullptr;
    if (CaptureTexture) {
        CaptureTexture->UnbindSource();
        g_Graphics.ReleaseTexture(CaptureTexture);
    }
    CaptureTexture = nullptr;
    delete Capture;
    Capture = nullptr;
}

HRESULT CTWork_RecordInter::CreateCapture() {
    Capture = new (std::nothrow) CSTexture;
    if (!Capture) return REPORTED(E_OUTOFMEMORY);
    HRESULT hr = Capture->Create(&g_Graphics, CaptureEdge(), static_cast<D3DFORMAT>(-1));
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = AddScreenCopyTarget(Capture);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Set only once registration has succeeded, so the destructor removes just what was added;
    // after an earlier failure it still deletes Capture.
    CaptureRegistered = true;
    return S_OK;
}

// The screen copy carries the back buffer's unused alpha byte: make it opaque so that the
// capture draws as the scene it shows.
HRESULT CTWork_RecordInter::MakeCaptureOpaque() {
    void* bits = nullptr;
    int pitch = 0;
    HRESULT hr = Capture->Lock(0, nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The square capture can be larger than the screen, so only the part that holds the picture is
    // touched, and the minimum keeps the loops within the texture.
    const UINT width = std::min<UINT>(g_Graphics.GetScreenWidth(), Capture->GetEdge());
    const UINT height = std::min<UINT>(g_Graphics.GetScreenHeight(), Capture->GetEdge());
    for (UINT y = 0; y < height; ++y) {
        // Rows lie pitch bytes apart, which can be more than the width times 4. The OR sets the
        // top byte and keeps the colour: 0x00123456 becomes 0xFF123456.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * pitch);
        for (UINT x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
    return Capture->Unlock(0);
}

STaskStepResult CTWork_RecordInter::StartStep(CTaskInfo* task) {
    CTWork_RecordInter* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    // The alpha has to be set before UpdateFromSource below, which fills the texture from the
    // capture.
    if (SUCCEEDED(hr)) hr = work->MakeCaptureOpaque();
    if (SUCCEEDED(hr))
        hr = g_Graphics.CreateTexture(&work->CaptureTexture, work->Capture->GetEdge(), 1, static_cast<D3DFORMAT>(-1),
                                      false, L"BackLogCapture");
    if (FAILED(hr)) work->CaptureTexture = nullptr;
    if (SUCCEEDED(hr)) hr = work->CaptureTexture->BindSource(work->Capture);
    if (SUCCEEDED(hr)) hr = work->CaptureTexture->UpdateFromSource(false);
    if (SUCCEEDED(hr)) hr = StartInterruptBg(&work->BgTask, task, work->CaptureTexture);
    // The picture is loaded ahead of the viewer, so GetBackLogPicture already returns it while the
    // viewer is being built.
    if (SUCCEEDED(hr)) hr = LoadBackLogPicture();
    if (SUCCEEDED(hr)) hr = CreateBackLogViewer(&work->ViewerTask, task, work->OpenFlag);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // The set-up runs once; from the next step on the task only waits for the viewer.
    task->Step = WaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_RecordInter::WaitStep(CTaskInfo* task) {
    CTWork_RecordInter* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_CONTINUE;
    // An empty slot counts as a finished viewer too, so the task does not wait for one it does not
    // have.
    if (!work->ViewerTask || !IsTaskRunning(work->ViewerTask)) StopTask(task);
    return TASK_STEP_CONTINUE;
}

HRESULT OpenBackLog(CTaskInfo** ownerSlots, const uint8_t* openFlag) {
    // Refuses to open while another interrupting task is pending. The refusal is reported but
    // answered with S_OK, so that result alone does not prove that the log was opened.
    if (g_pTaskController && g_pTaskController->GetPendingInterruptTask()) {
        REPORT_ERR();
        return S_OK;
    }
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlots, L"BackLog");
    CTaskWorkAlloc<CTWork_RecordInter> alloc;
    CTWork_RecordInter* work =
        task ? dynamic_cast<CTWork_RecordInter*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_RecordInter)))
             : nullptr;
    if (!work) {
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return REPORTED(E_FAIL);
    }
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->Step = CTWork_RecordInter::StartStep;
    // This task draws nothing itself; the background task and the viewer do the drawing.
    task->Draw.Step = NullDrawStep;
    SetInterruptTask(task);
    work->OpenFlag = openFlag ? *openFlag : 0;
    // Registers the copy target now, while the pixels are read later in StartStep, so the screen
    // can be copied in between.
    HRESULT hr = work->CreateCapture();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CreateBackLogViewer(CTaskInfo** slot, CTaskInfo* parent, uint8_t openFlag) {
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"BackLogViewer");
    CTaskWorkAlloc<CTWork_Record> alloc;
    CTWork_Record* work =
        task ? dynamic_cast<CTWork_Record*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_Record))) : nullptr;
    if (!work) {
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return REPORTED(E_FAIL);
    }
    // A missing history is passed on as null, which the viewer counts as zero lines. Init comes
    // before the steps are set and the task is inserted, so a viewer that fails here is released
    // without having run.
    HRESULT hr = work->Init(task, GetTextHistory(), openFlag);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        return REPORT_HR(hr);
    }
    task->MvPrio() = 10;
    task->DrPrio() = 10;
    task->Step = CTWork_Record::Step;
    task->Draw.Step = CTWork_Record::DrawStep;
    InsertTask(parent, task);
    // Reached only once the viewer is in place, so a failed opening leaves a playing voice alone.
    if (IsVoicePlaying()) VoiceControl(0, 0, 0, false, 100);
    return S_OK;
}
