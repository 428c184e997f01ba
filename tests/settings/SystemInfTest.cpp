// The settings record: defaults, ranges, refusals, the answers that ignore what is stored,
// confirmations, the default key assignment, reset, and the temporary settings file image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/GameRes/GameRes.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"

namespace {

// Counts the "error" lines reported while it lives.
class CErrorCount {
public:
    // Sets the shared count to zero and installs the hook, so a count covers only reports made
    // after this point. Use one object at a time: the counter is static, and the destructor
    // removes the hook instead of restoring an earlier one.
    CErrorCount() {
        s_count = 0;
        SetReportHook(Hook);
    }
    ~CErrorCount() { SetReportHook(nullptr); }
    int Count() const { return s_count; }

private:
    // The low 16 bits of the flags hold the report type and the bits above are ignored. A line
    // counts only if it is of type REPORT_ERROR and its text contains "error"; a null text is
    // skipped.
    static int Hook(uint32_t flags, const wchar_t* text, uintptr_t) {
        if ((flags & 0xFFFF) == REPORT_ERROR && text && std::wcsstr(text, L"error")) ++s_count;
        return 0;
    }
    // The hook is a plain function pointer with no object behind it, so the count has to be
    // static.
    static int s_count;
};
int CErrorCount::s_count = 0;

CSystemInf FreshRecord() {
    CSystemInf r;
    // A zero fill would hide a member that the reset forgot and whose default is 0; with 0xAB it
    // reads back as an odd value. The cast to void* states that raw bytes are meant to be written
    // over a class object.
    std::memset(static_cast<void*>(&r), 0xAB, sizeof(r));  // the reset must not leave anything behind
    ResetSystemSettingsRecord(&r);
    return r;
}

using Getter = std::function<int64_t(const CSystemInf&)>;

}  // namespace

