// Script commands 86 to 98, 108 and 109: music, sound effects and voices by number, the sound
// stack, and the waits for sound effects and voices to end.
#include "Game/AdvPart/ScriptHandlers/APS_Sound.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TestSwitches.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"

using AdvPart::CTWork_Adventure;

namespace {

constexpr uint32_t kMaxFadeMs = 30000;
constexpr int32_t kMaxVolume = 256;
// Only command 89 uses this bound: with no number to stop, it stops BGM 1 to 16, so a BGM numbered
// 17 or higher plays on through the switch.
constexpr uint32_t kBgmSwitchLast = 16;

// A fade time compared unsigned: a negative one counts as too long.
uint32_t ClampFadeUnsigned(int32_t ms) { return std::min(static_cast<uint32_t>(ms), kMaxFadeMs); }
// Command 89's fade time: zero or negative is no fade.
uint32_t ClampFadeSigned(int32_t ms) { return ms <= 0 ? 0 : std::min(static_cast<uint32_t>(ms), kMaxFadeMs); }
// Out of range volumes are pulled to the nearest end instead of failing: -5 becomes 0 and 300
// becomes 256.
int32_t ClampVolume(int32_t volume) { return std::clamp(volume, 0, kMaxVolume); }
// Fades of the commands under the skip rule: none while skipping.
uint32_t SkipRuleFade(uint32_t ms) { return IsSkippingNow() ? 0 : ms; }

// The interrupt test, then the command's n integers.
HRESULT BeginWithInts(CScenarioThread* thread, uint32_t n, int32_t* values) {
    CheckInterruptInput();
    return ReadCommandInts(thread, n, values);
}

// The common end of the sound commands. A failed sound call is reported and returned before the
// step, so the thread moves on only after a success.
HRESULT Checked(HRESULT hr, CScenarioThread* thread, bool* again) {
    if (FAILED(hr)) return REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

// Shared body of 86 and 87, which differ only in loop. The fade passes two filters:
// ClampFadeUnsigned turns -1 into 0xFFFFFFFF and so into 30000, then SkipRuleFade makes it 0 while
// skipping.
HRESULT BgmPlay(CScenarioThread* thread, bool* again, bool loop) {
    int32_t v[3];
    HRESULT hr = BeginWithInts(thread, 3, v);
    if (FAILED(hr)) return hr;
    // Must stay ahead of SkipRuleFade, which reads the skip state: if the input ends skip mode
    // here, the fade keeps its full length.
    CancelPlayModesOnInput();
    return Checked(BgmControl(SOUND_OP_PLAY, v[0], loop, SkipRuleFade(ClampFadeUnsigned(v[1])), ClampVolume(v[2])),
                   thread, again);
}

// 86 (number, fade, volume)
HRESULT BgmPlayLoopCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return BgmPlay(thread, again, true);
}

// 87 (number, fade, volume)
HRESULT BgmPlayOnceCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return BgmPlay(thread, again, false);
}

// 88 (number, fade); number 0 stops every BGM
HRESULT BgmStopCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[2];
    HRESULT hr = BeginWithInts(thread, 2, v);
    if (FAILED(hr)) return hr;
    CancelPlayModesOnInput();
    return Checked(BgmControl(SOUND_OP_STOP, v[0], false, SkipRuleFade(ClampFadeUnsigned(v[1])), 0), thread, again);
}

// 89 (number to stop, number to play, fade)
HRESULT BgmSwitchCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[3];
    HRESULT hr = BeginWithInts(thread, 3, v);
    if (FAILED(hr)) return hr;
    CancelPlayModesOnInput();
    const int32_t stop = v[0], play = v[1];
    // The signed clamp makes a fade of -1 an instant switch here, where the other BGM commands
    // would take it as 30000 ms.
    const uint32_t fade = SkipRuleFade(ClampFadeSigned(v[2]));
    // The new BGM starts first, looping and at full volume, so the two overlap during the fade. If
    // it can't start, the command fails with the old music still untouched.
    if (FAILED(hr = BgmControl(SOUND_OP_PLAY, play, true, fade, kMaxVolume))) return REPORT_HR(hr);
    if (stop != 0) {
        if (FAILED(hr = BgmControl(SOUND_OP_STOP, stop, false, fade, 0))) return REPORT_HR(hr);
    } else {
        // Number 0 means stopping whatever else may be playing. With play = 3 this stops 1, 2 and
        // 4 to 16; without the test for play, the BGM started just above would be stopped too.
        for (int32_t n = 1; n <= static_cast<int32_t>(kBgmSwitchLast); ++n) {
            if (n == play) continue;
            if (FAILED(hr = BgmControl(SOUND_OP_STOP, n, false, fade, 0))) return REPORT_HR(hr);
        }
    }
    return StepToNextCommand(thread, again);
}

