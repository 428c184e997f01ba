// The settings work without a window: copying in by page bits and writing every field back,
// the key tables by device, trackbar positions, and an OK whose key tables cannot be merged.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/SystemOption/SettingPage.h"
#include "Common/SystemOption/SettingWork.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "input/FakeJoystick.h"

namespace {

// Every setting the work carries, as a number read from a record, with its page id.
struct SField {
    // Printed when a comparison fails, to show which setting was lost.
    const char* Name;
    // Decides in the page bits test whether the changed or the default value is expected.
    int32_t Page;
    // Returns int64_t so that switches, numbers and colors can all be compared in the same way.
    std::function<int64_t(const CSystemInf&)> Get;
};

// Two tests walk this table, so a setting without a row here is not checked by them. A new row
// also needs a changed value in ChangedRecord, or the first of those tests stops at its ASSERT_NE.
const std::vector<SField>& Fields() {
    static const std::vector<SField> kFields = {
        {"bgm", 1, [](const CSystemInf& r) { return r.IsBgmEnabled(); }},
        {"se", 1, [](const CSystemInf& r) { return r.IsSoundEffectEnabled(); }},
        {"voice", 1, [](const CSystemInf& r) { return r.IsVoiceEnabled(); }},
        {"system", 1, [](const CSystemInf& r) { return r.IsSystemSoundEnabled(); }},
        {"ducking", 1, [](const CSystemInf& r) { return r.IsBgmDuckingEnabled(); }},
        {"voiceWaits", 1, [](const CSystemInf& r) { return r.IsVoiceWaitForBgmFade(); }},
        {"fade", 1, [](const CSystemInf& r) { return r.GetBgmDuckFadeTime(); }},
        {"soundA", 1, [](const CSystemInf& r) { return r.IsSpareSwitch1(); }},
        {"vol0", 1, [](const CSystemInf& r) { return r.GetVolume(0); }},
        {"vol1", 1, [](const CSystemInf& r) { return r.GetVolume(1); }},
        {"vol2", 1, [](const CSystemInf& r) { return r.GetVolume(2); }},
        {"vol3", 1, [](const CSystemInf& r) { return r.GetVolume(3); }},
        {"vol4", 1, [](const CSystemInf& r) { return r.GetVolume(4); }},
        {"gallery", 1, [](const CSystemInf& r) { return r.IsGallerySoundEnabled(); }},
        {"voiceStop", 1, [](const CSystemInf& r) { return r.GetVoiceStopMode(); }},
        {"sizeMode", 3, [](const CSystemInf& r) { return r.GetWindowSizeMode(); }},
        {"opacity", 2, [](const CSystemInf& r) { return r.GetWindowOpacity(); }},
        {"speed", 2, [](const CSystemInf& r) { return r.GetTextSpeed(); }},
        {"waitBase", 2, [](const CSystemInf& r) { return r.GetAutoPageWaitBase(); }},
        {"waitChar", 2, [](const CSystemInf& r) { return r.GetAutoPageWaitPerChar(); }},
        {"decoration", 2, [](const CSystemInf& r) { return r.IsTextDecorationEnabled(); }},
        {"charColors", 2, [](const CSystemInf& r) { return r.IsCharacterTextColorEnabled(); }},
        {"simpleSkip", 2, [](const CSystemInf& r) { return r.IsSimpleTextWhileSkipping(); }},
        {"choiceSkip", 2, [](const CSystemInf& r) { return r.IsChoiceCancelsSkip(); }},
        {"choiceAuto", 2, [](const CSystemInf& r) { return r.IsChoiceCancelsAuto(); }},
        {"clickSkip", 2, [](const CSystemInf& r) { return r.IsClickCancelsSkip(); }},
        {"clickAuto", 2, [](const CSystemInf& r) { return r.IsClickCancelsAuto(); }},
        {"skipUnread", 2, [](const CSystemInf& r) { return r.IsSkipUnreadText(); }},
        {"page9", 9, [](const CSystemInf& r) { return r.GetExtraOptionMask1(); }},
        {"page9b", 9, [](const CSystemInf& r) { return r.GetExtraOptionMask2() & 1; }},
        {"transition", 11, [](const CSystemInf& r) { return r.IsTransitionEnabled(true); }},
        {"heavy", 11, [](const CSystemInf& r) { return r.IsHeavyImageEffectEnabled(true); }},
        {"effect2", 11, [](const CSystemInf& r) { return r.IsEffectKindEnabled(2, true); }},
        {"fps", 11, [](const CSystemInf& r) { return r.GetFrameRateIndex(); }},
        {"animation", 11, [](const CSystemInf& r) { return r.IsInterfaceAnimationEnabled(); }},
        {"stretch", 11, [](const CSystemInf& r) { return r.IsFullScreenStretch(); }},
        {"othersA", 3, [](const CSystemInf& r) { return r.IsSpareSwitch2(); }},
        {"othersB", 3, [](const CSystemInf& r) { return r.IsSpareSwitch4(); }},
        {"comment", 3, [](const CSystemInf& r) { return r.IsSaveCommentEnabled(); }},
        {"othersC", 3, [](const CSystemInf& r) { return r.IsSpareSwitch5(); }},
        {"othersChoice", 3, [](const CSystemInf& r) { return r.GetSpareChoice1(); }},
        {"pause", 3, [](const CSystemInf& r) { return r.IsPauseWhenInactive(); }},
        {"othersE", 3, [](const CSystemInf& r) { return r.IsSpareSwitch6(); }},
        {"boot", 3, [](const CSystemInf& r) { return r.IsShowBootDialog(); }},
        {"wheelOpens", 7, [](const CSystemInf& r) { return r.IsWheelOpensBackLog(); }},
        {"wheelCloses", 7, [](const CSystemInf& r) { return r.IsWheelClosesBackLog(); }},
        {"wheelAdvances", 7, [](const CSystemInf& r) { return r.IsWheelAdvancesText(); }},
        {"autoMove", 7, [](const CSystemInf& r) { return r.IsAutoMoveCursor(); }},
        {"moveStops", 7, [](const CSystemInf& r) { return r.IsMouseMoveStopsAutoMove(); }},
        {"moveTime", 7, [](const CSystemInf& r) { return r.GetAutoMoveCursorTime(); }},
        {"autoHide", 7, [](const CSystemInf& r) { return r.IsCursorAutoHide(); }},
        {"hideDelay", 7, [](const CSystemInf& r) { return r.GetCursorHideDelay(true); }},
        {"shape", 7, [](const CSystemInf& r) { return r.GetCursorShape(); }},
        {"right", 7, [](const CSystemInf& r) { return r.GetRightButtonAction(); }},
        {"middle", 7, [](const CSystemInf& r) { return r.GetMiddleButtonAction(); }},
        {"charVoice", 10, [](const CSystemInf& r) { return r.IsCharacterVoiceEnabled(4); }},
        {"charVolume", 10, [](const CSystemInf& r) { return r.GetCharacterVoiceVolume(2); }},
        {"charColorOn", 10, [](const CSystemInf& r) { return r.IsCharacterOwnColorEnabled(1); }},
        {"charColor", 10, [](const CSystemInf& r) { return r.GetCharacterTextColor(5, true); }},
        {"confirmPage", 6, [](const CSystemInf& r) { return r.GetSpareChoice2(); }},
        {"confirm1", 6, [](const CSystemInf& r) { return r.IsConfirmationEnabled(1); }},
        {"confirm10", 6, [](const CSystemInf& r) { return r.IsConfirmationEnabled(10); }},
        {"confirm18", 6, [](const CSystemInf& r) { return r.IsConfirmationEnabled(18); }},
        {"controller", 14, [](const CSystemInf& r) { return r.GetControllerType(); }},
        {"vibFocus", 14, [](const CSystemInf& r) { return r.IsVibrateOnFocus(); }},
        {"slider", 14, [](const CSystemInf& r) { return r.IsSliderInputAccepted(); }},
        {"vibDevice", 14, [](const CSystemInf& r) { return r.GetVibrationDevice(); }},
        {"highEffect", 14, [](const CSystemInf& r) { return r.GetHighFrequencyVibrationEffect(); }},
        {"lowEffect", 14, [](const CSystemInf& r) { return r.GetLowFrequencyVibrationEffect(); }},
        {"highStrength", 14, [](const CSystemInf& r) { return r.GetHighFrequencyVibrationStrength(); }},
        {"lowStrength", 14, [](const CSystemInf& r) { return r.GetLowFrequencyVibrationStrength(); }},
        {"xinputVib", 14, [](const CSystemInf& r) { return r.IsXInputVibrationEnabled(); }},
        {"vibStrength", 14, [](const CSystemInf& r) { return r.GetVibrationStrength(); }},
        {"page12", 12, [](const CSystemInf& r) { return r.IsOptionSwitchA(1) * 2 + r.IsOptionSwitchA(5); }},
        {"page13", 13, [](const CSystemInf& r) { return r.IsOptionSwitchB(0) * 2 + r.IsOptionSwitchB(4); }},
        {"page13Choice", 13, [](const CSystemInf& r) { return r.GetOptionChoiceB(); }},
    };
    return kFields;
}

// A record whose every carried field differs from its default.
CSystemInf ChangedRecord() {
    CSystemInf r;
    // Starts from the defaults, so whatever is not set below equals the record that Defaults
    // returns.
    ResetSystemSettingsRecord(&r);
    r.SetBgmEnabled(false);
    r.SetSoundEffectEnabled(false);
    r.SetVoiceEnabled(false);
    r.SetSystemSoundEnabled(false);
    r.SetBgmDuckingEnabled(false);
    r.SetVoiceWaitForBgmFade(true);
    r.SetBgmDuckFadeTime(3300);
    r.SetSpareSwitch1(false);
    // Volumes 10 to 14 are all different, so two channels swapped on the way would be noticed; BGM
    // gets 10.
    for (uint32_t i = 0; i < 5; ++i) r.SetVolume(i, 10 + static_cast<int32_t>(i));
    r.SetGallerySoundEnabled(false);
    r.SetVoiceStopMode(1);
    r.SetWindowSizeMode(1);
    r.SetWindowOpacity(200);
    r.SetTextSpeed(40);
    r.SetAutoPageWaitBase(3500);
    r.SetAutoPageWaitPerChar(120);
    r.SetTextDecorationEnabled(false);
    r.SetCharacterTextColorEnabled(false);
    r.SetSimpleTextWhileSkipping(true);
    r.SetChoiceCancelsSkip(false);
    r.SetChoiceCancelsAuto(false);
    r.SetClickCancelsSkip(false);
    r.SetClickCancelsAuto(false);
    r.SetSkipUnreadText(true);
    r.SetExtraOptionMask1(5);
    // Clears the bit that the "page9b" row reads.
    r.ChangeExtraOptionMask2(1, false);
    r.SetTransitionEnabled(0);
    r.SetHeavyImageEffectEnabled(0);
    r.SetEffectKindEnabled(2, false);
    r.SetFrameRateIndex(0);
    r.SetInterfaceAnimationEnabled(false);
    r.SetFullScreenStretch(1);
    r.SetSpareSwitch2(true);
    r.SetSpareSwitch4(true);
    r.SetSaveCommentEnabled(false);
    r.SetSpareSwitch5(false);
    r.SetSpareChoice1(3);
    r.SetPauseWhenInactive(false);
    r.SetSpareSwitch6(true);
    r.SetShowBootDialog(false);
    r.SetWheelOpensBackLog(false);
    r.SetWheelClosesBackLog(false);
    r.SetWheelAdvancesText(false);
    r.SetAutoMoveCursor(true);
    r.SetMouseMoveStopsAutoMove(true);
    r.SetAutoMoveCursorTime(700);
    r.SetCursorAutoHide(true);
    r.SetCursorHideDelay(8000);
    r.SetCursorShape(1);
    r.SetRightButtonAction(1);
    r.SetMiddleButtonAction(0);
    // The indexes of these character settings must be the ones the table reads: voice 4, volume 2,
    // own color 1 and text color 5.
    r.SetCharacterVoiceEnabled(4, false);
    r.SetCharacterVoiceVolume(2, 77);
    r.SetCharacterOwnColorEnabled(1, true);
    r.SetCharacterTextColor(5, 0x123456);
    r.SetSpareChoice2(9);
    // Numbers 1, 10 and 18 are the confirmations that the table samples.
    r.SetConfirmationEnabled(1, false);
    r.SetConfirmationEnabled(10, false);
    r.SetConfirmationEnabled(18, false);
    r.SetControllerType(2);
    r.SetVibrateOnFocus(false);
    r.SetSliderInputAccepted(true);
    r.SetVibrationDevice(3);
    r.SetHighFrequencyVibrationEffect(0);
    r.SetLowFrequencyVibrationEffect(1);
    r.SetHighFrequencyVibrationStrength(40);
    r.SetLowFrequencyVibrationStrength(30);
    r.SetXInputVibrationEnabled(true);
    r.SetVibrationStrength(20);
    // The table reads the pair as switch 1 times 2 plus switch 5, here 1 * 2 + 0 = 2; swapped
    // switches would give 1.
    r.SetOptionSwitchA(1, true);
    r.SetOptionSwitchA(5, false);
    // Read in the same way, 1 * 2 + 1 = 3.
    r.SetOptionSwitchB(0, 1);
    r.SetOptionSwitchB(4, 1);
    r.SetOptionChoiceB(2);
    return r;
}

CSystemInf Defaults() {
    CSystemInf r;
    ResetSystemSettingsRecord(&r);
    return r;
}

}  // namespace

