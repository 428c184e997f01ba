// Behaviours attached to a screen object: the module base, the factory shape, the
// "Modl" record and the byte cursors the records are read and written with.
#pragma once
#include <windows.h>
#include <cstdint>
#include <new>

class CDividedTexture;

namespace AdvObject {

class CObject;
class CModule;

// Called with null: creates a module of its type (null when memory runs out).
// Called with a module: deletes it and returns null.
using ModuleFactory = CModule* (*)(CModule* module);

// The dirty rectangles of one frame handed to filter hooks.
struct SDirtyList {
    uint32_t Count;
    RECT Bounds;
    const RECT* Rects;
};

// Module state word bits.
constexpr uint32_t kModuleFinished = 0x2;
// Module category bits.
constexpr uint32_t kCategoryAnimates = 1;
constexpr uint32_t kCategoryNotSaved = 2;
constexpr uint32_t kCategoryFilter = 4;
// Answers of GetDirtyRect.
constexpr int kDirtyRect = 0;
constexpr int kDirtyWhole = 1;
constexpr int kDirtyNone = 2;

// Reads from a block: advances the cursor, counts down the remaining bytes (when given,
// never past zero) and runs the CRC over what it took (when given).
bool TakeBytes(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, void* out, uint32_t count);
bool TakeU8(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint8_t* value);
bool TakeU16(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint16_t* value);
bool TakeU32(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint32_t* value);
bool TakeFloat(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, float* value);
// Reads the stored CRC (high byte first) into the running value; true when it comes out 0.
bool TakeCrc(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, bool* shortRead);
// The same for writing.
bool PutBytes(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, const void* in, uint32_t count);
bool PutU8(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint8_t value);
bool PutU16(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint16_t value);
bool PutU32(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint32_t value);
bool PutFloat(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, float value);
bool PutCrc(uint8_t** cursor, uint32_t* remaining, uint16_t crc);

class CModule {
public:
    CModule() = default;
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;
    virtual ~CModule() = default;

    virtual uint32_t GetParamSize() const = 0;
    virtual HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) = 0;
    virtual HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) = 0;
    virtual HRESULT Start() = 0;
    // One line for debug lists; text holds kDescribeUnits units.
    virtual bool Describe(wchar_t* text) = 0;
    virtual uint32_t GetTypeId() const = 0;
    virtual const wchar_t* GetTypeName() const = 0;
    virtual uint32_t GetCategory() = 0;
    virtual int GetDirtyRect(RECT* rect) = 0;
    virtual bool SetParams(const void* block, uint32_t size) = 0;
    virtual bool GetParams(void* block, uint32_t size) = 0;
    virtual bool Filter(CDividedTexture* texture, uint32_t reserved, const RECT* pictureRect, const SDirtyList* dirty) {
        (void)texture, (void)reserved, (void)pictureRect, (void)dirty;
        return true;
    }
    // True when the filter hook writes every pixel of the tiles, whatever they held: the
    // picture need not be copied into the tiles before it.
    virtual bool FilterCoversTiles() const { return false; }
    virtual bool Update(uint32_t elapsedMs) {
        (void)elapsedMs;
        return true;
    }
    virtual bool IsBusy() { return false; }
    virtual bool Finish() { return true; }

    static constexpr uint32_t kDescribeUnits = 256;

    // Hands the module to its creator, which deletes it; a second call does nothing.
    void Release();
    uint32_t GetRecordSize() const { return GetParamSize() + 18; }
    HRESULT WriteRecord(uint8_t** cursor, uint32_t* remaining);
    HRESULT ReadRecord(const uint8_t** cursor, uint32_t* remaining);

    uint32_t GetState() const { return m_state; }
    void SetState(uint32_t state) { m_state = state; }
    uint32_t GetKey() const { return m_key; }
    void SetKey(uint32_t key) { m_key = key; }
    uint32_t GetFilterOrder() const { return m_filterOrder; }
    void SetFilterOrder(uint32_t order) { m_filterOrder = order; }
    uint32_t GetUpdateOrder() const { return m_updateOrder; }
    void SetUpdateOrder(uint32_t order) { m_updateOrder = order; }
    ModuleFactory GetCreator() const { return m_creator; }
    void SetCreator(ModuleFactory creator) { m_creator = creator; }
    CObject* GetOwner() const { return m_owner; }
    void SetOwner(CObject* owner) { m_owner = owner; }

private:
    uint32_t m_state = 0;
    uint32_t m_key = 0;
    uint32_t m_filterOrder = 0;
    uint32_t m_updateOrder = 0;
    ModuleFactory m_creator = nullptr;
    CObject* m_owner = nullptr;
};

// The factory of a module class: new with null, delete otherwise.
template <class T>
CModule* ModuleFactoryOf(CModule* module) {
    if (!module) return new (std::nothrow) T();
    delete module;
    return nullptr;
}

// The empty module of type 0: every operation succeeds and does nothing.
class CModule_Null : public CModule {
public:
    uint32_t GetParamSize() const override { return 0; }
    HRESULT ReadParams(const uint8_t**, uint32_t*, uint16_t*) override { return S_OK; }
    HRESULT WriteParams(uint8_t**, uint32_t*, uint16_t*) override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    bool Describe(wchar_t*) override { return true; }
    uint32_t GetTypeId() const override { return 0; }
    const wchar_t* GetTypeName() const override { return L"null"; }
    uint32_t GetCategory() override { return 0; }
    int GetDirtyRect(RECT*) override { return kDirtyNone; }
    bool SetParams(const void*, uint32_t) override { return true; }
    bool GetParams(void*, uint32_t) override { return true; }
};

class CPresetModuleSet;

// Lends a preset module set of the manager, found by number, to its own object.
class CModule_Preset : public CModule {
public:
    uint32_t GetParamSize() const override { return 4; }
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT Start() override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 1; }
    const wchar_t* GetTypeName() const override { return L"PresetModule"; }
    uint32_t GetCategory() override;
    int GetDirtyRect(RECT* rect) override;
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;
    bool Filter(CDividedTexture* texture, uint32_t reserved, const RECT* pictureRect, const SDirtyList* dirty) override;
    bool Update(uint32_t elapsedMs) override;

    uint32_t GetPresetNumber() const { return m_number; }

private:
    CPresetModuleSet* FindSet() const;

    uint32_t m_number = 0;
    CPresetModuleSet* m_set = nullptr;  // cached, not owned; looked up again each frame
};

}  // namespace AdvObject