// 90 (number, fade, volume)
HRESULT BgmVolumeCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[3];
    HRESULT hr = BeginWithInts(thread, 3, v);
    if (FAILED(hr)) return hr;
    CancelPlayModesOnInput();
    return Checked(BgmControl(SOUND_OP_VOLUME, v[0], false, SkipRuleFade(ClampFadeUnsigned(v[1])), ClampVolume(v[2])),
                   thread, again);
}

// 91 (number, fade, volume, loop). A number below 1 is a scenario error and the command is
// skipped: playing it as a silent number 1 would stop a looping effect 1 and start it again
// unheard, and a negative number must not end the game where 0 does not.
HRESULT Se(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[4];
    HRESULT hr = BeginWithInts(thread, 4, v);
    if (FAILED(hr)) return hr;
    if (v[0] <= 0) {
        LogScenarioError(SRC_LOC, L"script se", L"ＳＥの番号には１以上の値を指定してください。");
        return StepToNextCommand(thread, again);
    }
    const bool loop = v[3] != 0;
    uint32_t fade = ClampFadeUnsigned(v[1]);
    // While skipping, a one-shot effect is dropped, as it would only sound over lines that are
    // already gone. A looping one must still start, without a fade, because it belongs to the
    // scene that remains when skipping ends.
    if (IsSkippingNow()) {
        if (!loop) return StepToNextCommand(thread, again);
        fade = 0;
    }
    return Checked(SeControl(SOUND_OP_PLAY, v[0], loop, fade, ClampVolume(v[2])), thread, again);
}

// 92 (number, fade); number 0 stops every SE
HRESULT SeStopCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[2];
    HRESULT hr = BeginWithInts(thread, 2, v);
    if (FAILED(hr)) return hr;
    // Unlike 93, this command leaves the play modes alone and keeps its fade even while skipping.
    return Checked(SeControl(SOUND_OP_STOP, v[0], false, ClampFadeUnsigned(v[1]), 0), thread, again);
}

// 93 (number, fade, volume)
HRESULT SeVolumeCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[3];
    HRESULT hr = BeginWithInts(thread, 3, v);
    if (FAILED(hr)) return hr;
    CancelPlayModesOnInput();
    return Checked(SeControl(SOUND_OP_VOLUME, v[0], false, SkipRuleFade(ClampFadeUnsigned(v[1])), ClampVolume(v[2])),
                   thread, again);
}

// 94: the voice id is carried by the command record itself, low half first.
HRESULT PlayVoiceCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // The id comes straight from the current record, so no parameter read precedes it.
    const uint32_t id = static_cast<uint32_t>(thread->Access.Reader().GetLongValue());
    // An id of 0 and any id met while skipping play nothing, and the script simply goes on. The
    // command doesn't wait for the voice either; 109 does that.
    if (!IsSkippingNow() && id != 0) {
        PlayVoiceById(id);
        BeginVoicePlaybackFade(id);
        SetVoicePlaybackFadeState(id, VPFVS_PLAYING);
    }
    return StepToNextCommand(thread, again);
}

// 95
HRESULT StopAllVoicesCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return Checked(VoiceControl(SOUND_OP_STOP, 0, 0, false, 0), thread, again);
}

// 96
HRESULT SoundPush(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    // A full stack is a scenario error, not a failure: the script goes on with nothing saved. A
    // later 97 then takes back the entry of an earlier push, so pushes and pops no longer pair up.
    if (AdvSound::g_SoundStack.GetDepth() < static_cast<int32_t>(AdvSound::kSoundStackDepth)) {
        HRESULT hr = AdvSound::g_SoundStack.Push();
        if (FAILED(hr)) return REPORT_HR(hr);
    } else {
        LogScenarioError(SRC_LOC, L"script SoundPush",
                         L"サウンドスタックが満杯です。これ以上サウンドを退避することはできません。");
    }
    return StepToNextCommand(thread, again);
}

// 97 (fade, flags): both as given
HRESULT SoundPop(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[2];
    HRESULT hr = BeginWithInts(thread, 2, v);
    if (FAILED(hr)) return hr;
    if (AdvSound::g_SoundStack.GetDepth() > 0) {
        // The script gives the fade first and the flags second, while Pop takes the flags first,
        // hence v[1] before v[0].
        if (FAILED(hr = AdvSound::g_SoundStack.Pop(static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[0]))))
            return REPORT_HR(hr);
    } else {
        LogScenarioError(SRC_LOC, L"script SoundPop",
                         L"サウンドスタックが空です。これ以上サウンドを戻すことはできません。");
    }
    return StepToNextCommand(thread, again);
}