TEST(SettingWork, EveryFieldTravelsFromTheRecordThroughTheCopyBackIntoARecord) {
    const CSystemInf changed = ChangedRecord();
    const CSystemInf defaults = Defaults();
    // A field that equals its default would pass the comparison below even if it were not carried
    // at all, so this checks the test data first.
    for (const SField& f : Fields()) ASSERT_NE(f.Get(changed), f.Get(defaults)) << f.Name << " is not changed";
    SSettingsCopy copy = {};
    ASSERT_TRUE(CopySettingsToWork(&copy, &changed, kAllSettingPages, true));
    // The target starts from the defaults, so a changed value found in it can only have come
    // through the copy.
    CSystemInf out = Defaults();
    ASSERT_TRUE(WriteSettingsFromWork(&copy, &out));
    for (const SField& f : Fields()) EXPECT_EQ(f.Get(out), f.Get(changed)) << f.Name;
}

TEST(SettingWork, CopyingInByPageBitsTouchesOnlyTheFieldsOfThosePages) {
    const CSystemInf changed = ChangedRecord();
    const CSystemInf defaults = Defaults();
    // These are the page ids used in Fields; a row with a new page id needs that id here too.
    for (int32_t page : {1, 2, 3, 6, 7, 9, 10, 11, 12, 13, 14}) {
        SSettingsCopy copy = {};
        // The copy is first filled from the defaults for all pages, then one page is laid over it
        // from the changed record.
        ASSERT_TRUE(CopySettingsToWork(&copy, &defaults, kAllSettingPages, true));
        ASSERT_TRUE(CopySettingsToWork(&copy, &changed, SettingPageBit(page), false));
        CSystemInf out = Defaults();
        ASSERT_TRUE(WriteSettingsFromWork(&copy, &out));
        // With page 2, for example, the text speed must come out as 40 while the BGM volume of
        // page 1 stays at its default.
        for (const SField& f : Fields())
            EXPECT_EQ(f.Get(out), f.Get(f.Page == page ? changed : defaults)) << "page " << page << " " << f.Name;
    }
}

