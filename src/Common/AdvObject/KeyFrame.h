// Key-frame sequences of values of any fixed size and the sequencer that plays them
// through an interpolation callback with a 16.16 progress between two keys.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

class CKeyFrameSequence;

// One key as the caller gives it: a length (or an absolute time with option 0x10),
// a user word and the caller's value for the key.
struct SKeyFrameRecord {
    int64_t Time;
    uint32_t User;
    const void* Value;
};

// One key of a built sequence, and of the sequencer's window.
struct SKeyFrameEntry {
    uint32_t Index;
    const CKeyFrameSequence* Sequence;
    int64_t Length;  // time from the previous key (key 0: from the last key when wrapping)
    int64_t Start;   // time from the start of the sequence
    uint32_t User;
    const void* Value;
};

// Sequence options.
constexpr uint32_t kKeyLoopMask = 0x003;
constexpr uint32_t kKeyLoopHold = 0;
constexpr uint32_t kKeyLoopRestart = 1;
constexpr uint32_t kKeyLoopWrap = 2;
constexpr uint32_t kKeyAbsoluteTimes = 0x010;
constexpr uint32_t kKeyNoCheckKey1 = 0x100;
constexpr uint32_t kKeyNoCheckKey0 = 0x200;
constexpr uint32_t kKeyOwnLength = 0x400;
constexpr int64_t kKeyMaxLength = 0x7FFFFF;

class CKeyFrameSequence {
public:
    CKeyFrameSequence() = default;
    CKeyFrameSequence(const CKeyFrameSequence&) = delete;
    CKeyFrameSequence& operator=(const CKeyFrameSequence&) = delete;
    virtual ~CKeyFrameSequence() = default;

    bool Create(uint32_t count, const SKeyFrameRecord* records, uint16_t options);
    void Release();

    uint32_t GetOptions() const { return m_options; }
    uint32_t GetLoopMode() const { return m_options & kKeyLoopMask; }
    uint32_t GetKeyCount() const { return static_cast<uint32_t>(m_keys.size()); }
    const SKeyFrameEntry* GetKeys() const { return m_keys.empty() ? nullptr : m_keys.data(); }
    const SKeyFrameEntry& GetKey(uint32_t i) const { return m_keys[i]; }
    int64_t GetTotalLength() const { return m_total; }

private:
    uint32_t m_options = 0;
    std::vector<SKeyFrameEntry> m_keys;
    int64_t m_total = 0;
};

// Produces the value at a progress (16.16, 0x10000 = the to key) from the window
// (previous, from, to, next).
using KeyFrameInterpolator = bool (*)(void* destination, const SKeyFrameEntry* window, int64_t progress,
                                      uint32_t valueSize);

// The default: the from key's value below half way, else the to key's.
bool KeyFrameStepInterpolator(void* destination, const SKeyFrameEntry* window, int64_t progress, uint32_t valueSize);

class CKeyFrameSequencer {
public:
    CKeyFrameSequencer() = default;
    CKeyFrameSequencer(const CKeyFrameSequencer&) = delete;
    CKeyFrameSequencer& operator=(const CKeyFrameSequencer&) = delete;
    virtual ~CKeyFrameSequencer() = default;

    static constexpr uint32_t kCurrentSequence = 0x10000000;
    static constexpr uint32_t kPlaying = 1;
    static constexpr uint32_t kEnded = 2;

    bool Create(uint32_t slots, uint32_t valueSize);
    void Release();
    bool SetSequence(uint32_t slot, const CKeyFrameSequence* sequence);
    bool SetInterpolator(KeyFrameInterpolator callback);
    bool Start(uint32_t slot);
    bool StartAt(uint32_t slot, int64_t offset);
    bool Advance(int64_t elapsed);
    bool GetWindow(SKeyFrameEntry* window, int64_t* progress) const;
    bool Evaluate(void* destination, SKeyFrameEntry* window, int64_t* progress) const;
    const CKeyFrameSequence* GetSequence(uint32_t slot, bool onlyWithKeys) const;
    bool IsAnySlotLooping() const;
    bool IsAnyWindowKeyLooping() const;
    bool SwitchTo(uint32_t slot, int64_t offset, int64_t bridge);

    uint32_t GetFlags() const { return m_flags; }
    bool IsPlaying() const { return (m_flags & kPlaying) != 0; }
    bool IsEnded() const { return (m_flags & kEnded) != 0; }
    int64_t GetPlayPosition() const { return m_playPosition; }
    int64_t GetCurrentTime() const { return m_currentTime; }
    int64_t GetTimeInSegment() const { return m_timeInSegment; }
    uint32_t GetLoopCount() const { return m_loopCount; }

private:
    struct SSlotEntry {
        SKeyFrameEntry Key{};
        std::vector<uint8_t> Buffer;
    };
    SSlotEntry& At(int offset) { return m_window[(m_position + offset) & 3]; }
    const SSlotEntry& At(int offset) const { return m_window[(m_position + offset) & 3]; }
    void Load(SSlotEntry& entry, const CKeyFrameSequence* sequence, uint32_t index);
    static void CopyEntry(SSlotEntry& to, const SSlotEntry& from);
    void FillFromStart(const CKeyFrameSequence* sequence);

    uint32_t m_flags = 0;
    std::vector<const CKeyFrameSequence*> m_slots;
    int64_t m_playPosition = 0;
    int64_t m_currentTime = 0;
    int64_t m_timeInSegment = 0;
    uint32_t m_loopCount = 0;
    SSlotEntry m_window[4];
    uint8_t m_position = 0;
    uint32_t m_valueSize = 0;
    SSlotEntry m_scratch[4];
    KeyFrameInterpolator m_callback = KeyFrameStepInterpolator;
};

// The key i (0..count - 2) with start(i) <= time < start(i + 1); -1 when there is none.
int32_t FindKeyAt(const SKeyFrameEntry* keys, uint32_t count, int64_t time);
void KeyFrameDebugError(const wchar_t* format, ...);
