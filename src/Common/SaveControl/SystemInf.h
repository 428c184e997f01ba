// The system settings record: every user setting of the program in one plain record with
// its default, range and accessors; the default key assignment; and the small process-wide
// switches kept beside the record. One global record lives for the whole run; it is used on
// the main thread only.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "Lib/app/InputPlus.h"

class CKeyAssignInfo;
class CAnalogKeySettingPack;
class IRFile;
class IRWFile;
struct KeyAssignEntry;

// The settings the start-up dialog fills and the graphics device is created from.
struct SBootSettingBlock {
    uint32_t AdapterIndex;
    uint32_t DeviceType;
    uint32_t ScreenFormat;   // index of the chosen screen mode
    uint32_t TextureFormat;  // D3DFORMAT of pictures
    uint32_t TextureFilter;
    uint32_t AntiAliasing;   // multisample level
    uint8_t HardwareVertexProcessing;
    uint8_t VerticalSync;
    uint8_t PixelShader;
    uint8_t VertexShader;
    uint8_t MipMaps;
};

// Sound channels of the volume table.
enum : uint32_t {
    VOLUME_BGM,
    VOLUME_SE,
    VOLUME_VOICE,
    VOLUME_SYSTEM_SOUND,
    VOLUME_BGM_UNDER_VOICE,
    VOLUME_CHANNEL_COUNT
};
// Bits of the sound switch mask.
enum : uint32_t {
    SOUND_KIND_BGM,
    SOUND_KIND_SE,
    SOUND_KIND_VOICE,
    SOUND_KIND_SYSTEM_SOUND,
    SOUND_KIND_BGM_DUCKING,
};

constexpr uint32_t kCharacterSettingCount = 6;
constexpr uint32_t kOptionSwitchACount = 6;
constexpr uint32_t kOptionSwitchBCount = 5;

// Confirmation kinds: 0..20 are bits of the confirmation mask; 22 never asks, 23 always asks.
constexpr uint32_t kConfirmSkipUnread = 0;
constexpr uint32_t kConfirmSave = 1;
constexpr uint32_t kConfirmLoad = 2;
constexpr uint32_t kConfirmQuickSave = 3;
constexpr uint32_t kConfirmQuickSaveDone = 4;
constexpr uint32_t kConfirmQuickLoad = 5;
constexpr uint32_t kConfirmDeleteSave = 7;
constexpr uint32_t kConfirmReturnToTitle = 8;
constexpr uint32_t kQuitConfirmation = 9;
constexpr uint32_t kConfirmAcceptSettings = 10;
constexpr uint32_t kConfirmCancelSettings = 11;
constexpr uint32_t kConfirmScenarioQuery = 16;
constexpr uint32_t kConfirmLastMaskKind = 20;
constexpr uint32_t kConfirmNever = 22;
constexpr uint32_t kConfirmAlways = 23;

