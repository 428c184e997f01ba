// The game's fixed tables that the engine consults: speakers and their name colours, the
// display names and help texts of the game keys, difficulty names, bust-up picture prefixes
// and the system voices with the player that plays them.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "Lib/app/InputPlus.h"

struct SSpeakerInfo {
    const wchar_t* Name;
    uint8_t InCharacterSettings;
    uint8_t Generic;
    uint8_t HasVoice;
    uint32_t NameColor;  // COLORREF 0x00BBGGRR
    const wchar_t* const* Aliases;  // ended by null; null for none
};

struct SKeyGuideAction {
    GameKeyMask Mask;
    const wchar_t* Name;
    const wchar_t* Help;
};

constexpr uint32_t kSpeakerCount = 6;
constexpr uint32_t kKeyGuideActionCount = 22;
constexpr uint32_t kSystemVoiceCount = 5;

const wchar_t* GetKeyGuideActionName(GameKeyMask mask);
const wchar_t* GetKeyGuideActionHelp(GameKeyMask mask);
const wchar_t* GetSpeakerName(uint32_t index);
uint32_t GetSpeakerNameColor(uint32_t index);
bool IsSpeakerInCharacterSettings(uint32_t index);
bool IsGenericSpeaker(uint32_t index);
bool HasSpeakerVoice(uint32_t index);
const SSpeakerInfo* GetSpeakerRecord(uint32_t index);
int32_t FindSpeakerIndex(const wchar_t* name);
bool IsNameInList(const wchar_t* name, const wchar_t* const* list);
const wchar_t* GetDifficultyName(uint32_t difficulty);
const wchar_t* GetDifficultyShortName(uint32_t difficulty);
int32_t GetBustupPrefixValue(const wchar_t* name);

// A system voice: one entry of a sound pack in "gd.arc" played through its own player.
class CSystemVoice {
public:
    CSystemVoice() = default;
    virtual ~CSystemVoice();
    CSystemVoice(const CSystemVoice&) = delete;
    CSystemVoice& operator=(const CSystemVoice&) = delete;

    void Prepare(uint32_t index);
    void Start();
    bool IsPlaying() const { return m_player.IsPlaying(); }
    void Stop();
    // Stops and closes the player.
    void Release();
    HRESULT LoadEntry(const wchar_t* archive, const wchar_t* content, uint32_t entry);
    const CDuvikAudioPlayer& GetPlayer() const { return m_player; }

private:
    CDuvikAudioPlayer m_player;
};
extern CSystemVoice g_SystemVoice;