TEST(SystemSettingsRecord, DefaultsOfEveryGroup) {
    const CSystemInf r = FreshRecord();
    // Each row pairs a getter with the value expected right after a reset. The values are widened
    // to int64_t, so that booleans, unsigned values and negative ones such as -1 fit one table.
    const struct {
        const char* Name;
        Getter Get;
        int64_t Expected;
    } cases[] = {
        {"adapter", [](const CSystemInf& s) { return s.GetBootSetting().AdapterIndex; }, 0},
        {"device type", [](const CSystemInf& s) { return s.GetBootSetting().DeviceType; }, 1},
        {"screen mode", [](const CSystemInf& s) { return s.GetBootSetting().ScreenFormat; }, 0},
        {"texture format", [](const CSystemInf& s) { return s.GetBootSetting().TextureFormat; }, 21},
        {"filtering", [](const CSystemInf& s) { return s.GetBootSetting().TextureFilter; }, 1},
        {"multisample", [](const CSystemInf& s) { return s.GetBootSetting().AntiAliasing; }, 0},
        {"hardware vp", [](const CSystemInf& s) { return s.GetBootSetting().HardwareVertexProcessing; }, 1},
        {"vsync", [](const CSystemInf& s) { return s.GetBootSetting().VerticalSync; }, 0},
        {"pixel shader", [](const CSystemInf& s) { return s.IsBootPixelShaderEnabled(); }, 1},
        {"vertex shader", [](const CSystemInf& s) { return s.IsBootVertexShaderEnabled(); }, 1},
        {"mip map", [](const CSystemInf& s) { return s.GetBootSetting().MipMaps; }, 0},
        {"window left", [](const CSystemInf& s) { return s.GetWindowLeft(); }, 0},
        {"window mode", [](const CSystemInf& s) { return s.IsWindowMode(); }, 1},
        {"frame rate", [](const CSystemInf& s) { return s.GetFrameRateIndex(); }, 2},
        {"frame interval", [](const CSystemInf& s) { return s.GetFrameInterval(); }, 16},
        {"opacity", [](const CSystemInf& s) { return s.GetWindowOpacity(); }, 128},
        {"transition", [](const CSystemInf& s) { return s.IsTransitionEnabled(false); }, 1},
        {"heavy effect", [](const CSystemInf& s) { return s.IsHeavyImageEffectEnabled(false); }, 1},
        {"object animation", [](const CSystemInf& s) { return s.IsEffectKindEnabled(2, false); }, 1},
        {"interface animation", [](const CSystemInf& s) { return s.IsInterfaceAnimationEnabled(); }, 1},
        {"confirm 20", [](const CSystemInf& s) { return s.IsConfirmationEnabled(20); }, 1},
        {"bgm on", [](const CSystemInf& s) { return s.IsBgmEnabled(); }, 1},
        {"ducking on", [](const CSystemInf& s) { return s.IsBgmDuckingEnabled(); }, 1},
        {"sound bit 5", [](const CSystemInf& s) { return s.IsSoundKindEnabled(5); }, 0},
        {"volume bgm", [](const CSystemInf& s) { return s.GetVolume(VOLUME_BGM); }, 127},
        {"volume se", [](const CSystemInf& s) { return s.GetVolume(VOLUME_SE); }, 153},
        {"volume voice", [](const CSystemInf& s) { return s.GetVolume(VOLUME_VOICE); }, 153},
        {"volume system", [](const CSystemInf& s) { return s.GetVolume(VOLUME_SYSTEM_SOUND); }, 76},
        {"volume ducked", [](const CSystemInf& s) { return s.GetVolume(VOLUME_BGM_UNDER_VOICE); }, 153},
        {"voice char 31", [](const CSystemInf& s) { return s.IsCharacterVoiceEnabled(31); }, 1},
        {"voice volume 5", [](const CSystemInf& s) { return s.GetCharacterVoiceVolume(5); }, 255},
        {"duck fade", [](const CSystemInf& s) { return s.GetBgmDuckFadeTime(); }, 1000},
        {"voice waits", [](const CSystemInf& s) { return s.IsVoiceWaitForBgmFade(); }, 0},
        {"text speed", [](const CSystemInf& s) { return s.GetTextSpeed(); }, 20},
        {"auto base", [](const CSystemInf& s) { return s.GetAutoPageWaitBase(); }, 2000},
        {"auto per char", [](const CSystemInf& s) { return s.GetAutoPageWaitPerChar(); }, 80},
        {"decoration", [](const CSystemInf& s) { return s.IsTextDecorationEnabled(); }, 1},
        {"char colours", [](const CSystemInf& s) { return s.IsCharacterTextColorEnabled(); }, 1},
        {"simple text", [](const CSystemInf& s) { return s.IsSimpleTextWhileSkipping(); }, 0},
        {"choice skip", [](const CSystemInf& s) { return s.IsChoiceCancelsSkip(); }, 1},
        {"click auto", [](const CSystemInf& s) { return s.IsClickCancelsAuto(); }, 1},
        {"skip unread", [](const CSystemInf& s) { return s.IsSkipUnreadText(); }, 0},
        {"extra mask 1", [](const CSystemInf& s) { return s.GetExtraOptionMask1(); }, 7},
        {"extra mask 2", [](const CSystemInf& s) { return s.GetExtraOptionMask2(); }, 1},
        {"settings page", [](const CSystemInf& s) { return s.GetLastSettingsPage(); }, -1},
        {"save page", [](const CSystemInf& s) { return s.GetSaveScreenPage(); }, 0},
        {"last used", [](const CSystemInf& s) { return s.GetLastUsedSaveIndex(); }, 0},
        {"last written", [](const CSystemInf& s) { return s.GetLastWrittenSaveIndex(); }, -1},
        {"ask comment", [](const CSystemInf& s) { return s.IsSaveCommentEnabled(); }, 1},
        {"size mode", [](const CSystemInf& s) { return s.GetWindowSizeMode(); }, 0},
        {"spare value", [](const CSystemInf& s) { return s.GetSpareValue(); }, 500},
        {"wheel opens", [](const CSystemInf& s) { return s.IsWheelOpensBackLog(); }, 1},
        {"wheel closes", [](const CSystemInf& s) { return s.IsWheelClosesBackLog(); }, 1},
        {"wheel advances", [](const CSystemInf& s) { return s.IsWheelAdvancesText(); }, 1},
        {"auto move", [](const CSystemInf& s) { return s.IsAutoMoveCursor(); }, 0},
        {"mouse stops move", [](const CSystemInf& s) { return s.IsMouseMoveStopsAutoMove(); }, 0},
        {"auto move time", [](const CSystemInf& s) { return s.GetAutoMoveCursorTime(); }, 300},
        {"auto hide", [](const CSystemInf& s) { return s.IsCursorAutoHide(); }, 0},
        {"hide delay", [](const CSystemInf& s) { return s.GetCursorHideDelay(false); }, -1},
        {"hide delay raw", [](const CSystemInf& s) { return s.GetCursorHideDelay(true); }, 5000},
        {"right button", [](const CSystemInf& s) { return s.GetRightButtonAction(); }, 0},
        {"middle button", [](const CSystemInf& s) { return s.GetMiddleButtonAction(); }, 1},
        {"pause inactive", [](const CSystemInf& s) { return s.IsPauseWhenInactive(); }, 1},
        {"keep display", [](const CSystemInf& s) { return s.IsKeepDisplayOn(); }, 0},
        {"deny suspend", [](const CSystemInf& s) { return s.IsDenySuspend(); }, 0},
        {"controller", [](const CSystemInf& s) { return s.GetControllerType(); }, 0},
        {"vibrate focus", [](const CSystemInf& s) { return s.IsVibrateOnFocus(); }, 1},
        {"slider", [](const CSystemInf& s) { return s.IsSliderInputAccepted(); }, 0},
        {"vib device", [](const CSystemInf& s) { return s.GetVibrationDevice(); }, 0},
        {"high effect", [](const CSystemInf& s) { return s.GetHighFrequencyVibrationEffect(); }, 1},
        {"high strength", [](const CSystemInf& s) { return s.GetHighFrequencyVibrationStrength(); }, 100},
        {"low effect", [](const CSystemInf& s) { return s.GetLowFrequencyVibrationEffect(); }, 2},
        {"low strength", [](const CSystemInf& s) { return s.GetLowFrequencyVibrationStrength(); }, 100},
        {"xinput vib", [](const CSystemInf& s) { return s.IsXInputVibrationEnabled(); }, 0},
        {"xinput strength", [](const CSystemInf& s) { return s.GetVibrationStrength(); }, 100},
        {"boot dialog", [](const CSystemInf& s) { return s.IsShowBootDialog(); }, 1},
        {"gallery sound", [](const CSystemInf& s) { return s.IsGallerySoundEnabled(); }, 1},
        {"voice stop", [](const CSystemInf& s) { return s.GetVoiceStopMode(); }, 0},
        {"spare 1", [](const CSystemInf& s) { return s.IsSpareSwitch1(); }, 1},
        {"spare 2", [](const CSystemInf& s) { return s.IsSpareSwitch2(); }, 0},
        {"spare 5", [](const CSystemInf& s) { return s.IsSpareSwitch5(); }, 1},
        {"spare 6", [](const CSystemInf& s) { return s.IsSpareSwitch6(); }, 0},
        {"spare choice 1", [](const CSystemInf& s) { return s.GetSpareChoice1(); }, 0},
        {"tray", [](const CSystemInf& s) { return s.IsTraySwitch(); }, 1},
        {"option A", [](const CSystemInf& s) {
             int64_t bits = 0;
             // Switch i goes to bit i, so one number checks the whole group. On, off, off, on, on,
             // on gives 1 + 8 + 16 + 32 = 57, which is 0x39.
             for (uint32_t i = 0; i < kOptionSwitchACount; ++i) bits |= int64_t{s.IsOptionSwitchA(i)} << i;
             return bits;
         }, 0x39},  // 1, 0, 0, 1, 1, 1
        {"option B", [](const CSystemInf& s) {
             int64_t bits = 0;
             // Packed in the same way: off, on, on, on, off gives 2 + 4 + 8 = 14, which is 0x0E.
             for (uint32_t i = 0; i < kOptionSwitchBCount; ++i) bits |= int64_t{s.IsOptionSwitchB(i)} << i;
             return bits;
         }, 0x0E},  // 0, 1, 1, 1, 0
        {"option choice B", [](const CSystemInf& s) { return s.GetOptionChoiceB(); }, 0},
        {"stretch", [](const CSystemInf& s) { return s.IsFullScreenStretch(); }, 0},
        {"spare 7", [](const CSystemInf& s) { return s.IsSpareSwitch7(); }, 0},
    };
    // The row's name is added to the message, since a failure in the loop would otherwise not say
    // which setting is wrong.
    for (const auto& c : cases) EXPECT_EQ(c.Get(r), c.Expected) << c.Name;

    // Character colours come from the speaker table; 0..2 start with their own colour off.
    for (uint32_t n = 0; n < kCharacterSettingCount; ++n) {
        // Only the low 24 bits are kept for the comparison; the record returns its colour without
        // the top byte.
        const uint32_t color = GetSpeakerNameColor(n) & 0xFFFFFF;
        EXPECT_EQ(r.GetCharacterTextColor(n, true), color) << n;
        EXPECT_EQ(r.IsCharacterOwnColorEnabled(n), n >= 3) << n;
        // With false the getter respects the own-colour switch and answers 0xFFFFFFFF when it is
        // off. With true it returns the stored colour regardless, as checked two lines above.
        EXPECT_EQ(r.GetCharacterTextColor(n, false), n >= 3 ? color : 0xFFFFFFFFu) << n;
    }
}