class CSystemInf {
public:
    // ---- Start-up block, window and screen
    const SBootSettingBlock& GetBootSetting() const { return m_boot; }
    bool SetBootSetting(const SBootSettingBlock* block);
    bool IsBootPixelShaderEnabled() const { return m_boot.PixelShader != 0; }
    bool IsBootVertexShaderEnabled() const { return m_boot.VertexShader != 0; }
    int32_t GetWindowLeft() const { return m_windowLeft; }
    int32_t GetWindowTop() const { return m_windowTop; }
    void SetWindowPosition(int32_t left, int32_t top) { m_windowLeft = left, m_windowTop = top; }
    bool IsWindowMode() const { return m_windowMode != 0; }
    void SetWindowMode(bool on) { m_windowMode = on; }
    uint8_t GetWindowSizeMode() const { return m_windowSizeMode; }
    void SetWindowSizeMode(uint8_t mode) { m_windowSizeMode = mode; }
    // 0 "15", 1 "30", 2 "60", 3 "unlimited" frames per second; 4 behaves as unlimited.
    uint8_t GetFrameRateIndex() const { return m_frameRateIndex; }
    bool SetFrameRateIndex(uint8_t index);
    uint32_t GetFrameInterval() const;  // milliseconds of sleep per frame
    const wchar_t* GetFrameRateName() const;
    uint32_t IsTransitionEnabled(bool force) const { return (m_transition & 1) || force ? m_transition : 0; }
    void SetTransitionEnabled(uint32_t value) { m_transition = value; }
    uint32_t IsHeavyImageEffectEnabled(bool force = false) const { return (m_heavyEffect & 1) || force ? m_heavyEffect : 0; }
    void SetHeavyImageEffectEnabled(uint32_t value) { m_heavyEffect = value; }
    // Kinds 0 and 1 interface animations, 2 screen-object animations, 3 kept; all off while
    // transitions are off unless forced.
    bool IsEffectKindEnabled(uint32_t kind, bool force) const;
    bool SetEffectKindEnabled(uint32_t kind, bool on);
    bool IsInterfaceAnimationEnabled() const { return (m_animationMask & 3) != 0; }
    void SetInterfaceAnimationEnabled(bool on) { m_animationMask = on ? m_animationMask | 3 : m_animationMask & ~3u; }
    bool IsFullScreenStretch() const { return m_fullScreenStretch != 0; }
    void SetFullScreenStretch(uint8_t value) { m_fullScreenStretch = value; }
    bool IsKeepDisplayOn() const { return m_keepDisplayOn != 0; }
    void SetKeepDisplayOn(bool on) { m_keepDisplayOn = on; }
    bool IsDenySuspend() const { return m_denySuspend != 0; }
    void SetDenySuspend(bool on) { m_denySuspend = on; }
    bool IsPauseWhenInactive() const { return m_pauseWhenInactive != 0; }
    void SetPauseWhenInactive(bool on) { m_pauseWhenInactive = on; }
    bool IsShowBootDialog() const { return m_showBootDialog != 0; }
    void SetShowBootDialog(bool on) { m_showBootDialog = on; }
    int32_t GetLastSettingsPage() const { return m_lastSettingsPage; }
    void SetLastSettingsPage(int32_t page) { m_lastSettingsPage = page; }

    // ---- Sound
    // The channel is taken modulo 5 (VOLUME_*); volumes are 0..255.
    int32_t GetVolume(uint32_t channel) const { return m_volumes[channel % VOLUME_CHANNEL_COUNT]; }
    void SetVolume(uint32_t channel, int32_t value);
    bool IsSoundKindEnabled(uint32_t bit) const;
    void SetSoundKindEnabled(uint32_t bit, bool on);
    bool IsBgmEnabled() const { return IsSoundKindEnabled(SOUND_KIND_BGM); }
    bool IsSoundEffectEnabled() const { return IsSoundKindEnabled(SOUND_KIND_SE); }
    bool IsVoiceEnabled() const { return IsSoundKindEnabled(SOUND_KIND_VOICE); }
    bool IsSystemSoundEnabled() const { return IsSoundKindEnabled(SOUND_KIND_SYSTEM_SOUND); }
    bool IsBgmDuckingEnabled() const { return IsSoundKindEnabled(SOUND_KIND_BGM_DUCKING); }
    void SetBgmEnabled(bool on) { SetSoundKindEnabled(SOUND_KIND_BGM, on); }
    void SetSoundEffectEnabled(bool on) { SetSoundKindEnabled(SOUND_KIND_SE, on); }
    void SetVoiceEnabled(bool on) { SetSoundKindEnabled(SOUND_KIND_VOICE, on); }
    void SetSystemSoundEnabled(bool on) { SetSoundKindEnabled(SOUND_KIND_SYSTEM_SOUND, on); }
    void SetBgmDuckingEnabled(bool on) { SetSoundKindEnabled(SOUND_KIND_BGM_DUCKING, on); }
    bool IsCharacterVoiceEnabled(uint32_t character) const;
    void EnableCharacterVoice(uint32_t character) { SetCharacterVoiceEnabled(character, true); }
    void DisableCharacterVoice(uint32_t character) { SetCharacterVoiceEnabled(character, false); }
    void SetCharacterVoiceEnabled(uint32_t character, bool on);
    int32_t GetCharacterVoiceVolume(uint32_t character) const;
    bool SetCharacterVoiceVolume(uint32_t character, int32_t volume);
    // Fade time of lowering and restoring the BGM around a voice, 500..5000 ms.
    uint32_t GetBgmDuckFadeTime() const { return m_bgmDuckFadeTime; }
    void SetBgmDuckFadeTime(uint32_t milliseconds);
    bool IsVoiceWaitForBgmFade() const { return m_voiceWaitsForBgmFade != 0; }
    void SetVoiceWaitForBgmFade(bool on) { m_voiceWaitsForBgmFade = on; }
    uint8_t GetVoiceStopMode() const { return m_voiceStopMode; }
    void SetVoiceStopMode(uint8_t mode) { m_voiceStopMode = mode; }
    bool IsGallerySoundEnabled() const { return m_gallerySound != 0; }
    void SetGallerySoundEnabled(bool on) { m_gallerySound = on; }

