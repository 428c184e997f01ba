// Behaviours attached to a sound object under a key: the module base with its "Modl"
// record, the empty module, the preset module and the volume fade. A module is made and
// destroyed by the factory of its type, registered with the sound manager.
#pragma once
#include <windows.h>
#include <cstdint>
#include <new>

namespace AdvSound {

class CSndObject;
class CSndModule;

// Called with null: a new module of its type (null when memory runs out). Called with a
// module: destroys it and returns null.
using SndModuleFactory = CSndModule* (*)(CSndModule* module);

// State bit of a module that has finished: its object drops it after the update that set it.
constexpr uint32_t kSndModuleFinished = 0x10;
// The key of the fade slot.
constexpr uint32_t kFadeModuleKey = 1;
// Type ids of the built-in modules; a stored type id above kMaxSndModuleType is damage.
constexpr uint32_t kNullModuleType = 0;
constexpr uint32_t kPresetModuleType = 1;
constexpr uint32_t kFadeModuleType = 100;
constexpr uint32_t kMaxSndModuleType = 100;
// A missing file id or a stored buffer too short for its record.
constexpr HRESULT E_SND_INVALID_DATA = static_cast<HRESULT>(0x8007000D);
// Characters of a description (Describe).
constexpr uint32_t kSndDescribeChars = 256;

class CSndModule {
public:
    CSndModule() = default;
    CSndModule(const CSndModule&) = delete;
    CSndModule& operator=(const CSndModule&) = delete;
    virtual ~CSndModule() = default;

    // Size hint of the stored parameters (only sizes a stored state).
    virtual uint32_t GetSizeHint() const = 0;
    virtual HRESULT LoadModuleParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) = 0;
    virtual HRESULT StoreModuleParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) = 0;
    virtual HRESULT Start() = 0;
    // One line into text (kSndDescribeChars characters).
    virtual bool Describe(wchar_t* text) = 0;
    virtual uint32_t GetTypeId() const = 0;
    virtual const wchar_t* GetName() const = 0;
    virtual bool StopsObjectAtEnd() const = 0;
    virtual bool IsActive() const = 0;
    virtual bool Update(uint32_t elapsedMs) {
        (void)elapsedMs;
        return true;
    }

    // Key and order, then the module's own parameters.
    HRESULT LoadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc);
    HRESULT StoreParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc);
    // The "Modl" record: tag, key, order, parameters, CRC.
    HRESULT ReadRecord(const uint8_t** cursor, uint32_t* remaining);
    HRESULT WriteRecord(uint8_t** cursor, uint32_t* remaining);
    uint32_t GetStoredSizeHint() const { return GetSizeHint() + 18; }

    // Hands the module to its factory, which destroys it; a module without one is deleted.
    void Release();

    uint32_t GetState() const { return m_state; }
    void SetState(uint32_t state) { m_state = state; }
    bool IsFinished() const { return (m_state & kSndModuleFinished) != 0; }
    uint32_t GetKey() const { return m_key; }
    void SetKey(uint32_t key) { m_key = key; }
    uint32_t GetOrder() const { return m_order; }
    void SetOrder(uint32_t order) { m_order = order; }
    SndModuleFactory GetDeleter() const { return m_deleter; }
    void SetDeleter(SndModuleFactory deleter) { m_deleter = deleter; }
    CSndObject* GetOwner() const { return m_owner; }
    void SetOwner(CSndObject* owner) { m_owner = owner; }

private:
    uint32_t m_state = 0;
    uint32_t m_key = 0;
    uint32_t m_order = 0;
    SndModuleFactory m_deleter = nullptr;
    CSndObject* m_owner = nullptr;
};

template <class T>
CSndModule* SndModuleFactoryOf(CSndModule* module) {
    if (!module) return new (std::nothrow) T();
    delete module;
    return nullptr;
}

// Does nothing; stores nothing.
class CSndModule_Null : public CSndModule {
public:
    uint32_t GetSizeHint() const override { return 0; }
    HRESULT LoadModuleParams(const uint8_t**, uint32_t*, uint16_t*) override { return S_OK; }
    HRESULT StoreModuleParams(uint8_t**, uint32_t*, uint16_t*) override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return kNullModuleType; }
    const wchar_t* GetName() const override { return L"null"; }
    bool StopsObjectAtEnd() const override { return false; }
    bool IsActive() const override { return false; }
};

class CPresetModuleSet;

// Refers to a preset module set of the owner's manager by number.
class CSndModule_Preset : public CSndModule {
public:
    struct SParams {
        uint32_t Number;
    };
    uint32_t GetSizeHint() const override { return 4; }
    HRESULT LoadModuleParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT StoreModuleParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT Start() override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return kPresetModuleType; }
    const wchar_t* GetName() const override { return L"PresetModule"; }
    bool StopsObjectAtEnd() const override { return false; }
    bool IsActive() const override { return false; }
    bool Update(uint32_t elapsedMs) override;

    bool SetParams(const SParams* params);
    bool GetParams(SParams* params) const;
    CPresetModuleSet* GetPresetSet() const { return m_set; }

private:
    bool Resolve();

    uint32_t m_number = 0;
    CPresetModuleSet* m_set = nullptr;  // not owned; looked up again at each update
};

// Moves the owner's volume from begin to end over a time; with flag bit 0 it stops the owner
// at the end.
class CSndModule_FX_Fade : public CSndModule {
public:
    static constexpr uint32_t kStopAtEnd = 0x1;
    struct SParams {
        int32_t Begin;
        int32_t End;
        uint32_t Time;
        uint32_t Flags;
    };
    uint32_t GetSizeHint() const override { return 12; }
    HRESULT LoadModuleParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT StoreModuleParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT Start() override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return kFadeModuleType; }
    const wchar_t* GetName() const override { return L"FX_Fade"; }
    bool StopsObjectAtEnd() const override { return (m_flags & kStopAtEnd) != 0; }
    bool IsActive() const override { return m_progress < m_time; }
    bool Update(uint32_t elapsedMs) override;

    bool SetParams(const SParams* params);
    bool GetParams(SParams* params) const;
    uint32_t GetProgress() const { return m_progress; }

private:
    int32_t m_begin = 0;
    int32_t m_end = 0;
    uint32_t m_time = 0;
    uint32_t m_flags = 0;
    uint32_t m_progress = 0;
};

CSndModule* CreateNullSoundModule(CSndModule* module);
CSndModule* CreatePresetSoundModule(CSndModule* module);
CSndModule* CreateFadeSoundModule(CSndModule* module);

// The factories a live manager registers, in order; ends with a null factory.
struct SSndModuleFactoryEntry {
    uint32_t Type;
    SndModuleFactory Factory;
};
extern const SSndModuleFactoryEntry kBuiltinSndModuleFactories[];

}  // namespace AdvSound
