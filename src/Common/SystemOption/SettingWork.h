// The settings work: while the environment settings dialog is open every edit goes to a
// working copy of the settings, of the key assignment and of the analog settings. The work
// is the dialog's context: its callbacks fill the copy when the dialog opens, reset parts
// of it, write it back on OK, put back the live sound values on Cancel and apply the
// result when the dialog closes.
//
// Every setting belongs to a page id N; its bit 1 << N selects it for copying in and for
// resetting. Writing back on OK writes every field.
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Lib/dx/joystick.h"

class CSettingListProp;
class CSettingPageWork;
class CKeyEditBox;
struct CMixerHandy;
struct SSettingPageRow;

// Page ids of the settings; a page's bit is SettingPageBit(id).
enum : int32_t {
    SETTING_PAGE_SOUND = 1,
    SETTING_PAGE_TEXT = 2,
    SETTING_PAGE_OTHERS = 3,
    SETTING_PAGE_KEYBOARD = 5,
    SETTING_PAGE_CONFIRMATION = 6,
    SETTING_PAGE_MOUSE = 7,
    SETTING_PAGE_9 = 9,
    SETTING_PAGE_CHARACTER = 10,
    SETTING_PAGE_SCREEN = 11,
    SETTING_PAGE_12 = 12,
    SETTING_PAGE_13 = 13,
    SETTING_PAGE_CONTROLLER = 14,
    SETTING_PAGE_DIRECTINPUT = 15,
    SETTING_PAGE_XINPUT = 16,
    SETTING_PAGE_ANALOG = 17,
    SETTING_PAGE_ANALOG_DEFAULT = 18,
    SETTING_PAGE_KEY_CONFIG = 19,
    SETTING_PAGE_JOYSTICK_KEYS = 20,
    SETTING_PAGE_XINPUT_KEYS = 21,
};
inline uint32_t SettingPageBit(int32_t id) { return 1u << (static_cast<uint32_t>(id) & 31); }
constexpr uint32_t kAllSettingPages = 0xFFFFFFFFu;

constexpr uint32_t kSettingKeyTables = 18;      // 0 keyboard, 1..16 DirectInput controllers, 17 XInput
constexpr uint32_t kSettingJoysticks = 16;
constexpr uint32_t kSoundSwitchCount = 4;       // BGM, sound effects, voice, system sounds
constexpr uint32_t kPage12OptionCount = kOptionSwitchACount;
constexpr uint32_t kPage13OptionCount = kOptionSwitchBCount;