TEST(SettingWork, OnlyTheFirstCopyKeepsTheSoundValuesThatCancelPutsBack) {
    const CSystemInf changed = ChangedRecord();
    const CSystemInf defaults = Defaults();
    SSettingsCopy copy = {};
    // The last argument marks the first copy, the one that also fills the Saved fields.
    ASSERT_TRUE(CopySettingsToWork(&copy, &defaults, kAllSettingPages, true));
    // Every page is copied again, but with false, so only the working values may change.
    ASSERT_TRUE(CopySettingsToWork(&copy, &changed, kAllSettingPages, false));
    // Still the default from the first copy, although BgmVolume below already holds the 10 of the
    // second.
    EXPECT_EQ(copy.SavedVolume[0], 127);
    EXPECT_EQ(copy.SavedVolume[4], 153);
    EXPECT_EQ(copy.SavedEnabled[3], 1);
    EXPECT_EQ(copy.BgmVolume, 10);
    // A missing copy or a missing record is refused with false.
    EXPECT_FALSE(CopySettingsToWork(nullptr, &defaults, kAllSettingPages, true));
    EXPECT_FALSE(CopySettingsToWork(&copy, nullptr, kAllSettingPages, true));
}

// A dialog whose opening stopped before the settings were copied in (its page sheet could
// not be built) puts no sound back when it closes: neither the zeros of a fresh work nor the
// values a reused work kept from its last run.
TEST(SettingWork, ClosingADialogThatNeverCopiedInPutsNoSoundBack) {
    CSystemInf record = Defaults();
    const SSettingFinishRecord finish = {SETTING_PAGE_SOUND, 0};
    CSettingWork work;
    // Setup without SettingOnInit stands for the opening that stopped early: the work knows the
    // record but holds none of its values.
    work.Setup(nullptr, &record, nullptr, nullptr, true, false);
    ASSERT_TRUE(SettingOnFinish(nullptr, reinterpret_cast<intptr_t>(&finish), &work));
    // Putting back the zeros of the fresh work would turn 127 and 76 into 0 and switch the sounds
    // off.
    EXPECT_EQ(record.GetVolume(VOLUME_BGM), 127);
    EXPECT_EQ(record.GetVolume(VOLUME_SYSTEM_SOUND), 76);
    EXPECT_TRUE(record.IsBgmEnabled());
    EXPECT_TRUE(record.IsSystemSoundEnabled());

    // The same work after a whole run, opened again on other values.
    work.Setup(nullptr, &record, nullptr, nullptr, true, false);
    // This run does copy the settings in, so the work is left holding a BGM volume of 127 with the
    // sound switched on.
    ASSERT_TRUE(SettingOnInit(nullptr, 0, &work));
    ASSERT_TRUE(SettingOnFinish(nullptr, reinterpret_cast<intptr_t>(&finish), &work));
    // Values unlike those of the last run, so that a leftover 127 written back would be seen.
    record.SetVolume(VOLUME_BGM, 30);
    record.SetBgmEnabled(false);
    // Setup has to make the work forget that it was filled before; the finish that follows comes
    // without a SettingOnInit again.
    work.Setup(nullptr, &record, nullptr, nullptr, true, false);
    ASSERT_TRUE(SettingOnFinish(nullptr, reinterpret_cast<intptr_t>(&finish), &work));
    EXPECT_EQ(record.GetVolume(VOLUME_BGM), 30);
    EXPECT_FALSE(record.IsBgmEnabled());
}

