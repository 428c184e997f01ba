/*
 * Carries the program's settings between a system record and the copy that the settings dialog
 * edits, and puts the outcome into effect. SettingOnInit fills a CSettingWork with the record's
 * values, the key assignments split by device, the analog pack, the wave-out levels and the
 * joysticks. The pages then change that copy, and SettingOnOk writes it back to the record, while
 * SettingOnCancel puts back the sound that was changed live. SettingOnFinish comes last: it
 * returns the joysticks and, in the closing-applies mode, sends the result through ApplySettings
 * to the globals, the input layer and the system file. The globals for settings, keys, analog
 * values and joysticks are shared with the running program, so the order of these steps matters.
 */
#include "Common/SystemOption/SettingWork.h"

#include <map>

#include "Common/MainWindow.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/SystemOption/SettingPage.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"
#include "Lib/user/Mixer01.h"

namespace {

constexpr uint32_t kWaveOutLine = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;  // 0x1008
// Upper bound for the probing loop in SnapshotMixerVolumes, which normally ends earlier, at the
// first line that cannot be opened.
constexpr uint32_t kMaxWaveOutLines = 32;
// The wheel slider runs opposite to the stored step: position = 11 - step, so step 1 sits at
// position 10 and step 10 at position 1.
constexpr int32_t kMaxWheelStep = 11;

uint8_t Flag(bool value) { return value ? 1 : 0; }
bool Has(uint32_t bits, int32_t page) { return (bits & SettingPageBit(page)) != 0; }

// The second button is the default, so a stray Enter answers No. Callers compare with IDYES, and
// whatever else comes back counts as a refusal.
int QuestionBox(HWND owner, const wchar_t* text) {
    return ShowModalMessageBox(owner, text, kProgramTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}


// The sound switches and volumes that closing without OK puts back: the record's when the
// dialog opened, or when OK last wrote the copy into it.
void KeepSoundToPutBack(SSettingsCopy& c, const CSystemInf& r) {
    // The position in this array is the sound kind: PutBackLiveSound passes the same index to
    // SetSoundKindEnabled, so the order BGM, effects, voice, system sound must stay.
    const uint8_t enabled[kSoundSwitchCount] = {Flag(r.IsBgmEnabled()), Flag(r.IsSoundEffectEnabled()),
                                               Flag(r.IsVoiceEnabled()), Flag(r.IsSystemSoundEnabled())};
    for (uint32_t i = 0; i < kSoundSwitchCount; ++i) c.SavedEnabled[i] = enabled[i];
    for (uint32_t i = 0; i < VOLUME_CHANNEL_COUNT; ++i) c.SavedVolume[i] = r.GetVolume(i);
}

// firstCopy is true when the dialog opens and false for a reset to defaults. A reset therefore
// leaves the saved values alone, and Cancel after it still returns to the sound from before.
void CopySound(SSettingsCopy& c, const CSystemInf& r, bool firstCopy) {
    c.BgmEnabled = Flag(r.IsBgmEnabled());
    c.SeEnabled = Flag(r.IsSoundEffectEnabled());
    c.VoiceEnabled = Flag(r.IsVoiceEnabled());
    c.SystemSoundEnabled = Flag(r.IsSystemSoundEnabled());
    c.BgmDuckingEnabled = Flag(r.IsBgmDuckingEnabled());
    c.VoiceWaitForBgmFade = Flag(r.IsVoiceWaitForBgmFade());
    c.BgmDuckFadeTime = static_cast<int32_t>(r.GetBgmDuckFadeTime());
    c.SoundOptionA = Flag(r.IsSpareSwitch1());
    c.BgmVolume = r.GetVolume(VOLUME_BGM);
    c.BgmDuckVolume = r.GetVolume(VOLUME_BGM_UNDER_VOICE);
    c.SeVolume = r.GetVolume(VOLUME_SE);
    c.VoiceVolume = r.GetVolume(VOLUME_VOICE);
    c.SystemSoundVolume = r.GetVolume(VOLUME_SYSTEM_SOUND);
    c.GallerySoundEnabled = Flag(r.IsGallerySoundEnabled());
    // Mode 1 reads as off and every other mode as on. WriteFirstPages turns on into 0 and off into
    // 1, so a mode of 2 would come back as 0 after OK.
    c.StopVoiceOnAdvance = Flag(r.GetVoiceStopMode() != 1);
    if (firstCopy) KeepSoundToPutBack(c, r);
}

void CopyText(SSettingsCopy& c, const CSystemInf& r) {
    c.WindowOpacity = static_cast<int32_t>(r.GetWindowOpacity());
    c.TextSpeed = r.GetTextSpeed();
    c.AutoPageWaitBase = r.GetAutoPageWaitBase();
    c.AutoPageWaitPerChar = r.GetAutoPageWaitPerChar();
    // The level shrinks to a switch here, and WriteFirstPages expands it to 6 or 0. A stored level
    // of 3 is copied as 1 and is written back as 6.
    c.TextAntialias = Flag(r.GetTextAntialiasLevel() != 0);
    c.TextDecoration = Flag(r.IsTextDecorationEnabled());
    c.CharacterTextColorEnabled = Flag(r.IsCharacterTextColorEnabled());
    c.SimpleTextWhileSkipping = Flag(r.IsSimpleTextWhileSkipping());
    c.ChoiceCancelsSkip = Flag(r.IsChoiceCancelsSkip());
    c.ChoiceCancelsAuto = Flag(r.IsChoiceCancelsAuto());
    c.ClickCancelsSkip = Flag(r.IsClickCancelsSkip());
    c.ClickCancelsAuto = Flag(r.IsClickCancelsAuto());
    c.SkipUnreadText = Flag(r.IsSkipUnreadText());
}

void CopyOthers(SSettingsCopy& c, const CSystemInf& r) {
    c.WindowSizeMode = r.GetWindowSizeMode();
    c.OthersOptionA = Flag(r.IsSpareSwitch2());
    c.OthersOptionB = Flag(r.IsSpareSwitch4());
    c.SaveCommentEnabled = Flag(r.IsSaveCommentEnabled());
    c.OthersOptionC = Flag(r.IsSpareSwitch5());
    c.OthersChoice = r.GetSpareChoice1();
    c.AutoSelectDefault = Flag(r.IsAutoSelectDefaultEnabled());
    c.OthersOptionD = Flag(r.IsSpareSwitch3());
    c.PauseWhenInactive = Flag(r.IsPauseWhenInactive());
    c.OthersOptionE = Flag(r.IsSpareSwitch6());
    c.ShowBootDialog = Flag(r.IsShowBootDialog());
}

void CopyMouse(SSettingsCopy& c, const CSystemInf& r) {
    // With a stored step of 3 the slider stands at 11 - 3 = 8.
    c.WheelStepPosition = kMaxWheelStep - r.GetWheelStep();
    c.WheelOpensBackLog = Flag(r.IsWheelOpensBackLog());
    c.WheelClosesBackLog = Flag(r.IsWheelClosesBackLog());
    c.AutoMoveCursor = Flag(r.IsAutoMoveCursor());
    c.MouseMoveStopsAutoMove = Flag(r.IsMouseMoveStopsAutoMove());
    c.AutoMoveCursorTime = static_cast<int32_t>(r.GetAutoMoveCursorTime());
    c.WheelAdvancesText = Flag(r.IsWheelAdvancesText());
    c.CursorAutoHide = Flag(r.IsCursorAutoHide());
    c.CursorHideDelay = r.GetCursorHideDelay(true);
    c.CursorShape = r.GetCursorShape();
    c.RightButtonAction = r.GetRightButtonAction();
    c.MiddleButtonAction = r.GetMiddleButtonAction();
}

void CopyScreen(SSettingsCopy& c, const CSystemInf& r) {
    // The getter's result is masked to its lowest bit before it becomes a flag, so higher bits do
    // not count as switched on.
    c.TransitionsEnabled = Flag(r.IsTransitionEnabled(false) & 1);
    c.HeavyImageEffects = Flag(r.IsHeavyImageEffectEnabled(false) & 1);
    c.EffectAnimation = Flag(r.IsEffectKindEnabled(2, true));
    c.FrameRateIndex = r.GetFrameRateIndex();
    c.InterfaceAnimation = Flag(r.IsInterfaceAnimationEnabled());
    c.FullScreenStretch = Flag(r.IsFullScreenStretch());
}

void CopyCharacters(SSettingsCopy& c, const CSystemInf& r) {
    for (uint32_t i = 0; i < kCharacterSettingCount; ++i) {
        c.CharacterVoiceEnabled[i] = Flag(r.IsCharacterVoiceEnabled(i));
        c.CharacterVoiceVolume[i] = static_cast<int16_t>(r.GetCharacterVoiceVolume(i));
        c.CharacterColorOn[i] = Flag(r.IsCharacterOwnColorEnabled(i));
        // Keeps the low 24 bits, the colour itself: 0xFF102030 becomes 0x102030.
        c.CharacterTextColor[i] = r.GetCharacterTextColor(i, true) & 0xFFFFFFu;
    }
}

void CopyConfirmations(SSettingsCopy& c, const CSystemInf& r) {
    c.ConfirmationPageOption = r.GetSpareChoice2();
    // The mask starts from zero, so a kind without a row in the table stays 0 in it. Kind k is bit
    // k: with kinds 0 and 3 enabled the mask is 1 | 8 = 9.
    c.ConfirmationMask = 0;
    for (const SConfirmationControl* k = GetConfirmationControls(); k->ControlId != -1; ++k)
        if (r.IsConfirmationEnabled(k->Kind)) c.ConfirmationMask |= 1u << k->Kind;
}

// The controller page shows the fields of both device pages, so its bit pulls in both groups. The
// bit of the DirectInput or the XInput page alone brings its own group and the controller type,
// and with none of the three bits nothing is copied.
void CopyControllers(SSettingsCopy& c, const CSystemInf& r, uint32_t bits) {
    const bool controller = Has(bits, SETTING_PAGE_CONTROLLER);
    const bool directInput = controller || Has(bits, SETTING_PAGE_DIRECTINPUT);
    const bool xinput = controller || Has(bits, SETTING_PAGE_XINPUT);
    if (controller || directInput || xinput) c.ControllerType = r.GetControllerType();
    if (controller) c.VibrateOnFocus = Flag(r.IsVibrateOnFocus());
    if (directInput) {
        c.SliderInputAccepted = Flag(r.IsSliderInputAccepted());
        c.VibrationDevice = r.GetVibrationDevice();
        c.HighFrequencyEffect = r.GetHighFrequencyVibrationEffect();
        c.LowFrequencyEffect = r.GetLowFrequencyVibrationEffect();
        c.HighFrequencyStrength = r.GetHighFrequencyVibrationStrength();
        c.LowFrequencyStrength = r.GetLowFrequencyVibrationStrength();
    }
    if (xinput) {
        c.XInputVibrationEnabled = Flag(r.IsXInputVibrationEnabled());
        c.VibrationStrength = r.GetVibrationStrength();
    }
}

// The keys of a table in key order, with their assignments.
std::map<GameKeyMask, std::vector<KeyInput>> GroupByKey(const CKeyAssignInfo& table) {
    // The map collects inputs of one key that may be scattered over the table. Within a key they
    // keep the table's order, because they are appended as they are met.
    std::map<GameKeyMask, std::vector<KeyInput>> keys;
    for (const KeyAssignEntry& entry : table.Entries()) keys[entry.Mask].push_back(entry.Input);
    return keys;
}

// A code of -1 marks a key that is present in a table but has no input assigned.
bool IsEmptyInput(const KeyInput& input) { return input.Code == -1; }

}  // namespace

const SConfirmationControl* GetConfirmationControls() {
    // Pairs a control id with its confirmation kind. Readers walk the rows until control id -1, so
    // that row must stay last. The kind is used as a shift count in a 32-bit mask and must stay
    // below 32; the highest here is 20.
    static const SConfirmationControl kControls[] = {
        {1145, 0},  {1146, 1},  {1050, 2},  {1051, 3},  {1052, 4},  {1054, 5},  {1055, 6},
        {1060, 7},  {1062, 15}, {1056, 10}, {1057, 11}, {1058, 8},  {1059, 9},  {1061, 20},
        {1064, 16}, {1147, 17}, {1150, 19}, {1149, 18}, {-1, 0},
    };
    return kControls;
}

// ---- The work ----------------------------------------------------------------------------------

CSettingWork::CSettingWork() = default;

// Also covers a work whose dialog did not get as far as SettingOnFinish. ReturnSettingControllers
// resets OwnInput, so after a normal finish the last test fails and the controllers are not
// returned a second time.
CSettingWork::~CSettingWork() {
    delete PageWork;
    PageWork = nullptr;
    ReleaseMixerSnapshot(this);
    // The input layer's controllers may stand on the devices of the work's own list.
    if (OwnInput) ReturnSettingControllers(this);
}

// Must run before the dialog's callbacks, which rely on these pointers. A null source is replaced
// by the program's global object. The pointers are stored, not the objects, so what the caller
// passes has to outlive the work.
void CSettingWork::Setup(CSettingListProp* frame, CSystemInf* record, const CKeyAssignInfo* keys,
                         const CAnalogKeySettingPack* pack, bool noLiveSound, bool applyOnClose) {
    Frame = frame;
    Record = record ? record : &g_systemInf;
    SourceKeys = keys ? keys : &g_KeyAssignInfo;
    SourcePack = pack ? pack : &g_AnalogKeySettingPack;
    NoLiveSound = Flag(noLiveSound);
    ApplyOnClose = Flag(applyOnClose);
    Result = 0;
    Modified = 0;
    // Until SettingOnInit has filled the saved switches and volumes there is nothing to put back,
    // and PutBackLiveSound returns at once while this is 0.
    SoundKept = 0;
}

// A negative id clears the description. An id without a help row, or a call before a page has been
// shown, leaves the present text standing.
void CSettingWork::ShowControlHelp(int32_t controlId) {
    if (!Frame) return;
    if (controlId < 0) {
        Frame->SetDescription(0, nullptr);
        return;
    }
    // CurrentRow is set by SettingOnPageShown, so the same control id is looked up in the help
    // table of the page now on screen.
    const SControlHelpRow* row = CurrentRow ? FindControlHelp(CurrentRow->ControlHelp, controlId) : nullptr;
    if (row) Frame->SetDescription(controlId, row->Text);
}

void CSettingWork::HideControlHelp(int32_t controlId) {
    if (Frame) Frame->SetDescription(controlId, nullptr);
}

// ---- Copy in and write back --------------------------------------------------------------------

bool CopySettingsToWork(SSettingsCopy* copy, const CSystemInf* record, uint32_t bits, bool firstCopy) {
    if (!copy || !record) {
        REPORT_ERR();
        return false;
    }
    SSettingsCopy& c = *copy;
    const CSystemInf& r = *record;
    // A group is copied only if the bit of its page is set. SettingOnReset depends on this: it can
    // load one page from a default record while the edits on the other pages stay in the copy.
    if (Has(bits, SETTING_PAGE_SOUND)) CopySound(c, r, firstCopy);
    if (Has(bits, SETTING_PAGE_TEXT)) CopyText(c, r);
    if (Has(bits, SETTING_PAGE_OTHERS)) CopyOthers(c, r);
    if (Has(bits, SETTING_PAGE_CONFIRMATION)) CopyConfirmations(c, r);
    if (Has(bits, SETTING_PAGE_MOUSE)) CopyMouse(c, r);
    if (Has(bits, SETTING_PAGE_9)) {
        const uint8_t flags = r.GetExtraOptionMask1();
        // The shift binds before the mask, so flag i is bit i: a value of 5 gives 1, 0, 1.
        // WriteRemaining packs the flags again.
        for (uint32_t i = 0; i < 3; ++i) c.Page9Flags[i] = flags >> i & 1;
        c.Page9Option = r.GetExtraOptionMask2() & 1;
    }
    if (Has(bits, SETTING_PAGE_CHARACTER)) CopyCharacters(c, r);
    if (Has(bits, SETTING_PAGE_SCREEN)) CopyScreen(c, r);
    if (Has(bits, SETTING_PAGE_12))
        for (uint32_t i = 0; i < kPage12OptionCount; ++i) c.Page12Options[i] = Flag(r.IsOptionSwitchA(i));
    if (Has(bits, SETTING_PAGE_13)) {
        for (uint32_t i = 0; i < kPage13OptionCount; ++i) c.Page13Options[i] = Flag(r.IsOptionSwitchB(i));
        c.Page13Choice = r.GetOptionChoiceB();
    }
    // Called without a test here, because several page bits lead to overlapping groups and
    // CopyControllers sorts them out itself.
    CopyControllers(c, r, bits);
    return true;
}

namespace {

// Pages 1, 2 and 3, and the wheel's text advance.
void WriteFirstPages(const SSettingsCopy& c, CSystemInf& r) {
    r.SetBgmEnabled(c.BgmEnabled);
    r.SetSoundEffectEnabled(c.SeEnabled);
    r.SetVoiceEnabled(c.VoiceEnabled);
    r.SetSystemSoundEnabled(c.SystemSoundEnabled);
    r.SetBgmDuckingEnabled(c.BgmDuckingEnabled);
    r.SetVoiceWaitForBgmFade(c.VoiceWaitForBgmFade);
    r.SetBgmDuckFadeTime(static_cast<uint32_t>(c.BgmDuckFadeTime));
    r.SetSpareSwitch1(c.SoundOptionA);
    r.SetVolume(VOLUME_BGM, c.BgmVolume);
    r.SetVolume(VOLUME_BGM_UNDER_VOICE, c.BgmDuckVolume);
    r.SetVolume(VOLUME_SE, c.SeVolume);
    r.SetVolume(VOLUME_VOICE, c.VoiceVolume);
    r.SetVolume(VOLUME_SYSTEM_SOUND, c.SystemSoundVolume);
    r.SetGallerySoundEnabled(c.GallerySoundEnabled);
    // Reverse of the mapping in CopySound: on is mode 0 and off is mode 1.
    r.SetVoiceStopMode(c.StopVoiceOnAdvance ? 0 : 1);
    r.SetWindowSizeMode(static_cast<uint8_t>(c.WindowSizeMode));
    r.SetWindowOpacity(static_cast<uint32_t>(c.WindowOpacity));
    r.SetTextSpeed(c.TextSpeed);
    r.SetAutoPageWaitBase(c.AutoPageWaitBase);
    r.SetAutoPageWaitPerChar(c.AutoPageWaitPerChar);
    // The copy knows just on and off, so switching on selects level 6 whatever the level was
    // before.
    r.SetTextAntialiasLevel(c.TextAntialias ? 6 : 0);
    r.SetTextDecorationEnabled(c.TextDecoration);
    r.SetCharacterTextColorEnabled(c.CharacterTextColorEnabled);
    r.SetSimpleTextWhileSkipping(c.SimpleTextWhileSkipping);
    r.SetChoiceCancelsSkip(c.ChoiceCancelsSkip);
    r.SetChoiceCancelsAuto(c.ChoiceCancelsAuto);
    r.SetClickCancelsSkip(c.ClickCancelsSkip);
    r.SetClickCancelsAuto(c.ClickCancelsAuto);
    r.SetSkipUnreadText(c.SkipUnreadText);
    r.SetSpareSwitch2(c.OthersOptionA);
    r.SetSpareSwitch4(c.OthersOptionB);
    r.SetSaveCommentEnabled(c.SaveCommentEnabled);
    r.SetSpareSwitch5(c.OthersOptionC);
    r.SetSpareChoice1(c.OthersChoice);
    r.SetAutoSelectDefaultEnabled(c.AutoSelectDefault);
    r.SetSpareSwitch3(c.OthersOptionD);
    r.SetPauseWhenInactive(c.PauseWhenInactive);
    r.SetSpareSwitch6(c.OthersOptionE);
    r.SetShowBootDialog(c.ShowBootDialog);
    r.SetWheelAdvancesText(c.WheelAdvancesText);
}

// Walks the same table as CopyConfirmations, so this loop leaves kinds without a row as they are
// in the record.
void WriteConfirmations(const SSettingsCopy& c, CSystemInf& r) {
    for (const SConfirmationControl* k = GetConfirmationControls(); k->ControlId != -1; ++k)
        r.SetConfirmationEnabled(k->Kind, (c.ConfirmationMask >> k->Kind & 1) != 0);
    // The dialog's own questions follow at once in the running program too.
    for (uint32_t kind : {kConfirmAcceptSettings, kConfirmCancelSettings})
        g_systemInf.SetConfirmationEnabled(kind, (c.ConfirmationMask >> kind & 1) != 0);
    r.SetSpareChoice2(c.ConfirmationPageOption);
}

void WriteRemaining(const SSettingsCopy& c, CSystemInf& r) {
    // Flags 1, 0, 1 become 1 | 0 | 4 = 5. Each flag has to be 0 or 1, since a larger value would
    // spill into its neighbour's bit.
    r.SetExtraOptionMask1(static_cast<uint8_t>(c.Page9Flags[0] | c.Page9Flags[1] << 1 | c.Page9Flags[2] << 2));
    r.ChangeExtraOptionMask2(1, c.Page9Option != 0);
    r.SetTransitionEnabled(c.TransitionsEnabled);
    r.SetHeavyImageEffectEnabled(c.HeavyImageEffects);
    r.SetEffectKindEnabled(2, c.EffectAnimation);
    r.SetWheelOpensBackLog(c.WheelOpensBackLog);
    r.SetWheelClosesBackLog(c.WheelClosesBackLog);
    r.SetAutoMoveCursor(c.AutoMoveCursor);
    r.SetMouseMoveStopsAutoMove(c.MouseMoveStopsAutoMove);
    r.SetAutoMoveCursorTime(static_cast<uint32_t>(c.AutoMoveCursorTime));
    r.SetFrameRateIndex(c.FrameRateIndex);
    for (uint32_t i = 0; i < kCharacterSettingCount; ++i) {
        r.SetCharacterVoiceEnabled(i, c.CharacterVoiceEnabled[i]);
        r.SetCharacterVoiceVolume(i, c.CharacterVoiceVolume[i]);
        r.SetCharacterOwnColorEnabled(i, c.CharacterColorOn[i]);
        r.SetCharacterTextColor(i, c.CharacterTextColor[i]);
    }
    r.SetCursorAutoHide(c.CursorAutoHide);
    r.SetCursorHideDelay(static_cast<uint32_t>(c.CursorHideDelay));
    r.SetCursorShape(c.CursorShape);
    r.SetRightButtonAction(static_cast<uint8_t>(c.RightButtonAction));
    r.SetMiddleButtonAction(static_cast<uint8_t>(c.MiddleButtonAction));
    r.SetInterfaceAnimationEnabled(c.InterfaceAnimation);
    r.SetControllerType(static_cast<uint8_t>(c.ControllerType));
    r.SetVibrateOnFocus(c.VibrateOnFocus);
    r.SetSliderInputAccepted(c.SliderInputAccepted);
    r.SetVibrationDevice(static_cast<uint8_t>(c.VibrationDevice));
    r.SetHighFrequencyVibrationEffect(static_cast<uint8_t>(c.HighFrequencyEffect));
    r.SetLowFrequencyVibrationEffect(static_cast<uint8_t>(c.LowFrequencyEffect));
    r.SetHighFrequencyVibrationStrength(static_cast<uint8_t>(c.HighFrequencyStrength));
    r.SetLowFrequencyVibrationStrength(static_cast<uint8_t>(c.LowFrequencyStrength));
    r.SetXInputVibrationEnabled(c.XInputVibrationEnabled);
    r.SetVibrationStrength(static_cast<uint8_t>(c.VibrationStrength));
    for (uint32_t i = 0; i < kPage12OptionCount; ++i) r.SetOptionSwitchA(i, c.Page12Options[i]);
    for (uint32_t i = 0; i < kPage13OptionCount; ++i) r.SetOptionSwitchB(i, c.Page13Options[i]);
    r.SetOptionChoiceB(c.Page13Choice);
    r.SetFullScreenStretch(c.FullScreenStretch);
}

}  // namespace

// Writes the groups without regard to which pages were visited. That works because SettingOnInit
// has filled the whole copy first, so an unvisited page writes back what was read; a partly filled
// copy would overwrite good settings. It fails only for a null argument.
bool WriteSettingsFromWork(const SSettingsCopy* copy, CSystemInf* record) {
    if (!copy || !record) {
        REPORT_ERR();
        return false;
    }
    WriteFirstPages(*copy, *record);
    WriteConfirmations(*copy, *record);
    WriteRemaining(*copy, *record);
    return true;
}

// ---- Key assignment copies -----------------------------------------------------------------------

bool CopyKeyAssignByDevice(CKeyAssignInfo* destination, const CKeyAssignInfo* source, uint32_t first, uint32_t end) {
    // The same table as source and destination is refused, because Clear would empty it before it
    // is read. Device numbers form a half-open range, first included and end excluded: 2 and 3
    // select device 2 alone.
    if (!destination || !source || destination == source) {
        REPORT_ERR();
        return false;
    }
    destination->Clear();
    // Placeholder for a key that has no input on the wanted devices.
    const KeyInput empty = {-1, 0, 0, 0, 0};
    // Grouping by key first makes it possible to tell, after a key's inputs have been tried,
    // whether one of them was taken.
    for (const auto& key : GroupByKey(*source)) {
        bool copied = false;
        for (const KeyInput& input : key.second) {
            const uint32_t device = KeyInputDevice(input);
            // Empty entries of the source are passed over too. The key gets a fresh placeholder
            // below if nothing else of it matches, so an empty entry does not end up beside a real
            // input.
            if (IsEmptyInput(input) || device < first || device >= end) continue;
            if (!destination->Add(key.first, &input)) {
                REPORT_ERR();
                return false;
            }
            copied = true;
        }
        // A key bound only on the keyboard still enters each joystick table, as an empty entry, so
        // the key itself is not lost from that table. A mask of 0 gets no such entry.
        if (!copied && key.first != 0 && !destination->Add(key.first, &empty)) {
            REPORT_ERR();
            return false;
        }
    }
    return true;
}

// The tables form one array: index 0 is the keyboard, the next ones are the joysticks, and the
// last is XInput. MergeKeyAssignTables relies on all of them being filled.
bool CopyKeyAssignKeyboard(CKeyAssignInfo* tables, const CKeyAssignInfo* source) {
    return tables && CopyKeyAssignByDevice(&tables[0], source, KEY_DEVICE_KEYBOARD, KEY_DEVICE_KEYBOARD + 1);
}

bool CopyKeyAssignJoysticks(CKeyAssignInfo* tables, const CKeyAssignInfo* source) {
    if (!tables) return false;
    // Joystick i has device number i and table i, so the range i to i + 1 picks exactly one
    // device. Numbering starts at 1 because table 0 is the keyboard's.
    for (uint32_t i = 1; i <= kSettingJoysticks; ++i)
        if (!CopyKeyAssignByDevice(&tables[i], source, i, i + 1)) return false;
    return true;
}

bool CopyKeyAssignXInput(CKeyAssignInfo* tables, const CKeyAssignInfo* source) {
    // Devices from the first XInput number up to, but not including, KEY_DEVICE_NONE share this
    // one table.
    return tables && CopyKeyAssignByDevice(&tables[kSettingKeyTables - 1], source, KEY_DEVICE_XINPUT_FIRST,
                                           KEY_DEVICE_NONE);
}

bool CopyKeyAssignAll(CKeyAssignInfo* tables, const CKeyAssignInfo* source) {
    // The parts run in order and stop at the first failure, so after false the earlier tables may
    // already hold the new source.
    if (!CopyKeyAssignKeyboard(tables, source) || !CopyKeyAssignJoysticks(tables, source) ||
        !CopyKeyAssignXInput(tables, source)) {
        REPORT_ERR();
        return false;
    }
    return true;
}

// Inverse of CopyKeyAssignAll: starts from the keyboard table and merges the others into it. A
// failure can leave out half merged, which is why the callers here merge into a local table and
// pass it on only after success.
bool MergeKeyAssignTables(CKeyAssignInfo* out, const CKeyAssignInfo* tables) {
    if (!out || !tables || !out->CopyFrom(&tables[0])) {
        REPORT_ERR();
        return false;
    }
    for (uint32_t i = 1; i < kSettingKeyTables; ++i)
        if (!out->Merge(&tables[i])) {
            REPORT_ERR();
            return false;
        }
    return true;
}

// ---- Apply -------------------------------------------------------------------------------------

void RefreshLiveSound(bool playback) {
    // Without running sound output there is nothing to update, and the record alone carries the
    // change.
    if (!IsSoundOutputRunning()) return;
    AdvSound::g_SndManager.UpdateVolumes();
    if (playback) AdvSound::g_SndManager.ReapplyPlayback();
}

// Works in two stages: the arguments are copied into the globals, then the globals are pushed to
// input, cursor, display state, tasks and the file. A null argument, or the global itself, means
// that the global already holds the wanted values. There is no rollback: after a failure the
// earlier steps stay in effect and the file is not saved.
bool ApplySettings(const CSystemInf* record, const CKeyAssignInfo* keys, const CAnalogKeySettingPack* pack) {
    if (record && record != &g_systemInf) g_systemInf = *record;
    if (keys && keys != &g_KeyAssignInfo && !g_KeyAssignInfo.CopyFrom(keys)) {
        REPORT_ERR();
        return false;
    }
    if (pack && pack != &g_AnalogKeySettingPack) {
        const HRESULT hr = g_AnalogKeySettingPack.CopyFrom(pack);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return false;
        }
    }
    // From here on the globals are read and not the arguments, so the copying above has to be
    // complete.
    if (!ApplyKeyAssignInfo(&g_InputPlus, &g_360KeyMap, &g_KeyAssignInfo)) {
        REPORT_ERR();
        return false;
    }
    HRESULT hr = ApplyAnalogKeySettings(g_JoySticks, &g_360Controller, &g_AnalogKeySettingPack);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return false;
    }
    // The cursor belongs to the window class, so it can be set only once the main window exists;
    // without one the step is skipped.
    if (HWND main = GetMainWindow())
        SetClassLongPtrW(main, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(GetCursorTableEntry(g_systemInf.GetCursorShape())));
    hr = ApplyInputSettings();
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return false;
    }
    // ES_CONTINUOUS makes the state last until the next such call. Passing it without
    // ES_DISPLAY_REQUIRED ends an earlier request to keep the display on, so switching the setting
    // off works too.
    SetThreadExecutionState(ES_CONTINUOUS | (g_systemInf.IsKeepDisplayOn() ? ES_DISPLAY_REQUIRED : 0));
    // Sent after the input has been updated, so tasks that react to the event already meet the new
    // settings.
    if (g_pTaskController) g_pTaskController->BroadcastEvent(TASK_EVENT_SETTINGS_APPLIED, 0);
    RefreshVoicePlaybackFadeTime();
    // Inside the game the file is written all the same: the flag is lifted for the save.
    const bool configuration = IsConfigurationMode();
    if (configuration) LeaveConfigurationMode();
    hr = SaveSystemFile();
    // The flag is set again before the result is tested, so a failed save does not leave the
    // program outside configuration mode.
    if (configuration) EnterConfigurationMode();
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return false;
    }
    return true;
}