// The working copy of the settings record, field by field (flags are 0 or 1). The comment
// of each group names the page id whose bit copies it in.
struct SSettingsCopy {
    // 1: sound
    uint8_t BgmEnabled;
    uint8_t SeEnabled;
    uint8_t VoiceEnabled;
    uint8_t SystemSoundEnabled;
    uint8_t SavedEnabled[kSoundSwitchCount];  // first copy only; Cancel puts them back
    uint8_t BgmDuckingEnabled;
    uint8_t VoiceWaitForBgmFade;
    int32_t BgmDuckFadeTime;
    uint8_t SoundOptionA;
    int32_t BgmVolume;
    int32_t BgmDuckVolume;
    int32_t SeVolume;
    int32_t VoiceVolume;
    int32_t SystemSoundVolume;
    int32_t SavedVolume[VOLUME_CHANNEL_COUNT];  // channels 0..4; first copy only
    uint8_t GallerySoundEnabled;
    uint8_t StopVoiceOnAdvance;
    // 3: others (the window size mode too)
    int32_t WindowSizeMode;
    // 2: text
    int32_t WindowOpacity;
    int32_t TextSpeed;
    int32_t AutoPageWaitBase;
    int32_t AutoPageWaitPerChar;
    uint8_t TextAntialias;
    uint8_t TextDecoration;
    uint8_t CharacterTextColorEnabled;
    uint8_t SimpleTextWhileSkipping;
    uint8_t ChoiceCancelsSkip;
    uint8_t ChoiceCancelsAuto;
    uint8_t ClickCancelsSkip;
    uint8_t ClickCancelsAuto;
    uint8_t SkipUnreadText;
    // 7: mouse
    int32_t WheelStepPosition;  // filled, never written back
    uint8_t WheelOpensBackLog;
    uint8_t WheelClosesBackLog;
    uint8_t AutoMoveCursor;
    uint8_t MouseMoveStopsAutoMove;
    int32_t AutoMoveCursorTime;
    uint8_t WheelAdvancesText;
    uint8_t CursorAutoHide;
    int32_t CursorHideDelay;
    uint8_t CursorShape;
    int32_t RightButtonAction;
    int32_t MiddleButtonAction;
    // 9
    uint8_t Page9Flags[3];
    uint8_t Page9Option;
    // 11: screen
    uint8_t TransitionsEnabled;
    uint8_t HeavyImageEffects;
    uint8_t EffectAnimation;
    uint8_t FrameRateIndex;
    uint8_t InterfaceAnimation;
    uint8_t FullScreenStretch;
    // 3: others
    uint8_t OthersOptionA;
    uint8_t OthersOptionB;
    uint8_t SaveCommentEnabled;
    uint8_t OthersOptionC;
    uint8_t OthersChoice;
    uint8_t AutoSelectDefault;
    uint8_t OthersOptionD;
    uint8_t PauseWhenInactive;
    uint8_t OthersOptionE;
    uint8_t ShowBootDialog;
    // 10: characters
    uint8_t CharacterVoiceEnabled[kCharacterSettingCount];
    int16_t CharacterVoiceVolume[kCharacterSettingCount];
    uint8_t CharacterColorOn[kCharacterSettingCount];
    uint32_t CharacterTextColor[kCharacterSettingCount];  // 0xRRGGBB
    // 6: confirmations
    uint8_t ConfirmationPageOption;
    uint32_t ConfirmationMask;  // bit n: confirmation kind n
    // 14, 15, 16: controllers
    int32_t ControllerType;
    uint8_t VibrateOnFocus;
    uint8_t SliderInputAccepted;
    int32_t VibrationDevice;
    int32_t HighFrequencyEffect;
    int32_t LowFrequencyEffect;
    int32_t HighFrequencyStrength;
    int32_t LowFrequencyStrength;
    uint8_t XInputVibrationEnabled;
    int32_t VibrationStrength;
    // 12, 13
    uint8_t Page12Options[kPage12OptionCount];
    uint8_t Page13Options[kPage13OptionCount];
    uint8_t Page13Choice;
};

// The confirmation kinds the confirmations page shows or carries, with their control ids.
struct SConfirmationControl {
    int32_t ControlId;
    uint32_t Kind;
};
// The table, ended by a row whose control id is -1.
const SConfirmationControl* GetConfirmationControls();

class CSettingWork {
public:
    CSettingWork();
    virtual ~CSettingWork();
    CSettingWork(const CSettingWork&) = delete;
    CSettingWork& operator=(const CSettingWork&) = delete;

    // Prepares the work for one run of the dialog on a record, a key assignment and an
    // analog pack (each null: the program's own).
    void Setup(CSettingListProp* frame, CSystemInf* record, const CKeyAssignInfo* keys,
               const CAnalogKeySettingPack* pack, bool noLiveSound, bool applyOnClose);

    // The description box: a control of the shown page entered or left by the pointer.
    void ShowControlHelp(int32_t controlId);
    void HideControlHelp(int32_t controlId);
    void SetModified() { Modified = 1; }