TEST(SystemSettingsRecord, SettersClampToTheirRanges) {
    // A row sets Value on a fresh record and expects to read Expected. Set takes an int64_t and
    // narrows it to the setter's own parameter type, so one table can serve setters of different
    // widths.
    struct SCase {
        const char* Name;
        std::function<void(CSystemInf&, int64_t)> Set;
        Getter Get;
        int64_t Value;
        int64_t Expected;
    };
    // Builds a row for a given channel number whose getter reads the voice channel whatever that
    // number is. Name and values are placeholders that the caller fills in.
    const auto volume = [](uint32_t ch) {
        return SCase{"", [ch](CSystemInf& s, int64_t v) { s.SetVolume(ch, static_cast<int32_t>(v)); },
                     [](const CSystemInf& s) { return s.GetVolume(VOLUME_VOICE); }, 0, 0};
    };
    SCase voiceByChannel7 = volume(7);  // 7 mod 5 is the voice channel
    voiceByChannel7.Name = "volume channel 7";
    // 99 lies within the volume range, so it must arrive unchanged; the row tests where the value
    // lands and not clamping.
    voiceByChannel7.Value = voiceByChannel7.Expected = 99;
    // The allowed range is 500 to 5000: both 0 and 499 give 500, while 5001 and 0xFFFFFFFF give
    // 5000. The last one would slip under the upper limit if it were compared as a signed -1.
    const auto duck = [](CSystemInf& s, int64_t v) { s.SetBgmDuckFadeTime(static_cast<uint32_t>(v)); };
    const auto duckGet = [](const CSystemInf& s) { return int64_t{s.GetBgmDuckFadeTime()}; };
    // The range is 1 to 30000. 70000 cut to 16 bits would be 4464, an ordinary value within the
    // range, so the expected 30000 shows that clamping comes before any narrowing.
    const auto move = [](CSystemInf& s, int64_t v) { s.SetAutoMoveCursorTime(static_cast<uint32_t>(v)); };
    const auto moveGet = [](const CSystemInf& s) { return int64_t{s.GetAutoMoveCursorTime()}; };
    const auto hide = [](CSystemInf& s, int64_t v) { s.SetCursorHideDelay(static_cast<uint32_t>(v)); };
    // The raw form is read because auto-hide is off after a reset, and the other form would answer
    // -1 whatever delay is stored.
    const auto hideGet = [](const CSystemInf& s) { return int64_t{s.GetCursorHideDelay(true)}; };
    // The volume is passed as a signed number, so -4 has to end at 0 and not wrap to a large
    // value; 300 ends at 255.
    const auto vol = [](CSystemInf& s, int64_t v) { s.SetVolume(VOLUME_BGM, static_cast<int32_t>(v)); };
    const auto volGet = [](const CSystemInf& s) { return int64_t{s.GetVolume(VOLUME_BGM)}; };
    // The setter takes 32 bits and the limit is 255. The low byte of 0x10080 is 0x80 = 128, which
    // is also the default, so cutting before clamping would give a believable but wrong 128.
    const auto opacity = [](CSystemInf& s, int64_t v) { s.SetWindowOpacity(static_cast<uint32_t>(v)); };
    const auto opacityGet = [](const CSystemInf& s) { return int64_t{s.GetWindowOpacity()}; };
    // 16 is the highest device number kept, so 17 becomes 16.
    const auto device = [](CSystemInf& s, int64_t v) { s.SetVibrationDevice(static_cast<uint8_t>(v)); };
    const auto deviceGet = [](const CSystemInf& s) { return int64_t{s.GetVibrationDevice()}; };
    // Strengths end at 100: 101 here and 255 for the low-frequency motor both come back as 100.
    const auto strength = [](CSystemInf& s, int64_t v) { s.SetVibrationStrength(static_cast<uint8_t>(v)); };
    const auto strengthGet = [](const CSystemInf& s) { return int64_t{s.GetVibrationStrength()}; };
    const auto low = [](CSystemInf& s, int64_t v) { s.SetLowFrequencyVibrationStrength(static_cast<uint8_t>(v)); };
    const auto lowGet = [](const CSystemInf& s) { return int64_t{s.GetLowFrequencyVibrationStrength()}; };
    // This setter does not clamp. 3 is dropped and the default of 1 remains, while 0 is taken
    // over.
    const auto effect = [](CSystemInf& s, int64_t v) { s.SetHighFrequencyVibrationEffect(static_cast<uint8_t>(v)); };
    const auto effectGet = [](const CSystemInf& s) { return int64_t{s.GetHighFrequencyVibrationEffect()}; };
    const auto spare = [](CSystemInf& s, int64_t v) { s.SetSpareValue(static_cast<uint32_t>(v)); };
    const auto spareGet = [](const CSystemInf& s) { return int64_t{s.GetSpareValue()}; };
    // 3 is not clamped down to 2 but reads back as 0, which is also the value after a reset; 2 is
    // accepted.
    const auto choiceB = [](CSystemInf& s, int64_t v) { s.SetOptionChoiceB(static_cast<uint8_t>(v)); };
    const auto choiceBGet = [](const CSystemInf& s) { return int64_t{s.GetOptionChoiceB()}; };
    const SCase cases[] = {
        {"volume high", vol, volGet, 300, 255},
        {"volume low", vol, volGet, -4, 0},
        {"volume in range", vol, volGet, 200, 200},
        voiceByChannel7,
        {"duck low", duck, duckGet, 0, 500},
        {"duck 499", duck, duckGet, 499, 500},
        {"duck in range", duck, duckGet, 2500, 2500},
        {"duck high", duck, duckGet, 5001, 5000},
        {"duck huge", duck, duckGet, 0xFFFFFFFF, 5000},
        {"opacity high", opacity, opacityGet, 256, 255},
        {"opacity huge", opacity, opacityGet, 0x10080, 255},
        {"move zero", move, moveGet, 0, 1},
        {"move high", move, moveGet, 30001, 30000},
        {"move past 16 bits", move, moveGet, 70000, 30000},
        {"hide low", hide, hideGet, 200, 1000},
        {"hide high", hide, hideGet, 60000, 10000},
        {"hide in range", hide, hideGet, 2000, 2000},
        {"vibration device", device, deviceGet, 17, 16},
        {"strength", strength, strengthGet, 101, 100},
        {"low strength", low, lowGet, 255, 100},
        {"effect 3 ignored", effect, effectGet, 3, 1},
        {"effect 0", effect, effectGet, 0, 0},
        {"spare value", spare, spareGet, 10001, 10000},
        {"choice B other", choiceB, choiceBGet, 3, 0},
        {"choice B 2", choiceB, choiceBGet, 2, 2},
    };
    // Each row gets its own fresh record, so a value left by one row cannot help or spoil the
    // next.
    for (const SCase& c : cases) {
        CSystemInf r = FreshRecord();
        c.Set(r, c.Value);
        EXPECT_EQ(c.Get(r), c.Expected) << c.Name;
    }

    // The hide delay setter keeps the auto-hide switch, and the switch keeps the delay.
    CSystemInf r = FreshRecord();
    // The switch goes on before the delay is set, so the check below shows that storing 60000,
    // clamped to 10000, leaves the switch alone.
    r.SetCursorAutoHide(true);
    r.SetCursorHideDelay(60000);
    EXPECT_TRUE(r.IsCursorAutoHide());
    EXPECT_EQ(r.GetCursorHideDelay(false), 10000);
    r.SetCursorAutoHide(false);
    // Switched off, the plain getter answers -1, but the raw form still holds 10000, so the delay
    // is back once auto-hide is turned on again.
    EXPECT_EQ(r.GetCursorHideDelay(false), -1);
    EXPECT_EQ(r.GetCursorHideDelay(true), 10000);
}