TEST(SettingWork, KeyTablesAreSplitByDeviceAndEveryKeyStaysListed) {
    CKeyAssignInfo source;
    // The first argument picks the table: 0 goes to table 0, 1 and 2 to the tables of the same
    // number, and 34 to table 17, as the checks below show.
    const KeyInput keyA = MakeKeyInput(0, 'A');
    const KeyInput pad1 = MakeKeyInput(1, 5);
    const KeyInput pad2 = MakeKeyInput(2, 6);
    const KeyInput xinput = MakeKeyInput(34, 7);
    // This key has an input on two devices, which must end up in two different tables.
    ASSERT_TRUE(source.Add(0x8, &keyA));
    ASSERT_TRUE(source.Add(0x8, &pad1));
    ASSERT_TRUE(source.Add(0x10, &pad2));  // no keyboard input for this key
    ASSERT_TRUE(source.Add(0x20, &xinput));
    CKeyAssignInfo tables[kSettingKeyTables];
    ASSERT_TRUE(CopyKeyAssignAll(tables, &source));

    // Gathers the input codes listed for one game key. A result of {-1} means that the key is
    // listed once without an input, while an empty result would mean that it is missing from the
    // table.
    auto inputsOf = [](const CKeyAssignInfo& t, GameKeyMask mask) {
        std::vector<int32_t> codes;
        for (const KeyAssignEntry& e : t.Entries())
            if (e.Mask == mask) codes.push_back(e.Input.Code);
        return codes;
    };
    // Only the keyboard input is here; the controller's input for the same key must not show up in
    // table 0.
    EXPECT_EQ(inputsOf(tables[0], 0x8), std::vector<int32_t>{keyA.Code});
    EXPECT_EQ(inputsOf(tables[0], 0x10), std::vector<int32_t>{-1});  // listed with an empty input
    EXPECT_EQ(inputsOf(tables[0], 0x20), std::vector<int32_t>{-1});
    EXPECT_EQ(inputsOf(tables[1], 0x8), std::vector<int32_t>{pad1.Code});
    EXPECT_EQ(inputsOf(tables[2], 0x10), std::vector<int32_t>{pad2.Code});
    EXPECT_EQ(inputsOf(tables[17], 0x20), std::vector<int32_t>{xinput.Code});
    // The key has inputs on other devices only, yet this table lists it too.
    EXPECT_EQ(inputsOf(tables[17], 0x8), std::vector<int32_t>{-1});

    CKeyAssignInfo merged;
    // The empty inputs repeat across the tables and must not count as a clash. After the merge
    // each real input leads back to its own key.
    ASSERT_TRUE(MergeKeyAssignTables(&merged, tables));
    EXPECT_EQ(merged.FindMaskOfInput(&keyA), 0x8u);
    EXPECT_EQ(merged.FindMaskOfInput(&pad2), 0x10u);
    EXPECT_EQ(merged.FindMaskOfInput(&xinput), 0x20u);
}

