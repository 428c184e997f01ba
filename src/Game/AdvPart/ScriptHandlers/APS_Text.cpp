// The text command's chain of wait callbacks (see APS_Text.h).
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"

#include <new>

#include "Common/BackLogControl/BackLog.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TestSwitches.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"
#include "Lib/user/SkipText.h"

using AdvPart::CTWork_Adventure;

namespace {
constexpr HRESULT kNoBackLog = static_cast<HRESULT>(0x8000000A);
// Used both when a voiced line replaces an earlier voice and when a page is left.
constexpr uint32_t kVoiceFadeMs = 400;


// Fetches the line's work from the thread. GetCommandWorkAs can answer S_FALSE, which FAILED lets
// through, so everything but S_OK is turned into a failure. It is reported here, and callers just
// return it.
HRESULT LineWork(CScenarioThread* thread, CVekWork_Text** line) {
    if (!thread->CommandWork) return REPORTED(E_POINTER);
    HRESULT hr = GetCommandWorkAs(line, thread->CommandWork);
    if (hr != S_OK) return REPORT_HR(FAILED(hr) ? hr : E_POINTER);
    return S_OK;
}
}  // namespace

// Starts the chain: it reads the line and installs TextStartWait, which calls BeginTextDisplay
// once nothing holds the text back. On a page with automatic feed, TextRevealWait,
// EnterTextPageWait and TextPageWait follow, and the last moves the thread on.
HRESULT ShowText(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CVekWork_Text* line = new (std::nothrow) CVekWork_Text;
    if (!line) return REPORTED(E_OUTOFMEMORY);
    // The thread takes the work over before anything else can fail, so the early returns below
    // need no delete.
    SetCommandWork(thread, line);
    CheckInterruptInput();
    SetSkipFlag(false);

    if (!adventure->GetCurrentMessageWindow()) {
        hr = CreateMessageWindowAndIcon(adventure);
        if (FAILED(hr)) REPORT_HR(hr);
        // Whether a window exists decides, not the result above: a creation that failed after
        // making the window is only reported.
        if (!adventure->GetCurrentMessageWindow()) return REPORTED(E_FAIL);
    }
    if (!GetScenarioText(thread->SceneRecord)) return REPORTED(E_FAIL);
    if (FAILED(hr = ReadTextCommand(&thread->Access, line))) return REPORT_HR(hr);
    // Needs the TextId that ReadTextCommand has just filled in.
    const bool read = g_ReadTextFlags[0].IsSet(thread->SceneRecord->GetScenarioFile(), static_cast<uint32_t>(line->TextId));

    // Only a voiced line fades out the earlier voice; a line without one lets it sound on. The
    // playback fade begins here, ahead of the voice, so that TextStartWait can wait for it.
    if (line->VoiceId != 0) {
        if (IsVoicePlaying()) StopVoicesExcept(0, kVoiceFadeMs);
        if (!IsSkippingNow()) BeginVoicePlaybackFade(static_cast<uint32_t>(line->VoiceId));
    }
    SetHandler(thread, TextStartWait, nullptr);
    // Bit 0x2 of the mask is given only when the line may be skipped: it was read before, or the
    // settings allow skipping unread text.
    adventure->SetTrayButtonMask(g_systemInf.IsSkipUnreadText() || read ? 3 : 1);
    if (IsSkippingNow()) {
        adventure->SetSkipTextDrawing(true);
        *again = true;
        return S_OK;
    }
    adventure->SetSkipTextDrawing(false);
    return S_OK;
}