TEST(SystemSettingsRecord, RefusalsReportAndKeepTheMember) {
    // A row makes one call and checks three things: what the call answers, how many errors it
    // reports, and what the member holds afterwards. For a refused call, Expected is therefore the
    // value from before the call or the getter's answer for a bad index.
    struct SCase {
        const char* Name;
        std::function<bool(CSystemInf&)> Call;  // answers the call's own result
        bool Result;
        int Errors;
        Getter Get;
        int64_t Expected;
    };
    // Several rows come in pairs at a limit, such as frame rate 4 accepted and 5 refused. Refusals
    // differ in noise: a character number past the table, such as 6, fails silently with 0 errors,
    // while a value out of range reports one. The effect kind row reads kind 3, the neighbour of
    // the refused kind 4, to show that its switch is intact.
    const SCase cases[] = {
        {"frame rate 4", [](CSystemInf& s) { return s.SetFrameRateIndex(4); }, true, 0,
         [](const CSystemInf& s) { return int64_t{s.GetFrameInterval()}; }, 1},
        {"frame rate 5", [](CSystemInf& s) { return s.SetFrameRateIndex(5); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.GetFrameRateIndex()}; }, 2},
        {"cursor 5", [](CSystemInf& s) { return s.SetCursorShape(5); }, true, 0,
         [](const CSystemInf& s) { return int64_t{s.GetCursorShape()}; }, 5},
        {"cursor 6", [](CSystemInf& s) { return s.SetCursorShape(6); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.GetCursorShape()}; }, 0},
        {"right button 2", [](CSystemInf& s) { return s.SetRightButtonAction(2); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.GetRightButtonAction()}; }, 0},
        {"middle button 0", [](CSystemInf& s) { return s.SetMiddleButtonAction(0); }, true, 0,
         [](const CSystemInf& s) { return int64_t{s.GetMiddleButtonAction()}; }, 0},
        {"voice volume char 6", [](CSystemInf& s) { return s.SetCharacterVoiceVolume(6, 10); }, false, 0,
         [](const CSystemInf& s) { return int64_t{s.GetCharacterVoiceVolume(6)}; }, 0},
        {"voice volume 256", [](CSystemInf& s) { return s.SetCharacterVoiceVolume(0, 256); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.GetCharacterVoiceVolume(0)}; }, 255},
        {"voice volume 40", [](CSystemInf& s) { return s.SetCharacterVoiceVolume(0, 40); }, true, 0,
         [](const CSystemInf& s) { return int64_t{s.GetCharacterVoiceVolume(0)}; }, 40},
        {"effect kind 4", [](CSystemInf& s) { return s.SetEffectKindEnabled(4, false); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.IsEffectKindEnabled(3, false)}; }, 1},
        {"spare choice 4", [](CSystemInf& s) { return s.SetSpareChoice1(4); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.GetSpareChoice1()}; }, 0},
        {"colour char 6", [](CSystemInf& s) { return s.SetCharacterTextColor(6, 0x123456); }, false, 0,
         [](const CSystemInf& s) { return int64_t{s.GetCharacterTextColor(6, true)}; }, 0xFFFFFFFF},
        {"boot block itself",
         [](CSystemInf& s) { return s.SetBootSetting(&s.GetBootSetting()); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.GetBootSetting().DeviceType}; }, 1},
        {"boot block missing", [](CSystemInf& s) { return s.SetBootSetting(nullptr); }, false, 1,
         [](const CSystemInf& s) { return int64_t{s.GetBootSetting().TextureFormat}; }, 21},
    };
    for (const SCase& c : cases) {
        CSystemInf r = FreshRecord();
        // The counter is created anew for each row, so it starts at 0 and counts only the reports
        // of that row.
        CErrorCount errors;
        EXPECT_EQ(c.Call(r), c.Result) << c.Name;
        EXPECT_EQ(errors.Count(), c.Errors) << c.Name;
        EXPECT_EQ(c.Get(r), c.Expected) << c.Name;
    }
    CSystemInf r = FreshRecord();
    CErrorCount errors;
    // Asking about an unknown kind is reported as well, and the force flag does not turn the
    // answer into true.
    EXPECT_FALSE(r.IsEffectKindEnabled(4, true));
    EXPECT_EQ(errors.Count(), 1);
    // Index 2 is the default after a reset and has a name. Index 4 is a valid setting with an
    // interval of 1, yet it has no name of its own and falls to "unknown".
    EXPECT_EQ(std::wstring(r.GetFrameRateName()), L"60");
    r.SetFrameRateIndex(4);
    EXPECT_EQ(std::wstring(r.GetFrameRateName()), L"unknown");
}