// Replaces the settings record and refreshes the volumes, and nothing more: key assignments, input
// and the system file are not touched, and playback is not applied again.
bool RestoreSettingsRecord(const CSystemInf* record) {
    if (!record) {
        REPORT_ERR();
        return false;
    }
    g_systemInf = *record;
    RefreshLiveSound(false);
    return true;
}

// ---- Mixer snapshot ----------------------------------------------------------------------------

void SnapshotMixerVolumes(CSettingWork* work) {
    if (!work || work->NoLiveSound || !IsSoundOutputRunning()) return;
    // Both lists grow together, so volume i belongs to mixer i; PutBackLiveSound pairs them by
    // index. They are built locally and moved into the work at the end.
    std::vector<std::unique_ptr<CMixerHandy>> mixers;
    std::vector<int32_t> volumes;
    for (uint32_t i = 0; i < kMaxWaveOutLines; ++i) {
        auto mixer = std::make_unique<CMixerHandy>();
        // The first failure ends the search. It is logged only when no line at all was opened,
        // since running out of lines after that is the normal end.
        if (!mixer->Init(kWaveOutLine, 0)) {
            if (i == 0) LogReport(SRC_LOC, REPORT_INFO, L"ミキサから情報を取得できません\n");
            break;
        }
        uint32_t volume = 0;
        mixer->GetVolume(&volume);
        volumes.push_back(static_cast<int32_t>(volume));
        mixers.push_back(std::move(mixer));
    }
    work->WaveOutVolumes = std::move(volumes);
    work->WaveOutMixers = std::move(mixers);
    // A count of 0 means that a search was made and found nothing, while -1, set by
    // ReleaseMixerSnapshot, means that there is no snapshot.
    work->WaveOutCount = static_cast<int32_t>(work->WaveOutMixers.size());
}

