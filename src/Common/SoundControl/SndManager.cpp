/*
 * Keeps the sound objects and preset module sets of one sound state, along with number-keyed
 * registries of callbacks for opening files, asking a kind's volume or mute switch, and making
 * modules. Init with a controller makes the manager active, which creating objects and preset sets
 * requires. A new object gets a task, is listed and goes to the controller; when destroyed, it
 * leaves the lists through ForgetObject. Calls on the whole state walk a copy of the list and skip
 * objects that have gone meanwhile.
 */
#include "Common/SoundControl/SndManager.h"

#include <algorithm>
#include <cwchar>

#include "Common/SoundControl/SoundControl.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Lib/app/Report.h"

namespace AdvSound {

namespace {
constexpr HRESULT E_SND_NOT_FOUND = static_cast<HRESULT>(0x80070490);

// Copies a registry name (a missing one becomes the format with the number); false when it
// does not fit.
bool FillRegistryName(wchar_t (&out)[kSndRegistryNameChars], const wchar_t* name, const wchar_t* format,
                      uint32_t number) {
    // Without a name the number is formatted in, so bank 7 becomes "Bank7"; the last character is
    // set to 0 because _snwprintf does not end a text that fills the buffer. Given names are
    // refused rather than cut: 15 characters fit, 16 do not.
    if (!name) {
        _snwprintf(out, kSndRegistryNameChars, format, number);
        out[kSndRegistryNameChars - 1] = 0;
        return true;
    }
    if (wcslen(name) >= kSndRegistryNameChars) return false;
    wcscpy(out, name);
    return true;
}
}  // namespace

CSndManager::~CSndManager() { Release(); }

HRESULT CSndManager::Init(CTaskController* controller, bool active) {
    if (active) {
        if (!controller) FAIL_RETURN(E_INVALIDARG);
        // The table ends at an entry with a null Factory. Types already registered are skipped, so
        // a factory set before Init stays and a second Init does not fail on duplicates.
        for (const SSndModuleFactoryEntry* e = kBuiltinSndModuleFactories; e->Factory; ++e)
            if (!m_factories.count(e->Type)) RegisterModuleFactory(e->Type, e->Factory);
        m_owner = controller;
    } else {
        m_owner = nullptr;
        HRESULT hr = StoreEmptyState();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    m_cursor = 0;
    return S_OK;
}

// Drops the contents only: the registries and the owner stay, so an active manager can make
// objects again at once.
void CSndManager::Reset() {
    ReleasePresetModuleSets();
    ReleaseObjects();
    m_saved.clear();
    m_cursor = 0;
}

void CSndManager::Release() {
    Reset();
    m_kinds.clear();
    m_banks.clear();
    m_factories.clear();
    // The controller may go after this: a released manager makes no objects on it.
    m_owner = nullptr;
}

// ---- registries ------------------------------------------------------------------------

bool CSndManager::RegisterBank(uint32_t number, const wchar_t* name, SndBankOpenFn open) {
    // The limit of 256 matches OpenObjectFile, which takes the bank from the top 8 bits of a file
    // id. A number in use is refused, not replaced.
    SImageBankInfo info{};
    if (number >= 256 || !open || m_banks.count(number) || !FillRegistryName(info.Name, name, L"Bank%u", number))
        return REPORTED(false);
    info.Open = open;
    m_banks[number] = info;
    return true;
}

bool CSndManager::RegisterKind(uint32_t number, const wchar_t* name, SndKindStateFn state) {
    SSysStateInterfaceInfo info{};
    if (number >= 256 || !state || m_kinds.count(number) || !FillRegistryName(info.Name, name, L"Type%u", number))
        return REPORTED(false);
    info.State = state;
    m_kinds[number] = info;
    return true;
}

bool CSndManager::RegisterModuleFactory(uint32_t type, SndModuleFactory factory) {
    if (!factory || m_factories.count(type)) return REPORTED(false);
    m_factories[type] = factory;
    return true;
}

CSndModule* CSndManager::CreateModule(uint32_t type) {
    auto it = m_factories.find(type);
    if (it == m_factories.end()) return REPORTED(nullptr);
    // Called with null, the factory makes a new module; the same function then becomes the
    // module's deleter.
    CSndModule* module = it->second(nullptr);
    if (!module) return REPORTED(nullptr);
    module->SetDeleter(it->second);
    return module;
}

const wchar_t* CSndManager::GetBankName(uint32_t bank) const {
    auto it = m_banks.find(bank);
    return it == m_banks.end() ? L"not registered" : it->second.Name;
}

const wchar_t* CSndManager::GetKindName(uint32_t kind) const {
    auto it = m_kinds.find(kind);
    return it == m_kinds.end() ? L"not registered" : it->second.Name;
}

int32_t CSndManager::GetKindVolume(uint32_t kind, int32_t parameter) const {
    auto it = m_kinds.find(kind);
    return it == m_kinds.end() ? 0 : it->second.State(kKindOpVolume, parameter);
}

bool CSndManager::IsKindMuted(uint32_t kind) const {
    auto it = m_kinds.find(kind);
    // An unregistered kind is not muted even while sound output is stopped, whereas a registered
    // one then counts as muted without being asked.
    if (it == m_kinds.end()) return false;
    if (!IsSoundOutputRunning()) return true;
    return it->second.State(kKindOpIsMuted, 0) != 0;
}

void CSndManager::SetKindMuted(uint32_t kind, bool mute) {
    auto it = m_kinds.find(kind);
    if (it != m_kinds.end()) it->second.State(kKindOpSetMuted, mute ? 1 : 0);
}

HRESULT CSndManager::OpenObjectFile(int32_t fileId, CDuvikAudioPlayer* player, wchar_t* description) {
    if (description) wcscpy(description, L"???");
    if (!player) FAIL_RETURN(E_INVALIDARG);
    if (player->IsPlaying()) player->Stop(true);
    // The cast to unsigned comes before the shift, so ids with the top bit set give banks 128 to
    // 255 instead of negative numbers. 0x80000012 is entry 0x12 of bank 128.
    const uint32_t bank = static_cast<uint32_t>(fileId) >> 24;
    auto it = m_banks.find(bank);
    if (it == m_banks.end()) FAIL_RETURN(E_SND_NOT_FOUND);
    HRESULT hr = it->second.Open(static_cast<uint32_t>(fileId) & 0xFFFFFF, player, description);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

// ---- objects ---------------------------------------------------------------------------

CSndObject* CSndManager::CreateObject(uint32_t id, uint32_t flags, const wchar_t* name) {
    if (!IsActive()) return REPORTED(nullptr);
    if (CSndObject* existing = FindObject(id)) {
        if (!(flags & kCreateReuse)) return REPORTED(nullptr);
        RenameObjectTask(existing, name);
        return existing;
    }
    CSndObject* object = new (std::nothrow) CSndObject();
    if (!object) return REPORTED(nullptr);
    object->SetId(id);
    object->SetName(name);
    HRESULT hr = AddObject(object);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        // AddObject may fail after it has listed the object; destroying it also takes it off the
        // list.
        DestroySoundObject(object);
        return nullptr;
    }
    return object;
}

std::wstring CSndManager::FormatSoundTaskName(uint32_t id, const wchar_t* name) {
    wchar_t text[128];
    _snwprintf(text, 128, L"AdvSound-%u[\"%ls\"]", id, name ? name : L"");
    text[127] = 0;
    return text;
}

void CSndManager::RenameObjectTask(CSndObject* object, const wchar_t* name) {
    if (!object) return;
    // A null name keeps the object's present name; the task name is still rebuilt from it.
    if (name) object->SetName(name);
    if (object->GetTask()) object->GetTask()->SetName(FormatSoundTaskName(object->GetId(), object->GetName().c_str()).c_str());
}

HRESULT CSndManager::AddObject(CSndObject* object) {
    if (!object) FAIL_RETURN(E_INVALIDARG);
    if (!IsActive()) FAIL_RETURN(E_VM_MISSING);
    object->SetManager(this);
    HRESULT hr = object->CreateTask(FormatSoundTaskName(object->GetId(), object->GetName().c_str()).c_str());
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!IsListed(object)) m_objects.push_back(object);
    m_cursor = 0;
    CTaskInfo* task = object->GetTask();
    HideTask(task);
    task->Flags |= TASK_PERSISTENT;
    if (!m_owner->InsertTask(nullptr, task)) FAIL_RETURN(E_FAIL);  // the caller destroys the object
    return S_OK;
}

// Compares addresses without touching the object, so it can also be asked about one that was
// destroyed meanwhile.
bool CSndManager::IsListed(const CSndObject* object) const {
    return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

CSndObject* CSndManager::FindObject(uint32_t id) const {
    for (CSndObject* o : m_objects)
        if (o->GetId() == id) return o;
    return nullptr;
}

CSndObject* CSndManager::FirstObject() {
    m_cursor = 0;
    return NextObject();
}

CSndObject* CSndManager::NextObject() {
    // Adding or forgetting an object sets the cursor to 0, so a walk that changes the list starts
    // again from the first object.
    if (m_cursor >= m_objects.size()) return nullptr;
    return m_objects[m_cursor++];
}

bool CSndManager::RemoveObject(CSndObject* object) {
    if (!object || !IsListed(object)) return false;
    DestroySoundObject(object);
    return true;
}

// The loop ends only because each destroyed object removes itself from m_objects through
// ForgetObject.
void CSndManager::ReleaseObjects() {
    while (!m_objects.empty()) DestroySoundObject(m_objects.back());
    m_cursor = 0;
}

// Both lists are searched because a preset module set is a sound object too; an object in neither
// list changes nothing there.
void CSndManager::ForgetObject(CSndObject* object) {
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
    m_presets.erase(std::remove(m_presets.begin(), m_presets.end(), object), m_presets.end());
    m_cursor = 0;
}

// ---- preset module sets ----------------------------------------------------------------

CPresetModuleSet* CSndManager::CreatePresetModuleSet(uint32_t number) {
    if (!IsActive() || FindPresetModuleSet(number)) return REPORTED(nullptr);
    CPresetModuleSet* set = new (std::nothrow) CPresetModuleSet();
    if (!set) return REPORTED(nullptr);
    set->SetId(number);
    HRESULT hr = AddPresetModuleSet(set);
    if (FAILED(hr)) {
        delete set;
        return nullptr;
    }
    return set;
}

HRESULT CSndManager::AddPresetModuleSet(CPresetModuleSet* set) {
    if (!set) FAIL_RETURN(E_INVALIDARG);
    // Inserting before the first larger id keeps the list ascending and equal ids in insert order:
    // 20 added to 10, 20, 30 lands just before 30. Duplicates are refused by
    // CreatePresetModuleSet, not here.
    auto at = std::find_if(m_presets.begin(), m_presets.end(),
                           [&](CPresetModuleSet* s) { return s->GetId() > set->GetId(); });
    m_presets.insert(at, set);
    set->SetManager(this);
    return S_OK;
}

std::vector<CSndObject*> CSndManager::PresetsAsObjects() const {
    std::vector<CSndObject*> list;
    list.reserve(m_presets.size());
    for (CPresetModuleSet* s : m_presets) list.push_back(s);
    return list;
}

CPresetModuleSet* CSndManager::FindPresetModuleSet(uint32_t number) const {
    for (CPresetModuleSet* s : m_presets)
        if (s->GetId() == number) return s;
    return nullptr;
}

bool CSndManager::DeletePresetModuleSet(uint32_t number) {
    CPresetModuleSet* set = FindPresetModuleSet(number);
    if (!set) return false;
    delete set;  // takes it out of the list
    return true;
}

void CSndManager::ReleasePresetModuleSets() {
    while (!m_presets.empty()) {
        CPresetModuleSet* set = m_presets.back();
        // The set is taken off the list and loses its manager before the delete, so this loop does
        // not depend on the destructor to shorten the list.
        m_presets.pop_back();
        set->SetManager(nullptr);
        delete set;
    }
}

// ---- whole state -----------------------------------------------------------------------

bool CSndManager::UpdateVolumes() {
    // ApplyVolume may change the list, so the walk uses a copy and tests each object again before
    // use. The first failure ends it, leaving later objects without the update.
    for (CSndObject* o : SnapshotObjects())
        if (IsListed(o) && !o->ApplyVolume()) return REPORTED(false);
    return true;
}

bool CSndManager::ReapplyPlayback() {
    for (CSndObject* o : SnapshotObjects()) {
        if (!IsListed(o) || !o->IsPlayRequested()) continue;
        HRESULT hr = o->Play();
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return false;
        }
    }
    return true;
}

HRESULT CSndManager::StartObjects() {
    for (CSndObject* o : SnapshotObjects()) {
        if (!IsListed(o)) continue;
        // The task is resumed before Start is called. If Start fails, the objects handled earlier
        // stay started.
        SetTaskSuspended(o->GetTask(), false);
        HRESULT hr = o->Start();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

}  // namespace AdvSound
