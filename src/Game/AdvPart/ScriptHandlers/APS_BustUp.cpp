// Script commands 154 and 160 to 162: character pictures (bust-ups) in the "mid" layer, shown,
// replaced and removed at once or under a cross-fade, their default alignment, and the anchor
// of any object that shows a bust-up picture.
//
// Command 160 with a fade runs as three wait callbacks: WaitBustupLoad waits for the new
// pictures' background loads and starts the cross-fade (which captures the old screen in that
// frame's draw pass), ApplyBustupsUnderFade changes the objects in the next frame, and
// WaitBustupFadeEnd waits for the cross-fade to end.
#include "Game/AdvPart/ScriptHandlers/APS_BustUp.h"

#include <cwchar>
#include <new>

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/WagUtility.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

using AdvObject::CManager;
using AdvObject::CObject;
using AdvPart::CTWork_Adventure;

namespace {

// Goes with an anchor point taken from the picture file. ResetBustupObject and ObjectBustupMode
// select it; an entry that keeps its settings stays at the alignment its object already has.
constexpr uint32_t kCustomAlignment = 15;
constexpr uint32_t kMidLayer = 2;
const wchar_t kTransitionRunning[] = L"既にトランジションが動作中の為、フェードを行いません。";
const wchar_t kFadeRunning[] = L"既にフェードが動作中の為、フェードを行いません。";
const wchar_t kModeCaption[] = L"script ObjectBustupMode";

// An entry without this bit asks for its buffer to be emptied, so its picture, position and
// priority are not used.
bool IsShown(const SBustupEntry& entry) { return (entry.Flags & kBustupShow) != 0; }

// Limits a fade to 30000 ms. The cast comes before the comparison, so a negative time turns into a
// huge one and is capped as well: -1 becomes 4294967295 and then 30000. Zero passes through and
// means no fade.
uint32_t CapFadeTime(int32_t value) {
    const uint32_t ms = static_cast<uint32_t>(value);
    if (ms <= kBustupMaxFadeMs) return ms;
    LogReport(SRC_LOC, REPORT_WARNING, L"warning");
    return kBustupMaxFadeMs;
}

// The checks of one entry (number from 1); false after logging what is wrong.
bool CheckBustupEntry(const SBustupEntry& entry, uint32_t number) {
    // Checked for removals too, since the buffer number forms the object key that is looked up and
    // deleted.
    if (entry.Buffer == 0 || entry.Buffer > kBustupBufferCount) {
        LogScenarioError(SRC_LOC, L"",
                           L"第 %u バストアップのバッファ番号の指定が間違っています。\nバッファ番号は 1 ～ %u "
                           L"の範囲で指定してください。",
                           number, kBustupBufferCount);
        return false;
    }
    if (!IsShown(entry)) return true;
    // Picture still counts from 1 here. Bustup takes off 1 once this check has passed, so 0 must
    // be refused first or it would wrap to 4294967295.
    if (entry.Picture == 0) {
        LogScenarioError(SRC_LOC, L"",
                           L"第 %u バストアップの画像番号の指定が間違っています。\nバッファ番号は 1 "
                           L"以上の範囲で指定してください。",
                           number);
        return false;
    }
    if (!GetBuPictureSize(entry.Picture, false, nullptr)) {
        LogScenarioError(SRC_LOC, L"",
                           L"第 %u バストアップの画像番号 %u の画像が存在していないか、破損しています。\n", number,
                           entry.Picture);
        return false;
    }
    return true;
}

// Puts a loaded picture on screen at once. PrepareBustup calls it when no fade is wanted, after it
// has waited for the image. An entry marked Created goes through CreateBustupObject a second time
// with the same key, which kCreateReuse in the attributes allows for.
HRESULT ApplyBustup(CManager* manager, CObject* object, SBustupEntry* entry) {
    HRESULT hr = S_OK;
    if (!entry->Created && FAILED(hr = CreateBustupObject(manager, entry, &object))) return hr;
    // A kept object retains its modules, blend mode, opacity, colour and alignment; just the
    // anchor, position and visibility are set below.
    if (!entry->Keep) ResetBustupObject(object);
    if (FAILED(hr = SetBustupAnchorFromPicture(object, entry->Picture))) return hr;
    object->SetPosition(entry->X, entry->Y);
    // Comes last, because PrepareBustup made a new object hidden and it should appear with anchor
    // and position in place.
    object->SetVisible(true);
    return S_OK;
}

// The counterpart of ApplyBustup for a change under a cross-fade. The image was loaded in the
// background, so its textures still have to be built here before the object is set up and shown.
HRESULT ApplyBustupAfterFade(CManager* manager, CObject* object, SBustupEntry* entry) {
    HRESULT hr = S_OK;
    if (!entry->Created && FAILED(hr = CreateBustupObject(manager, entry, &object))) return hr;
    if (entry->Fading && FAILED(hr = object->BuildTexturesIfLoaded())) return REPORT_HR(hr);
    if (!entry->Keep) ResetBustupObject(object);
    object->SetPosition(entry->X, entry->Y);
    if (FAILED(hr = SetBustupAnchorFromPicture(object, entry->Picture))) return hr;
    if (!object->IsVisible()) object->SetVisible(true);
    return S_OK;
}

// The cross-fade of the bust-ups ends early on a click (which sets the skip flag) or while
// skipping; true while it runs.
bool CrossFadeStillRuns(CTWork_Adventure* adventure) {
    // Read once into a local, because the answer both stops the fade and decides whether the skip
    // flag is raised.
    const bool interrupt = IsInterruptInput();
    if (interrupt || GetSkipFlag()) {
        StopAndDetachTask(adventure->TransitionTask);
        if (interrupt) SetSkipFlag(true);
    }
    return IsTransitionRunning(adventure->TransitionTask);
}

// Fetches the entries that Bustup stored on the thread. Success codes other than S_OK also count
// as "no work object" and become E_POINTER, so callers can test with FAILED alone and then use the
// pointer.
HRESULT GetBustupWork(CScenarioThread* thread, CVekWork_Bustup** work) {
    HRESULT hr = GetCommandWorkAs(work, thread->CommandWork);
    if (hr == S_OK) return S_OK;
    return REPORT_HR(FAILED(hr) ? hr : E_POINTER);
}

HRESULT WaitBustupFadeEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CVekWork_Bustup* work = nullptr;
    if (FAILED(hr = GetBustupWork(thread, &work))) return hr;
    // While the fade runs the handler stays set and *again is left alone, so this test is repeated
    // on the next call.
    if (CrossFadeStillRuns(adventure)) return S_OK;
    // Past the command and its parameters, counted from the command.
    if (FAILED(hr = AdvanceToNextCommand(thread, nullptr, static_cast<uint32_t>(work->ParamCount))))
        return REPORT_HR(hr);
    *again = true;
    return S_OK;
}