TEST(SystemSettingsRecord, GettersThatIgnoreWhatIsStored) {
    CSystemInf r = FreshRecord();
    // Each setter here is given a value that differs from what its getter answers, so a getter
    // that began to use the stored member would be noticed below.
    r.SetTextAntialiasLevel(0);
    r.SetWheelStep(5);
    r.SetAutoSelectDefaultEnabled(false);
    r.SetSaveCommentPrefill(false);
    r.SetSpareSwitch3(true);
    EXPECT_EQ(r.GetTextAntialiasLevel(), 6);
    EXPECT_EQ(r.GetWheelStep(), 1);
    EXPECT_TRUE(r.IsAutoSelectDefaultEnabled());
    EXPECT_TRUE(r.IsSaveCommentPrefill());
    EXPECT_FALSE(r.IsSpareSwitch3());
    // The request is accepted but not visible to the query, so code that waits for it to turn true
    // would wait for ever.
    SetRollbackRequest(true);
    EXPECT_FALSE(IsRollbackRequested());
    SetRollbackRequest(false);
    EXPECT_EQ(GetMainLoopMode(), 0u);
    EXPECT_FALSE(IsCaptionOptionOn());
    {
        CErrorCount errors;
        EXPECT_TRUE(SetDataSourceMode(0));
        EXPECT_EQ(errors.Count(), 0);
        // Mode 3 is refused and reported, whereas mode 0 was accepted quietly. The query below
        // still answers 2, which is neither of the two.
        EXPECT_FALSE(SetDataSourceMode(3));
        EXPECT_EQ(errors.Count(), 1);
    }
    EXPECT_EQ(GetDataSourceMode(), 2);
    SetFurtherFlag1(true);
    SetFurtherFlag2(true);
    EXPECT_FALSE(IsFurtherFlag1());
    EXPECT_FALSE(IsFurtherFlag2());
    EXPECT_TRUE(SystemInfConstantTrue1() && SystemInfConstantTrue2() && SystemInfConstantTrue3());
    EXPECT_EQ(std::wstring(SystemInfEmptyText()), L"");
    // Type 2 is the last one with a name. Numbers beyond the table give a readable "Unknown" and
    // not a null pointer, so the result can be used as text directly; the button names behave
    // alike, with 1 as the last.
    EXPECT_EQ(std::wstring(GetControllerTypeName(2)), L"XInput");
    EXPECT_EQ(std::wstring(GetControllerTypeName(3)), L"Unknown");
    EXPECT_EQ(std::wstring(GetMouseButtonActionName(1)), L"ShowWindow");
    EXPECT_EQ(std::wstring(GetMouseButtonActionName(2)), L"Unknown");
}

