/*
 * Builds tables of timed keys and plays them through a four-key window that slides along a table.
 * A sequence turns the caller's records into keys with a start and a length. The sequencer refers
 * to sequences by slot, loads copies of the keys it needs into the window and moves the window on
 * as time is added. Evaluation turns the time spent in the current segment into a progress and
 * hands it to the callback together with the window. The calls go Create, SetSequence, Start, then
 * Advance and Evaluate; sequences are held by pointer and must outlive their use.
 */
#include "Common/AdvObject/KeyFrame.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "Lib/app/Report.h"

namespace {

// Gives back false so that Create can log and refuse in one statement; key fills the %u of the
// message.
bool Refuse(const wchar_t* format, uint32_t key) {
    LogReport(SRC_LOC, REPORT_ERROR, format, key);
    return false;
}

}  // namespace

void KeyFrameDebugError(const wchar_t* format, ...) {
    wchar_t message[101];
    va_list args;
    va_start(args, format);
    vswprintf(message, 101, format, args);
    va_end(args);
    // The longest line is 26 characters of prefix, 100 of message, a newline and the terminator,
    // 128 in all, so it fits.
    wchar_t line[160];
    swprintf(line, 160, L"KeyFrameControl : Error : %ls\n", message);
    OutputDebugStringW(line);
}

// Sequences.

bool CKeyFrameSequence::Create(uint32_t n, const SKeyFrameRecord* r, uint16_t options) {
    if (n == 0 || !r || n > 0x0FFFFFFF) return false;
    if (!(options & kKeyNoCheckKey0)) {
        if (r[0].Time > 0xFFFFFFFFll) return Refuse(L"フレーム %u の長さが上限を超えています。", 0);
        if (r[0].Time <= 0) return Refuse(L"フレーム %u の長さが 0 以下です。", 0);
    }
    // The upper limit holds even with the checks of key 0 switched off; a zero or negative length
    // gets through then.
    if (r[0].Time > kKeyMaxLength) return Refuse(L"フレーム %u の長さが上限を超えています。", 0);
    if (n > 1) {
        if (!(options & kKeyNoCheckKey1)) {
            if (r[1].Time > 0xFFFFFFFFll) return Refuse(L"フレーム %u の長さが上限を超えています。", 1);
            if (r[1].Time <= 0) return Refuse(L"フレーム %u の長さが 0 以下です。", 1);
        }
        if (r[1].Time > kKeyMaxLength) return Refuse(L"フレーム %u の長さが上限を超えています。", 1);
        // Key 1 is not compared with key 0 in absolute mode, because key 0 starts at 0 whatever
        // its Time says. The order check therefore begins with key 2.
        for (uint32_t i = 2; i < n; ++i) {
            if (options & kKeyAbsoluteTimes) {
                if (r[i].Time <= r[i - 1].Time) return Refuse(L"フレーム %u の長さが前のフレーム以下です。", i);
                if (r[i].Time - r[i - 1].Time > kKeyMaxLength) return Refuse(L"フレーム %u の長さが上限を超えています。", i);
            } else {
                if (r[i].Time <= 0) return Refuse(L"フレーム %u の長さが 0 以下です。", i);
                if (r[i].Time > kKeyMaxLength) return Refuse(L"フレーム %u の長さが上限を超えています。", i);
            }
        }
    }
    // The old keys go only once the records have passed, so refused records leave the sequence as
    // it was. Running out of memory below leaves it empty.
    Release();
    try {
        m_keys.resize(n);
    } catch (const std::bad_alloc&) {
        return Refuse(L"必要なメモリを確保できませんでした。", 0);
    }
    // The Time of key 0 is the length of the segment leading into it, which matters when play
    // wraps from the last key. Values are kept as pointers, so the caller's data must stay in
    // place while the sequence is in use.
    m_keys[0] = SKeyFrameEntry{0, this, r[0].Time, 0, r[0].User, r[0].Value};
    for (uint32_t i = 1; i < n; ++i) {
        SKeyFrameEntry& e = m_keys[i];
        const int64_t previousStart = m_keys[i - 1].Start;
        e = SKeyFrameEntry{i, this, 0, 0, r[i].User, r[i].Value};
        // Times 10, 20, 30 give starts 0, 20, 30 when absolute, 0, 10, 30 with kKeyOwnLength,
        // where a time runs from its own key to the next, and 0, 20, 50 otherwise.
        if (options & kKeyAbsoluteTimes) {
            e.Start = r[i].Time;
            e.Length = r[i].Time - previousStart;
        } else if (options & kKeyOwnLength) {
            e.Length = r[i - 1].Time;
            e.Start = previousStart + r[i - 1].Time;
        } else {
            e.Length = r[i].Time;
            e.Start = previousStart + r[i].Time;
        }
    }
    // The total ends at the last key; the segment that wraps back to key 0 is not part of it.
    m_total = m_keys[n - 1].Start;
    m_options = options & 0x503;
    return true;
}