TEST(SettingWork, AnOkWhoseKeyTablesCannotBeMergedChangesNothing) {
    CSystemInf record = Defaults();
    CSettingWork work;
    work.Setup(nullptr, &record, nullptr, nullptr, true, true);
    // The copy and the key tables are filled by hand in place of SettingOnInit, so no controllers
    // are involved.
    ASSERT_TRUE(CopySettingsToWork(&work.Copy, &record, kAllSettingPages, true));
    CKeyAssignInfo keys;
    ASSERT_TRUE(ResetKeyAssignmentToDefault(&keys));
    ASSERT_TRUE(CopyKeyAssignAll(work.KeyAssign, &keys));
    // The global table is compared by its count, since a successful OK would replace its content.
    const size_t keysBefore = g_KeyAssignInfo.GetCount();
    // Two edits that an OK would write; they have to be lost together with the key tables.
    work.Copy.TextSpeed = 90;
    work.Copy.BgmVolume = 1;
    // The keyboard's Enter key also in controller 1's table: the tables cannot be merged.
    const KeyInput enter = MakeKeyInput(0, VK_RETURN);
    ASSERT_TRUE(work.KeyAssign[1].Add(0x4000, &enter));
    EXPECT_FALSE(SettingOnOk(nullptr, 0, &work));
    // The record still has its old speed and volume, not the edited 90 and 1: an OK takes effect
    // as a whole or not at all.
    EXPECT_EQ(record.GetTextSpeed(), 20);
    EXPECT_EQ(record.GetVolume(0), 127);
    EXPECT_EQ(g_KeyAssignInfo.GetCount(), keysBefore);
}