    // ---- Text and reading
    uint32_t GetWindowOpacity() const { return m_windowOpacity; }
    void SetWindowOpacity(uint32_t value) { m_windowOpacity = static_cast<uint16_t>(value > 255 ? 255 : value); }
    uint8_t GetTextAntialiasLevel() const { return 6; }  // the stored level is not used
    void SetTextAntialiasLevel(uint8_t level) { m_antialiasLevel = level; }
    bool IsTextDecorationEnabled() const { return m_textDecoration != 0; }
    void SetTextDecorationEnabled(bool on) { m_textDecoration = on; }
    bool IsCharacterTextColorEnabled() const { return m_characterColors != 0; }
    void SetCharacterTextColorEnabled(bool on) { m_characterColors = on; }
    bool IsSimpleTextWhileSkipping() const { return m_simpleTextWhileSkipping != 0; }
    void SetSimpleTextWhileSkipping(bool on) { m_simpleTextWhileSkipping = on; }
    // 0xRRGGBB; 0xFFFFFFFF when the character's own colour is off (raw: the colour anyway).
    uint32_t GetCharacterTextColor(uint32_t character, bool raw) const;
    bool SetCharacterTextColor(uint32_t character, uint32_t rgb);
    bool SetCharacterOwnColorEnabled(uint32_t character, bool on);
    bool IsCharacterOwnColorEnabled(uint32_t character) const;
    int32_t GetTextSpeed() const { return m_textSpeed; }
    void SetTextSpeed(int32_t value) { m_textSpeed = value; }
    int32_t GetAutoPageWaitBase() const { return m_autoWaitBase; }
    void SetAutoPageWaitBase(int32_t value) { m_autoWaitBase = value; }
    int32_t GetAutoPageWaitPerChar() const { return m_autoWaitPerChar; }
    void SetAutoPageWaitPerChar(int32_t value) { m_autoWaitPerChar = value; }
    bool IsChoiceCancelsSkip() const { return m_choiceEndsSkip != 0; }
    bool IsChoiceCancelsAuto() const { return m_choiceEndsAuto != 0; }
    bool IsClickCancelsSkip() const { return m_clickEndsSkip != 0; }
    bool IsClickCancelsAuto() const { return m_clickEndsAuto != 0; }
    bool IsSkipUnreadText() const { return m_skipUnreadText != 0; }
    void SetChoiceCancelsSkip(bool on) { m_choiceEndsSkip = on; }
    void SetChoiceCancelsAuto(bool on) { m_choiceEndsAuto = on; }
    void SetClickCancelsSkip(bool on) { m_clickEndsSkip = on; }
    void SetClickCancelsAuto(bool on) { m_clickEndsAuto = on; }
    void SetSkipUnreadText(bool on) { m_skipUnreadText = on; }
    // Ends skip mode and auto mode as the choice switches say.
    void ApplyChoiceCancels() const;

