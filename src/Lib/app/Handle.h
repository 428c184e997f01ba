// A fixed table of ids. An id holds the entry index in bits 0..11 and the entry's
// serial number in bits 12..31, so that a freed id comes back only after the entry
// was taken many times again; no id is 0 or -1.
#pragma once
#include <cstdint>

class CHandleList {
public:
    static constexpr uint32_t kMaxCount = 4095;
    static constexpr uint32_t kIndexBits = 12;
    static constexpr uint32_t kInUse = 0x80000000u;
    static constexpr uint32_t kSerialMask = 0x7FFFFFFFu;
    static constexpr uint32_t kSerialLimit = 0xFFFFF;  // a serial reaching this starts again at 1
    static constexpr uint32_t kInvalid = 0xFFFFFFFFu;

    struct SEntry {
        int32_t Value;   // user data
        uint32_t State;  // bit 31 in use, bits 0..30 the serial
    };

    CHandleList() = default;
    ~CHandleList();
    CHandleList(const CHandleList&) = delete;
    CHandleList& operator=(const CHandleList&) = delete;

    bool Create(uint32_t count);
    void Destroy();
    uint32_t Acquire(int32_t value);  // an id, or kInvalid
    bool Release(uint32_t id);
    void ReleaseAll();
    bool IsValid(uint32_t id) const;
    int32_t GetValue(uint32_t id) const;
    uint32_t GetUsedCount() const;
    uint32_t GetCount() const { return m_count; }
    SEntry* Find(uint32_t id);
    const SEntry* Find(uint32_t id) const;

private:
    SEntry* m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_cursor = 0;
};