// While the dialog is open the game's controllers are let go and the work uses a device list
// (the input layer's, or one of its own); at the end the game's controllers are taken back,
// through a lost input.
TEST(SettingWork, TheDialogLetsGoOfTheGamesControllersAndTakesThemBack) {
    CReportRecorder reports;
    CSystemInf record = Defaults();
    // Created before the work is initialized, so that there is a device list to borrow.
    ASSERT_EQ(g_DI.Create(GetModuleHandleW(nullptr)), S_OK);
    // g_JoySticks[0] is given a pointer to this local object, so it has to be released before the
    // test ends.
    CFakeDevice device;
    ASSERT_TRUE(g_JoySticks[0].Init(&device, nullptr, false, true));
    {
        CSettingWork work;
        work.Setup(nullptr, &record, nullptr, nullptr, true, false);
        // The count so far is read rather than taken as 0, since setting up the controller may
        // already have added to it.
        const int unacquires = device.Unacquires;
        ASSERT_TRUE(SettingOnInit(nullptr, 0, &work));
        // Opening the dialog lets go of the game's controller exactly once.
        EXPECT_EQ(device.Unacquires, unacquires + 1);
        // The input layer's list is borrowed, so the work must not own one as well.
        EXPECT_EQ(work.JoystickList, &g_DI);
        EXPECT_EQ(work.OwnInput, nullptr);
        // The fake device is not one DirectInput knows: the work's controller stays closed.
        EXPECT_EQ(work.Joysticks[0], nullptr);
        device.Acquires = 0;
        // Makes the input count as lost for the first two attempts to take the device back.
        device.LostAcquires = 2;
        const SSettingFinishRecord finish = {SETTING_PAGE_SOUND, 0};
        ASSERT_TRUE(SettingOnFinish(nullptr, reinterpret_cast<intptr_t>(&finish), &work));
        EXPECT_EQ(work.JoystickList, nullptr);
        // Two lost attempts and the one that succeeds: giving up after the first would leave the
        // count at 1.
        EXPECT_EQ(device.Acquires, 3);
        EXPECT_TRUE(g_JoySticks[0].HasDevice());
    }
    // The controller is released while the fake device still exists. Releasing g_DI afterwards
    // also sets up the second half, which needs it to be without a list.
    g_JoySticks[0].Release();
    g_DI.Release();

    // Without the input layer's list the work makes its own and gives it up at the end.
    CSettingWork work;
    work.Setup(nullptr, &record, nullptr, nullptr, true, false);
    ASSERT_TRUE(SettingOnInit(nullptr, 0, &work));
    ASSERT_NE(work.OwnInput, nullptr);
    // JoystickList points into the object that OwnInput holds, so both have to be cleared together
    // at the end.
    EXPECT_EQ(work.JoystickList, work.OwnInput.get());
    EXPECT_NE(work.JoystickList->GetDirectInput(), nullptr);
    const SSettingFinishRecord finish = {SETTING_PAGE_SOUND, 0};
    ASSERT_TRUE(SettingOnFinish(nullptr, reinterpret_cast<intptr_t>(&finish), &work));
    EXPECT_EQ(work.OwnInput, nullptr);
    EXPECT_EQ(work.JoystickList, nullptr);
}