TEST(SystemSettingsRecord, SwitchesThatShareAMember) {
    CSystemInf r = FreshRecord();
    // Transitions off turn every effect kind off unless forced.
    r.SetTransitionEnabled(0);
    EXPECT_EQ(r.IsTransitionEnabled(false), 0u);
    // The flag has no effect here, because the stored value itself is 0. For effect kinds it does
    // matter: forced, kind 2 is on even while transitions are off.
    EXPECT_EQ(r.IsTransitionEnabled(true), 0u);
    EXPECT_FALSE(r.IsEffectKindEnabled(2, false));
    EXPECT_TRUE(r.IsEffectKindEnabled(2, true));
    r.SetTransitionEnabled(3);
    // The getter hands back the stored number 3 and not just 1, so callers should test it for
    // non-zero instead of comparing it with 1.
    EXPECT_EQ(r.IsTransitionEnabled(false), 3u);
    // The interface switch is bits 0 and 1 of the animation mask; kind 2 is its own.
    r.SetInterfaceAnimationEnabled(false);
    EXPECT_FALSE(r.IsEffectKindEnabled(0, false));
    EXPECT_FALSE(r.IsEffectKindEnabled(1, false));
    // Switching the interface off clears kinds 0 and 1 together and must leave the object
    // animation in kind 2 as it was.
    EXPECT_TRUE(r.IsEffectKindEnabled(2, false));
    r.SetEffectKindEnabled(1, true);
    // Only kind 1 was turned back on and kind 0 is still off, so one of the two bits is enough for
    // the interface switch to count as on.
    EXPECT_TRUE(r.IsInterfaceAnimationEnabled());
    // Sound switches are bits of one mask; character voices of another.
    r.SetVoiceEnabled(false);
    EXPECT_FALSE(r.IsSoundKindEnabled(SOUND_KIND_VOICE));
    // Clearing the voice bit must not disturb the other sound kinds in the same mask. The
    // neighbouring character 3 below is the same check for the voice mask.
    EXPECT_TRUE(r.IsSoundEffectEnabled());
    r.DisableCharacterVoice(4);
    EXPECT_FALSE(r.IsCharacterVoiceEnabled(4));
    EXPECT_TRUE(r.IsCharacterVoiceEnabled(3));
    // The colour and its own-colour switch share a member without touching each other.
    r.SetCharacterOwnColorEnabled(1, true);
    // The top byte 0xFF is more than the colour part can hold. It must be dropped, or it would
    // spill into the own-colour switch in the same member; 0x123456 is what remains.
    r.SetCharacterTextColor(1, 0xFF123456);
    EXPECT_EQ(r.GetCharacterTextColor(1, false), 0x123456u);
    r.SetCharacterOwnColorEnabled(1, false);
    // Turning the own colour off hides the stored colour but does not erase it: the raw read below
    // still gives 0x123456.
    EXPECT_EQ(r.GetCharacterTextColor(1, false), 0xFFFFFFFFu);
    EXPECT_EQ(r.GetCharacterTextColor(1, true), 0x123456u);
    // Vibration is available by the controller type's own switch.
    EXPECT_FALSE(r.IsVibrationAvailable());
    r.SetControllerType(1);
    // Controller type 1 does not look at this switch: vibration stays unavailable until a device
    // other than 0 is chosen, here 3.
    r.SetXInputVibrationEnabled(true);
    EXPECT_FALSE(r.IsVibrationAvailable());
    r.SetVibrationDevice(3);
    EXPECT_TRUE(r.IsVibrationAvailable());
    // Type 2 is the XInput controller, and its own switch was already turned on above, so
    // vibration is available at once.
    r.SetControllerType(2);
    EXPECT_TRUE(r.IsVibrationAvailable());
    // A choice ends the play modes as its switches say.
    r.SetChoiceCancelsAuto(false);
    // The two play modes are global variables outside the record, and ApplyChoiceCancels acts on
    // them directly.
    g_SkipMode = g_AutoMode = true;
    // Cancelling skip is on by default and cancelling auto was just turned off, so only skip mode
    // ends.
    r.ApplyChoiceCancels();
    EXPECT_FALSE(g_SkipMode);
    EXPECT_TRUE(g_AutoMode);
    // Auto mode outlived the call, so it is cleared by hand to keep it from reaching later tests.
    g_AutoMode = false;
}