void ReleaseMixerSnapshot(CSettingWork* work) {
    if (!work) return;
    while (!work->WaveOutMixers.empty()) work->WaveOutMixers.pop_back();  // last first
    work->WaveOutVolumes.clear();
    work->WaveOutCount = -1;
}

// ---- Controllers -------------------------------------------------------------------------------

bool TakeSettingControllers(CSettingWork* work, HWND dialog) {
    if (!work) {
        REPORT_ERR();
        return false;
    }
    // The input layer lets go of its devices while the dialog uses the joysticks.
    // ReturnSettingControllers acquires them again.
    for (CJoyStick& stick : g_JoySticks)
        if (IDirectInputDevice8W* device = stick.GetDevice()) device->Unacquire();
    if (g_DI.GetDirectInput()) {
        // JoystickList does not own what it points to: it is either the program's global list or
        // the one held by OwnInput.
        work->JoystickList = &g_DI;
    } else {
        // The input layer runs without DirectInput: a list of the work's own, whose devices
        // the input layer's controllers use until the dialog ends.
        auto own = std::make_unique<CDI>();
        const HRESULT hr = own->Create(GetModuleHandleW(nullptr));
        // Create may succeed without yielding an interface. That counts as a failure as well and
        // is reported as E_FAIL, because hr itself would show success.
        if (FAILED(hr) || !own->GetDirectInput()) {
            REPORT_HR(FAILED(hr) ? hr : E_FAIL);
            return false;
        }
        work->OwnInput = std::move(own);
        work->JoystickList = work->OwnInput.get();
        // Limited by both the number of devices found and the size of the controller array.
        for (uint32_t i = 0; i < work->OwnInput->GetJoyStickCount() && i < kSettingJoysticks; ++i)
            g_JoySticks[i].Init(work->OwnInput->GetJoyStick(i), GetMainWindow(), false, true);
    }
    for (uint32_t i = 0; i < kSettingJoysticks; ++i) {
        // The slot is cleared first, so a stick that is missing or fails below reads as null. Such
        // a failure is reported and the loop goes on; the other joysticks stay usable and the
        // function still returns true.
        work->Joysticks[i] = nullptr;
        IDirectInputDevice8W* device = g_JoySticks[i].GetDevice();
        if (!device) continue;
        DIDEVICEINSTANCEW instance = {};
        // DirectInput checks dwSize to learn which version of the structure it gets, so it must be
        // set before GetDeviceInfo.
        instance.dwSize = sizeof(instance);
        HRESULT hr = device->GetDeviceInfo(&instance);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            continue;
        }
        // The dialog gets its own joystick object for the same physical device, matched by the
        // instance GUID and opened with the dialog's window.
        if (work->OwnJoysticks[i].InitFromGuid(work->JoystickList->GetDirectInput(), instance.guidInstance, dialog))
            work->Joysticks[i] = &work->OwnJoysticks[i];
        else
            REPORT_ERR();
    }
    return true;
}

