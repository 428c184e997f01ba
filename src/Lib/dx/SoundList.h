// Arrays of older sound objects whose buffers are duplicates of the first item's: one sound
// decoded once and played several times over itself.
#pragma once
#include <new>

#include "Lib/app/Report.h"
#include "Lib/dx/OV.h"
#include "Lib/dx/Wave2.h"

template <class T>
class CSoundList {
public:
    CSoundList() = default;
    ~CSoundList() { Destroy(); }
    CSoundList(const CSoundList&) = delete;
    CSoundList& operator=(const CSoundList&) = delete;

    // capacity empty items; the caller loads item 0, then calls Duplicate.
    HRESULT Create(uint32_t capacity) {
        Destroy();
        if (capacity == 0) FAIL_RETURN(E_INVALIDARG);
        m_items = new (std::nothrow) T[capacity];
        if (!m_items) FAIL_RETURN(E_OUTOFMEMORY);
        m_capacity = capacity;
        return S_OK;
    }
    T* GetItem(uint32_t n) { return n < m_capacity ? &m_items[n] : nullptr; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetCount() const { return m_count; }

    // Items 1 to count - 1 become duplicates of item 0's whole sound. On a failure the
    // duplicates made are released.
    HRESULT Duplicate(uint32_t count) {
        if (count == 0 || count > m_capacity || !m_items[0].HasBuffer()) FAIL_RETURN(E_INVALIDARG);
        for (uint32_t i = 1; i < count; ++i) {
            const HRESULT hr = m_items[i].DuplicateFrom(m_items[0]);
            if (FAILED(hr)) {
                for (uint32_t k = 1; k < i; ++k) m_items[k].Release();
                m_count = 0;
                return hr;
            }
        }
        m_count = count;
        return S_OK;
    }
    // Stops every item and moves it to its start.
    void StopAll() {
        for (uint32_t i = 0; i < m_count; ++i) m_items[i].Rewind();
    }
    void Destroy() {
        delete[] m_items;
        m_items = nullptr;
        m_capacity = m_count = 0;
    }

protected:
    T* m_items = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};

class COVlist : public CSoundList<COV> {
public:
    // As the list's, and a failure stops and destroys every item.
    HRESULT Duplicate(uint32_t count) {
        const HRESULT hr = CSoundList<COV>::Duplicate(count);
        if (FAILED(hr) && m_items) {
            for (uint32_t i = 0; i < m_capacity; ++i) m_items[i].Rewind();
            Destroy();
        }
        return hr;
    }
};

class CWavelist : public CSoundList<CWave2> {
public:
    // Plays the items in turn, once each, at the volume (hundredths of a decibel). A single
    // item that still plays is left playing (S_FALSE).
    HRESULT PlayNext(int32_t hundredthsDb) {
        if (m_count == 0) FAIL_RETURN(E_PENDING);
        if (m_count == 1 && m_items[0].IsPlaying()) return S_FALSE;
        if (m_next >= m_count) m_next = 0;
        CWave2& item = m_items[m_next];
        m_next = (m_next + 1) % m_count;
        item.Rewind();
        item.SetVolume(hundredthsDb);
        return item.PlayOnce();
    }
    // The item the next PlayNext plays.
    uint32_t GetNext() const { return m_next; }

private:
    uint32_t m_next = 0;
};