// Makes the changes of all entries once the cross-fade has been started. A failing entry loses its
// object and is reported, but the remaining entries are still handled and the command goes on.
HRESULT ApplyBustupsUnderFade(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CVekWork_Bustup* work = nullptr;
    HRESULT hr = GetBustupWork(thread, &work);
    if (FAILED(hr)) return hr;
    CManager* manager = AdvObject::GetCommandManager();
    for (uint32_t i = 0; i < work->EntryCount; ++i) {
        SBustupEntry& entry = work->Entries[i];
        CObject* object = manager->FindObject(BustupObjectKey(entry.Buffer));
        // Nothing to do for a removal whose buffer was already empty, or for an entry whose object
        // was deleted after a failed load.
        if (!object) continue;
        if (!IsShown(entry)) {
            manager->DeleteObject(object);
        } else if (FAILED(hr = ApplyBustupAfterFade(manager, object, &entry))) {
            REPORT_HR(hr);
            manager->DeleteObject(object);
        }
    }
    SetHandler(thread, WaitBustupFadeEnd, nullptr);
    return S_OK;
}

// Called until no entry has a load outstanding. Each call goes through the entries from the first
// again; those already loaded fall out at the IsLoadPending test, so repeating the loop costs
// little and needs no stored position.
HRESULT WaitBustupLoad(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CVekWork_Bustup* work = nullptr;
    if (FAILED(hr = GetBustupWork(thread, &work))) return hr;
    CManager* manager = AdvObject::GetCommandManager();
    // Taken once, so that the waiting in the loop and the decision about the fade below follow the
    // same value.
    const bool skip = GetSkipFlag();
    for (uint32_t i = 0; i < work->EntryCount; ++i) {
        const SBustupEntry& entry = work->Entries[i];
        if (!IsShown(entry)) continue;
        CObject* object = manager->FindObject(BustupObjectKey(entry.Buffer));
        // Passes over entries whose object is gone and those with no background load to collect.
        if (!object || !(object->GetStateFlags() & AdvObject::kStateBuildLater) || !object->IsLoadPending()) continue;
        // Collects a finished load; with the skip flag waits for it.
        if (FAILED(hr = object->CompleteImageLoad(skip))) {
            REPORT_HR(hr);
            manager->DeleteObject(object);
            continue;
        }
        // One unfinished load holds back the whole command: all pictures have to be there before
        // the cross-fade starts, so that they change together.
        if (object->IsLoadPending()) return S_OK;
    }
    // With the skip flag, or with transitions switched off, no fade is started. The next handler
    // is set all the same, since it is the one that makes the changes.
    if (!skip && IsTransitionEnabled()) {
        hr = StartCrossFade(&adventure->TransitionTask, adventure->AdventureTask, work->FadeMs, kBustupFadeDrawPriority);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    SetHandler(thread, ApplyBustupsUnderFade, nullptr);
    return S_OK;
}

// 160 (fade time, then n entries of flags, buffer, picture, priority, x, y; n the subtype)
HRESULT Bustup(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CVekWork_Bustup* work = new (std::nothrow) CVekWork_Bustup;
    if (!work) return REPORTED(E_OUTOFMEMORY);
    // The later callbacks find the entries through the thread. The early returns below leave the
    // object there and do not delete it.
    SetCommandWork(thread, work);
    const CCdReader31& reader = thread->Access.Reader();
    const uint32_t count = GetCommandParamCount(reader);
    const uint32_t n = static_cast<uint32_t>(reader.GetLongValue());
    // The limit on n is tested first, which keeps 6 * n + 1 from overflowing and the parameters
    // within v. Two entries need 13 parameters; the largest command, with ten, needs 61, exactly
    // the size of v.
    if (n > kBustupMaxEntries || count != 6 * n + 1) return REPORTED(E_FAIL);
    int32_t v[6 * kBustupMaxEntries + 1] = {};
    if (FAILED(hr = ReadCommandInts(thread, count, v))) return hr;
    // Kept for WaitBustupFadeEnd, which steps over the parameters with this count when the fade is
    // over.
    work->ParamCount = static_cast<int32_t>(count);
    work->EntryCount = n;
    work->FadeMs = CapFadeTime(v[0]);
    bool valid = true;
    for (uint32_t i = 0; i < n; ++i) {
        // v[0] is the fade time, so entry i starts at 1 + 6 * i: the second entry takes v[7] to
        // v[12].
        const int32_t* p = v + 1 + 6 * i;
        SBustupEntry& entry = work->Entries[i];
        entry.Flags = p[0];
        entry.Buffer = static_cast<uint32_t>(p[1]);
        entry.Picture = static_cast<uint32_t>(p[2]);
        entry.Priority = static_cast<uint32_t>(p[3]);
        entry.X = p[4];
        entry.Y = p[5];
        // The loop goes on after a wrong entry so that each one gets its message. A valid shown
        // picture becomes 0-based here, which is what the file lookups and the picture id expect:
        // script picture 5 is stored as 4.
        if (!CheckBustupEntry(entry, i + 1))
            valid = false;
        else if (IsShown(entry))
            entry.Picture -= 1;
    }
    // One wrong entry and nothing changes.
    if (!valid) return REPORTED(E_FAIL);
    // A running transition, a running fade or a wait being skipped turns the command into an
    // immediate change. The first two are logged; skipping is normal play and is not.
    if (work->FadeMs != 0) {
        if (IsTransitionRunning(adventure->TransitionTask)) {
            LogTypedMessageBox(SRC_LOC, nullptr, kScriptWarning, L"", L"%ls", kTransitionRunning);
            work->FadeMs = 0;
        } else if (IsFadeRunning(adventure->FadeTask)) {
            LogTypedMessageBox(SRC_LOC, nullptr, kScriptWarning, L"", L"%ls", kFadeRunning);
            work->FadeMs = 0;
        } else if (IsWaitSkipRequested()) {
            work->FadeMs = 0;
        }
    }
    // Fixed before the loop, so that all entries are prepared the same way and the choice of the
    // next handler agrees with them.
    const bool fading = work->FadeMs != 0;
    CManager* manager = AdvObject::GetCommandManager();
    for (uint32_t i = 0; i < n; ++i) {
        SBustupEntry& entry = work->Entries[i];
        if (!IsShown(entry) && fading) continue;  // removed under the fade
        // PrepareBustup answers S_FALSE for a prepared entry, so only FAILED marks an error here.
        // One entry's failure is reported and does not stop the others.
        hr = PrepareBustup(manager, IsShown(entry), (entry.Flags & kBustupKeepSettings) != 0, fading, &entry);
        if (FAILED(hr)) REPORT_HR(hr);
    }
    if (fading) {
        SetHandler(thread, WaitBustupLoad, nullptr);
        RefreshAdventureText(adventure);
        return S_OK;
    }
    return StepToNextCommand(thread, again);
}

// The last wait of command 161. That command stores no work object, so unlike WaitBustupFadeEnd it
// has no parameter count to pass on and uses StepToNextCommand.
HRESULT WaitBustupClearEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (CrossFadeStillRuns(adventure)) return S_OK;
    return StepToNextCommand(thread, again);
}