// 98
HRESULT SoundStackClearCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    AdvSound::g_SoundStack.ClearAll();
    return StepToNextCommand(thread, again);
}

// Declared ahead because the two functions name each other: WaitSeStep hands WaitSeResume to the
// menu handling, and WaitSeResume installs WaitSeStep again.
HRESULT WaitSeResume(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// Runs again and again until no effect sounds. The icon, wait reason and button mask are set on
// every run, so they are also right again after a menu command has come back through WaitSeResume.
HRESULT WaitSeStep(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CheckInterruptInput();
    adventure->SetWaitIconIdleShown(true);
    adventure->SetWaitReason(0);
    adventure->SetTrayButtonMask(3);
    HRESULT menu = S_OK;
    // When a menu command takes over, its result is returned at once and the effects are not
    // looked at in this run.
    if (adventure->HandleMenuCommand(&menu, thread, 0, WaitSeResume, nullptr)) return menu;
    if (IsSeNumberPlaying(0)) {
        // Input or skip mode cuts the effects off without a fade, but the handler still returns
        // and stays installed. The thread moves on in a later run, once nothing is found playing.
        if (IsInterruptInput() || g_SkipMode)
            SeControl(SOUND_OP_STOP, 0, false, 0, 0);
        else
            TestSwitchState(L"story input");
        return S_OK;
    }
    adventure->SetWaitIconIdleShown(false);
    return StepToNextFrame(thread);
}

// Only reinstalls the wait. The auto countdown is not started again, since WaitSeCommand alone
// does that.
HRESULT WaitSeResume(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckInterruptInput();
    SetHandler(thread, WaitSeStep, nullptr);
    return S_OK;
}

// 108
HRESULT WaitSeCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Clears a skip request left from before, so that it can't carry over into this wait.
    SetSkipFlag(false);
    SetTaskVisible(adventure->WaitIconTask, true);
    if (g_AutoMode) adventure->StartAutoCountdown();
    // Setting again as well lets WaitSeStep make its first test right away instead of a frame
    // later.
    SetHandler(thread, WaitSeStep, nullptr);
    *again = true;
    return S_OK;
}

// Simpler than WaitSeStep: it handles no menu command and sets no wait icon, and only input cuts
// the voices, not skip mode. After the cut it also needs another run to move on.
HRESULT WaitVoiceStep(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckInterruptInput();
    if (IsVoiceNumberPlaying(0, true)) {
        if (IsInterruptInput()) VoiceControl(SOUND_OP_STOP, 0, 0, false, 0);
        return S_OK;
    }
    return StepToNextFrame(thread);
}

// 109
HRESULT WaitVoiceCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    SetSkipFlag(false);
    SetHandler(thread, WaitVoiceStep, nullptr);
    *again = true;
    return S_OK;
}

}  // namespace

void FormatSoundPopFlags(wchar_t* buffer, size_t chars, uint32_t flags) {
    // With no room even for the terminator, nothing is written.
    if (!buffer || chars == 0) return;
    std::wstring text = L"{";
    const std::pair<uint32_t, const wchar_t*> names[] = {{0x1, L"bgm"}, {0x2, L"se"}, {0x4, L"all"}};
    bool any = false;
    // The names keep the table's order: 0x5 gives "{bgm,all}". Other bits are ignored, so 0x8
    // alone gives "{none}".
    for (const auto& [bit, name] : names) {
        if (!(flags & bit)) continue;
        if (any) text += L",";
        text += name;
        any = true;
    }
    if (!any) text += L"none";
    text += L"}";
    // wcsncpy adds no terminator when it cuts the text, so the last element is set by hand. With
    // chars = 6, "{bgm,se}" becomes "{bgm,".
    wcsncpy(buffer, text.c_str(), chars - 1);
    buffer[chars - 1] = 0;
}

// The numbers are the script's command codes, so they must not be renumbered. The gap from 99 to
// 107 is left alone here; the choice commands 102 and 103 lie in it.
void RegisterSoundCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {
        {86, BgmPlayLoopCommand}, {87, BgmPlayOnceCommand}, {88, BgmStopCommand},   {89, BgmSwitchCommand},
        {90, BgmVolumeCommand},   {91, Se},                 {92, SeStopCommand},    {93, SeVolumeCommand},
        {94, PlayVoiceCommand},   {95, StopAllVoicesCommand}, {96, SoundPush},      {97, SoundPop},
        {98, SoundStackClearCommand}, {108, WaitSeCommand}, {109, WaitVoiceCommand},
    };
    PutCommandEntries(table, count, kEntries);
}