// The order follows ownership. The dialog's joysticks go first, then the input layer's controllers
// if they stand on OwnInput's devices, and only then OwnInput itself; releasing the list earlier
// would pull it away from under its users.
void ReturnSettingControllers(CSettingWork* work) {
    if (!work) return;
    for (uint32_t i = 0; i < kSettingJoysticks; ++i) {
        work->OwnJoysticks[i].Release();
        work->Joysticks[i] = nullptr;
    }
    if (work->OwnInput) {
        for (CJoyStick& stick : g_JoySticks) stick.Release();
        work->OwnInput.reset();
    }
    // May have pointed into OwnInput, which is gone by now.
    work->JoystickList = nullptr;
    for (CJoyStick& stick : g_JoySticks)
        if (stick.HasDevice()) stick.Reacquire();
}

// ---- The dialog's callbacks --------------------------------------------------------------------

namespace {
CSettingWork* WorkOf(void* context) { return static_cast<CSettingWork*>(context); }

// The sound page changes the switches and volumes live: closing without OK puts back those
// of when the dialog opened (or of the last OK), and the wave-out lines snapshotted then;
// what plays follows the switches put back (a BGM switched off on the page plays again).
// Playback is applied again only when a switch changes: it plays every sound whose request is
// set, also one that has ended while its task was held under the dialog.
void PutBackLiveSound(CSettingWork* work) {
    if (!work->SoundKept) return;
    bool switched = false;
    for (uint32_t i = 0; i < kSoundSwitchCount; ++i) {
        // The comparison has to come before the record is overwritten in the next line. One
        // differing switch is enough to ask for playback again.
        switched |= work->Record->IsSoundKindEnabled(i) != (work->Copy.SavedEnabled[i] != 0);
        work->Record->SetSoundKindEnabled(i, work->Copy.SavedEnabled[i]);
    }
    for (uint32_t i = 0; i < VOLUME_CHANNEL_COUNT; ++i) work->Record->SetVolume(i, work->Copy.SavedVolume[i]);
    // Puts each line back to the level stored beside it. After SettingOnOk these are the levels
    // found at that moment, because the snapshot is then taken anew.
    for (size_t i = 0; i < work->WaveOutMixers.size(); ++i)
        if (work->WaveOutMixers[i]->Initialised) work->WaveOutMixers[i]->SetVolume(work->WaveOutVolumes[i]);
    RefreshLiveSound(switched);
}

// Tells SettingOnFinish whether playback must be applied again or a volume update is enough.
bool SoundSwitchesDiffer(const CSystemInf& a, const CSystemInf& b) {
    for (uint32_t i = 0; i < kSoundSwitchCount; ++i)
        if (a.IsSoundKindEnabled(i) != b.IsSoundKindEnabled(i)) return true;
    return false;
}
}  // namespace