TEST(SettingWork, SliderPositionsRoundHalfUpBetweenEitherOrderOfBounds) {
    struct SCase {
        int32_t Bound0, BoundLast, Value, Steps, Position;
    };
    // The position is (value - first bound) * steps / (last bound - first bound), rounded. 1000 in
    // 500..5000 with 45 steps gives 500 * 45 / 4500 = 5; 25 in 0..100 with 10 steps gives 2.5 and
    // becomes 3. With bounds 100..0 the slider runs backwards, so 100 is position 0 and 0 is
    // position 10.
    const SCase cases[] = {
        {500, 5000, 1000, 45, 5}, {1, 1000, 300, 10, 3}, {0, 100, 25, 10, 3},   {0, 256, 128, 256, 128},
        {0, 5000, 2000, 10, 4},   {0, 200, 80, 10, 4},   {1000, 10000, 5000, 9, 4}, {100, 0, 100, 10, 0},
        {100, 0, 0, 10, 10},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(SliderPositionOf(c.Bound0, c.BoundLast, c.Value, c.Steps), c.Position)
            << c.Bound0 << ".." << c.BoundLast << " " << c.Value;
    // Equal bounds leave a range of zero, which the value cannot be divided by.
    EXPECT_FALSE(SetSliderFromValue(nullptr, 1, 5, 5, 5, 10));
}

// The pages' trackbars are set through the same call: the position lands on the control.
TEST(SettingWork, SetSliderFromValueMovesTheTrackbar) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    // Registers the trackbar's window class; without it the control below could not be created.
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    // For a child window the menu argument carries the control id, here the 1031 by which the
    // slider is looked up in its parent.
    HWND trackbar = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD, 0, 0, 200, 30, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(1031)), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(trackbar, nullptr);
    struct SCase {
        int32_t Bound0, BoundLast, Value, Steps, Position;
    };
    for (const SCase& c : {SCase{500, 5000, 1000, 45, 5}, SCase{1, 1000, 300, 10, 3}}) {
        // A trackbar limits its position to its range, so the range must match the step count
        // before the position is set.
        SendMessageW(trackbar, TBM_SETRANGE, FALSE, MAKELPARAM(0, c.Steps));
        // Back to 0, so that the position read afterwards comes from the call under test and not
        // from the case before.
        SendMessageW(trackbar, TBM_SETPOS, TRUE, 0);
        EXPECT_TRUE(SetSliderFromValue(parent, 1031, c.Bound0, c.BoundLast, c.Value, c.Steps));
        EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), c.Position) << c.Value;
    }
    // Equal bounds are refused and leave the position alone.
    EXPECT_FALSE(SetSliderFromValue(parent, 1031, 7, 7, 7, 10));
    // The 3 is left over from the second case above.
    EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), 3);
    // Destroying the parent destroys the trackbar with it.
    DestroyWindow(parent);
}