// Called until neither a voice, the music fade nor the quit query holds the line back. Each plain
// S_OK below leaves this handler installed, so the tests are made again on the next run.
HRESULT TextStartWait(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    CVekWork_Text* line = nullptr;
    HRESULT hr = LineWork(thread, &line);
    if (FAILED(hr)) return hr;
    CheckInterruptInput();
    const bool skipping = GetSkipFlag();
    if (line->VoiceId != 0 && IsVoiceNumberPlaying(0, false)) {
        if (!skipping) return S_OK;  // the earlier voice ends first
        VoiceControl(0, 0, 0, false, 0);
    }
    // Waits only while the fade is really moving and some BGM is playing, and only if both
    // settings ask for it. Any kind of skipping goes straight on.
    if (g_systemInf.IsBgmDuckingEnabled() && g_systemInf.IsVoiceWaitForBgmFade()) {
        const int32_t phase = GetVoicePlaybackFadeState();
        if (!skipping && !IsSkippingNow() && IsBgmNumberPlaying(0) && phase == VPF_PHASE_MOVING) return S_OK;
    }
    if (IsQuitQueryActive()) return S_OK;
    hr = BeginTextDisplay(task, work, thread, again, L"", line);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Adds the line to the page and the history, settles whether its voice is heard, shows it and
// chooses what comes next. The line's work may be deleted along the way, so the code after the
// choice uses only values copied before.
HRESULT BeginTextDisplay(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again,
                         const wchar_t* caption, CVekWork_Text* line) {
    if (!task || !caption || !line) return REPORTED(E_INVALIDARG);
    CTextRecord* history = GetTextHistory();
    if (!history) return REPORTED(kNoBackLog);
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (adventure->GetCurrentWindowIndex() == -1) return REPORTED(E_FAIL);
    if (!adventure->GetCurrentMessageWindow()) {
        hr = CreateMessageWindowAndIcon(adventure);
        if (FAILED(hr)) REPORT_HR(hr);
    }
    CTaskInfo* window = adventure->GetCurrentMessageWindow();
    if (!window) return REPORTED(E_FAIL);
    CAdvTextInfoPack* pack = GetAdvWindowTextInfoPack(window);
    if (!pack) return REPORTED(E_FAIL);

    // A missing tray is no reason to hold back the text, so this failure is only reported.
    if (FAILED(hr = EnsureSystemTray(adventure))) REPORT_HR(hr);
    CTaskInfo* tray = adventure->SystemTrayTask;
    EnableSystemTray(tray, true);
    ShowTask(tray);

    // A FontId of -1 means that the script set no font for this page, and the window's own is
    // used. TextPageWait puts it back to -1 at the end of the page.
    int32_t textFont = pack->FontId, nameFont = 0;
    if (textFont == -1 && FAILED(hr = GetAdvWindowFontFace(window, &textFont))) return REPORT_HR(hr);
    if (FAILED(hr = GetAdvWindowNameFontFace(window, &nameFont))) return REPORT_HR(hr);

    const wchar_t* scenario = thread->SceneRecord->GetScenarioFile();
    STextLinePlacement placement;
    if (FAILED(hr = AddLineToPage(pack, history, line, scenario, thread->SceneRecord->GetLineNumber(), textFont,
                                  nameFont, &placement)))
        return REPORT_HR(hr);
    // Moving the thread on deletes the line's work: what is needed of it after that is kept here.
    const uint32_t voiceId = static_cast<uint32_t>(line->VoiceId);
    const uint32_t recordCount = line->RecordCount;
    MarkCharacterVoiceHeard(GetVoiceCharacter(voiceId));

    // Asked before the read flag is set further down; afterwards, a line seen for the first time
    // would pass as already read.
    const bool lineRead = IsLineSkippable(scenario, line->TextId);
    LogReport(SRC_LOC, REPORT_INFO, L"text : file=\"%ls\" id=%d%ls%ls", scenario, static_cast<int>(line->TextId),
              g_ReadTextFlags[0].IsSet(scenario, static_cast<uint32_t>(line->TextId)) ? L" read" : L"",
              g_SkipMode ? L" skip" : L"");
    bool playVoice = voiceId != 0;
    // An unskippable line ends skip mode and is heard, with a message first if that confirmation
    // is on. A skippable line stays silent even if a click has just ended skip mode, because
    // lineRead alone picks the branch.
    if (g_SkipMode) {
        if (IsInterruptInput() && g_systemInf.IsClickCancelsSkip()) g_SkipMode = false;
        if (!lineRead) {
            if (g_systemInf.IsConfirmationEnabled(0) &&
                FAILED(hr = OpenMessageDialogInter(nullptr, nullptr, L"未読テキストをスキップすることはできません。", 0, 0)))
                return REPORT_HR(hr);
            adventure->SetSkipTextDrawing(false);
            g_SkipMode = false;
        } else {
            playVoice = false;  // a skipped line is not heard
        }
    } else if (IsFastForwardHeld() || IsWaitSkipRequested()) {
        playVoice = false;
    }

    if (FAILED(hr = ShowPageLine(window, pack, placement))) return REPORT_HR(hr);
    adventure->AllowSystemTray();
    SetTaskVisible(tray, true);

    const bool skipFlag = GetSkipFlag();
    // With automatic page feed the thread stays on this command until the page is left.
    // ResumeHandler in TextRevealWait later brings in EnterTextPageWait, the second handler given
    // here.
    if (pack->IsAutoPageFeed()) {
        SetHandler(thread, TextRevealWait, EnterTextPageWait);
        if (IsFastForwardHeld() || skipFlag || g_SkipMode) *again = true;
    } else {
        // A page that accumulates lines: the line is read as it is handed over.
        if (FAILED(hr = g_ReadTextFlags[0].SetBit(pack->ScenarioName, pack->TextIndex))) return REPORT_HR(hr);
        if (FAILED(hr = pack->MarkAllApplied())) return REPORT_HR(hr);
        history->SetMark();
        // AdvanceToNextCommand deletes the object, so the pointer is cleared first and the copied
        // recordCount is passed.
        line = nullptr;
        if (FAILED(hr = AdvanceToNextCommand(thread, nullptr, recordCount))) return REPORT_HR(hr);
        *again = true;
    }

    adventure->SetWaitIconIdleShown(false);
    adventure->SetWaitReason(2);
    adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
    SetSystemTraySkipEnabled(tray, lineRead);
    if (playVoice) {
        PlayMessageVoices(pack);
        SetVoicePlaybackFadeState(voiceId, VPFVS_PLAYING);
    } else {
        // No voice will follow, so the fade that ShowText may have begun is ended here.
        EndVoicePlaybackFade(0);
    }
    return S_OK;
}

// Hands the window the page's whole record stream together with the place where the new line
// starts. The metrics are updated after the text is set, and the window is shown last, once faces
// and character effect are in place.
HRESULT ShowPageLine(CTaskInfo* window, CAdvTextInfoPack* pack, const STextLinePlacement& placement) {
    if (!window || !pack) return REPORTED(E_INVALIDARG);
    // The window shows the page from where the new line begins.
    HRESULT hr = SetAdvWindowText(window, static_cast<int32_t>(pack->TextIndex), placement.StartParagraph,
                                  placement.StartByte, placement.NameShown, pack->Stream.GetRecordCount(),
                                  pack->Stream.GetRecord(0), &placement.Ruby, &pack->Fonts[0], &pack->Links[0],
                                  &pack->Indents, &pack->DefColors, pack->GetTextSpeedMode());
    if (FAILED(hr)) return REPORT_HR(hr);
    pack->UpdateTextMetrics();
    if (FAILED(hr = RestoreAdvWindowFaces(window, nullptr))) return REPORT_HR(hr);
    if (FAILED(hr = StartAdvWindowFaceMotions(window))) return REPORT_HR(hr);
    if (FAILED(hr = SetAdvWindowCharEffect(window, pack->CharEffect))) return REPORT_HR(hr);
    if (FAILED(hr = ShowAdvWindow(window, true))) return REPORT_HR(hr);
    return S_OK;
}

// True only while the pack is marked pending and the window hasn't finished drawing. Advance mode
// 1 counts as not revealing, and so does a missing window or pack, which is reported but doesn't
// keep TextRevealWait waiting.
bool IsAnyTextRevealing(CTWork_Adventure* adventure) {
    if (!adventure) return REPORTED(false);
    if (adventure->GetTextAdvanceMode() == 1) return false;
    CTaskInfo* window = adventure->GetMessageWindow(0);
    CAdvTextInfoPack* pack = window ? GetAdvWindowTextInfoPack(window) : nullptr;
    if (!pack) return REPORTED(false);
    return (pack->RunFlags & kPackPending) && !IsAdvWindowTextComplete(window);
}

// Once the flag is cleared, IsAnyTextRevealing answers false for window 0, whatever the window's
// own drawing state.
HRESULT ClearTextPending(CTWork_Adventure* adventure) {
    CTaskInfo* window = adventure ? adventure->GetMessageWindow(0) : nullptr;
    CAdvTextInfoPack* pack = window ? GetAdvWindowTextInfoPack(window) : nullptr;
    if (!pack) return REPORTED(static_cast<HRESULT>(0x80040203));
    pack->RunFlags &= ~kPackPending;
    return S_OK;
}

HRESULT TextRevealWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CheckInterruptInput();
    // The window's own motion comes before the text. Input or a wait skip finishes it at once, and
    // the same run goes on to the text.
    if (adventure->IsMessageWindowMotionRunning()) {
        if (!IsWaitSkipRequested() && !IsInterruptInput()) return S_OK;
        adventure->FinishMessageWindowMotion();
    }
    bool trayPressed = false;
    if (FAILED(hr = adventure->PollTrayCommand(&trayPressed))) return REPORT_HR(hr);
    if (!GetScenarioText(thread->SceneRecord)) return REPORTED(E_FAIL);

    // A press that the tray has taken must not also hurry the text or end a play mode.
    const bool interrupt = IsInterruptInput() && !trayPressed;
    // One click ends one mode at most: auto mode is looked at only when skip mode was off.
    if (g_SkipMode) {
        if (interrupt && g_systemInf.IsClickCancelsSkip()) g_SkipMode = false;
    } else if (g_AutoMode) {
        if (interrupt && g_systemInf.IsClickCancelsAuto()) g_AutoMode = false;
    }
    // interrupt was taken before the modes changed, so the click that ends skip or auto mode also
    // completes the text.
    if ((IsTextAdvanceInput() && !trayPressed) || g_systemInf.GetTextSpeed() == 0 || interrupt || g_SkipMode)
        CompleteAdvWindowText(adventure->GetCurrentMessageWindow());
    if (IsAnyTextRevealing(adventure)) {
        adventure->SetWaitIconIdleShown(false);
        adventure->SetWaitReason(2);
        adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
        return S_OK;
    }
    if (IsQuitQueryActive()) return S_OK;
    // Reached only when the text is complete and the handler is about to change, so the countdown
    // starts once per page and leaves out the time of the reveal.
    if (g_AutoMode) adventure->StartAutoCountdown();
    if (FAILED(hr = ResumeHandler(thread))) return REPORT_HR(hr);
    if (GetSkipFlag() || IsSkippingNow()) *again = true;
    return S_OK;
}

