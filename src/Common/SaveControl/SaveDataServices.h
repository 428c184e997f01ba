// STAND-IN for the save data and the system settings record: the settings the engine
// reads, kept in memory and in a small settings file; a global save holding only its
// version; local saves holding the private block's bytes.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioVariable.h"

// The persistent part of the start-up settings.
struct SBootSettingBlock {
    uint32_t AdapterIndex;
    uint32_t DeviceType;
    uint32_t ScreenFormat;
    uint32_t TextureFormat;
    uint32_t TextureFilter;
    uint32_t AntiAliasing;
    uint8_t HardwareVertexProcessing;
    uint8_t VerticalSync;
    uint8_t PixelShader;
    uint8_t VertexShader;
    uint8_t MipMaps;
};

// Confirmation id of the quit question.
constexpr uint32_t kQuitConfirmation = 9;
// Confirmations 0 to 20: all switched on in new settings.
constexpr uint32_t kAllConfirmations = 0x1FFFFF;

class CSystemInf {
public:
    CSystemInf() { Reset(); }
    void Reset();

    bool IsPauseWhenInactive() const { return m_pauseInactive; }
    void SetPauseWhenInactive(bool on) { m_pauseInactive = on; }
    bool IsWindowMode() const { return m_windowMode; }
    void SetWindowMode(bool windowed) { m_windowMode = windowed; }
    void GetWindowPosition(int32_t* x, int32_t* y) const { *x = m_windowX, *y = m_windowY; }
    void SetWindowPosition(int32_t x, int32_t y) { m_windowX = x, m_windowY = y; }
    const SBootSettingBlock& GetBootSetting() const { return m_boot; }
    void SetBootSetting(const SBootSettingBlock& block) { m_boot = block; }
    void SetShowBootDialog(bool show) { m_showBootDialog = show; }
    bool IsShowBootDialog() const { return m_showBootDialog; }
    uint32_t GetControllerType() const { return m_controllerType; }
    bool IsKeepDisplayOn() const { return m_keepDisplayOn; }
    uint32_t GetCursorShape() const { return m_cursorShape; }
    uint32_t GetCursorHideDelay() const { return m_cursorHideDelay; }
    bool IsConfirmEnabled(uint32_t kind) const { return kind < 32 && (m_confirmations >> kind & 1) != 0; }
    void SetConfirmEnabled(uint32_t kind, bool on);
    // Confirmation ids of the dialogs: 0 to 20 are bits of the confirmation mask, 22 never
    // opens, 23 always opens; any other id is reported and counts as off.
    bool IsConfirmationEnabled(uint32_t id) const;
    void SetConfirmationEnabled(uint32_t id, bool on);  // ids 0 to 20
    bool IsMouseStopsAutoMove() const { return true; }
    bool IsAutoMoveCursor() const { return m_autoMoveCursor; }
    bool IsAutoSelectDefaultEnabled() const { return m_autoSelectDefault; }
    void SetAutoSelectDefault(bool on) { m_autoSelectDefault = on; }
    uint32_t GetAutoMoveCursorTime() const { return 300; }
    uint32_t GetFrameIntervalIndex() const { return m_frameInterval; }
    bool IsFullScreenStretch() const { return false; }
    bool IsSliderInputAccepted() const { return true; }
    bool IsPreventSuspend() const { return false; }
    bool IsVibrationEnabled() const { return false; }
    uint32_t GetVibrationStrength() const { return 100; }
    uint32_t GetHighFrequencyVibrationStrength() const { return 100; }
    uint32_t GetLowFrequencyVibrationStrength() const { return 100; }
    uint32_t GetVibrationDevice() const { return 0; }
    uint32_t GetHighFrequencyVibrationEffect() const { return 0; }
    uint32_t GetLowFrequencyVibrationEffect() const { return 1; }
    uint32_t GetWindowSizeMode() const { return WindowSizeMode; }
    bool IsVibrateOnFocus() const { return VibrateOnFocus; }
    // Mouse buttons: 0 "Menu", 1 "ShowWindow"; other values are refused.
    uint32_t GetRightButtonAction() const { return RightButtonAction; }
    uint32_t GetMiddleButtonAction() const { return MiddleButtonAction; }
    void SetRightButtonAction(uint32_t action) { if (action <= 1) RightButtonAction = action; }
    void SetMiddleButtonAction(uint32_t action) { if (action <= 1) MiddleButtonAction = action; }
    uint32_t WindowSizeMode = 0;  // 0 = the base size 1280 x 720
    bool VibrateOnFocus = false;
    uint32_t RightButtonAction = 0, MiddleButtonAction = 1;
    // Text-page settings read by the play-mode input tests.
    bool IsWheelAdvancesText() const { return WheelAdvancesText; }
    bool IsClickCancelsSkip() const { return ClickCancelsSkip; }
    bool IsClickCancelsAuto() const { return ClickCancelsAuto; }
    bool WheelAdvancesText = true, ClickCancelsSkip = true, ClickCancelsAuto = true;
    // Automatic page wait: a base and a time per character shown, in milliseconds.
    uint32_t GetAutoPageWaitBase() const { return AutoPageWaitBase; }
    uint32_t GetAutoPageWaitPerChar() const { return AutoPageWaitPerChar; }
    uint32_t AutoPageWaitBase = 2000, AutoPageWaitPerChar = 80;
    // Interface animation (window open and close motions) and transitions on or off.
    bool IsInterfaceAnimationEnabled() const { return InterfaceAnimation; }
    bool IsTransitionEnabled(bool ignoreSwitch) const { return ignoreSwitch || (TransitionBits & 1) != 0; }
    bool IsHeavyImageEffectEnabled(bool ignoreSwitch = false) const { return ignoreSwitch || HeavyImageEffects; }
    uint32_t TransitionBits = 1;
    bool InterfaceAnimation = true, HeavyImageEffects = true;
    // Animation kinds 0..3 (bit kind of the animation mask; kind 2 is the screen objects'
    // motions and picture animations). Off while transitions are off, unless forced.
    bool IsEffectKindEnabled(uint32_t kind, bool force) const;
    bool SetEffectKindEnabled(uint32_t kind, bool on);
    uint32_t AnimationMask = 0xFFFFFFFFu;
    // Window, voice and back-log settings read by the text engine.
    uint32_t GetWindowOpacity() const { return WindowOpacity; }
    bool IsVoiceEnabled() const { return VoiceEnabled; }
    bool IsCharacterVoiceEnabled(uint32_t character) const {
        return VoiceEnabled && (character >= 32 || (CharacterVoiceOff >> character & 1) == 0);
    }
    bool IsWheelClosesBackLog() const { return WheelClosesBackLog; }
    // Sound kinds: 0 music, 1 effects, 2 voices, 3 system sounds.
    uint32_t GetVolume(uint32_t kind) const { return kind < 4 ? Volumes[kind] : 0; }
    bool IsSoundKindEnabled(uint32_t kind) const { return kind < 4 && SoundKindEnabled[kind]; }
    bool IsSoundEffectEnabled() const { return SoundKindEnabled[1]; }
    void SetSoundEffectEnabled(bool on) { SoundKindEnabled[1] = on; }
    bool IsSystemSoundEnabled() const { return SoundKindEnabled[3]; }
    void SetSystemSoundEnabled(bool on) { SoundKindEnabled[3] = on; }
    uint32_t WindowOpacity = 192;
    // Message text: time per character (0..100 ms), decoration, glyph anti-alias level (always
    // 6) and the per-speaker colours (0xRRGGBB, -1 none).
    uint32_t GetTextSpeed() const { return TextSpeed; }
    bool IsTextDecorationEnabled() const { return TextDecoration; }
    uint32_t GetTextAntialiasLevel() const { return 6; }
    bool IsCharacterTextColorEnabled() const { return CharacterTextColorEnabled; }
    int32_t GetCharacterTextColor(int32_t speaker, bool raw = false) const {
        (void)raw;
        return speaker >= 0 && speaker < 16 ? CharacterTextColors[speaker] : -1;
    }
    uint32_t TextSpeed = 30;
    bool TextDecoration = true, CharacterTextColorEnabled = false;
    int32_t CharacterTextColors[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool VoiceEnabled = true, WheelClosesBackLog = false;
    uint32_t CharacterVoiceOff = 0;  // one bit per character whose voice is off
    uint32_t Volumes[4] = {200, 200, 200, 200};
    bool SoundKindEnabled[4] = {true, true, true, true};

    // Field-by-field image of the settings file.
    std::vector<uint8_t> Serialize() const;
    bool Deserialize(const std::vector<uint8_t>& bytes);

private:
    bool m_pauseInactive, m_windowMode, m_showBootDialog, m_keepDisplayOn, m_autoMoveCursor;
    bool m_autoSelectDefault = true;
    int32_t m_windowX, m_windowY;
    SBootSettingBlock m_boot;
    uint32_t m_controllerType, m_cursorShape, m_cursorHideDelay, m_confirmations, m_frameInterval;
};
extern CSystemInf g_systemInf;

// After a dialog with a do-not-show-again box: a ticked box clears the id's bit. Ids 22 and
// 23 change nothing (true); other ids above 20 are reported (false).
bool ApplyConfirmationOptOut(uint32_t id, bool optOut);

// The global save's play-time counter in milliseconds.
extern uint64_t g_globalSavePlayTimeMs;

HRESULT LoadSystemFile();
HRESULT SaveSystemFile();
void ResetSystemSettings();
void SetMultiUserEnvironment(bool flag);
bool IsMultiUserEnvironment();

// Writes bytes to path through a temporary file beside it, replacing the old file only
// once the new one is complete.
HRESULT WriteFileReplacing(const wchar_t* path, const std::vector<uint8_t>& bytes);
HRESULT ReadWholeFileBytes(const wchar_t* path, std::vector<uint8_t>& bytes);

class IGlobalSaveData {
public:
    virtual ~IGlobalSaveData() = default;
    virtual HRESULT Initialize() = 0;
};
class CGlobalSaveData : public IGlobalSaveData {
public:
    HRESULT Initialize() override { return S_OK; }
};
HRESULT LoadGlobalSave();

// The player's name in the global save, in two zero-terminated parts.
constexpr size_t PLAYER_NAME_PART_SIZE = 65;
extern wchar_t g_playerNamePart1[PLAYER_NAME_PART_SIZE];
extern wchar_t g_playerNamePart2[PLAYER_NAME_PART_SIZE];
bool CopyPlayerNamePart1(wchar_t* destination);  // PLAYER_NAME_PART_SIZE code units
bool CopyPlayerNamePart2(wchar_t* destination);
void ResetGlobalSave();
HRESULT SaveGlobalSaveFile();

HRESULT StartSaveServices();
class CLocalSaveDeque {
public:
    HRESULT Create(uint32_t entries, uint32_t id, const wchar_t* name);
    void Release() { m_entries = 0; }

private:
    uint32_t m_entries = 0, m_id = 0;
};
extern CLocalSaveDeque g_LocalSaveDeques[2];

// Records in the global save that a voice of the character was heard.
void MarkCharacterVoiceHeard(uint32_t character);
bool IsCharacterVoiceHeard(uint32_t character);
void ClearCharacterVoicesHeard();

class CAdvTextInfoPack;
class CTextRecord;

// The private block that local save files carry.
class CLocalSavePrivateData {
public:
    CLocalSavePrivateData();
    virtual ~CLocalSavePrivateData();
    CLocalSavePrivateData(const CLocalSavePrivateData&) = delete;
    CLocalSavePrivateData& operator=(const CLocalSavePrivateData&) = delete;
    // The back log's text history (500 lines, wrapped at 72 bytes); null when it could not be made.
    CTextRecord* GetTextRecord() const { return m_textRecord; }
    // The message text state of message window 0; null when it could not be made.
    CAdvTextInfoPack* GetTextInfoPack() const { return m_textInfoPack; }
    virtual uint32_t Query() const { return 0; }
    virtual HRESULT Read(HANDLE file);
    virtual HRESULT Write(HANDLE file);
    virtual void Clear() { Bytes.clear(); }
    std::vector<uint8_t> Bytes;
    bool FailWrites = false;  // a writer failing halfway (tests)

private:
    CTextRecord* m_textRecord = nullptr;
    CAdvTextInfoPack* m_textInfoPack = nullptr;
};

class ILocalSaveData {
public:
    virtual ~ILocalSaveData() = default;
    virtual HRESULT InitializeDataSet() = 0;
    virtual void ReleaseDataSet() = 0;
    // The local scenario variables of the game in progress.
    virtual CScenarioVariable* GetScenarioVariables() = 0;
    // The game's private part of the save data, null when it has none.
    virtual CLocalSavePrivateData* GetPrivateData() { return nullptr; }
};
class CLocalSaveData : public ILocalSaveData {
public:
    HRESULT InitializeDataSet() override;
    void ReleaseDataSet() override;
    CScenarioVariable* GetScenarioVariables() override { return &m_variables; }
    CLocalSavePrivateData* GetPrivateData() override { return &m_private; }
    bool IsReady() const { return m_ready; }

private:
    CLocalSavePrivateData m_private;
    bool m_ready = false;
    CScenarioVariable m_variables;
};

HRESULT LoadLocalSave(uint32_t number);
bool BuildLocalSaveFileName(wchar_t* buffer, uint32_t number);  // buffer of MAX_PATH
void ResetLocalPlayState();
void RunPendingSaveJob(uint32_t milliseconds);
HRESULT AttachLocalSaveData(ILocalSaveData* data);
void DetachLocalSaveData();
ILocalSaveData* GetAttachedLocalSaveData();

extern uint8_t g_loadStateFlags;
extern bool g_pendingSaveFlag;  // the adventure part's pending-save flag