TEST(SettingWork, ControlHelpIsFoundByAnyOfItsFourIds) {
    // Ids not given in a row are 0, and the row that starts with -1 ends the table.
    const SControlHelpRow table[] = {{{10, 11}, L"a"}, {{12, 0, 0, 13}, L"b"}, {{-1}, nullptr}};
    EXPECT_STREQ(FindControlHelp(table, 11)->Text, L"a");
    // The match is in the fourth place, behind two zeros, so a zero must not end the search within
    // a row.
    EXPECT_STREQ(FindControlHelp(table, 13)->Text, L"b");
    // The unused places hold 0, so a plain comparison would find the first row; id 0 has to count
    // as no control.
    EXPECT_EQ(FindControlHelp(table, 0), nullptr);
    EXPECT_EQ(FindControlHelp(table, 14), nullptr);
    EXPECT_EQ(FindControlHelp(nullptr, 10), nullptr);
}

TEST(SettingWork, OutlinesLieInsideTheRectangle) {
    BITMAPINFO info = {};
    // The negative height puts the top row first in memory, and 8 pixels of 32 bits need no
    // padding, so pixel (x, y) is at y * 8 + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HGDIOBJ pen = SelectObject(dc, GetStockObject(WHITE_PEN));
    // The right and bottom bounds are exclusive: the outline covers columns 1 to 4 and rows 1 to
    // 3.
    EXPECT_TRUE(DrawRectOutline(RECT{1, 1, 5, 4}, dc));
    // GDI may hold drawing calls back in a batch; they must be finished before the bitmap's memory
    // is read directly.
    GdiFlush();
    const uint32_t* pixels = static_cast<const uint32_t*>(bits);
    // The top byte of a 32-bit pixel carries no color, so it is masked off.
    auto lit = [&](int x, int y) { return (pixels[y * 8 + x] & 0xFFFFFF) != 0; };
    // The four corners and a point each on the top and left edges.
    for (POINT p : {POINT{1, 1}, POINT{4, 1}, POINT{4, 3}, POINT{1, 3}, POINT{2, 1}, POINT{1, 2}})
        EXPECT_TRUE(lit(p.x, p.y)) << p.x << "," << p.y;
    // Just past the right edge, just below the bottom edge, inside the rectangle and outside its
    // top left corner.
    for (POINT p : {POINT{5, 1}, POINT{1, 4}, POINT{2, 2}, POINT{0, 0}})
        EXPECT_FALSE(lit(p.x, p.y)) << p.x << "," << p.y;
    // The old objects go back first, because a bitmap cannot be deleted properly while it is
    // selected into a device context.
    SelectObject(dc, pen);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(SettingWork, RestoringARecordMakesItTheProgramsSettings) {
    // g_systemInf is shared by the whole test program, so its content is kept here and put back at
    // the end.
    CSystemInf saved = g_systemInf;
    CSystemInf record = ChangedRecord();
    EXPECT_TRUE(RestoreSettingsRecord(&record));
    // 40 and the volume of 10 are the values that ChangedRecord sets.
    EXPECT_EQ(g_systemInf.GetTextSpeed(), 40);
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 10);
    // Without a record there is nothing to restore, and the call reports that with false.
    EXPECT_FALSE(RestoreSettingsRecord(nullptr));
    g_systemInf = saved;
}