// Runs once the dialog exists, since the joysticks are opened with its window. The record is
// copied first, so the sound to put back is known before a later step can fail. A failure in the
// keys, the analog pack or the controllers returns false.
bool SettingOnInit(HWND dialog, intptr_t, void* context) {
    CSettingWork* work = WorkOf(context);
    if (!work || !work->Record) {
        REPORT_ERR();
        return false;
    }
    CopySettingsToWork(&work->Copy, work->Record, kAllSettingPages, true);
    // Set only after the copy, because it declares the saved switches and volumes valid for
    // PutBackLiveSound.
    work->SoundKept = 1;
    if (!CopyKeyAssignAll(work->KeyAssign, work->SourceKeys ? work->SourceKeys : &g_KeyAssignInfo)) {
        REPORT_ERR();
        return false;
    }
    const HRESULT hr = work->AnalogPack.CopyFrom(work->SourcePack ? work->SourcePack : &g_AnalogKeySettingPack);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return false;
    }
    SnapshotMixerVolumes(work);
    return TakeSettingControllers(work, dialog);
}

bool SettingOnPageShown(HWND, intptr_t argument, void* context) {
    CSettingWork* work = WorkOf(context);
    const auto* shown = reinterpret_cast<const SSettingPageShown*>(argument);
    if (!work || !shown) {
        REPORT_ERR();
        return false;
    }
    // The row is kept by pointer and read later by ShowControlHelp, so it must stay valid while
    // its page is shown.
    work->CurrentRow = shown->Row;
    // File and topic fall back separately: a row that names a file but no topic gets its own file
    // with the default topic.
    work->HelpFile = shown->Row && shown->Row->HelpFile ? shown->Row->HelpFile : L"help.chm";
    work->HelpTopic = shown->Row && shown->Row->HelpTopic ? shown->Row->HelpTopic : L"/res/Settings/EnvSetting.html";
    return true;
}