// Covers the keys of buffers 1 to 100; the second bound is given as one past the key of the last
// buffer.
void DeleteAllBustups() {
    AdvObject::GetCommandManager()->DeleteObjectsInRange(BustupObjectKey(1), BustupObjectKey(kBustupBufferCount) + 1);
}

// Deletes one call later than BustupFade, because the cross-fade first has to capture a screen
// that still shows the bust-ups.
HRESULT ClearBustupsUnderFade(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    DeleteAllBustups();
    SetHandler(thread, WaitBustupClearEnd, nullptr);
    return S_OK;
}

// 161 (fade time)
HRESULT BustupFade(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t value = 0;
    if (FAILED(hr = ReadCommandInts(thread, 1, &value))) return hr;
    const uint32_t ms = CapFadeTime(value);
    bool now = ms == 0;
    if (!now && IsTransitionRunning(adventure->TransitionTask)) {
        LogTypedMessageBox(SRC_LOC, nullptr, kScriptWarning, L"", L"%ls", kTransitionRunning);
        now = true;
    }
    // Without a fade the bust-ups go at once. A transition already running gives a warning above,
    // while a time of 0, the skip flag and switched-off transitions are ordinary cases and stay
    // silent.
    if (now || GetSkipFlag() || !IsTransitionEnabled()) {
        DeleteAllBustups();
        return StepToNextCommand(thread, again);
    }
    hr = StartCrossFade(&adventure->TransitionTask, adventure->AdventureTask, ms, kBustupFadeDrawPriority);
    // If the cross-fade cannot start, the bust-ups are still in place, since nothing has been
    // deleted yet.
    if (FAILED(hr)) return REPORT_HR(hr);
    SetHandler(thread, ClearBustupsUnderFade, nullptr);
    return S_OK;
}

