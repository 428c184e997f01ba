#include "Common/AdvObject/AdvManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/AdvObject/AdvSaveFormat.h"
#include "Common/AdvObject/FilterModule.h"
#include "Common/AdvObject/KeyFrameMotion.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/AdvObject/TempMotion.h"
#include "Lib/app/CRC.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

const HRESULT kDamaged = kDamagedRecord;

CModule* NullFactory(CModule* m) { return ModuleFactoryOf<CModule_Null>(m); }
CModule* PresetFactory(CModule* m) { return ModuleFactoryOf<CModule_Preset>(m); }
CModule* MotionFactory(CModule* m) { return ModuleFactoryOf<CModule_Animation_KeyFrameMotion>(m); }
CModule* PictAnimFactory(CModule* m) { return ModuleFactoryOf<CModule_Animation_PictAnim>(m); }
CModule* VibrateFactory(CModule* m) { return ModuleFactoryOf<CModule_TempMotion_Vibrate>(m); }
CModule* ShakeFactory(CModule* m) { return ModuleFactoryOf<CModule_TempMotion_Shake>(m); }
CModule* ColorFilterFactory(CModule* m) { return ModuleFactoryOf<CModule_Filter_Color>(m); }

struct SFactoryRow {
    uint32_t Type;
    ModuleFactory Creator;
};

// Module types a manager creates and reads back.
const SFactoryRow kFactoryTable[] = {
    {0, NullFactory},
    {1, PresetFactory},
    {102, ColorFilterFactory},
    {103, MotionFactory},
    {105, PictAnimFactory},
    {106, VibrateFactory},
    {107, ShakeFactory},
    {0, nullptr},
};

// The four layer bases; the top-most layer wraps to sort after the others.
uint32_t LayerBase(uint32_t attributes) {
    switch (attributes & kLayerMask) {
        case 0x10: return 0x04000000u;
        case 0x20: return 0x06000000u;
        case 0x30: return 0xFE000000u;
        default: return 0;
    }
}

// What a setter or the picture loader would refuse later is refused when the record is read.
bool IsRestorable(const SObjectProperties& p) {
    const int32_t bank = p.Picture / kPictureBankSize;
    const bool pictureOk = p.Picture == -1 || (p.Picture >= 0 && IsKnownPictureBank(bank));
    return pictureOk && p.BlendMode <= kMaxBlendMode && p.Opacity >= 0 && p.Opacity <= 255 && p.Width >= 0 &&
           p.Height >= 0 && std::isfinite(p.ScaleX) && std::isfinite(p.ScaleY) && std::isfinite(p.Rotation);
}

HRESULT WriteListHeader(const uint8_t tag[4], uint32_t count, uint8_t** cursor, uint32_t* remaining) {
    uint16_t crc = 0;
    if (!PutBytes(cursor, remaining, &crc, tag, 4) || !PutU32(cursor, remaining, &crc, count) ||
        !PutCrc(cursor, remaining, crc))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

}  // namespace

// Preset module set.

HRESULT CPresetModuleSet::AddModule(uint32_t key, CModule* module) {
    if (!module || module->GetTypeId() < 100) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = AttachModule(key, module);
    if (FAILED(hr)) return hr;
    MarkAllDirty();
    return S_OK;
}

bool CPresetModuleSet::ApplyFirstFilter(CDividedTexture* texture, uint32_t reserved, const RECT* pictureRect,
                                        const SDirtyList* dirty) {
    const auto& order = ModulesInFilterOrder();
    if (!order.empty()) order.front()->Filter(texture, reserved, pictureRect, dirty);
    ClearStateFlags(kStateContentChanged);
    return true;
}

// Object entries.

uint32_t GetObjectEntrySize(const CObject& object) {
    uint32_t size = kObjectRecordSize;
    for (CModule* m : object.ModulesByKey()) size += kModuleHeaderSize + m->GetRecordSize();
    return size;
}