TEST(SystemSettingsRecord, ConfirmationKinds) {
    // ApplyConfirmationOptOut takes no record and works on the global one, so this test uses that
    // record too and puts it back at the end.
    CSystemInf saved = g_systemInf;
    for (uint32_t kind = 0; kind <= 20; ++kind) EXPECT_TRUE(g_systemInf.SetConfirmationEnabled(kind, false));
    CErrorCount errors;
    for (uint32_t kind = 0; kind <= 20; ++kind) EXPECT_FALSE(g_systemInf.IsConfirmationEnabled(kind)) << kind;
    // The two special kinds have fixed answers that do not depend on the stored bits: all ordinary
    // kinds are off here, and "always" still answers true. Neither is reported as an error.
    EXPECT_FALSE(g_systemInf.IsConfirmationEnabled(kConfirmNever));
    EXPECT_TRUE(g_systemInf.IsConfirmationEnabled(kConfirmAlways));
    EXPECT_EQ(errors.Count(), 0);
    // Kinds past 20 answer false and report one error each. The list includes 31 and 32, on both
    // sides of the width of a 32-bit mask, where a bare shift would go wrong.
    for (uint32_t kind : {21u, 24u, 31u, 32u, 1000u}) EXPECT_FALSE(g_systemInf.IsConfirmationEnabled(kind)) << kind;
    EXPECT_FALSE(g_systemInf.SetConfirmationEnabled(21, true));
    // The fixed kind can be queried but not set, so trying it is refused like an unknown kind.
    EXPECT_FALSE(g_systemInf.SetConfirmationEnabled(kConfirmAlways, true));
    // Five refused queries and two refused setters make 7.
    EXPECT_EQ(errors.Count(), 7);

    // One bit per kind.
    g_systemInf.SetConfirmationEnabled(7, true);
    for (uint32_t kind = 0; kind <= 20; ++kind) EXPECT_EQ(g_systemInf.IsConfirmationEnabled(kind), kind == 7) << kind;

    // Opting out clears the bit; a kind that is off, or no opt-out, changes nothing.
    EXPECT_TRUE(ApplyConfirmationOptOut(7, false));
    // Asked without an opt-out, the call succeeds and kind 7 stays on; only the next call, with
    // true, clears it.
    EXPECT_TRUE(g_systemInf.IsConfirmationEnabled(7));
    EXPECT_TRUE(ApplyConfirmationOptOut(7, true));
    EXPECT_FALSE(g_systemInf.IsConfirmationEnabled(7));
    EXPECT_TRUE(ApplyConfirmationOptOut(kConfirmNever, true));
    // Opting out of a fixed kind succeeds without an error but has no effect, as the next check
    // shows.
    EXPECT_TRUE(ApplyConfirmationOptOut(kConfirmAlways, true));
    EXPECT_TRUE(g_systemInf.IsConfirmationEnabled(kConfirmAlways));
    EXPECT_FALSE(ApplyConfirmationOptOut(21, true));
    // The unknown kind 21 adds exactly one report to the earlier 7.
    EXPECT_EQ(errors.Count(), 8);
    g_systemInf = saved;
}

TEST(SystemSettings, ResetRestoresTheDefaultsOfAllThree) {
    const CSystemInf saved = g_systemInf;
    // The record, the key assignment and the analog settings are each changed first, so a reset
    // that skipped one of them would be caught.
    g_systemInf.SetVolume(VOLUME_BGM, 3);
    g_systemInf.SetCursorAutoHide(true);
    g_systemInf.SetConfirmationEnabled(9, false);
    g_systemInf.SetLastWrittenSaveIndex(12);
    // "Z" is put on the menu action, which has no input among the defaults. A reset that only
    // added the defaults without clearing would leave this entry behind.
    KeyInput stray = MakeKeyInput(0, 'Z');
    g_KeyAssignInfo.Clear();
    g_KeyAssignInfo.Add(GAMEKEY_MENU, &stray);
    g_AnalogKeySettingPack.Pad.SetX(true, 1);

    ResetSystemSettings();
    const CSystemInf fresh = FreshRecord();
    // The comparison covers the raw bytes, including any padding between members. The fresh record
    // began as 0xAB and the global one held other values, so the reset has to determine each byte.
    EXPECT_EQ(std::memcmp(&g_systemInf, &fresh, sizeof(fresh)), 0);
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 127);
    EXPECT_EQ(g_systemInf.GetCursorHideDelay(), -1);
    EXPECT_TRUE(g_systemInf.IsConfirmationEnabled(9));
    EXPECT_EQ(g_systemInf.GetLastWrittenSaveIndex(), -1);
    // The expected value comes from a newly built setting of the same kind, so this check does not
    // repeat the default number.
    EXPECT_EQ(g_AnalogKeySettingPack.Pad.GetX(true), CAnalogKeySetting(g_AnalogKeySettingPack.Pad.GetKind()).GetX(true));

    // The key assignment holds exactly the 51 defaults; an action's inputs come out by input
    // code, which for "up" is the order they were entered in.
    EXPECT_EQ(g_KeyAssignInfo.GetCount(), 51u);
    // A mask of 0 means that no action is bound to this input.
    EXPECT_EQ(g_KeyAssignInfo.FindMaskOfInput(&stray), 0u);
    // Codes are listed in ascending order, as the search returns them. For "window toggle",
    // VK_SPACE (0x20) precedes VK_F4 (0x73). The empty list for the menu action expects the search
    // to find nothing at all.
    const struct {
        GameKeyMask Action;
        std::vector<int32_t> Codes;
    } actions[] = {
        {GAMEKEY_UP, {VK_UP, 0x100 + 3, 0x100 + 16, 0x2100 + 0, 0x2100 + 18}},
        {GAMEKEY_DECIDE, {VK_RETURN, 0x100 + 32, 0x2100 + 10}},
        {GAMEKEY_WINDOW_TOGGLE, {VK_SPACE, VK_F4}},
        {GAMEKEY_QUICK_LOAD, {VK_F9, 0x100 + 39, 0x2100 + 15}},
        {GAMEKEY_SETTINGS, {VK_F1}},
        {GAMEKEY_MENU, {}},
    };
    for (const auto& a : actions) {
        std::vector<int32_t> codes;
        // FindNext takes no argument, so the position of the search is kept in the assignment
        // object itself. Starting another search on the same object inside this loop would disturb
        // it.
        for (const KeyAssignEntry* e = g_KeyAssignInfo.FindFirst(a.Action); e; e = g_KeyAssignInfo.FindNext()) {
            EXPECT_EQ(e->Mask, a.Action);
            // The OR is 0 only if all three modifier fields are 0, so one check shows that the
            // default needs no Shift, Ctrl or Alt.
            EXPECT_EQ(e->Input.Shift | e->Input.Ctrl | e->Input.Alt, 0);
            codes.push_back(e->Input.Code);
        }
        EXPECT_EQ(codes, a.Codes) << a.Action;
    }
    // The default table has its own order and is read by index: 0 is the first entry, 50 the last,
    // and 51 gives null, which lets a caller walk it without knowing the count.
    const KeyAssignEntry* first = GetDefaultKeyAssignment(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Input.Code, VK_UP);
    EXPECT_EQ(GetDefaultKeyAssignment(50)->Mask, GAMEKEY_SETTINGS);
    EXPECT_EQ(GetDefaultKeyAssignment(51), nullptr);

    CErrorCount errors;
    // A null target is refused by all three resets with one report each, which makes the 3 below.
    // This one returns nothing, so the report is its only sign of failure.
    ResetSystemSettingsRecord(nullptr);
    EXPECT_FALSE(ResetKeyAssignmentToDefault(nullptr));
    EXPECT_EQ(ResetAnalogKeySettings(nullptr), E_INVALIDARG);
    EXPECT_EQ(errors.Count(), 3);
    // Only the record is put back; the key assignment and the analog settings stay at the defaults
    // that the reset gave them.
    g_systemInf = saved;
}