bool SettingOnPageLeave(HWND, intptr_t, void* context) {
    if (!context) {
        REPORT_ERR();
        return false;
    }
    return true;
}

bool SettingOnHelp(HWND, intptr_t, void*) { return true; }

// Returning false keeps the dialog open. The edited analog pack is not written here;
// SettingOnFinish passes it on in the closing-applies mode.
bool SettingOnOk(HWND dialog, intptr_t, void* context) {
    CSettingWork* work = WorkOf(context);
    if (!work) return true;
    if (!work->Record) {
        REPORT_ERR();
        return false;
    }
    // The question is governed by the edited copy, so a change on the confirmation page counts at
    // once. It is left out when nothing was modified and in configuration mode.
    if (work->Modified && (work->Copy.ConfirmationMask >> kConfirmAcceptSettings & 1) && !IsConfigurationMode() &&
        QuestionBox(dialog, L"設定を確定します。\nよろしいですか？") != IDYES)
        return false;
    // The merged key table is built first: a failure leaves the record and the key
    // assignment as they were, so that the dialog stays open on an unchanged program.
    CKeyAssignInfo merged;
    if (!MergeKeyAssignTables(&merged, work->KeyAssign)) return false;
    WriteSettingsFromWork(&work->Copy, work->Record);
    // What OK wrote is what a close without OK keeps from now on (the closing-applies mode
    // ends with result 0 after OK).
    KeepSoundToPutBack(work->Copy, *work->Record);
    // The levels set during the dialog are now accepted, so the old snapshot is replaced by one of
    // the present state.
    ReleaseMixerSnapshot(work);
    SnapshotMixerVolumes(work);
    g_KeyAssignInfo.CopyFrom(&merged);
    uint32_t step = g_systemInf.GetWheelStep();
    // Keeps the step within 1 to 10 before scaling: 0 gives 120, 3 gives 360 and 25 gives 1200.
    step = step < 1 ? 1 : step > 10 ? 10 : step;
    SetWheelUnit(static_cast<int32_t>(120 * step), 1000);
    return true;
}