HRESULT WriteObjectEntry(const CObject& object, uint8_t** cursor, uint32_t* remaining) {
    if (remaining && *remaining < kObjectRecordSize) FAIL_RETURN(E_FAIL);
    const SObjectProperties& p = object.GetProperties();
    uint16_t crc = 0;
    uint8_t** c = cursor;
    uint32_t* r = remaining;
    bool ok = PutBytes(c, r, &crc, kTagObject, 4) && PutU32(c, r, &crc, p.Key) && PutU32(c, r, &crc, p.Attributes) &&
              PutU32(c, r, &crc, p.PositionX) && PutU32(c, r, &crc, p.PositionY) && PutU32(c, r, &crc, p.AnchorX) &&
              PutU32(c, r, &crc, p.AnchorY) && PutU32(c, r, &crc, p.CentreX) && PutU32(c, r, &crc, p.CentreY) &&
              PutU32(c, r, &crc, p.Priority) && PutU32(c, r, &crc, p.Width) && PutU32(c, r, &crc, p.Height) &&
              PutU32(c, r, &crc, p.Clip.left) && PutU32(c, r, &crc, p.Clip.top) && PutU32(c, r, &crc, p.Clip.right) &&
              PutU32(c, r, &crc, p.Clip.bottom) && PutU32(c, r, &crc, p.Picture) && PutU32(c, r, &crc, p.Variant) &&
              PutU16(c, r, &crc, p.ReservedA) && PutU32(c, r, &crc, p.ReservedB) && PutU16(c, r, &crc, p.ReservedC) &&
              PutU16(c, r, &crc, p.ReservedD) && PutFloat(c, r, &crc, p.ScaleX) && PutFloat(c, r, &crc, p.ScaleY) &&
              PutFloat(c, r, &crc, p.Rotation) && PutU16(c, r, &crc, p.Opacity) && PutU8(c, r, &crc, p.BlendMode) &&
              PutU32(c, r, &crc, p.Colour);
    // The name: up to 32 units, zero-filled; a name of 32 units or more has no terminator.
    const std::wstring& name = object.GetName();
    for (uint32_t i = 0; ok && i < kObjectNameUnits; ++i)
        ok = PutU16(c, r, &crc, i < name.size() ? static_cast<uint16_t>(name[i]) : 0);
    const uint32_t modules = static_cast<uint32_t>(object.ModulesByKey().size());
    ok = ok && PutU32(c, r, &crc, modules) && PutCrc(c, r, crc);
    if (!ok) FAIL_RETURN(E_FAIL);
    for (CModule* m : object.ModulesByKey()) {
        uint16_t hcrc = 0;
        if (!PutBytes(c, r, &hcrc, kTagModuleHeader, 4) || !PutU8(c, r, &hcrc, static_cast<uint8_t>(m->GetTypeId())) ||
            !PutCrc(c, r, hcrc))
            FAIL_RETURN(E_FAIL);
        HRESULT hr = m->WriteRecord(c, r);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CManager::ReadObjectEntry(CObject* object, const uint8_t** cursor, uint32_t* remaining, uint32_t* moduleCount) {
    if (*remaining < kObjectRecordSize) FAIL_RETURN(E_VM_DAMAGED);
    uint16_t check = 0;
    UpdateCrc16(*cursor, kObjectRecordSize, &check);
    if (check != 0 || std::memcmp(*cursor, kTagObject, 4) != 0) FAIL_RETURN(E_VM_DAMAGED);
    SObjectProperties p;
    const uint8_t** c = cursor;
    uint32_t* r = remaining;
    uint32_t u[17];
    uint16_t a = 0, cc = 0, d = 0, opacity = 0;
    uint32_t b = 0;
    TakeBytes(c, r, nullptr, nullptr, 4);
    for (uint32_t& v : u) TakeU32(c, r, nullptr, &v);
    TakeU16(c, r, nullptr, &a);
    TakeU32(c, r, nullptr, &b);
    TakeU16(c, r, nullptr, &cc);
    TakeU16(c, r, nullptr, &d);
    TakeFloat(c, r, nullptr, &p.ScaleX);
    TakeFloat(c, r, nullptr, &p.ScaleY);
    TakeFloat(c, r, nullptr, &p.Rotation);
    TakeU16(c, r, nullptr, &opacity);
    TakeU8(c, r, nullptr, &p.BlendMode);
    TakeU32(c, r, nullptr, &p.Colour);
    std::wstring name;
    bool ended = false;
    for (uint32_t i = 0; i < kObjectNameUnits; ++i) {
        uint16_t unit = 0;
        TakeU16(c, r, nullptr, &unit);
        if (unit == 0) ended = true;
        if (!ended) name.push_back(static_cast<wchar_t>(unit));
    }
    TakeU32(c, r, nullptr, moduleCount);
    TakeBytes(c, r, nullptr, nullptr, 2);
    p.Key = u[0];
    p.Attributes = u[1];
    p.PositionX = static_cast<int32_t>(u[2]);
    p.PositionY = static_cast<int32_t>(u[3]);
    p.AnchorX = static_cast<int32_t>(u[4]);
    p.AnchorY = static_cast<int32_t>(u[5]);
    p.CentreX = static_cast<int32_t>(u[6]);
    p.CentreY = static_cast<int32_t>(u[7]);
    p.Priority = u[8];
    p.Width = static_cast<int32_t>(u[9]);
    p.Height = static_cast<int32_t>(u[10]);
    p.Clip = RECT{static_cast<LONG>(u[11]), static_cast<LONG>(u[12]), static_cast<LONG>(u[13]), static_cast<LONG>(u[14])};
    p.Picture = static_cast<int32_t>(u[15]);
    p.Variant = u[16];
    p.ReservedA = static_cast<int16_t>(a);
    p.ReservedB = b;
    p.ReservedC = static_cast<int16_t>(cc);
    p.ReservedD = static_cast<int16_t>(d);
    p.Opacity = static_cast<int16_t>(opacity);
    if (!IsRestorable(p)) FAIL_RETURN(E_VM_DAMAGED);
    object->Properties() = p;
    object->SetName(name.c_str());
    return S_OK;
}

HRESULT CManager::ReadModules(CObject* object, uint32_t count, const uint8_t** cursor, uint32_t* remaining) {
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t crc = 0;
        uint8_t tag[4];
        uint8_t type;
        if (!TakeBytes(cursor, remaining, &crc, tag, 4) || !TakeU8(cursor, remaining, &crc, &type)) return E_FAIL;
        bool shortRead = false;
        const bool crcOk = TakeCrc(cursor, remaining, &crc, &shortRead);
        if (shortRead) return E_FAIL;
        if (std::memcmp(tag, kTagModuleHeader, 4) != 0 || type > kMaxModuleType || !crcOk) FAIL_RETURN(kDamaged);
        ModuleFactory creator = GetModuleFactory(type);
        CModule* module = creator ? creator(nullptr) : nullptr;
        if (!module) FAIL_RETURN(E_FAIL);
        module->SetCreator(creator);
        HRESULT hr = module->ReadRecord(cursor, remaining);
        if (FAILED(hr)) {
            module->Release();
            return hr;
        }
        hr = object->AddModule(module->GetKey(), module);
        if (FAILED(hr)) {
            module->Release();
            return E_FAIL;
        }
    }
    return S_OK;
}

// Life cycle.

CManager::CManager() = default;

CManager::~CManager() { Release(); }

HRESULT CManager::Initialize(uint32_t width, uint32_t height, CTaskController* controller, CGraphics* graphics,
                             uint32_t count) {
    Release();
    if (!graphics) return S_OK;
    if (!width || !height || !controller || !count) FAIL_RETURN(E_INVALIDARG);
    // The shared work list of dirty rectangles holds the work count.
    try {
        m_workRects.reserve(count);
    } catch (const std::bad_alloc&) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"作業用 dirty rects を作成できませんでした。");
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    m_workCount = count;
    HRESULT hr = S_OK;
    for (const SFactoryRow* row = kFactoryTable; row->Creator; ++row) {
        hr = RegisterModuleFactory(row->Type, row->Creator);
        if (FAILED(hr)) {
            UnregisterAllModuleFactories();
            return REPORT_HR(hr);
        }
    }
    m_controller = controller;
    m_graphics = graphics;
    return S_OK;
}

