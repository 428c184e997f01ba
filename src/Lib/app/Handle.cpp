/*
 * Hands out ids for the entries of a fixed array and recognises stale ones. Acquire takes a free
 * entry and raises its serial, and Find, through which Release, IsValid and GetValue go, accepts
 * an id only while the entry is in use with that same serial. Create must succeed before Acquire
 * can give an id; it also restarts the serials, so ids from before it must be dropped.
 */
#include "Lib/app/Handle.h"

#include <new>

#include "Lib/app/Report.h"

CHandleList::~CHandleList() { Destroy(); }

bool CHandleList::Create(uint32_t count) {
    Destroy();
    if (count == 0 || count > kMaxCount) {
        REPORT_ERR();
        return false;
    }
    m_entries = new (std::nothrow) SEntry[count];
    if (!m_entries) {
        REPORT_ERR();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) m_entries[i] = SEntry{0, 1};
    m_count = count;
    m_cursor = 0;
    return true;
}

void CHandleList::Destroy() {
    delete[] m_entries;
    m_entries = nullptr;
    m_count = 0;
    m_cursor = 0;
}

uint32_t CHandleList::Acquire(int32_t value) {
    if (m_count == 0) {
        REPORT_ERR();
        return kInvalid;
    }
    // The search starts at the cursor, which moves on by one for each id given, so that use
    // spreads over the entries.
    for (uint32_t n = 0; n < m_count; ++n) {
        uint32_t index = (m_cursor + n) % m_count;
        SEntry& entry = m_entries[index];
        if (entry.State & kInUse) continue;
        uint32_t serial = (entry.State & kSerialMask) + 1;
        // Serials stay within 1..0xFFFFE, which keeps ids off 0 and kInvalid. A new list first
        // gives entry 0 with serial 2, the id 0x2000.
        if (serial >= kSerialLimit) serial = 1;
        entry.State = kInUse | serial;
        entry.Value = value;
        m_cursor = (m_cursor + 1) % m_count;
        return index + (serial << kIndexBits);
    }
    REPORT_ERR();
    return kInvalid;
}

const CHandleList::SEntry* CHandleList::Find(uint32_t id) const {
    if (id == kInvalid || !m_entries) return nullptr;
    uint32_t index = id & ((1u << kIndexBits) - 1);
    if (index >= m_count) return nullptr;
    const SEntry& entry = m_entries[index];
    if (!(entry.State & kInUse) || (entry.State & kSerialMask) != (id >> kIndexBits)) return nullptr;
    return &entry;
}

CHandleList::SEntry* CHandleList::Find(uint32_t id) {
    return const_cast<SEntry*>(static_cast<const CHandleList*>(this)->Find(id));
}

bool CHandleList::Release(uint32_t id) {
    SEntry* entry = Find(id);
    if (!entry) {
        REPORT_ERR();
        return false;
    }
    // The serial stays, so the next id of this entry differs: 0x3000 after 0x2000.
    entry->State &= kSerialMask;
    return true;
}

void CHandleList::ReleaseAll() {
    for (uint32_t i = 0; i < m_count; ++i) m_entries[i].State &= kSerialMask;
}

bool CHandleList::IsValid(uint32_t id) const { return Find(id) != nullptr; }

// A stored 0 looks like the failure result; IsValid tells them apart.
int32_t CHandleList::GetValue(uint32_t id) const {
    const SEntry* entry = Find(id);
    if (!entry) {
        REPORT_ERR();
        return 0;
    }
    return entry->Value;
}

uint32_t CHandleList::GetUsedCount() const {
    uint32_t used = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].State & kInUse) ++used;
    }
    return used;
}