// Mirrors SettingOnOk with its own confirmation kind, but asks in configuration mode as well. The
// sound is put back only after a Yes, so a refusal leaves the dialog as it was, with the tried
// volumes still audible.
bool SettingOnCancel(HWND dialog, intptr_t, void* context) {
    CSettingWork* work = WorkOf(context);
    if (!work) return true;
    if (!work->Record) {
        REPORT_ERR();
        return false;
    }
    if (work->Modified && (work->Copy.ConfirmationMask >> kConfirmCancelSettings & 1) &&
        QuestionBox(dialog, L"設定の変更内容を破棄して設定を終了します。\nよろしいですか？") != IDYES)
        return false;
    PutBackLiveSound(work);
    return true;
}

bool SettingOnReset(HWND dialog, intptr_t pageId, void* context) {
    CSettingWork* work = WorkOf(context);
    if (!work) return true;
    // A page id of -1 asks for every page; otherwise the id selects the single bit used below.
    const bool all = pageId == -1;
    if (QuestionBox(dialog, all ? L"全ての設定を初期状態に戻します。\nよろしいですか？"
                                : L"現在のページの設定を初期状態に戻します。\nよろしいですか？") != IDYES)
        return false;
    // The defaults go into a temporary record and from there into the copy. The record being
    // edited changes only with OK, apart from the live sound further down.
    CSystemInf defaults;
    ResetSystemSettingsRecord(&defaults);
    const uint32_t bits = all ? kAllSettingPages : SettingPageBit(static_cast<int32_t>(pageId));
    CopySettingsToWork(&work->Copy, &defaults, bits, false);
    if (bits & (SettingPageBit(SETTING_PAGE_KEYBOARD) | SettingPageBit(SETTING_PAGE_JOYSTICK_KEYS) |
                SettingPageBit(SETTING_PAGE_XINPUT_KEYS))) {
        // The default assignment covers all devices, so it is built once and the copy functions
        // pick out the part of each requested page. The tables of other devices keep their edits.
        CKeyAssignInfo keys;
        ResetKeyAssignmentToDefault(&keys);
        if (Has(bits, SETTING_PAGE_KEYBOARD)) CopyKeyAssignKeyboard(work->KeyAssign, &keys);
        if (Has(bits, SETTING_PAGE_JOYSTICK_KEYS)) CopyKeyAssignJoysticks(work->KeyAssign, &keys);
        if (Has(bits, SETTING_PAGE_XINPUT_KEYS)) CopyKeyAssignXInput(work->KeyAssign, &keys);
    }
    if (Has(bits, SETTING_PAGE_SOUND)) {
        // The sound page is heard live: the defaults are heard at once.
        const SSettingsCopy& c = work->Copy;
        // The order matches the sound kind index used below, as in KeepSoundToPutBack.
        const uint8_t enabled[kSoundSwitchCount] = {c.BgmEnabled, c.SeEnabled, c.VoiceEnabled, c.SystemSoundEnabled};
        for (uint32_t i = 0; i < kSoundSwitchCount; ++i) g_systemInf.SetSoundKindEnabled(i, enabled[i]);
        const int32_t volumes[] = {c.BgmVolume, c.SeVolume, c.VoiceVolume, c.SystemSoundVolume};
        for (uint32_t i = 0; i < 4; ++i) g_systemInf.SetVolume(i, volumes[i]);
        ReleaseMixerSnapshot(work);
        SnapshotMixerVolumes(work);
        // Playback is applied as well as the volumes, because a switch that was off may have come
        // on again with the defaults.
        RefreshLiveSound(true);
    }
    if (Has(bits, SETTING_PAGE_ANALOG))
        for (CAnalogKeySetting& setting : work->AnalogPack.Joystick) setting.ResetToDefaults();
    if (Has(bits, SETTING_PAGE_ANALOG_DEFAULT)) work->AnalogPack.Pad.ResetToDefaults();
    work->SetModified();
    return true;
}