// 162 (horizontal 0..2, vertical 0..2)
HRESULT BustupAlignment(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t v[2] = {};
    if (FAILED(hr = ReadCommandInts(thread, 2, v))) return hr;
    // One value holds both directions: the horizontal and the vertical code are added.
    const uint32_t alignment = AdvObject::GetHorizontalAlignmentCode(static_cast<uint32_t>(v[0])) +
                               AdvObject::GetVerticalAlignmentCode(static_cast<uint32_t>(v[1]));
    // The default is kept in the scene record, not on any object, so bust-ups already on screen do
    // not move.
    if (thread->SceneRecord) thread->SceneRecord->SetBustupAlignment(alignment);
    return StepToNextCommand(thread, again);
}

// 154 (object type, id)
HRESULT ObjectBustupMode(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[2] = {};
    HRESULT hr = ReadCommandInts(thread, 2, v);
    if (FAILED(hr)) return hr;
    // Only the low byte of the type is used, so 257 counts as type 1. The id keeps its full width.
    const uint32_t type = static_cast<uint8_t>(v[0]), id = static_cast<uint32_t>(v[1]);
    const uint32_t key = AdvObject::MakeObjectKey(type, id);
    CManager* manager = AdvObject::GetCommandManager();
    CObject* object = key == AdvObject::kNoObjectKey ? nullptr : manager->FindObject(key);
    if (id == 0) LogScenarioError(SRC_LOC, kModeCaption, L"ID に 0 を指定することはできません。");
    // A key without an object is passed over without a message, and the script goes on.
    if (object) {
        const int32_t picture = object->GetImage();
        // A picture id is bank * kPictureBankSize + index. The quotient must name the bust-up
        // bank, and the remainder is the 0-based picture in it. A negative id is refused before
        // the division.
        if (picture >= 0 && picture / AdvObject::kPictureBankSize == AdvObject::kBankBustUp) {
            object->SetAlignment(kCustomAlignment);
            const uint32_t index = static_cast<uint32_t>(picture % AdvObject::kPictureBankSize);
            wchar_t file[MAX_PATH] = {};
            uint32_t content = 0;
            GetBuWagFileName(file, MAX_PATH, &content, index);
            POINT point = {0, 0};
            hr = Read4agCenterPoint(&point, file, content, nullptr, 0);
            // The anchor and the edge trim change only if the file yields a centre point. The
            // custom alignment set above stays in either case.
            if (SUCCEEDED(hr)) {
                object->SetAnchorPoint(point.x, point.y);
                object->SetEdgeTrim(true, true);
            } else {
                REPORT_HR(hr);
                // Damaged data gets a message of its own for the script writer, with the picture
                // counted from 1 as in the script.
                if (hr == E_DATA_DAMAGED)
                    LogScenarioError(SRC_LOC, L"",
                                       L"画像に原点情報が添付されていないようです。: index=%u", index + 1);
            }
        } else {
            LogScenarioError(SRC_LOC, kModeCaption,
                               L"オブジェクト %u( %u, %u ) の画像はバストアップ用ではありません。", key, type, id);
        }
    }
    return StepToNextCommand(thread, again);
}

}  // namespace