    // ---- Mouse and controller
    uint8_t GetCursorShape() const { return m_cursorShape; }
    bool SetCursorShape(uint8_t shape);
    uint8_t GetWheelStep() const { return 1; }  // the stored step is not used
    void SetWheelStep(uint8_t step) { m_wheelStep = step == 0 ? 1 : step > 10 ? 10 : step; }
    bool IsWheelOpensBackLog() const { return m_wheelOpensBackLog != 0; }
    bool IsWheelClosesBackLog() const { return m_wheelClosesBackLog != 0; }
    bool IsWheelAdvancesText() const { return m_wheelAdvancesText != 0; }
    bool IsAutoMoveCursor() const { return m_autoMoveCursor != 0; }
    bool IsMouseMoveStopsAutoMove() const { return m_mouseMoveStopsAutoMove != 0; }
    void SetWheelOpensBackLog(bool on) { m_wheelOpensBackLog = on; }
    void SetWheelClosesBackLog(bool on) { m_wheelClosesBackLog = on; }
    void SetWheelAdvancesText(bool on) { m_wheelAdvancesText = on; }
    void SetAutoMoveCursor(bool on) { m_autoMoveCursor = on; }
    void SetMouseMoveStopsAutoMove(bool on) { m_mouseMoveStopsAutoMove = on; }
    uint32_t GetAutoMoveCursorTime() const { return m_autoMoveTime; }
    void SetAutoMoveCursorTime(uint32_t milliseconds);
    // The cursor hide member: low 24 bits the idle time (1000..10000 ms), bit 24 auto-hide on.
    bool IsCursorAutoHide() const { return (m_cursorHide & kCursorAutoHideBit) != 0; }
    void SetCursorAutoHide(bool on) { m_cursorHide = on ? m_cursorHide | kCursorAutoHideBit : m_cursorHide & ~kCursorAutoHideBit; }
    bool SetCursorHideDelay(uint32_t milliseconds);
    // -1 (never hide) while auto-hide is off, unless raw is asked for.
    int32_t GetCursorHideDelay(bool raw = false) const;
    // Mouse button actions: 0 "Menu", 1 "ShowWindow".
    uint8_t GetRightButtonAction() const { return m_rightButtonAction; }
    uint8_t GetMiddleButtonAction() const { return m_middleButtonAction; }
    bool SetRightButtonAction(uint8_t action);
    bool SetMiddleButtonAction(uint8_t action);
    bool IsAutoSelectDefaultEnabled() const { return true; }  // the stored switch is not used
    void SetAutoSelectDefaultEnabled(bool on) { m_autoSelectDefault = on; }
    // 0 "None", 1 "DirectInput", 2 "XInput".
    uint8_t GetControllerType() const { return m_controllerType; }
    void SetControllerType(uint8_t type) { m_controllerType = type; }
    bool IsVibrateOnFocus() const { return m_vibrateOnFocus != 0; }
    void SetVibrateOnFocus(bool on) { m_vibrateOnFocus = on; }
    bool IsSliderInputAccepted() const { return m_sliderInput != 0; }
    void SetSliderInputAccepted(bool on) { m_sliderInput = on; }
    bool IsXInputVibrationEnabled() const { return m_xinputVibration != 0; }
    void SetXInputVibrationEnabled(bool on) { m_xinputVibration = on; }
    uint8_t GetVibrationDevice() const { return m_vibrationDevice; }  // 0 none, 1..16
    void SetVibrationDevice(uint8_t device) { m_vibrationDevice = device > 16 ? 16 : device; }
    uint8_t GetHighFrequencyVibrationEffect() const { return m_highEffect; }
    uint8_t GetLowFrequencyVibrationEffect() const { return m_lowEffect; }
    void SetHighFrequencyVibrationEffect(uint8_t effect) { if (effect < 3) m_highEffect = effect; }
    void SetLowFrequencyVibrationEffect(uint8_t effect) { if (effect < 3) m_lowEffect = effect; }
    uint8_t GetHighFrequencyVibrationStrength() const { return m_highStrength; }
    uint8_t GetLowFrequencyVibrationStrength() const { return m_lowStrength; }
    uint8_t GetVibrationStrength() const { return m_xinputStrength; }
    void SetHighFrequencyVibrationStrength(uint8_t value) { m_highStrength = Percent(value); }
    void SetLowFrequencyVibrationStrength(uint8_t value) { m_lowStrength = Percent(value); }
    void SetVibrationStrength(uint8_t value) { m_xinputStrength = Percent(value); }
    bool IsVibrationAvailable() const;

