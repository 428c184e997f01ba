// The sound stack: up to ten stored sound states that a script sets the current music and
// loops aside in and brings back, merged with what plays at the time of the pop.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStateFormat.h"

namespace AdvSound {

// Pop flags.
enum : uint32_t {
    kPopRestoreBgm = 0x1,
    kPopRestoreSe = 0x2,
    kPopRestoreBoth = 0x4,
    kPopKeepBgm = 0x10,
    kPopKeepSe = 0x20,
    kPopKeepBoth = 0x40,
};
constexpr HRESULT E_SOUND_STACK_EMPTY = static_cast<HRESULT>(0x80070103);

// The user value of SoundPopFilter.
struct SSoundPopParams {
    uint32_t Flags;
    uint32_t FadeTime;
};
CSndObject* SoundPopFilter(CSndManager* manager, uint32_t which, CSndObject* current, CSndObject* saved,
                           uintptr_t user);
CSndObject* MergePoppedSound(CSndManager* manager, CSndObject* current, CSndObject* saved, bool keepCurrent,
                             uint32_t fadeTime);

class CSoundStack {
public:
    CSoundStack() = default;
    CSoundStack(const CSoundStack&) = delete;
    CSoundStack& operator=(const CSoundStack&) = delete;
    virtual ~CSoundStack();

    HRESULT Init(CSndManager* live);
    HRESULT Push();
    HRESULT Pop(uint32_t flags, uint32_t fadeTime);
    void Clear();
    void ClearAll();
    HRESULT CopyFrom(CSoundStack* other);
    // The "ASSk" block at the file's position.
    HRESULT Save(IRWFile* file);
    HRESULT Load(IRFile* file);

    int32_t GetDepth() const { return m_depth; }
    CSndManager& Entry(uint32_t index) { return m_states[index < kSoundStackDepth ? index : 0]; }
    CSndManager* GetLiveManager() const { return m_live; }

private:
    void ClearEntries();

    CSndManager m_states[kSoundStackDepth];
    int32_t m_depth = 0;
    CSndManager* m_live = nullptr;
};

extern CSoundStack g_SoundStack;

}  // namespace AdvSound
