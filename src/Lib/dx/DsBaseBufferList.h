// The registry of every live sound buffer, with a play switch.
#pragma once
#include <cstdint>
#include <set>

class CDsBaseBuffer;

class CDsBaseBufferList {
public:
    CDsBaseBufferList() = default;
    virtual ~CDsBaseBufferList();
    CDsBaseBufferList(const CDsBaseBufferList&) = delete;
    CDsBaseBufferList& operator=(const CDsBaseBufferList&) = delete;

    HRESULT Register(CDsBaseBuffer* buffer);
    // 0 when the buffer was registered here and is now removed, 1 otherwise.
    int Unregister(CDsBaseBuffer* buffer);
    void Clear();
    bool Contains(CDsBaseBuffer* buffer) const;
    bool IsPlayEnabled() const { return m_playEnabled; }
    void SetPlayEnabled(bool on) { m_playEnabled = on; }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_buffers.size()); }

private:
    std::set<CDsBaseBuffer*> m_buffers;
    bool m_playEnabled = true;
};
extern CDsBaseBufferList g_DsBaseBufferList;