void CManager::Release() {
    UnregisterAllModuleFactories();
    DeleteAllPresetModuleSets();
    DeleteAllObjects();
    m_stored.clear();
    m_workRects.clear();
    m_workRects.shrink_to_fit();
    m_controller = nullptr;
    m_graphics = nullptr;
}

// Objects.

uint32_t CManager::GetDrawPriority(uint32_t attributes, uint32_t priority) {
    return (priority & 0xFFFFFF) + LayerBase(attributes);
}

CObject* CManager::CreateObject(uint32_t key, uint32_t priority, uint32_t flags, const wchar_t* name) {
    if (!IsReady()) return REPORTED(nullptr);
    if (CObject* existing = FindObject(key)) {
        if (!(flags & kCreateReuse)) return REPORTED(nullptr);
        SObjectProperties& p = existing->Properties();
        p.Attributes = (p.Attributes & ~kLayerMask) | (flags & kLayerMask);
        p.Priority = priority & 0xFFFFFF;
        if (!existing->GetTask()) return REPORTED(nullptr);
        existing->GetTask()->SetName(TaskName(*existing).c_str());
        SetTaskDrawPriority(existing->GetTask(), GetDrawPriority(p.Attributes, p.Priority));
        existing->SetVisible(true);
        existing->CallUser(1);
        return existing;
    }
    CObject* object = new (std::nothrow) CObject();
    if (!object) return REPORTED(nullptr);
    object->Properties().Key = key;
    object->Properties().Attributes = flags & (kLayerMask | kAttrNeverSaved);
    object->Properties().Priority = priority & 0xFFFFFF;
    object->SetName(name);
    object->SetVisible(false);
    HRESULT hr = AttachObject(object);
    if (FAILED(hr)) {
        delete object;
        REPORT_HR(hr);
        return nullptr;
    }
    object->SetVisible(true);
    object->CallUser(1);
    return object;
}