    CSettingListProp* Frame = nullptr;
    CSettingPageWork* PageWork = nullptr;  // owned
    const SSettingPageRow* CurrentRow = nullptr;
    const wchar_t* HelpFile = nullptr;
    const wchar_t* HelpTopic = nullptr;
    CKeyEditBox* KeyEdit = nullptr;        // the key assignment page's edit box, owned by that page
    CDI* JoystickList = nullptr;           // the DirectInput device list in use, or null
    // The controller pages' controllers: entry i is OwnJoysticks[i] while it is open on the
    // device of the input layer's controller i (from the dialog's opening to its end), else null.
    CJoyStick* Joysticks[kSettingJoysticks] = {};
    CJoyStick OwnJoysticks[kSettingJoysticks];
    std::unique_ptr<CDI> OwnInput;         // made only when the input layer has no DirectInput
    // The wave-out mixer lines held with their volumes from when the dialog opened.
    int32_t WaveOutCount = -1;
    std::vector<int32_t> WaveOutVolumes;
    std::vector<std::unique_ptr<CMixerHandy>> WaveOutMixers;
    CKeyAssignInfo KeyAssign[kSettingKeyTables];
    CAnalogKeySettingPack AnalogPack;
    SSettingsCopy Copy = {};
    CSystemInf* Record = nullptr;
    const CKeyAssignInfo* SourceKeys = nullptr;        // copied in when the dialog opens
    const CAnalogKeySettingPack* SourcePack = nullptr;
    uint8_t NoLiveSound = 0;
    uint8_t ApplyOnClose = 1;
    uint8_t Result = 0;
    uint8_t Modified = 0;
    // The copy holds the sound values to put back (copied in when the dialog opened): a
    // dialog whose opening stopped short puts back nothing.
    uint8_t SoundKept = 0;
};

// ---- Copy and apply
// Copies the groups of the set page bits from the record; the first copy also keeps the
// four sound switches and the five volumes for Cancel.
bool CopySettingsToWork(SSettingsCopy* copy, const CSystemInf* record, uint32_t pageBits, bool firstCopy);
// Writes every field of the copy into the record through its setter.
bool WriteSettingsFromWork(const SSettingsCopy* copy, CSystemInf* record);
// Copies the assignments of the devices [first, end) (0 keyboard, 1..16 DirectInput, 33..36
// XInput); every key of the source stays listed, with an empty input when none was copied.
bool CopyKeyAssignByDevice(CKeyAssignInfo* destination, const CKeyAssignInfo* source, uint32_t first, uint32_t end);
bool CopyKeyAssignKeyboard(CKeyAssignInfo* tables, const CKeyAssignInfo* source);
bool CopyKeyAssignJoysticks(CKeyAssignInfo* tables, const CKeyAssignInfo* source);
bool CopyKeyAssignXInput(CKeyAssignInfo* tables, const CKeyAssignInfo* source);
bool CopyKeyAssignAll(CKeyAssignInfo* tables, const CKeyAssignInfo* source);
// The single key table of the 18 of the work: the keyboard's, with the others merged in.
bool MergeKeyAssignTables(CKeyAssignInfo* out, const CKeyAssignInfo* tables);
// Makes settings take effect and saves the settings file; each of the three may be null
// (then the global one is used as it is).
bool ApplySettings(const CSystemInf* record, const CKeyAssignInfo* keys, const CAnalogKeySettingPack* pack);
bool RestoreSettingsRecord(const CSystemInf* record);
void SnapshotMixerVolumes(CSettingWork* work);
void ReleaseMixerSnapshot(CSettingWork* work);
// The dialog's controllers: the input layer's are let go and the work's own opened on the
// same devices (TakeSettingControllers), then the work's released and the input layer's
// taken back (ReturnSettingControllers).
bool TakeSettingControllers(CSettingWork* work, HWND dialog);
void ReturnSettingControllers(CSettingWork* work);

// ---- The dialog's callbacks, with the work as context
bool SettingOnInit(HWND dialog, intptr_t argument, void* context);
bool SettingOnFinish(HWND dialog, intptr_t finishRecord, void* context);
bool SettingOnOk(HWND dialog, intptr_t argument, void* context);
bool SettingOnCancel(HWND dialog, intptr_t argument, void* context);
bool SettingOnReset(HWND dialog, intptr_t pageId, void* context);
bool SettingOnPageShown(HWND dialog, intptr_t pageShownRecord, void* context);
bool SettingOnPageLeave(HWND dialog, intptr_t argument, void* context);
bool SettingOnHelp(HWND dialog, intptr_t pageId, void* context);

// Live sound: the running record's switches and volumes were changed; the sound manager
// follows (nothing when the game's sound does not run).
void RefreshLiveSound(bool playback);