// Runs when the dialog ends, however it was closed. The controllers are returned first, because
// ApplySettings below applies the analog settings to the input layer's joysticks.
bool SettingOnFinish(HWND, intptr_t argument, void* context) {
    CSettingWork* work = WorkOf(context);
    const auto* finish = reinterpret_cast<const SSettingFinishRecord*>(argument);
    if (!work || !finish || !work->Record) {
        REPORT_ERR();
        return false;
    }
    if (!work->NoLiveSound) RefreshLiveSound(false);
    ReturnSettingControllers(work);
    // Stored in the record after a cancel too, so the page last shown is remembered either way.
    work->Record->SetLastSettingsPage(finish->PageId);
    work->Result = finish->Result;
    // Closed without OK (Cancel has done this already; the dialog destroyed with its owner
    // has not): a volume only tried on the slider must not outlive the dialog.
    if (!work->Result) PutBackLiveSound(work);
    ReleaseMixerSnapshot(work);
    // Without the closing-applies mode the work stops here, and using the record and Result is
    // left to the caller.
    if (!work->ApplyOnClose) return true;
    if (work->Result) {
        CKeyAssignInfo keys;
        CAnalogKeySettingPack pack;
        // The parts are gathered in local objects, and a failure on the way skips ApplySettings.
        // It is reported, but the function still returns true.
        if (!MergeKeyAssignTables(&keys, work->KeyAssign) || FAILED(pack.CopyFrom(&work->AnalogPack)) ||
            !ApplySettings(work->Record, &keys, &pack))
            REPORT_ERR();
    } else {
        // Compared before the next line copies the record over g_systemInf; afterwards the two
        // would be equal and a changed switch would go unnoticed.
        const bool switched = work->Record != &g_systemInf && SoundSwitchesDiffer(g_systemInf, *work->Record);
        if (work->Record != &g_systemInf) g_systemInf = *work->Record;
        RefreshLiveSound(switched);
    }
    return true;
}
