/*
 * Plays one sound file through its own player and runs a per-frame task that updates the attached
 * modules and ends when the sound is no longer wanted. Play sets a request flag before anything
 * else, so the wish to play outlasts a muted kind. The object's volume is scaled by its kind's
 * volume before it reaches the player. Attached modules belong to the object and sit in two lists,
 * by key and by order, which must hold the same pointers. Object and task refer to each other, and
 * that link is cut before the object is deleted.
 */
#include "Common/SoundControl/SndObject.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace AdvSound {

namespace {
constexpr uint32_t kMessageChars = 2047;
}

void ShowSoundObjectMessage(const wchar_t* text, uintptr_t) {
    wchar_t caption[64];
    _snwprintf(caption, 64, L"%ls : adv sound", kProgramTitle);
    caption[63] = 0;
    // The text goes in as an argument, not as the format, so a percent sign in a file name is
    // shown as it is.
    MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_OK | MB_ICONINFORMATION, caption, L"%ls", text ? text : L"");
}

CSndObject::CSndObject() = default;

// Modules are released first, while the player and manager pointer are still usable; the manager
// forgets the object last.
CSndObject::~CSndObject() {
    ReleaseModules();
    m_flags &= ~kSndPlayRequested;
    m_player.Stop(true);
    m_player.Close();
    if (m_manager) m_manager->ForgetObject(this);
}

// ---- task ------------------------------------------------------------------------------

HRESULT CSndObject::CreateTask(const wchar_t* name) {
    // A second call just renames the running task.
    if (m_task) {
        m_task->SetName(name);
        return S_OK;
    }
    CTaskInfo* task = ::CreateTask(SRC_LOC, &m_task, name);
    if (!task) FAIL_RETURN(E_FAIL);
    // The step and release callbacks find the object through this pointer.
    task->Work = this;
    m_workTask = task;
    task->Step = SoundObjectStep;
    task->Draw.Step = nullptr;
    task->SetReleaseHandler(SoundObjectRelease);
    task->Flags |= TASK_PERSISTENT;
    task->MvPrio() = 1;
    task->DrPrio() = 0;
    return S_OK;
}

void CSndObject::EndTask() {
    if (!m_task) return;
    // The task stops here; the controller's release pass releases it (and this object) later.
    m_task->Stop();
}

STaskStepResult SoundObjectStep(CTaskInfo* task) {
    CSndObject* object = task ? dynamic_cast<CSndObject*>(task->Work) : nullptr;
    if (object) object->Update(g_FrameTimer.Clamped);
    return TASK_STEP_CONTINUE;
}

STaskStepResult SoundObjectRelease(CTaskInfo* task) {
    CSndObject* object = task ? dynamic_cast<CSndObject*>(task->Work) : nullptr;
    if (!object) return TASK_STEP_CONTINUE;
    // The object goes with its task: the task keeps no pointer to it, even when the manager
    // does not hold the object.
    task->Work = nullptr;
    CSndManager* manager = object->GetManager();
    // After a successful removal the object is gone and must not be used.
    if (manager && manager->RemoveObject(object)) return TASK_STEP_CONTINUE;
    REPORT_ERR();
    return TASK_STEP_ERROR;
}

void DestroySoundObject(CSndObject* object) {
    if (!object) return;
    // A stopped task has left the object's slot already but still names the object as its work
    // until the release pass deletes it: it is let go of here in both cases.
    if (CTaskInfo* task = object->m_workTask) {
        // With the handler replaced, the release pass does not run SoundObjectRelease for an
        // object already deleted here.
        task->SetReleaseHandler(NullReleaseStep);
        task->Work = nullptr;
        StopAndDetachTask(task);  // clears the object's task slot
    }
    delete object;
}

// ---- playback --------------------------------------------------------------------------

HRESULT CSndObject::OpenFile() {
    if (m_fileId == -1) FAIL_RETURN(E_SND_INVALID_DATA);
    if (!m_manager) FAIL_RETURN(E_VM_MISSING);
    wchar_t description[kSndDescriptionChars + 1];
    // Emptied beforehand, so a callback that writes nothing leaves an empty description.
    description[0] = 0;
    HRESULT hr = m_manager->OpenObjectFile(m_fileId, &m_player, description);
    description[kSndDescriptionChars] = 0;
    // Kept on failure too, because the messages in Open and Play name the file by it.
    m_description = description;
    if (FAILED(hr)) REPORT_HR(hr);
    return hr;
}

HRESULT CSndObject::Open() {
    HRESULT hr = OpenFile();
    // No message appears when there was no file id or manager, since no file was tried.
    if (FAILED(hr) && m_fileId != -1 && m_manager)
        Message(L"ファイル \"%ls\" を開けませんでした。", m_description.c_str());  // nothing of the object is used after it
    return hr;
}