void CKeyFrameSequence::Release() {
    m_keys.clear();
    m_keys.shrink_to_fit();
    m_total = 0;
    m_options = 0;
}

// Binary search over the starts. With starts 0, 20, 50 a time of 20 gives key 1, while 50 gives -1
// because the last key opens no segment.
int32_t FindKeyAt(const SKeyFrameEntry* keys, uint32_t count, int64_t time) {
    if (!keys || count < 2 || time < keys[0].Start || time >= keys[count - 1].Start) return -1;
    uint32_t low = 0, high = count - 1;  // start(low) <= time < start(high)
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (keys[mid].Start <= time)
            low = mid;
        else
            high = mid;
    }
    return static_cast<int32_t>(low);
}

// Interpolators.

bool KeyFrameStepInterpolator(void* destination, const SKeyFrameEntry* window, int64_t progress, uint32_t valueSize) {
    const SKeyFrameEntry& key = progress < 0x8000 ? window[1] : window[2];
    // A key without a value leaves the destination untouched, and the call still succeeds.
    if (valueSize && key.Value) std::memcpy(destination, key.Value, valueSize);
    return true;
}

// Sequencer.

bool CKeyFrameSequencer::Create(uint32_t slots, uint32_t valueSize) {
    // The cap keeps real slot numbers below kCurrentSequence, which GetSequence reads as a request
    // for the playing sequence.
    if (slots == 0 || slots > 0x0FFFFFFF) return false;
    Release();
    m_slots.assign(slots, nullptr);
    m_valueSize = valueSize;
    for (SSlotEntry& e : m_window) e.Buffer.assign(valueSize, 0);
    for (SSlotEntry& e : m_scratch) e.Buffer.assign(valueSize, 0);
    m_position = 0;
    m_playPosition = m_currentTime = m_timeInSegment = 0;
    return true;
}

void CKeyFrameSequencer::Release() {
    m_slots.clear();
    for (SSlotEntry& e : m_window) e = SSlotEntry();
    for (SSlotEntry& e : m_scratch) e = SSlotEntry();
    m_valueSize = 0;
    m_flags = 0;
}

bool CKeyFrameSequencer::SetSequence(uint32_t slot, const CKeyFrameSequence* sequence) {
    if (slot >= m_slots.size()) return false;
    if (sequence && (sequence->GetKeyCount() == 0 || (sequence->GetOptions() & 0x700))) return false;
    // Play stops when the replaced sequence is the one that supplied the window's newest key,
    // since Advance would go on reading keys from it.
    if (m_slots[slot] && m_slots[slot] == At(2).Key.Sequence) m_flags &= ~kPlaying;
    m_slots[slot] = sequence;
    return true;
}

bool CKeyFrameSequencer::SetInterpolator(KeyFrameInterpolator callback) {
    m_callback = callback ? callback : KeyFrameStepInterpolator;
    return true;
}

const CKeyFrameSequence* CKeyFrameSequencer::GetSequence(uint32_t slot, bool onlyWithKeys) const {
    const CKeyFrameSequence* sequence = nullptr;
    if (slot >= kCurrentSequence)
        sequence = At(0).Key.Sequence;
    else if (slot < m_slots.size())
        sequence = m_slots[slot];
    if (onlyWithKeys && sequence && sequence->GetKeyCount() == 0) return nullptr;
    return sequence;
}

// Copies the value into the entry's own buffer and points the key there, so the window does not
// depend on the caller's data. A key without a value leaves the former bytes in the buffer.
void CKeyFrameSequencer::Load(SSlotEntry& entry, const CKeyFrameSequence* sequence, uint32_t index) {
    const SKeyFrameEntry& key = sequence->GetKey(index);
    entry.Key = key;
    entry.Key.User = key.User & 0xFFFF;
    if (m_valueSize && key.Value) std::memcpy(entry.Buffer.data(), key.Value, m_valueSize);
    entry.Key.Value = m_valueSize ? entry.Buffer.data() : nullptr;
}

