// STAND-IN until the face window is built: the face commands of the current message, kept
// in each message text state pack and saved with it as the chunk
//   "FAMs", uint32 record count n, CRC-16 of those 8 bytes; n records of six uint32 words;
//   CRC-16 of the records (every CRC stored high byte first).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace AdvFaceWindow {

struct SFaceCommand {
    uint32_t Words[6];  // command, face id, duration and three values
};

class CFaceSaveData {
public:
    CFaceSaveData() = default;
    virtual ~CFaceSaveData() = default;

    void Clear() {
        m_records.clear();
        m_cursor = 0;
    }
    HRESULT AddRecord(const SFaceCommand* record);
    const SFaceCommand* First();
    const SFaceCommand* Next();
    HRESULT CopyFrom(const CFaceSaveData* other);
    HRESULT Write(HANDLE file) const;
    HRESULT Read(HANDLE file);
    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }

private:
    std::vector<SFaceCommand> m_records;
    size_t m_cursor = 0;
};

}  // namespace AdvFaceWindow