// The one place that turns a buffer number into an object key. Creation, lookup and deletion all
// go through it and so meet the same object.
uint32_t BustupObjectKey(uint32_t buffer) { return AdvObject::MakeObjectKey(AdvObject::kTypeBustup, buffer); }

// Makes the object of the entry's buffer in the mid layer. If the manager returns none, *out is
// null and the result is E_FAIL; with a null argument *out is not touched.
HRESULT CreateBustupObject(CManager* manager, const SBustupEntry* entry, CObject** out) {
    if (!manager || !entry || !out) return REPORTED(E_INVALIDARG);
    // Room for "bustup-" and any 32-bit number: 7 + 10 characters and the terminator make 18.
    wchar_t name[32];
    swprintf(name, 32, L"bustup-%u", entry->Buffer);
    const uint32_t bits = AdvObject::GetLayerAttributeBits(kMidLayer, AdvObject::kTypeBustup);
    *out = manager->CreateObject(BustupObjectKey(entry->Buffer), entry->Priority, bits | AdvObject::kCreateReuse, name);
    return *out ? S_OK : REPORTED(E_FAIL);
}

// Gives an object the plain look of a new bust-up: no modules, blend mode 0, full opacity, white,
// custom alignment. Position, anchor and visibility are left to the caller.
void ResetBustupObject(CObject* object) {
    object->RemoveAllModules();
    object->SetBlendMode(0);
    object->SetOpacity(255);
    object->SetColour(0xFFFFFF);
    object->SetAlignment(kCustomAlignment);
}

