// The face commands of the current message: which faces exist, which pictures they show and
// which motions they run, one record per command in the order the script gave them. The message
// window replays them for every line; each message text state pack keeps one and saves it as the
// chunk
//   offset 0       "FAMs"
//          4       record count n (u32)
//          8       CRC-16 of bytes 0..7 (high byte first)
//         10       n records of six little-endian 32-bit words (kind, five arguments)
//   10 + 24 n      CRC-16 of the records (high byte first)
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

class IRFile;
class IRWFile;

namespace AdvFaceWindow {

// Record kinds and their arguments (arguments a kind does not name are 0):
//   0 set face      face id, picture kind (0 face, 1 bust-up), picture number
//   1 wait          face id, duration ms
//   2 wait for type face id, motion type id (1..7)
//   3 move          face id, duration, x offset, y offset (floats, pixels)
//   4 scale         face id, duration, x scale, y scale (floats, 1.0 = 100 %)
//   5 rotate        face id, duration, angle (float, radians)
//   6 fade          face id, duration, opacity (low 16 bits, 0..255)
//   7 vibrate       face id, duration, speed, x amplitude, y amplitude
enum : int32_t {
    FACE_RECORD_SET = 0,
    FACE_RECORD_WAIT = 1,
    FACE_RECORD_TYPE_WAIT = 2,
    FACE_RECORD_POSITION = 3,
    FACE_RECORD_SCALE = 4,
    FACE_RECORD_ANGLE = 5,
    FACE_RECORD_OPACITY = 6,
    FACE_RECORD_VIBRATION = 7,
};

struct SFaceSaveRecord {
    int32_t Kind;
    uint32_t Args[5];
};
static_assert(sizeof(SFaceSaveRecord) == 24, "face record: six 32-bit words");

constexpr uint32_t kFaceRecordBytes = 24;
constexpr uint32_t kFaceChunkHeaderBytes = 10;  // tag, count, CRC

// Float arguments are kept as their bit patterns.
inline uint32_t FaceArgFromFloat(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float FaceArgToFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

class CFaceSaveData {
public:
    CFaceSaveData() = default;
    virtual ~CFaceSaveData() = default;
    CFaceSaveData(const CFaceSaveData&) = delete;
    CFaceSaveData& operator=(const CFaceSaveData&) = delete;

    void Clear();
    HRESULT AddRecord(const SFaceSaveRecord* record);
    // The cursor: First moves to the first record, Next one on; null when there is none.
    const SFaceSaveRecord* First();
    const SFaceSaveRecord* Next();
    HRESULT CopyFrom(const CFaceSaveData* other);

    HRESULT Write(IRWFile* file) const;
    HRESULT Write(HANDLE file) const;
    // A failed read leaves the list empty; a count the rest of the file cannot hold, a wrong tag
    // or a failing CRC is 0x8007049C.
    HRESULT Read(IRFile* file);
    HRESULT Read(HANDLE file);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
    const SFaceSaveRecord* GetRecord(uint32_t index) const {
        return index < m_records.size() ? &m_records[index] : nullptr;
    }

private:
    std::vector<SFaceSaveRecord> m_records;
    size_t m_cursor = 0;
};

}  // namespace AdvFaceWindow