TEST(SystemSettings, ProcessWideSwitches) {
    EXPECT_FALSE(IsConfigurationMode());
    EnterConfigurationMode();
    EXPECT_TRUE(IsConfigurationMode());
    LeaveConfigurationMode();
    EXPECT_FALSE(IsConfigurationMode());

    const bool multiUser = IsMultiUserEnvironment();
    // The switch is set to the opposite of its current value, since the starting value depends on
    // the environment, and is restored afterwards.
    EXPECT_TRUE(SetMultiUserEnvironment(!multiUser));
    EXPECT_EQ(IsMultiUserEnvironment(), !multiUser);
    SetMultiUserEnvironment(multiUser);

    // The hold count never goes below zero.
    EXPECT_EQ(GetCursorHideHold(), 0);
    // A release without a matching hold is ignored. If it took the count to -1, the two holds
    // below would add up to 1 instead of 2.
    ChangeCursorHideHold(false);
    EXPECT_EQ(GetCursorHideHold(), 0);
    ChangeCursorHideHold(true);
    // Holds are counted, so two of them need two releases before the count is 0 again.
    ChangeCursorHideHold(true);
    EXPECT_EQ(GetCursorHideHold(), 2);
    ChangeCursorHideHold(false);
    ChangeCursorHideHold(false);
    EXPECT_EQ(GetCursorHideHold(), 0);
}

// The settings file: the record's members that it does not hold come back with their
// defaults, never as zero.
class SettingsFileTest : public testing::Test {
protected:
    // The global record is saved and the third folder is pointed at a temporary one, so that
    // saving and loading do not touch real settings. The path is passed with a closing backslash.
    void SetUp() override {
        m_saved = g_systemInf;
        SetFoldersForTest(nullptr, nullptr, (m_folder.Path() + L"\\").c_str());
    }
    // Loading also replaces the global key assignment, so it is set back to the defaults together
    // with the saved record.
    void TearDown() override {
        g_systemInf = m_saved;
        ResetKeyAssignmentToDefault(&g_KeyAssignInfo);
    }
    CTempFolder m_folder;
    CSystemInf m_saved;
};

TEST_F(SettingsFileTest, LoadKeepsTheDefaultsOfWhatTheFileDoesNotHold) {
    // Starting from the defaults makes the values set below the only differences, whatever earlier
    // tests left in the globals.
    ResetSystemSettings();
    // A window may lie partly off the left edge, so the negative position has to survive the file
    // as a signed number.
    g_systemInf.SetWindowPosition(-40, 77);
    g_systemInf.SetWindowMode(false);
    g_systemInf.SetCursorAutoHide(true);
    // 3000 is inside the allowed 1000 to 10000, so it is saved as given and differs from the
    // default of 5000.
    g_systemInf.SetCursorHideDelay(3000);
    g_systemInf.SetConfirmationEnabled(9, false);
    g_systemInf.SetFrameRateIndex(1);
    g_systemInf.SetCursorShape(1);
    ASSERT_EQ(SaveSystemFile(), S_OK);

    // With the record zeroed and the key assignment emptied, whatever is found after loading must
    // come from the file or from defaults applied by the load.
    std::memset(static_cast<void*>(&g_systemInf), 0, sizeof(g_systemInf));  // as at program start
    g_KeyAssignInfo.Clear();
    ASSERT_EQ(LoadSystemFile(), S_OK);
    EXPECT_EQ(g_systemInf.GetWindowLeft(), -40);
    EXPECT_EQ(g_systemInf.GetWindowTop(), 77);
    EXPECT_FALSE(g_systemInf.IsWindowMode());
    // Getting 3000 here, and not -1, shows that both the delay and the auto-hide switch came back.
    EXPECT_EQ(g_systemInf.GetCursorHideDelay(), 3000);
    EXPECT_FALSE(g_systemInf.IsConfirmationEnabled(9));
    // Kind 8 was left on, so it tells a restored set of switches from one that is simply zero.
    EXPECT_TRUE(g_systemInf.IsConfirmationEnabled(8));
    // 33 is the interval that belongs to frame rate index 1; the default index 2 would give 16.
    EXPECT_EQ(g_systemInf.GetFrameInterval(), 33u);
    EXPECT_EQ(g_systemInf.GetCursorShape(), 1);
    // The volume was at its default when saved and is 0 in the cleared record. Reading 127 shows
    // that the load does not leave it at zero, which would mean a silent program; the two checks
    // below do the same for the music switch and the fade time.
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 127);
    EXPECT_TRUE(g_systemInf.IsBgmEnabled());
    EXPECT_EQ(g_systemInf.GetBgmDuckFadeTime(), 1000u);
    // The assignment was emptied before the load, so the 51 entries were filled in by it.
    EXPECT_EQ(g_KeyAssignInfo.GetCount(), 51u);
}