// Reads the centre point stored with the picture, which counts from 0, and makes it the anchor. If
// the read fails the object keeps the anchor it had.
HRESULT SetBustupAnchorFromPicture(CObject* object, uint32_t picture) {
    if (!object) return REPORTED(E_INVALIDARG);
    wchar_t file[MAX_PATH] = {};
    uint32_t index = 0;
    GetBuWagFileName(file, MAX_PATH, &index, picture);
    POINT point = {0, 0};
    HRESULT hr = Read4agCenterPoint(&point, file, index, nullptr, 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    object->SetAnchorPoint(point.x, point.y);
    return S_OK;
}

// First half of showing an entry. Without a fade it waits for the image and finishes the job
// through ApplyBustup; with one it only starts the load and leaves the rest to WaitBustupLoad and
// ApplyBustupsUnderFade, which read the Created, Keep and Fading marks set here.
HRESULT PrepareBustup(CManager* manager, bool show, bool keepBit, bool fading, SBustupEntry* entry) {
    if (!manager || !entry) return REPORTED(E_INVALIDARG);
    if (entry->Buffer == 0 || entry->Buffer > kBustupBufferCount) {
        LogScenarioError(SRC_LOC, L"", L"不正なバストアップバッファ番号です。: bustup-id=%u",
                           entry->Buffer);
        return E_INVALIDARG;
    }
    CObject* object = manager->FindObject(BustupObjectKey(entry->Buffer));
    if (!show) {
        // Under a fade the object has to survive until the old screen is captured.
        if (object && !fading) manager->DeleteObject(object);
        return S_OK;
    }
    // Both marks must be set before the creation below, which makes object non-null. A new object
    // has no settings to keep, so the keep bit counts only for an existing one.
    entry->Created = object == nullptr;
    entry->Keep = object && keepBit;
    HRESULT hr = S_OK;
    if (!object) {
        if (FAILED(hr = CreateBustupObject(manager, entry, &object))) return hr;
        ResetBustupObject(object);
        // Hidden until its picture, anchor and position are ready, which under a fade is some
        // frames later.
        object->SetVisible(false);
    }
    entry->Fading = fading;
    // Script picture 5, stored as 4, becomes picture id 20000004.
    object->SetImage(kBustupPictureBase + static_cast<int32_t>(entry->Picture), fading);
    hr = object->UpdateImage();
    if (SUCCEEDED(hr) && !fading) {
        hr = object->CompleteImageLoad(true);
        if (SUCCEEDED(hr)) hr = ApplyBustup(manager, object, entry);
    }
    // The buffer ends up empty after a failure, even if it showed another picture before this
    // command.
    if (FAILED(hr)) {
        manager->DeleteObject(object);
        return REPORT_HR(hr);
    }
    object->PrepareIfDirty();
    return S_FALSE;
}

// Puts the emote module in place of one already under its key and starts it. If the start fails
// the error is returned and the module stays attached.
HRESULT BustupEmote(CManager* manager, CObject* object) {
    if (!manager || !object) return REPORTED(E_INVALIDARG);
    AdvObject::CModule* module =
        AdvObject::ReplaceModule(manager, object, kBustupEmoteModuleKey, kBustupEmoteModuleType, 0);
    if (!module) return REPORTED(E_FAIL);
    HRESULT hr = module->Start();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void RegisterBustupCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {
        {154, ObjectBustupMode}, {160, Bustup}, {161, BustupFade}, {162, BustupAlignment}};
    PutCommandEntries(table, count, kEntries);
}