    // ---- Confirmations and save screen
    bool IsConfirmationEnabled(uint32_t kind) const;
    bool SetConfirmationEnabled(uint32_t kind, bool on);
    int32_t GetSaveScreenPage() const { return m_saveScreenPage; }
    void SetSaveScreenPage(int32_t page) { m_saveScreenPage = page; }
    int32_t GetLastUsedSaveIndex() const { return m_lastUsedSave; }
    void SetLastUsedSaveIndex(int32_t index) { m_lastUsedSave = index; }
    int32_t GetLastWrittenSaveIndex() const { return m_lastWrittenSave; }
    void SetLastWrittenSaveIndex(int32_t index) { m_lastWrittenSave = index; }
    bool IsSaveCommentEnabled() const { return m_askSaveComment != 0; }
    void SetSaveCommentEnabled(bool on) { m_askSaveComment = on; }
    bool IsSaveCommentPrefill() const { return true; }  // the stored switch is not used
    void SetSaveCommentPrefill(bool on) { m_prefillSaveComment = on; }

    // ---- Spare members, kept and stored for the settings dialog
    bool IsSpareSwitch1() const { return m_spareSwitch1 != 0; }
    bool IsSpareSwitch2() const { return m_spareSwitch2 != 0; }
    bool IsSpareSwitch3() const { return false; }  // the stored switch is not used
    bool IsSpareSwitch4() const { return m_spareSwitch4 != 0; }
    bool IsSpareSwitch5() const { return m_spareSwitch5 != 0; }
    bool IsSpareSwitch6() const { return m_spareSwitch6 != 0; }
    bool IsSpareSwitch7() const { return m_spareSwitch7 != 0; }
    void SetSpareSwitch1(bool on) { m_spareSwitch1 = on; }
    void SetSpareSwitch2(bool on) { m_spareSwitch2 = on; }
    void SetSpareSwitch3(bool on) { m_spareSwitch3 = on; }
    void SetSpareSwitch4(bool on) { m_spareSwitch4 = on; }
    void SetSpareSwitch5(bool on) { m_spareSwitch5 = on; }
    void SetSpareSwitch6(bool on) { m_spareSwitch6 = on; }
    void SetSpareSwitch7(uint8_t value) { m_spareSwitch7 = value; }
    uint8_t GetSpareByte() const { return m_spareByte; }
    void SetSpareByte(uint8_t value) { m_spareByte = value; }
    uint32_t GetSpareValue() const { return m_spareValue; }
    void SetSpareValue(uint32_t value) { m_spareValue = value > 10000 ? 10000 : value; }
    uint8_t GetSpareChoice1() const { return m_spareChoice1; }
    bool SetSpareChoice1(uint8_t choice);
    uint8_t GetSpareChoice2() const { return m_spareChoice2; }
    void SetSpareChoice2(uint8_t choice) { m_spareChoice2 = choice; }
    uint8_t GetExtraOptionMask1() const { return m_extraOptionMask1; }
    void SetExtraOptionMask1(uint8_t mask) { m_extraOptionMask1 = mask; }
    void ChangeExtraOptionMask1(uint8_t bits, bool on) { m_extraOptionMask1 = ChangeBits(m_extraOptionMask1, bits, on); }
    uint8_t GetExtraOptionMask2() const { return m_extraOptionMask2; }
    void ChangeExtraOptionMask2(uint8_t bits, bool on) { m_extraOptionMask2 = ChangeBits(m_extraOptionMask2, bits, on); }
    bool IsOptionSwitchA(uint32_t index) const;  // 0..5
    bool SetOptionSwitchA(uint32_t index, bool on);
    bool IsOptionSwitchB(uint32_t index) const;  // 0..4
    bool SetOptionSwitchB(uint32_t index, uint8_t value);
    uint8_t GetOptionChoiceB() const { return m_optionChoiceB; }
    void SetOptionChoiceB(uint8_t choice) { m_optionChoiceB = choice <= 2 ? choice : 0; }
    bool IsOptionChoiceB1() const { return m_optionChoiceB == 1; }
    bool IsOptionChoiceB2() const { return m_optionChoiceB == 2; }
    bool IsTraySwitch() const { return m_traySwitch != 0; }
    void SetTraySwitch(bool on) { m_traySwitch = on; }

private:
    friend void ResetSystemSettingsRecord(CSystemInf* record);
    friend class CSystemFileFields;
    static constexpr uint32_t kCursorAutoHideBit = 1u << 24;
    static uint8_t Percent(uint8_t value) { return value > 100 ? 100 : value; }
    static uint8_t ChangeBits(uint8_t mask, uint8_t bits, bool on) {
        return static_cast<uint8_t>(on ? mask | bits : mask & ~bits);
    }