// A failed open or start mutes the whole kind and returns S_FALSE, which FAILED does not catch, so
// Start carries on. A muted kind or missing manager returns S_OK without sound.
HRESULT CSndObject::Play() {
    if (m_fileId == -1) FAIL_RETURN(E_SND_INVALID_DATA);
    m_flags |= kSndPlayRequested;
    ApplyVolume();
    m_player.SetVolume(m_outputVolume);
    m_player.SetPan(m_pan);
    if (!m_manager || m_manager->IsKindMuted(GetKind())) {
        // The request stays: ReapplyPlayback starts the sound when the kind is switched on.
        if (m_player.IsPlaying()) m_player.Stop(false);
        return S_OK;
    }
    // A sound already playing is not restarted; it has just taken the current volume and pan.
    if (m_player.IsPlaying()) return S_OK;
    m_player.Stop(true);
    HRESULT hr = OpenFile();
    const wchar_t* failure = L"ファイル \"%ls\" を開けませんでした。";
    if (SUCCEEDED(hr)) {
        m_player.SetVolume(m_outputVolume);
        m_player.SetPan(m_pan);
        hr = m_player.Play(IsLoop());
        if (SUCCEEDED(hr)) return S_OK;
        failure = L"ファイル \"%ls\" の再生を開始できませんでした。";
    }
    REPORT_HR(hr);
    // The messages go last: a message callback may destroy this object.
    wchar_t first[kMessageChars + 1], second[kMessageChars + 1];
    _snwprintf(first, kMessageChars, failure, m_description.c_str());
    first[kMessageChars] = 0;
    _snwprintf(second, kMessageChars, L"%ls をミュートにします。", m_manager->GetKindName(GetKind()));
    second[kMessageChars] = 0;
    m_manager->SetKindMuted(GetKind(), true);
    // Copied to locals so that the second call reads nothing from the object if the first one
    // destroyed it.
    const SndMessageFn callback = m_message;
    const uintptr_t user = m_user;
    if (callback) {
        callback(first, user);
        callback(second, user);
    }
    return S_FALSE;
}

void CSndObject::Stop(bool wait) {
    // Without the request, volume and pan changes are stored but no longer sent to the player.
    m_flags &= ~kSndPlayRequested;
    m_player.Stop(wait);
}

void CSndObject::Close() {
    m_flags &= ~kSndPlayRequested;
    m_player.Stop(true);
    m_player.Close();
}