void CKeyFrameSequencer::CopyEntry(SSlotEntry& to, const SSlotEntry& from) {
    to.Key = from.Key;
    to.Buffer = from.Buffer;
    // The copied pointer still aims at the source's buffer, so it has to be turned to this entry's
    // own.
    to.Key.Value = to.Buffer.empty() ? nullptr : to.Buffer.data();
}

// Window ring slots 0..3 = keys 0, 0, 1, 2 (running on modulo the count when wrapping).
void CKeyFrameSequencer::FillFromStart(const CKeyFrameSequence* sequence) {
    const uint32_t n = sequence->GetKeyCount();
    const bool wrap = sequence->GetLoopMode() == kKeyLoopWrap;
    // With two keys the ring becomes 0, 0, 1, 0 when wrapping and 0, 0, 1, 1 otherwise.
    auto key = [&](uint32_t i) { return wrap ? i % n : (i < n ? i : n - 1); };
    Load(m_window[0], sequence, 0);
    for (uint32_t i = 0; i < 3; ++i) Load(m_window[i + 1], sequence, key(i));
    m_position = 1;
}

bool CKeyFrameSequencer::Start(uint32_t slot) {
    const CKeyFrameSequence* sequence = GetSequence(slot, true);
    if (!sequence) return false;
    FillFromStart(sequence);
    m_flags = (m_flags | kPlaying) & ~kEnded;
    m_playPosition = m_currentTime = m_timeInSegment = 0;
    m_loopCount = 0;
    return true;
}

bool CKeyFrameSequencer::StartAt(uint32_t slot, int64_t offset) { return Start(slot) && Advance(offset); }

// Adds time and steps the window over each segment that has been used up, carrying the remainder
// into the next. One large step can therefore cross several keys.
bool CKeyFrameSequencer::Advance(int64_t elapsed) {
    if (!IsPlaying()) return false;
    if (elapsed <= 0) return true;
    m_playPosition += elapsed;
    m_timeInSegment += elapsed;
    for (;;) {
        const int64_t length = At(1).Key.Length;
        // A key of no length could never be passed: hold at it.
        if (length <= 0) {
            m_timeInSegment = 0;
            break;
        }
        if (m_timeInSegment < length) break;
        const CKeyFrameSequence* sequence = At(1).Key.Sequence;
        const uint32_t n = sequence->GetKeyCount();
        const uint32_t mode = sequence->GetLoopMode();
        // One key that wraps onto itself: skip the whole turns at once.
        if (n == 1 && mode != kKeyLoopHold) {
            // A length of 100 with 250 in the segment makes 2 turns and leaves 50.
            const int64_t turns = m_timeInSegment / length;
            m_timeInSegment -= turns * length;
            m_loopCount += static_cast<uint32_t>(turns);
            m_flags &= ~kEnded;
            break;
        }
        m_timeInSegment -= length;
        m_flags &= ~kEnded;
        const uint32_t oldFrom = At(0).Key.Index;
        // Turning the ring makes the to key the from key; the slot of the old previous key comes
        // round as At(2) and is free for the next key.
        m_position = (m_position + 1) & 3;
        const uint32_t newFrom = At(0).Key.Index;
        if (newFrom < oldFrom) ++m_loopCount;
        const uint32_t to = At(1).Key.Index;
        // The restart test also compares the sequences, because after SwitchTo neighbouring window
        // keys can come from two sequences and share an index by chance.
        if (mode == kKeyLoopWrap) {
            Load(At(2), sequence, (to + 1) % n);
        } else if (mode == kKeyLoopRestart && At(0).Key.Index == to && At(0).Key.Sequence == At(1).Key.Sequence &&
                   to == n - 1) {
            FillFromStart(sequence);
            ++m_loopCount;
        } else {
            uint32_t next = to + 1;
            if (next > n - 1) {
                next = n - 1;
                if (newFrom == n - 1 && newFrom != oldFrom) {
                    // The end: the window holds the last key all round.
                    Load(At(-1), sequence, n - 1);
                    Load(At(1), sequence, n - 1);
                    m_flags |= kEnded;
                }
                if (m_slots.size() == 1) m_flags |= kEnded;
            }
            Load(At(2), sequence, next);
        }
    }
    m_currentTime = At(0).Key.Start + m_timeInSegment;
    return true;
}

