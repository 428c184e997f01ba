/*
 * Sets the state of a live sound manager aside on a fixed stack and merges it back later. Push
 * copies the live manager into the next free entry; Pop assigns the top entry back through
 * SoundPopFilter, which decides object by object, and MergePoppedSound starts the fades or stops.
 * m_depth is both the number of entries in use and the index of the next free one. Init has to
 * supply the live manager before Push or Pop will work. Save and Load carry the used entries
 * behind a checksummed header.
 */
#include "Common/SoundControl/SoundStack.h"

#include <cstring>

#include "Common/SoundControl/SndObjectControl.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace AdvSound {

// Chooses which object the merge returns. A current object wins even when a saved one exists, so a
// sound that is still there is left alone. Without a saved partner it is faded out or stopped,
// unless keepCurrent is set. A saved object is returned only when nothing is current, and is
// brought to volume 256. A failed fade is reported but does not alter the choice.
CSndObject* MergePoppedSound(CSndManager* manager, CSndObject* current, CSndObject* saved, bool keepCurrent,
                             uint32_t fadeTime) {
    if (current) {
        if (!saved && !keepCurrent) {
            if (fadeTime) {
                HRESULT hr = FadeSoundObject(manager, current, fadeTime, 0, true);
                if (FAILED(hr)) REPORT_HR(hr);
            } else {
                current->Stop(false);
            }
        }
        return current;
    }
    if (saved) {
        if (fadeTime) {
            HRESULT hr = FadeSoundObject(manager, saved, fadeTime, 256, false);
            if (FAILED(hr)) REPORT_HR(hr);
        } else {
            saved->SetVolume(256);
        }
        return saved;
    }
    return nullptr;
}

CSndObject* SoundPopFilter(CSndManager* manager, uint32_t which, CSndObject* current, CSndObject* saved,
                           uintptr_t user) {
    if (which == 0) return nullptr;
    if (!current && !saved) return REPORTED(nullptr);
    const SSoundPopParams* params = reinterpret_cast<const SSoundPopParams*>(user);
    // Without a user value no flag is set, so no object is merged.
    const uint32_t flags = params ? params->Flags : 0;
    const uint32_t fadeTime = params ? params->FadeTime : 0;
    const uint32_t kind = (current ? current : saved)->GetKind();
    // The restore flags decide whether the kind takes part at all; the keep flags matter only for
    // a current object with no saved partner. Flags 0x11 leave such music playing, while 0x1 alone
    // ends it.
    if (kind == 0 && (flags & (kPopRestoreBgm | kPopRestoreBoth)))
        return MergePoppedSound(manager, current, saved, (flags & (kPopKeepBgm | kPopKeepBoth)) != 0, fadeTime);
    if (kind == 1 && (flags & (kPopRestoreSe | kPopRestoreBoth)))
        return MergePoppedSound(manager, current, saved, (flags & (kPopKeepSe | kPopKeepBoth)) != 0, fadeTime);
    // Restoring both means kinds 0 and 1. Voices are not merged, and meeting one under this flag
    // is reported.
    if ((flags & kPopRestoreBoth) && kind > 1) REPORT_ERR();
    return nullptr;
}

CSoundStack::~CSoundStack() {
    ClearEntries();
    m_depth = 0;
    m_live = nullptr;
}

HRESULT CSoundStack::Init(CSndManager* live) {
    for (CSndManager& state : m_states) {
        HRESULT hr = state.Init(nullptr, false);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Set only after every entry is initialised, so a new stack whose Init failed keeps refusing
    // Push and Pop.
    m_live = live;
    m_depth = 0;
    return S_OK;
}

HRESULT CSoundStack::Push() {
    if (!m_live) FAIL_RETURN(E_VM_MISSING);
    if (m_depth >= static_cast<int32_t>(kSoundStackDepth)) FAIL_RETURN(E_FAIL);
    HRESULT hr = m_states[m_depth].AssignFrom(m_live, nullptr, 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The depth grows only after the copy has succeeded; after a failure the next Push writes to
    // the same entry again.
    ++m_depth;
    return S_OK;
}

HRESULT CSoundStack::Pop(uint32_t flags, uint32_t fadeTime) {
    if (!m_live) FAIL_RETURN(E_VM_MISSING);
    if (m_depth <= 0) FAIL_RETURN(E_SOUND_STACK_EMPTY);
    const SSoundPopParams params{flags, fadeTime};
    // The filter gets the address of a local as an integer, so nothing may hold on to it after Pop
    // returns.
    HRESULT hr = m_live->AssignFrom(&m_states[m_depth - 1], SoundPopFilter, reinterpret_cast<uintptr_t>(&params));
    if (FAILED(hr)) return REPORT_HR(hr);
    // The entry counts as popped once the merge is done, so an error from StartObjects still
    // leaves the stack one shorter.
    --m_depth;
    hr = m_live->StartObjects();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CSoundStack::ClearEntries() {
    for (CSndManager& state : m_states) state.Reset();
}

void CSoundStack::Clear() {
    ClearEntries();
    m_depth = 0;
}

void CSoundStack::ClearAll() {
    m_depth = 0;
    ClearEntries();
}

HRESULT CSoundStack::CopyFrom(CSoundStack* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    if (other == this) return S_OK;
    // Every slot is copied, including those above the depth. m_live is not, so each stack stays
    // bound to its own manager.
    for (uint32_t i = 0; i < kSoundStackDepth; ++i) {
        HRESULT hr = m_states[i].AssignFrom(&other->m_states[i], nullptr, 0);
        if (FAILED(hr)) REPORT_HR(hr);
    }
    m_depth = other->m_depth;
    return S_OK;
}

HRESULT CSoundStack::Save(IRWFile* file) {
    uint8_t header[kBlockHeaderSize];
    uint8_t* cursor = header;
    uint16_t crc = 0;
    // The checksum runs over the tag and the depth and is written behind them.
    WriteBufferData(&cursor, nullptr, kTagSoundStack, 4, &crc);
    WriteStateU32(&cursor, nullptr, static_cast<uint32_t>(m_depth), &crc);
    WriteStateCrc(&cursor, nullptr, crc);
    if (!WriteFileCrc16(file, header, kBlockHeaderSize, nullptr)) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    for (int32_t i = 0; i < m_depth; ++i) {
        HRESULT hr = m_states[i].WriteState(file);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CSoundStack::Load(IRFile* file) {
    uint8_t header[kBlockHeaderSize];
    uint16_t crc = 0;
    if (!ReadFileCrc16(file, header, kBlockHeaderSize, &crc)) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    const uint32_t depth = ByteOrder::GetU32(header + 4);
    // The checksum was read in with the rest, so an intact header leaves crc at 0. The depth has
    // to be checked before it limits the loop over m_states; as an unsigned value, a negative one
    // is refused too.
    if (std::memcmp(header, kTagSoundStack, 4) != 0 || depth > kSoundStackDepth || crc != 0)
        FAIL_RETURN(E_SOUND_STATE_DAMAGED);
    for (uint32_t i = 0; i < depth; ++i) {
        HRESULT hr = m_states[i].ReadState(file, nullptr, 0);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Taken over only after all the entries have been read.
    m_depth = static_cast<int32_t>(depth);
    return S_OK;
}

}  // namespace AdvSound