HRESULT CSndObject::Rewind() {
    m_flags &= ~kSndPlayRequested;
    m_player.Stop(true);
    HRESULT hr = m_player.SetPosition(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// An object without a manager counts as muted, in line with Play.
bool CSndObject::IsMuted() const { return m_manager ? m_manager->IsKindMuted(GetKind()) : true; }

int32_t CSndObject::GetPosition() {
    uint32_t frame = 0;
    return SUCCEEDED(m_player.GetPosition(&frame)) ? static_cast<int32_t>(frame) : -1;
}

int32_t CSndObject::GetLength() {
    uint32_t frames = 0;
    return SUCCEEDED(m_player.GetLength(&frames)) ? static_cast<int32_t>(frames) : -1;
}

bool CSndObject::SetVolume(int32_t volume) {
    m_volume = std::clamp(volume, 0, 256);
    return ApplyVolume();
}

bool CSndObject::ApplyVolume() {
    if (!m_manager) return REPORTED(false);
    const int32_t kindVolume = m_manager->GetKindVolume(GetKind(), m_parameter);
    // Example: kind volume 128 and object volume 192 give 24576 >> 8 = 96; an object volume of 256
    // leaves the kind's volume unchanged.
    m_outputVolume = VolumeToDsVolume((kindVolume * m_volume) >> 8);
    if (IsPlayRequested()) m_player.SetVolume(m_outputVolume);
    return true;
}

void CSndObject::SetPan(int32_t pan) {
    m_pan = pan;
    if (IsPlayRequested()) m_player.SetPan(pan);
}

void CSndObject::SetLoop(bool loop) {
    // Closing also drops the play request, even when the flag stays the same. Play hands the loop
    // flag to the player, so a new Play is needed.
    Close();
    if (loop)
        m_flags |= kSndLoop;
    else
        m_flags &= ~kSndLoop;
}

void CSndObject::SetKeepAlive(bool keep) {
    if (keep)
        m_flags |= kSndKeepAlive;
    else
        m_flags &= ~kSndKeepAlive;
}

void CSndObject::SetFileId(int32_t fileId) {
    Stop(true);
    // m_lastFileId keeps the former id until Start, Update or SyncLastFileId, so the two differ in
    // between.
    m_fileId = fileId;
}

void CSndObject::SetParameter(int32_t parameter) {
    Stop(true);
    // Part of the kind volume lookup; it takes effect at the next ApplyVolume.
    m_parameter = parameter;
}

void CSndObject::ResetState() {
    // Stops the player directly rather than through Stop, so the flags remain, the play request
    // included.
    m_player.Stop(true);
    m_parameter = 0;
    m_volume = 0;
    m_pan = 0;
    m_fileId = -1;
}

// ---- modules ---------------------------------------------------------------------------

bool CSndObject::IsModuleAttached(const CSndModule* module) const {
    // Compares pointers without following them, so it can be asked about a module that has been
    // deleted.
    return std::find(m_byKey.begin(), m_byKey.end(), module) != m_byKey.end();
}

bool CSndObject::AttachModule(uint32_t key, CSndModule* module) {
    if (!module || FindModule(key) || module->GetOwner() || IsModuleAttached(module)) return REPORTED(false);
    // Both searches stop at the first larger value: with orders 1, 5, 5 a new 5 goes last and a 3
    // goes after the 1.
    auto at = std::find_if(m_byKey.begin(), m_byKey.end(), [&](CSndModule* m) { return m->GetKey() > key; });
    auto orderAt = std::find_if(m_inOrder.begin(), m_inOrder.end(),
                                [&](CSndModule* m) { return m->GetOrder() > module->GetOrder(); });
    try {
        m_inOrder.insert(orderAt, module);
        try {
            m_byKey.insert(at, module);
        } catch (...) {
            // Undoes the first insert when the second runs out of memory, so that both lists keep
            // the same modules.
            m_inOrder.erase(std::find(m_inOrder.begin(), m_inOrder.end(), module));
            throw;
        }
    } catch (const std::bad_alloc&) {
        return REPORTED(false);
    }
    // Set after both inserts, so a refused module is unchanged and still belongs to the caller.
    module->SetKey(key);
    module->SetOwner(this);
    return true;
}

bool CSndObject::AttachModuleChecked(uint32_t key, CSndModule* module) {
    // Refuses type ids below 100, the null and preset modules among them.
    if (!module || module->GetTypeId() < kFadeModuleType) return REPORTED(false);
    return AttachModule(key, module);
}

CSndModule* CSndObject::FindModule(uint32_t key) const {
    for (CSndModule* m : m_byKey)
        if (m->GetKey() == key) return m;
    return nullptr;
}

void CSndObject::Unlink(CSndModule* module) {
    m_byKey.erase(std::remove(m_byKey.begin(), m_byKey.end(), module), m_byKey.end());
    m_inOrder.erase(std::remove(m_inOrder.begin(), m_inOrder.end(), module), m_inOrder.end());
    module->SetOwner(nullptr);
}

// Hands the module back to the caller, who now has to release it.
bool CSndObject::DetachModule(CSndModule* module) {
    if (!module || !IsModuleAttached(module)) return false;
    Unlink(module);
    return true;
}

bool CSndObject::ReleaseModule(uint32_t key) {
    CSndModule* module = FindModule(key);
    if (!module) return false;
    // Unlinking comes first because Release destroys the module.
    Unlink(module);
    module->Release();
    return true;
}

void CSndObject::ReleaseModules() {
    // The list is read afresh on each pass, so changes made during a release do no harm. Modules
    // go from the highest key down.
    while (!m_byKey.empty()) {
        CSndModule* module = m_byKey.back();
        Unlink(module);
        module->Release();
    }
    m_inOrder.clear();
}

HRESULT CSndObject::Start() {
    const std::vector<CSndModule*> modules = m_inOrder;
    for (CSndModule* m : modules) {
        if (!IsModuleAttached(m)) continue;
        HRESULT hr = m->Start();
        // Modules started before the failing one stay started.
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    m_lastFileId = m_fileId;
    // Just a looping sound is started again here; a one-shot with a pending request is left alone.
    if (IsLoop() && IsPlayRequested()) {
        HRESULT hr = Play();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

void CSndObject::Update(uint32_t elapsedMs) {
    m_lastFileId = m_fileId;
    // With neither flag set the task ends. With one of them, a loop keeps its task even while
    // silent, as under a muted kind, but a one-shot also needs its player running. EndTask does
    // not delete the object, so the modules still get this update.
    if (m_flags & (kSndPlayRequested | kSndKeepAlive)) {
        if (!m_player.IsPlaying() && !IsLoop()) EndTask();
    } else {
        EndTask();
    }
    // A module may change the module lists while it runs: walk a copy and skip what has gone.
    const std::vector<CSndModule*> modules = m_inOrder;
    for (CSndModule* m : modules) {
        if (!IsModuleAttached(m)) continue;
        m->Update(elapsedMs);
        // Checked again because the module's own update may have detached or destroyed it.
        if (IsModuleAttached(m) && m->IsFinished()) {
            Unlink(m);
            m->Release();
        }
    }
}

// ---- messages --------------------------------------------------------------------------

void CSndObject::SetMessageCallback(SndMessageFn callback, uintptr_t user) {
    // Passing null brings back the default message box.
    m_message = callback ? callback : ShowSoundObjectMessage;
    m_user = user;
}

void CSndObject::Message(const wchar_t* format, ...) {
    wchar_t text[kMessageChars + 1];
    va_list args;
    va_start(args, format);
    _vsnwprintf(text, kMessageChars, format, args);
    va_end(args);
    text[kMessageChars] = 0;
    // Comes last because the callback may destroy the object; callers must not use it afterwards
    // either.
    if (m_message) m_message(text, m_user);
}

}  // namespace AdvSound