HRESULT CManager::AttachObject(CObject* object) {
    if (!object) FAIL_RETURN(E_INVALIDARG);
    object->SetManager(this);
    const SObjectProperties& p = object->GetProperties();
    HRESULT hr = object->CreateWorkAreas(m_workCount);
    if (FAILED(hr)) return REPORT_HR(hr);
    const std::wstring name = TaskName(*object);
    hr = object->CreateTask(GetDrawPriority(p.Attributes, p.Priority), 10, name.c_str());
    if (FAILED(hr)) return REPORT_HR(hr);
    // From here on a failure gives back the task, which is in no tree yet.
    if (!object->SetSize(p.Width, p.Height)) {
        object->ReleaseUnlinkedTask();
        FAIL_RETURN(E_FAIL);
    }
    try {
        auto at = std::find_if(m_objects.begin(), m_objects.end(),
                               [&](CObject* o) { return o->GetKey() > object->GetKey(); });
        m_objects.insert(at, object);
    } catch (const std::bad_alloc&) {
        object->ReleaseUnlinkedTask();
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    ShowTask(object->GetTask());
    if (m_controller) m_controller->InsertTask(nullptr, object->GetTask());
    return S_OK;
}

std::wstring CManager::TaskName(const CObject& object) {
    wchar_t name[96];
    _snwprintf(name, 96, L"AdvObject-%u[\"%ls\"]", object.GetKey(), object.GetName().c_str());
    name[95] = 0;
    return name;
}

bool CManager::DeleteObject(CObject* object) {
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (!object || it == m_objects.end()) return false;
    object->CallUser(2);
    m_objects.erase(it);
    // The task goes on to the controller's release pass without its work.
    if (CTaskInfo* task = object->GetTask()) {
        task->SetReleaseHandler(NullReleaseStep);
        task->Work = nullptr;
        StopAndDetachTask(task);
    }
    delete object;
    return true;
}

bool CManager::DeleteObjectByKey(uint32_t key) { return DeleteObject(FindObject(key)); }

bool CManager::DeleteObjectsInRange(uint32_t first, uint32_t end) {
    if (first >= end) return REPORTED(false);
    const std::vector<CObject*> objects = m_objects;
    for (CObject* o : objects)
        if (o->GetKey() >= first && o->GetKey() < end) DeleteObject(o);
    return true;
}

void CManager::DeleteAllObjects() {
    while (!m_objects.empty()) DeleteObject(m_objects.back());
}

CObject* CManager::FindObject(uint32_t key) const {
    for (CObject* o : m_objects)
        if (o->GetKey() == key) return o;
    return nullptr;
}

HRESULT CManager::RebuildAllObjects() {
    for (CObject* o : m_objects) {
        HRESULT hr = o->Rebuild();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CManager::ReleaseAllDeviceTextures() {
    for (CObject* o : m_objects) {
        HRESULT hr = o->ReleaseDeviceTextures();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CManager::ResumeObjectTextures() {
    for (CObject* o : m_objects) {
        HRESULT hr = o->RestoreDeviceTextures();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CManager::SuspendObjectTextures() {
    for (CObject* o : m_objects) {
        HRESULT hr = o->RequestDeviceTextureRelease();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Module factories.

HRESULT CManager::RegisterModuleFactory(uint32_t type, ModuleFactory creator) {
    if (!creator) FAIL_RETURN(E_INVALIDARG);
    if (m_factories.count(type)) FAIL_RETURN(E_FAIL);
    try {
        m_factories[type] = creator;
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    return S_OK;
}

ModuleFactory CManager::GetModuleFactory(uint32_t type) const {
    auto it = m_factories.find(type);
    return it == m_factories.end() ? nullptr : it->second;
}

CModule* CManager::CreateModule(uint32_t type) {
    ModuleFactory creator = GetModuleFactory(type);
    if (!creator) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"Velmora", L"指定されたモジュールは登録されていません。: Type=%u",
                      type);
        return nullptr;
    }
    CModule* module = creator(nullptr);
    if (!module) return REPORTED(nullptr);
    module->SetCreator(creator);
    return module;
}

// Preset module sets.

CPresetModuleSet* CManager::CreatePresetModuleSet(uint32_t number) {
    if (!IsReady() || FindPresetModuleSet(number)) return REPORTED(nullptr);
    CPresetModuleSet* set = new (std::nothrow) CPresetModuleSet();
    if (!set) return REPORTED(nullptr);
    set->Properties().Key = number;
    set->SetName(L"PresetModuleSet");
    if (FAILED(AttachPresetModuleSet(set))) {
        delete set;
        return REPORTED(nullptr);
    }
    return set;
}

HRESULT CManager::AttachPresetModuleSet(CPresetModuleSet* set) {
    if (!set) FAIL_RETURN(E_INVALIDARG);
    set->SetManager(this);
    try {
        auto at = std::find_if(m_presets.begin(), m_presets.end(), [&](CPresetModuleSet* s) { return s->GetKey() > set->GetKey(); });
        m_presets.insert(at, set);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    return S_OK;
}

CPresetModuleSet* CManager::FindPresetModuleSet(uint32_t number) const {
    for (CPresetModuleSet* s : m_presets)
        if (s->GetKey() == number) return s;
    return nullptr;
}

bool CManager::DeletePresetModuleSet(uint32_t number) {
    CPresetModuleSet* set = FindPresetModuleSet(number);
    if (!set) return false;
    m_presets.erase(std::find(m_presets.begin(), m_presets.end(), set));
    delete set;
    return true;
}

void CManager::DeleteAllPresetModuleSets() {
    for (CPresetModuleSet* s : m_presets) delete s;
    m_presets.clear();
}

// Scene state.

HRESULT CManager::BuildState(std::vector<uint8_t>* out) const {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    if (!IsReady()) {
        *out = m_stored;
        return S_OK;
    }
    uint32_t size = 2 * kListHeaderSize;
    uint32_t saved = 0;
    for (CPresetModuleSet* s : m_presets) size += GetObjectEntrySize(*s);
    for (CObject* o : m_objects)
        if (o->IsSaved()) {
            size += GetObjectEntrySize(*o);
            ++saved;
        }
    std::vector<uint8_t> buffer(size);
    uint8_t* cursor = buffer.data();
    uint32_t remaining = size;
    HRESULT hr = WriteListHeader(kTagPresets, static_cast<uint32_t>(m_presets.size()), &cursor, &remaining);
    for (size_t i = 0; SUCCEEDED(hr) && i < m_presets.size(); ++i) hr = WriteObjectEntry(*m_presets[i], &cursor, &remaining);
    if (SUCCEEDED(hr)) hr = WriteListHeader(kTagObjects, saved, &cursor, &remaining);
    for (size_t i = 0; SUCCEEDED(hr) && i < m_objects.size(); ++i)
        if (m_objects[i]->IsSaved()) hr = WriteObjectEntry(*m_objects[i], &cursor, &remaining);
    if (FAILED(hr)) return REPORT_HR(hr);
    out->swap(buffer);
    return S_OK;
}

HRESULT CManager::RestoreState(const uint8_t* data, uint32_t size) {
    if (!data && size) FAIL_RETURN(E_INVALIDARG);
    if (!IsReady()) {
        m_stored.assign(data, data + size);
        return S_OK;
    }
    return RestoreLive(data, size);
}

HRESULT CManager::RestoreLive(const uint8_t* data, uint32_t size) {
    if (size <= 9) FAIL_RETURN(kDamaged);
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    uint16_t crc = 0;
    uint8_t tag[4];
    uint32_t count;
    if (!TakeBytes(&cursor, &remaining, &crc, tag, 4) || !TakeU32(&cursor, &remaining, &crc, &count)) return E_FAIL;
    bool shortRead = false;
    const bool crcOk = TakeCrc(&cursor, &remaining, &crc, &shortRead);
    if (shortRead) return E_FAIL;
    if (std::memcmp(tag, kTagPresets, 4) != 0 || !crcOk) FAIL_RETURN(kDamaged);

    DeleteAllPresetModuleSets();
    for (uint32_t i = 0; i < count; ++i) {
        CPresetModuleSet* set = new (std::nothrow) CPresetModuleSet();
        if (!set) FAIL_RETURN(E_OUTOFMEMORY);
        uint32_t modules = 0;
        HRESULT hr = ReadObjectEntry(set, &cursor, &remaining, &modules);
        if (SUCCEEDED(hr) && FindPresetModuleSet(set->GetKey())) hr = REPORTED(kDamaged);
        if (SUCCEEDED(hr)) hr = AttachPresetModuleSet(set);
        if (FAILED(hr)) {
            delete set;
            return hr;
        }
        hr = ReadModules(set, modules, &cursor, &remaining);
        if (FAILED(hr)) return hr;
    }

    crc = 0;
    if (!TakeBytes(&cursor, &remaining, &crc, tag, 4) || !TakeU32(&cursor, &remaining, &crc, &count))
        FAIL_RETURN(E_FAIL);
    if (std::memcmp(tag, kTagObjects, 4) != 0) FAIL_RETURN(E_FAIL);
    if (!TakeCrc(&cursor, &remaining, &crc, &shortRead)) FAIL_RETURN(shortRead ? E_FAIL : kDamaged);

    DeleteAllObjects();
    for (uint32_t i = 0; i < count; ++i) {
        CObject* object = new (std::nothrow) CObject();
        if (!object) FAIL_RETURN(E_OUTOFMEMORY);
        uint32_t modules = 0;
        HRESULT hr = ReadObjectEntry(object, &cursor, &remaining, &modules);
        if (SUCCEEDED(hr) && FindObject(object->GetKey())) hr = REPORTED(kDamaged);
        if (SUCCEEDED(hr)) hr = AttachObject(object);
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        hr = ReadModules(object, modules, &cursor, &remaining);
        if (FAILED(hr)) {
            DeleteObject(object);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CManager::ClearStoredState() {
    if (IsReady()) return E_VM_MISSING;
    // The state of an empty manager: two empty lists.
    std::vector<uint8_t> empty(2 * kListHeaderSize);
    uint8_t* cursor = empty.data();
    uint32_t remaining = static_cast<uint32_t>(empty.size());
    WriteListHeader(kTagPresets, 0, &cursor, &remaining);
    WriteListHeader(kTagObjects, 0, &cursor, &remaining);
    m_stored.swap(empty);
    return S_OK;
}

HRESULT CManager::CopyFrom(CManager* other) {
    if (!other || other == this) FAIL_RETURN(E_INVALIDARG);
    if (IsReady() && other->IsReady()) FAIL_RETURN(E_FAIL);
    if (IsReady()) return RestoreLive(other->m_stored.data(), static_cast<uint32_t>(other->m_stored.size()));
    if (other->IsReady()) return other->BuildState(&m_stored);
    m_stored = other->m_stored;
    return S_OK;
}

HRESULT CManager::ApplyState(const std::vector<uint8_t>& state) {
    if (IsReady()) return RestoreLive(state.data(), static_cast<uint32_t>(state.size()));
    m_stored = state;
    return S_OK;
}

HRESULT CManager::WriteChunk(std::vector<uint8_t>* out) const {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    std::vector<uint8_t> state;
    HRESULT hr = BuildState(&state);
    if (FAILED(hr)) return REPORT_HR(hr);
    const uint32_t n = static_cast<uint32_t>(state.size());
    std::vector<uint8_t> chunk(kChunkHeaderSize + n + kChunkTrailerSize);
    uint8_t* cursor = chunk.data();
    uint16_t crc = 0;
    PutBytes(&cursor, nullptr, &crc, kTagChunk, 4);
    PutU32(&cursor, nullptr, &crc, n);
    PutCrc(&cursor, nullptr, crc);
    crc = 0;
    UpdateCrc16(kTagChunk, 4, &crc);
    if (n) PutBytes(&cursor, nullptr, &crc, state.data(), n);
    PutCrc(&cursor, nullptr, crc);
    out->swap(chunk);
    return S_OK;
}

HRESULT CManager::ReadChunk(const uint8_t* data, uint32_t size, uint32_t* used) {
    DeleteAllObjects();
    DeleteAllPresetModuleSets();
    if (!data) FAIL_RETURN(E_INVALIDARG);
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    uint16_t crc = 0;
    uint8_t tag[4];
    uint32_t n;
    if (!TakeBytes(&cursor, &remaining, &crc, tag, 4) || !TakeU32(&cursor, &remaining, &crc, &n))
        FAIL_RETURN(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    bool shortRead = false;
    const bool headerOk = TakeCrc(&cursor, &remaining, &crc, &shortRead);
    if (shortRead) FAIL_RETURN(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    if (std::memcmp(tag, kTagChunk, 4) != 0 || !headerOk) FAIL_RETURN(kDamaged);
    // The length is bounded by what is left before anything is allocated.
    if (n > remaining || remaining - n < kChunkTrailerSize) FAIL_RETURN(kDamaged);
    crc = 0;
    UpdateCrc16(kTagChunk, 4, &crc);
    std::vector<uint8_t> state(cursor, cursor + n);
    TakeBytes(&cursor, &remaining, &crc, nullptr, n);
    if (!TakeCrc(&cursor, &remaining, &crc, nullptr)) FAIL_RETURN(kDamaged);
    if (used) *used = size - remaining;
    HRESULT hr = ApplyState(state);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CManager::WriteChunk(IRWFile* file) const {
    std::vector<uint8_t> chunk;
    HRESULT hr = WriteChunk(&chunk);
    if (FAILED(hr)) return hr;
    if (!WriteFileCrc16(file, chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

HRESULT CManager::ReadChunk(IRFile* file) {
    DeleteAllObjects();
    DeleteAllPresetModuleSets();
    std::vector<uint8_t> state;
    HRESULT hr = ReadSizedBlock(file, kTagChunk, &state);
    if (FAILED(hr)) return hr;
    hr = ApplyState(state);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

}  // namespace AdvObject