    SBootSettingBlock m_boot;
    int32_t m_windowLeft;
    int32_t m_windowTop;
    uint8_t m_cursorShape;
    uint8_t m_windowMode;
    uint8_t m_frameRateIndex;
    uint16_t m_windowOpacity;
    uint32_t m_transition;
    uint32_t m_heavyEffect;
    uint32_t m_animationMask;
    uint32_t m_confirmationMask;
    uint32_t m_soundMask;
    int32_t m_volumes[VOLUME_CHANNEL_COUNT];
    uint32_t m_characterVoiceMask;
    int16_t m_characterVoiceVolumes[kCharacterSettingCount];
    uint32_t m_bgmDuckFadeTime;
    uint8_t m_voiceWaitsForBgmFade;
    uint8_t m_spareSwitch1;
    int32_t m_textSpeed;
    int32_t m_autoWaitBase;
    int32_t m_autoWaitPerChar;
    uint8_t m_antialiasLevel;
    uint8_t m_textDecoration;
    uint8_t m_characterColors;
    uint8_t m_simpleTextWhileSkipping;
    uint8_t m_choiceEndsSkip;
    uint8_t m_choiceEndsAuto;
    uint8_t m_clickEndsSkip;
    uint8_t m_clickEndsAuto;
    uint8_t m_skipUnreadText;
    uint32_t m_characterTextColors[kCharacterSettingCount];
    uint8_t m_extraOptionMask1;
    uint8_t m_extraOptionMask2;
    int32_t m_lastSettingsPage;
    int32_t m_saveScreenPage;
    int32_t m_lastUsedSave;
    int32_t m_lastWrittenSave;
    uint8_t m_askSaveComment;
    uint8_t m_prefillSaveComment;
    uint8_t m_windowSizeMode;
    uint8_t m_spareByte;
    uint32_t m_spareValue;
    uint8_t m_wheelStep;
    uint8_t m_wheelOpensBackLog;
    uint8_t m_wheelClosesBackLog;
    uint8_t m_wheelAdvancesText;
    uint8_t m_autoMoveCursor;
    uint8_t m_mouseMoveStopsAutoMove;
    uint16_t m_autoMoveTime;
    uint32_t m_cursorHide;
    uint8_t m_rightButtonAction;
    uint8_t m_middleButtonAction;
    uint8_t m_pauseWhenInactive;
    uint8_t m_autoSelectDefault;
    uint8_t m_spareSwitch2;
    uint8_t m_keepDisplayOn;
    uint8_t m_denySuspend;
    uint8_t m_spareSwitch3;
    uint8_t m_controllerType;
    uint8_t m_vibrateOnFocus;
    uint8_t m_sliderInput;
    uint8_t m_vibrationDevice;
    uint8_t m_highEffect;
    uint8_t m_highStrength;
    uint8_t m_lowEffect;
    uint8_t m_lowStrength;
    uint8_t m_xinputVibration;
    uint8_t m_xinputStrength;
    uint8_t m_showBootDialog;
    uint8_t m_gallerySound;
    uint8_t m_spareSwitch4;
    uint8_t m_voiceStopMode;
    uint8_t m_spareChoice1;
    uint8_t m_spareSwitch5;
    uint8_t m_spareSwitch6;
    uint8_t m_traySwitch;
    uint8_t m_spareChoice2;
    uint8_t m_optionSwitchA[kOptionSwitchACount];
    uint8_t m_optionSwitchB[kOptionSwitchBCount];
    uint8_t m_optionChoiceB;
    uint8_t m_fullScreenStretch;
    uint8_t m_spareSwitch7;
};