// The way into the page wait from two sides: the end of the reveal, and the return from a menu
// command opened during the wait.
HRESULT EnterTextPageWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    SetHandler(thread, TextPageWait, nullptr);
    return S_OK;
}

HRESULT TextPageWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CVekWork_Text* line = nullptr;
    if (FAILED(hr = LineWork(thread, &line))) return hr;
    CTextRecord* history = GetTextHistory();
    if (!history) return REPORTED(kNoBackLog);

    SetSkipFlag(false);
    const bool skipping = IsSkippingNow();
    const wchar_t* scenario = thread->SceneRecord->GetScenarioFile();
    const bool read = g_ReadTextFlags[0].IsSet(scenario, static_cast<uint32_t>(line->TextId));
    const bool skippable = g_systemInf.IsSkipUnreadText() || read;
    adventure->SetWaitIconIdleShown(true);
    adventure->SetWaitReason(4);
    adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
    // While the page waits, ten buttons are allowed; while skipping, just the lowest two bits.
    // Text that can't be skipped loses bit 0x2, which gives 0x3FD instead of 0x3FF, or 1 instead
    // of 3.
    uint32_t mask = skipping ? 3 : 0x3FF;
    if (!skippable) mask &= ~2u;
    adventure->SetTrayButtonMask(mask);

    HRESULT menu = S_OK;
    if (adventure->HandleMenuCommand(&menu, thread, 0, EnterTextPageWait, nullptr)) {
        if (FAILED(menu)) REPORT_HR(menu);
        adventure->SetSkipTextDrawing(false);
        return menu;
    }
    bool byClick = false;
    const bool advance = IsTextAdvanceInput(&byClick) || g_AutoMode || skipping;
    adventure->AdvancedByClick = byClick;
    // Advance mode 1 leaves the page without any input. Otherwise the handler stays installed and
    // the next run asks again.
    if (adventure->GetTextAdvanceMode() != 1 && !advance) {
        TestSwitchState(L"story input");
        adventure->SetSkipTextDrawing(false);
        return S_OK;
    }
    if (IsQuitQueryActive()) return S_OK;

    adventure->SetWaitIconIdleShown(false);
    adventure->SetWaitReason(0);
    adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
    adventure->SetTrayButtonMask(skippable ? 3 : 1);
    CAdvTextInfoPack* pack = GetScenarioText(thread->SceneRecord);
    if (!pack) return REPORTED(E_FAIL);
    pack->DefColorIndex = -1;  // the speaker and font overrides last one page
    pack->FontId = -1;
    // Only voice stop mode 0 fades the voice out with the page; in other modes it sounds on into
    // the next line.
    if (IsVoicePlaying() && g_systemInf.GetVoiceStopMode() == 0) VoiceControl(0, 0, 0, false, kVoiceFadeMs);

    // Comes before ResetScenarioText, as it still works with the page's pack and records it in the
    // history.
    if (FAILED(hr = MarkPageRead(pack, history))) return REPORT_HR(hr);
    if (FAILED(hr = ClearTextPending(adventure))) REPORT_HR(hr);
    ResetScenarioText(adventure->GetCurrentWindowIndex());
    RequestAdvWindowClear(adventure->GetCurrentMessageWindow());
    // RecordCount is read before the call, which deletes the line's work; line must not be used
    // after it.
    if (FAILED(hr = AdvanceToNextCommand(thread, nullptr, line->RecordCount))) return REPORT_HR(hr);
    // When skipping, the next command runs in the same frame, so a run of skipped lines isn't held
    // to one step per frame here.
    if (skipping) *again = true;
    return S_OK;
}