// Progress is the share of the segment already played: 250 of 1000 gives 16384, or 0x4000. A
// segment without length counts as complete.
bool CKeyFrameSequencer::GetWindow(SKeyFrameEntry* window, int64_t* progress) const {
    if (!IsPlaying() || (!window && !progress)) return false;
    if (window)
        for (int i = 0; i < 4; ++i) window[i] = At(i - 1).Key;
    if (progress) {
        const int64_t length = At(1).Key.Length;
        *progress = length > 0 ? m_timeInSegment * 65536 / length : 0x10000;
    }
    return true;
}

// The destination needs room for one value of the size given to Create. Window and progress may be
// null; locals stand in for them.
bool CKeyFrameSequencer::Evaluate(void* destination, SKeyFrameEntry* window, int64_t* progress) const {
    if (!IsPlaying() || !destination) return REPORTED(false);
    SKeyFrameEntry localWindow[4];
    int64_t localProgress = 0;
    SKeyFrameEntry* w = window ? window : localWindow;
    int64_t* p = progress ? progress : &localProgress;
    GetWindow(w, p);
    return m_callback(destination, w, *p, m_valueSize);
}

bool CKeyFrameSequencer::IsAnySlotLooping() const {
    for (const CKeyFrameSequence* s : m_slots)
        if (s && s->GetLoopMode() != 0) return true;
    return false;
}

bool CKeyFrameSequencer::IsAnyWindowKeyLooping() const {
    for (const SSlotEntry& e : m_window)
        if (e.Key.Sequence && e.Key.Sequence->GetLoopMode() != 0) return true;
    return false;
}

// Blends from the value shown now into another sequence at an offset. The checks come first, so a
// refused switch leaves play undisturbed.
bool CKeyFrameSequencer::SwitchTo(uint32_t slot, int64_t offset, int64_t bridge) {
    if (!IsPlaying() || !GetSequence(slot, true)) return false;
    const int64_t playPosition = m_playPosition;
    int64_t oldProgress = 0, newProgress = 0;
    // The old from key, and the value shown now.
    CopyEntry(m_scratch[0], At(0));
    CopyEntry(m_scratch[1], At(0));
    Evaluate(m_scratch[1].Buffer.empty() ? &oldProgress : static_cast<void*>(m_scratch[1].Buffer.data()), nullptr,
             &oldProgress);
    // The new sequence's value at the offset.
    Start(slot);
    Advance(offset);
    CopyEntry(m_scratch[2], At(0));
    Evaluate(m_scratch[2].Buffer.empty() ? &newProgress : static_cast<void*>(m_scratch[2].Buffer.data()), nullptr,
             &newProgress);
    const int64_t newToLength = At(1).Key.Length;
    // Stepping back one slot leaves the new to key at At(2), so it follows once the bridge has
    // been crossed.
    m_position = (m_position - 1) & 3;
    CopyEntry(At(0), m_scratch[1]);
    CopyEntry(At(1), m_scratch[2]);
    CopyEntry(At(-1), m_scratch[0]);
    // Bridging lengths: the from key keeps what was left of its segment; the to key is
    // reached after the bridge time (or what was left of the new segment).
    const int64_t oldLength = m_scratch[0].Key.Length;
    At(0).Key.Length = oldLength * (0x10000 - oldProgress) / 0x10000;
    // With no bridge time, a new segment of 1000 at progress 0x4000 leaves 750.
    if (bridge > 0)
        At(1).Key.Length = bridge;
    else if (bridge < 0)
        At(1).Key.Length = At(0).Key.Length;
    else
        At(1).Key.Length = newToLength * (0x10000 - newProgress) / 0x10000;
    // Advance would hold for good at a segment without length, so the bridge lasts at least 1.
    if (At(1).Key.Length <= 0) At(1).Key.Length = 1;
    m_flags &= ~kEnded;
    // Start reset the play position; it is put back so that the count runs on across the switch.
    m_playPosition = playPosition;
    m_timeInSegment = 0;
    return true;
}