extern CSystemInf g_systemInf;

// Names of a controller type and a mouse button action ("Unknown" out of range).
const wchar_t* GetControllerTypeName(uint32_t type);
const wchar_t* GetMouseButtonActionName(uint32_t action);

// Called when a confirmation closes: a ticked do-not-ask-again box clears the kind's bit.
// Kinds 22 and 23 change nothing (true); other kinds above 20 are reported (false).
bool ApplyConfirmationOptOut(uint32_t kind, bool optOut);

// ---- Defaults
void ResetSystemSettingsRecord(CSystemInf* record);
// Clears the table and enters the 51 default assignments in their order.
bool ResetKeyAssignmentToDefault(CKeyAssignInfo* table);
// The default assignments in the order they are entered (51; null past the end).
const KeyAssignEntry* GetDefaultKeyAssignment(size_t index);
HRESULT ResetAnalogKeySettings(CAnalogKeySettingPack* settings);
// Resets the record, the key assignment and the analog settings of the program.
void ResetSystemSettings();

// ---- The settings file "tavelSys.bin" (SystemFileFormat.h)
// Reads the file of the save folder into the record, the key assignment and the analog
// settings of the program; a failure is reported and returned.
HRESULT LoadSystemFile();
// Writes them into the file of the save folder; nothing is written in configuration mode
// (0x80040202).
HRESULT SaveSystemFile();
// Reads a settings file. The three are reset to their defaults once the head is read; every
// stored field then passes through its setter, so that a value out of its range keeps the
// default or is brought into the range. Damage is 0x8007049C.
HRESULT ReadSystemSettingsFile(const wchar_t* path, CSystemInf* record, CKeyAssignInfo* keys,
                               CAnalogKeySettingPack* analog, uint32_t* bytesRead = nullptr);
HRESULT ReadSystemSettings(IRFile* file, CSystemInf* record, CKeyAssignInfo* keys, CAnalogKeySettingPack* analog,
                           uint32_t* bytesRead = nullptr);
HRESULT ReadSystemSettingsFields(IRFile* file, CSystemInf* record, CKeyAssignInfo* keys, CAnalogKeySettingPack* analog);
// Writes a settings file through a temporary file beside it; the file is replaced only once
// the new one is complete, so a failed write leaves the old file as it was.
HRESULT WriteSystemSettingsFile(const wchar_t* path, const CSystemInf* record, const CKeyAssignInfo* keys,
                                const CAnalogKeySettingPack* analog, uint32_t* bytesWritten = nullptr);
HRESULT WriteSystemSettings(IRWFile* file, const CSystemInf* record, const CKeyAssignInfo* keys,
                            const CAnalogKeySettingPack* analog, uint32_t* bytesWritten = nullptr);

// ---- Process-wide switches (kept beside the record, never stored)
bool SetMultiUserEnvironment(bool flag);
bool IsMultiUserEnvironment();
// While the environment settings run inside the game; the settings file is not written then.
void EnterConfigurationMode();
void LeaveConfigurationMode();
bool IsConfigurationMode();
// While the hold count is not zero, the mouse cursor is not hidden.
void ChangeCursorHideHold(bool raise);
int32_t GetCursorHideHold();
void SetRollbackRequest(bool flag);
bool IsRollbackRequested();
void SetActivationSeen(bool flag);
uint32_t GetMainLoopMode();
bool IsCaptionOptionOn();
// The data source switch: 0..2 are stored (3 or more is refused); GetDataSourceMode answers
// the loose-file-else-archive mode whatever is stored.
bool SetDataSourceMode(uint32_t mode);
// Two further flags: stored, read by nothing; their getters answer false.
void SetFurtherFlag1(bool flag);
void SetFurtherFlag2(bool flag);
bool IsFurtherFlag1();
bool IsFurtherFlag2();
// Operations kept for callers that no longer exist: constant answers.
bool SystemInfConstantTrue1();
bool SystemInfConstantTrue2();
bool SystemInfConstantTrue3();
const wchar_t* SystemInfEmptyText();
