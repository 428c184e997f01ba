// Script commands 61 to 85: the message window, its page and the text style.
#include <algorithm>
#include <cwchar>
#include <new>
#include <string>

#include "Common/BackLogControl/BackLog.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"
#include "Lib/user/SkipText.h"

using AdvPart::CTWork_Adventure;

namespace {

// HasCurrentWindow logs this text for a thread with no scene record or with current window -1. The
// command that asked drops its setting and still steps on.
const wchar_t kNoWindow[] = L"現在のウインドウが設定されていません。";
// Commands 64, 65 and 66 log this when their window parameter is not 0, then carry on as if it
// were 0.
const wchar_t kAllWindows[] = L"現状では個別に操作することはできません。\n強制的に全てのウインドウを対象とします。";
constexpr int32_t kInfo = 2;
constexpr int32_t kWarning = 1;

// Callers treat false as "skip the setting, keep the script running", not as an error. A true
// result also proves that SceneRecord is not null.
bool HasCurrentWindow(const CScenarioThread* thread) {
    if (thread->SceneRecord && thread->SceneRecord->GetCurrentWindow() != -1) return true;
    LogScenarioError(SRC_LOC, kNoWindow);
    return false;
}

// SceneRecord goes in as it is, null included, and the result can be null as well. Callers test it
// and turn null into E_FAIL before touching the page.
CAdvTextInfoPack* PageOf(const CScenarioThread* thread) { return GetScenarioText(thread->SceneRecord); }

// The common start, then the page of the thread's scene (E_FAIL without one).
HRESULT BeginOnPage(CTaskInfo* task, CScenarioThread* thread, CTWork_Adventure** adventure, CAdvTextInfoPack** pack) {
    HRESULT hr = BeginCommand(task, adventure);
    if (FAILED(hr)) return hr;
    *pack = PageOf(thread);
    return *pack ? S_OK : REPORTED(E_FAIL);
}

// The icon's state and wait reason are reset before UpdateWaitIcon, so that the update works from
// the new values. The auto and skip modes are passed on, not changed. Commands 63 and 64 call this
// after the hide has succeeded, so a failed hide leaves the icon as it was.
void HideWaitIcon(CTWork_Adventure* adventure) {
    adventure->SetWaitIconIdleShown(false);
    adventure->SetWaitReason(0);
    adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
}

// The position on the page of a range that starts at (line, column), both from 1: line 1
// continues the page's last paragraph.
void PlaceOnPage(const CAdvTextInfoPack* pack, int32_t line, int32_t column, uint16_t* paragraph, uint16_t* offset) {
    *paragraph = static_cast<uint16_t>(pack->LastRecord + line - 1);
    *offset = static_cast<uint16_t>(column - 1 + (line <= 1 ? pack->LastWidth : 0));
}

// A line break or text break in a page that feeds itself passes with this warning.
void LogAutoLineFeedPassThrough(const wchar_t* caption) {
    // Logs and nothing more: the caller still has to step the thread past its command.
    LogTypedMessageBox(SRC_LOC, nullptr, kWarning, caption,
                       L"自動改行が有効になっているので何もせず通過します。\n※自動改行が有効になっている時は使用しないようにしてください。");
}

// Commands 62 and 63 wait here for the window's open or close motion.
HRESULT WaitWindowMotionThenAdvance(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    // Polled while the motion runs: returning S_OK without a step leaves this handler installed,
    // so the thread stays on the command.
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CheckInterruptInputKeepModes();
    if (adventure->IsMessageWindowMotionRunning()) {
        // A skip request does not abandon the motion. The motion is finished first and the thread
        // steps afterwards, so the next command does not meet a window halfway through its fade.
        if (!IsWaitSkipRequested()) return S_OK;
        adventure->FinishMessageWindowMotion();
    }
    return StepToNextFrame(thread);
}

// With wait, the thread waits for the window's motion; else it runs on.
HRESULT WaitForWindowMotionIf(bool wait, CScenarioThread* thread, bool* again) {
    // Ends the two window commands outside the table. Without the flag the script goes on while
    // the fade is still running, so later commands must cope with a moving window.
    if (!wait) return StepToNextCommand(thread, again);
    SetHandler(thread, WaitWindowMotionThenAdvance, nullptr);
    *again = true;
    return S_OK;
}

// The wait of command 65. It differs from WaitWindowMotionThenAdvance in that a skip request
// counts only when the script allowed it through Skippable.
HRESULT TextWndAnimWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    if (!thread->CommandWork) return REPORTED(E_POINTER);
    CVekWork_TextWndAnimWait* wait = nullptr;
    hr = GetCommandWorkAs(&wait, thread->CommandWork);
    // Anything but S_OK means that the work is not usable as this type. A success code such as
    // S_FALSE would pass a FAILED test, so it is turned into E_POINTER here.
    if (hr != S_OK) return REPORT_HR(FAILED(hr) ? hr : E_POINTER);
    if (adventure->IsMessageWindowMotionRunning()) {
        // With Skippable false the condition is settled before IsWaitSkipRequested is called, and
        // the thread stays until the motion ends by itself.
        if (!wait->Skippable || !IsWaitSkipRequested()) return S_OK;
        adventure->FinishMessageWindowMotion();
    }
    return StepToNextFrame(thread);
}

// 61: a voice for the next voiced line; its id is in the command record itself.
HRESULT AddVoice(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    const int32_t id = thread->Access.Reader().GetLongValue();
    // The window is tested first, so a missing window is logged even for an id of 0 or less. With
    // a window, such an id is passed over without a message.
    if (HasCurrentWindow(thread) && id > 0) {
        CAdvTextInfoPack* pack = PageOf(thread);
        if (!pack) return REPORTED(E_FAIL);
        // A voice the pack refuses is logged and dropped; the script goes on with the voices
        // already queued.
        if (FAILED(pack->AddVoiceId(static_cast<uint32_t>(id))))
            LogScenarioError(SRC_LOC, L"これ以上音声を追加することはできません。");
    }
    return StepToNextCommand(thread, again);
}

// 62
HRESULT ClearAndShowMessageWindow(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CheckInterruptInputKeepModes();
    // Page and window are emptied before the fade starts, so that the old text does not fade in
    // with the window. The -1 covers all pages, as in command 82 with parameter 0.
    ResetScenarioText(-1);
    adventure->ResetMessageWindow(-1);
    // If showing fails, the pages are already cleared, but the tray and its buttons have not been
    // touched.
    if (FAILED(hr = adventure->ShowMessageWindow(true))) return REPORT_HR(hr);
    adventure->SetTrayButtonMask(3);
    SetTaskVisible(adventure->SystemTrayTask, true);
    // The null stands where BeginTextBreak passes a resume handler: this wait has no second stage
    // and steps the thread itself.
    SetHandler(thread, WaitWindowMotionThenAdvance, nullptr);
    *again = true;
    return S_OK;
}

// 63
HRESULT HideMessageWindowAndWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CheckInterruptInputKeepModes();
    // The page keeps its text here, unlike command 62, and the tray stays as it is.
    if (FAILED(hr = adventure->HideMessageWindow(true))) return REPORT_HR(hr);
    HideWaitIcon(adventure);
    SetHandler(thread, WaitWindowMotionThenAdvance, nullptr);
    *again = true;
    return S_OK;
}

// 64 (window, show, fade)
HRESULT SetMessageWindowVisible(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t v[3];
    HRESULT hr = BeginCommandWithInts(task, thread, 3, v, &adventure);
    if (FAILED(hr)) return hr;
    if (v[0] != 0) LogTypedMessageBox(SRC_LOC, nullptr, kInfo, L"", L"%ls", kAllWindows);
    // Starts the change and runs on; a script that needs the motion finished follows with command
    // 65. For example, (0, 1, 0) shows the window without a fade and (0, 0, 1) hides it with one.
    // Neither clears the page.
    if (v[1] != 0) {
        if (FAILED(hr = adventure->ShowMessageWindow(v[2] != 0))) return REPORT_HR(hr);
    } else {
        if (FAILED(hr = adventure->HideMessageWindow(v[2] != 0))) return REPORT_HR(hr);
        HideWaitIcon(adventure);
    }
    return StepToNextCommand(thread, again);
}

// 65 (window, skippable)
HRESULT WaitMessageWindowMotion(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CVekWork_TextWndAnimWait* wait = new (std::nothrow) CVekWork_TextWndAnimWait;
    if (!wait) return REPORTED(E_OUTOFMEMORY);
    // From here the thread holds the object, which is why the failed read below returns without
    // deleting it. The local pointer is still used to fill in Skippable before TextWndAnimWait
    // gets its turn.
    SetCommandWork(thread, wait);
    int32_t v[2];
    if (FAILED(hr = ReadCommandInts(thread, 2, v))) return hr;
    if (v[0] != 0) LogTypedMessageBox(SRC_LOC, nullptr, kInfo, L"", L"%ls", kAllWindows);
    wait->Skippable = v[1] != 0;
    SetHandler(thread, TextWndAnimWait, nullptr);
    *again = true;
    return S_OK;
}

// 66 (window)
HRESULT FinishMessageWindowMotionCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    int32_t window = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &window, &adventure);
    if (FAILED(hr)) return hr;
    if (window != 0) LogTypedMessageBox(SRC_LOC, nullptr, kInfo, L"", L"%ls", kAllWindows);
    // Called without asking whether a motion is running, so a script may use the command at rest
    // too.
    adventure->FinishMessageWindowMotion();
    return StepToNextFrame(thread);
}

// 67 (flag)
HRESULT SetSystemTrayAllowed(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    int32_t flag = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &flag, &adventure);
    if (FAILED(hr)) return hr;
    // Any value but 0 allows the tray, negative ones included.
    if (flag != 0)
        adventure->AllowSystemTray();
    else
        adventure->DisallowSystemTray();
    return StepToNextFrame(thread);
}

// 68 (line, column, base length, kind, text, group id)
HRESULT AddRuby(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    CAdvTextInfoPack* pack = PageOf(thread);
    if (!pack) return REPORTED(E_FAIL);
    CParamCtrl3 params(&thread->Access);
    // The six parameters must be set up before they are fetched by index. A parameter that cannot
    // be read ends the command with its error, before the page has changed.
    HRESULT hr = params.ParamSetup(6);
    if (FAILED(hr)) return REPORT_HR(hr);
    int32_t line = 0, column = 0, base = 0, kind = 0, group = 0;
    const char* text = nullptr;
    if (FAILED(hr = params.GetInt(0, &line)) || FAILED(hr = params.GetInt(1, &column)) ||
        FAILED(hr = params.GetInt(2, &base)) || FAILED(hr = params.GetInt(3, &kind)) ||
        FAILED(hr = params.GetString(4, &text)) || FAILED(hr = params.GetInt(5, &group)))
        return REPORT_HR(hr);
    // The three values are tested one by one so that each bad one gets its own message. A value
    // out of range only drops the ruby and the script goes on, whereas a missing or overlong text
    // below fails the command.
    const auto outside = [](int32_t v) { return v < 1 || v > 30000; };
    if (outside(line)) LogScenarioError(SRC_LOC, L"開始行の範囲は 1 ～ 30000 の間にしてください。");
    if (outside(column)) LogScenarioError(SRC_LOC, L"開始列の範囲は 1 ～ 30000 の間にしてください。");
    if (outside(base)) LogScenarioError(SRC_LOC, L"ベース文字数は 1 ～ 30000 の間にしてください。");
    if (!outside(line) && !outside(column) && !outside(base)) {
        // strlen counts bytes, so a double-byte character uses two of the limit. A text of exactly
        // TEXT_RUBY_TEXT_LIMIT bytes is accepted.
        if (!text || strlen(text) > TEXT_RUBY_TEXT_LIMIT) return REPORTED(E_INVALIDARG);
        // ruby.Text points into this block, so it has to stay alive until AddRuby has returned.
        const std::vector<uint8_t> block = MakeRubyTextBlock(text);
        STextRubyInfo ruby = {};
        // The group id becomes the key by which command 69 finds the range again; several ranges
        // may share one.
        ruby.Key = static_cast<uint32_t>(group);
        PlaceOnPage(pack, line, column, &ruby.Paragraph, &ruby.Offset);
        ruby.BaseCount = static_cast<uint16_t>(base);
        // The cast lets ToRubyKind catch negative kinds too: -1 becomes a huge unsigned number and
        // so kind 3.
        ruby.Flags = ToRubyKind(static_cast<uint32_t>(kind));
        ruby.Text = block.data();
        if (FAILED(hr = pack->Ruby[kCommandRuby].AddRuby(&ruby))) {
            LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"ルビ追加に失敗しました。");
            return REPORT_HR(hr);
        }
        // Done after AddRuby so that the entry just added is included.
        pack->Ruby[kCommandRuby].MarkAllApplied();
    }
    return StepToNextCommand(thread, again);
}

// 69 (group id)
HRESULT AddDeletionMark(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CAdvTextInfoPack* pack = PageOf(thread);
    if (!pack) return REPORTED(E_FAIL);
    int32_t group = 0;
    HRESULT hr = ReadCommandInts(thread, 1, &group);
    if (FAILED(hr)) return hr;
    CTextRubyInfoBuffer& ruby = pack->Ruby[kCommandRuby];
    // Group 0 stands for every group, so the whole list is emptied; another id takes out the
    // entries with that key.
    if (group == 0)
        ruby.Clear();
    else
        ruby.RemoveKey(static_cast<uint32_t>(group));
    // Taking entries out leaves no trace in the list, so a record with nothing but its key is
    // added to stand for the deletion. For group 5, the entries of key 5 go and one marker of key
    // 5, without text and with base length 0, comes in.
    STextRubyInfo marker = {};
    marker.Key = static_cast<uint32_t>(group);
    // Unlike a failed AddRuby in command 68, a failure here is logged and then dropped, and the
    // thread steps on.
    if (FAILED(hr = ruby.AddRuby(&marker))) {
        REPORT_HR(hr);
        LogScenarioError(SRC_LOC, L"削除情報の追加に失敗しました。");
    }
    ruby.MarkAllApplied();
    return StepToNextCommand(thread, again);
}

// Script size codes 0xFFFD..0xFFFF are the text engine's -3..-1.
int32_t ToSizeCode(int32_t code) { return code >= 0xFFFD && code <= 0xFFFF ? code - 0x10000 : code; }

// 70 (size code, colour code, sub-colour code)
HRESULT SetFontStyle(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t v[3];
    HRESULT hr = ReadCommandInts(thread, 3, v);
    if (FAILED(hr)) return hr;
    CLocalSceneParam* scene = thread->SceneRecord;
    if (!scene) return REPORTED(E_FAIL);
    // The start values mean "nothing to set": 0 is no size, and -1 lies outside the 24-bit
    // colours. Each setting is stored on its own, so one bad code does not hold back the other
    // two, and the messages follow at the end.
    int32_t size = 0, colour = -1, sub = -1;
    // ToSizeCode makes 0xFFFE, for example, -2 (65534 - 65536). Both reference sizes are the
    // constant 100; the scene's present size is not passed in.
    const bool sizeOk = CTextFontInfoBuffer::ResolveSizeCode(100, 100, ToSizeCode(v[0]), &size);
    if (size > 0) scene->SetFontSize(size);  // a size outside 10..1000 is refused and ignored
    const bool colourOk = CTextFontInfoBuffer::ResolveColorCode(0xFFFFFF, 0xFFFFFF, static_cast<uint32_t>(v[1]), &colour);
    if (colour != -1) scene->SetFontColor(static_cast<uint32_t>(colour));
    const bool subOk = CTextFontInfoBuffer::ResolveColorCode(0x202020, 0x202020, static_cast<uint32_t>(v[2]), &sub);
    if (sub != -1) {
        // The script has one sub-colour code, which fills both sub-colours of the scene.
        scene->SetFontSubColor(static_cast<uint32_t>(sub));
        scene->SetFontSubColor2(static_cast<uint32_t>(sub));
    }
    if (!sizeOk) LogScenarioError(SRC_LOC, L"サイズの指定が不正です。");
    if (!colourOk) LogScenarioError(SRC_LOC, L"フォントカラーの指定が不正です。");
    if (!subOk) LogScenarioError(SRC_LOC, L"フォントサブカラーの指定が不正です。");
    return StepToNextCommand(thread, again);
}

// The font faces a script may name: id 0 is the first face.
int32_t LookUpFontFace(uint32_t id) {
    static const int32_t kFaces[1] = {0};
    // The bound has to match the size of kFaces. An id beyond the table is reported and answers
    // face 0. A new face needs a table entry, a new bound here and a wider id test in SetFontFace.
    if (id >= 1) return REPORTED(0);
    return kFaces[id];
}

// 71 (font face id)
HRESULT SetFontFace(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t id = 0;
    HRESULT hr = ReadCommandInts(thread, 1, &id);
    if (FAILED(hr)) return hr;
    // The id is judged before the page is fetched, so a bad id is logged and passed over even
    // without a page, while id 0 without a page fails.
    if (id != 0) {
        LogScenarioError(SRC_LOC, L"フォントフェイスＩＤが不正です。");
    } else {
        CAdvTextInfoPack* pack = PageOf(thread);
        if (!pack) return REPORTED(E_FAIL);
        // Storing 0 is not the same as no override: the page starts to name the first face
        // explicitly, where -1 would name none.
        pack->FontId = LookUpFontFace(0);
    }
    return StepToNextCommand(thread, again);
}

// 72 (line, column, length, size code, colour code, sub-colour code)
HRESULT AddFontSetting(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    CAdvTextInfoPack* pack = PageOf(thread);
    if (!pack) return REPORTED(E_FAIL);
    int32_t v[6];
    HRESULT hr = ReadCommandInts(thread, 6, v);
    if (FAILED(hr)) return hr;
    STextFontInfo font = {};
    // -1 names no face, so the range changes size and colours but leaves the face alone.
    font.FontId = -1;
    // Uses the same mapping as command 68, so a ruby and a font range given the same line and
    // column begin at the same place.
    PlaceOnPage(pack, v[0], v[1], &font.Paragraph, &font.Offset);
    font.Count = static_cast<uint16_t>(v[2]);
    // The narrowing does the work of ToSizeCode: 0xFFFE becomes -2 as a 16-bit signed value. Size
    // and colours stay codes in the record, whereas command 70 resolves them before storing.
    font.SizeCode = static_cast<int16_t>(v[3]);
    font.TextColor = static_cast<uint32_t>(v[4]);
    font.ShadowColor = static_cast<uint32_t>(v[5]);
    if (FAILED(hr = pack->Fonts[0].Add(&font))) return REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

// 73 (output)
HRESULT SetTextOutput(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t output = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &output, &adventure);
    if (FAILED(hr)) return hr;
    if (output == 1) {
        if (!thread->SceneRecord) return REPORTED(E_FAIL);
        // Scene record and adventure work each keep a current window and both must name window 0.
        // The scene's value is the one HasCurrentWindow reads, so this command can turn its answer
        // to true. If the second call fails, the scene has already been switched.
        if (FAILED(hr = thread->SceneRecord->SetCurrentWindow(0))) return REPORT_HR(hr);
        if (FAILED(hr = adventure->SetCurrentWindow(0))) return REPORT_HR(hr);
    } else {
        LogScenarioError(SRC_LOC, L"出力先指定が不正です。");
    }
    return StepToNextCommand(thread, again);
}

// 74 (mode): the window has no display modes; a valid mode fails.
HRESULT SetWindowMode(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t mode = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &mode, &adventure);
    if (FAILED(hr)) return hr;
    // Only the low four bits are judged: 0x12 passes with 2, 0x13 is refused with 3. The whole
    // value is handed to the window.
    if ((mode & 0xF) >= 3) {
        LogScenarioError(SRC_LOC, L"モード指定が不正です。");
    } else if (!adventure->GetCurrentMessageWindow()) {
        LogScenarioError(SRC_LOC, L"現在のウインドウがありません。");
    } else {
        hr = SetAdvWindowMode(adventure->GetCurrentMessageWindow(), static_cast<uint32_t>(mode));
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return StepToNextCommand(thread, again);
}

// 75, 76 and 85 read their parameters and have no effect; 78 has neither.
template <uint32_t N>
HRESULT IgnoredTextCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    // An array of size 0 is not valid C++, which is why command 78, without parameters, has a
    // handler of its own. Parameters that cannot be read still stop the command, although their
    // values go unused.
    int32_t v[N];
    if (FAILED(hr = ReadCommandInts(thread, N, v))) return hr;
    return StepToNextCommand(thread, again);
}

HRESULT IgnoredTextCommand78(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StepToNextCommand(thread, again);
}

// 77 (mode)
HRESULT SetTextAdvanceMode(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t mode = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &mode, &adventure);
    if (FAILED(hr)) return hr;
    // Mode 1 matters to the text waits: IsAnyTextRevealing never reports a reveal in it. Another
    // value leaves the stored mode alone, and the message prints it unsigned, so -1 appears as
    // 4294967295.
    if (mode == 0 || mode == 1) {
        if (FAILED(hr = adventure->StoreTextAdvanceMode(mode))) return REPORT_HR(hr);
    } else {
        LogTypedMessageBox(SRC_LOC, nullptr, 0, L"", L"%u は無効なテキスト送りモード番号です。", static_cast<uint32_t>(mode));
    }
    return StepToNextCommand(thread, again);
}

// 79 (skin name)
HRESULT SetWindowSkin(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CParamCtrl3 params(&thread->Access);
    const char* text = nullptr;
    if (FAILED(hr = params.ParamSetup(1)) || FAILED(hr = params.GetString(0, &text))) return REPORT_HR(hr);
    wchar_t name[1025];
    // The name is converted from code page 932. With an explicit length MultiByteToWideChar writes
    // no terminator, so it may fill 1024 characters and the last element is kept for the one set
    // below. A failed conversion returns 0 and gives an empty name.
    const int chars = text ? MultiByteToWideChar(932, 0, text, static_cast<int>(strnlen(text, 4096)), name, 1024) : 0;
    name[chars > 0 ? chars : 0] = 0;
    AdvWindow::CSkinDatabase* skins = GetSkinDatabase();
    // Without a skin database every name counts as unknown.
    const bool known = skins && skins->FindSkin(name, nullptr) >= 0;
    if (!known)
        LogTypedMessageBox(SRC_LOC, nullptr, 0, L"", L"スキン \"%ls\" は未定義のスキンです。\nスキン設定を確認してください。",
                           name);
    // HasCurrentWindow comes first, so a missing window is logged even when the skin was unknown
    // as well. In both cases the page keeps its skin and the script goes on.
    if (HasCurrentWindow(thread) && known) {
        CAdvTextInfoPack* pack = PageOf(thread);
        if (!pack) return REPORTED(E_FAIL);
        // A skin already in use is not applied again. A new one is stored in the page first, so it
        // is kept even when no window task is running to take it at once.
        if (wcscmp(pack->SkinName, name) != 0) {
            if (FAILED(hr = pack->SetSkinName(name))) return REPORT_HR(hr);
            CTaskInfo* window = adventure->GetCurrentMessageWindow();
            if (IsTaskRunning(window) && FAILED(hr = SetAdvWindowSkinByName(window, name))) return REPORT_HR(hr);
        }
    }
    return StepToNextCommand(thread, again);
}

// 80 (x, y)
HRESULT SetMessageWindowPosition(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t v[2];
    HRESULT hr = BeginCommandWithInts(task, thread, 2, v, &adventure);
    if (FAILED(hr)) return hr;
    if (HasCurrentWindow(thread)) {
        CAdvTextInfoPack* pack = PageOf(thread);
        if (!pack) return REPORTED(E_FAIL);
        // The page keeps the position whether or not a window task is running; a running window is
        // also moved straight away.
        pack->WindowX = v[0];
        pack->WindowY = v[1];
        CTaskInfo* window = adventure->GetCurrentMessageWindow();
        const POINT position = {v[0], v[1]};
        if (IsTaskRunning(window) && FAILED(hr = SetAdvWindowPlacement(window, &position, nullptr)))
            return REPORT_HR(hr);
    }
    return StepToNextCommand(thread, again);
}

// 81: a new paragraph in a page that accumulates lines.
HRESULT AppendTextLineBreak(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    CAdvTextInfoPack* pack = nullptr;
    HRESULT hr = BeginOnPage(task, thread, &adventure, &pack);
    if (FAILED(hr)) return hr;
    CTextRecord* history = GetTextHistory();
    // The code is E_PENDING. The back log is required before the page type is looked at, so its
    // absence fails the command even where the break would only pass through.
    if (!history) return REPORTED(static_cast<HRESULT>(0x8000000A));
    if (pack->IsAutoPageFeed()) {
        LogAutoLineFeedPassThrough(L"script n");
        return StepToNextCommand(thread, again);
    }
    if (FAILED(hr = pack->Stream.AppendLineBreak()) || FAILED(hr = pack->MarkAllApplied())) return REPORT_HR(hr);
    history->SetMark();
    // LastRecord and LastLength still describe the page before the break, which tells the window
    // where the new part begins.
    hr = SetAdvWindowText(adventure->GetCurrentMessageWindow(), static_cast<int32_t>(pack->TextIndex), pack->LastRecord,
                          pack->LastLength, false, pack->Stream.GetRecordCount(), pack->Stream.GetRecord(0), nullptr,
                          nullptr, nullptr, nullptr, nullptr, pack->GetTextSpeedMode());
    if (FAILED(hr)) return REPORT_HR(hr);
    // Has to follow the window call: updating earlier would move the start values past the break
    // just added. Later commands such as 68 and 72 place their ranges from the refreshed values.
    pack->UpdateTextMetrics();
    return StepToNextCommand(thread, again);
}

// 82 (window): 0 clears every page and window 0, n the page and window n - 1.
HRESULT ClearMessageText(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t window = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &window, &adventure);
    if (FAILED(hr)) return hr;
    // Parameter 0 gives all pages and window 0; 1 gives page 0 and window 0; 2 gives page 1 and
    // window 1.
    const int32_t index = window == 0 ? 0 : window - 1;
    ResetScenarioText(window == 0 ? -1 : index);
    // A window that does not exist is no error: its page has been reset and the script goes on.
    // The clear is requested in any case, but applied at once only to a running task.
    if (CTaskInfo* task0 = adventure->GetMessageWindow(index)) {
        RequestAdvWindowClear(task0);
        if (IsTaskRunning(task0) && FAILED(hr = ApplyAdvWindowTextInfo(task0))) return REPORT_HR(hr);
    }
    return StepToNextCommand(thread, again);
}

// 83 (speaker): colours the page's lines and retargets their voices until the page ends.
HRESULT SetSpeakerOverride(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    CAdvTextInfoPack* pack = nullptr;
    HRESULT hr = BeginOnPage(task, thread, &adventure, &pack);
    if (FAILED(hr)) return hr;
    int32_t speaker = 0;
    if (FAILED(hr = ReadCommandInts(thread, 1, &speaker))) return hr;
    // All negative values become -1, the page's mark for no override, so a script can end the
    // override early with any of them.
    pack->DefColorIndex = speaker < 0 ? -1 : speaker;
    return StepToNextCommand(thread, again);
}

// 84 (effect kind): applied with the next line.
HRESULT SetTextCharEffect(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t kind = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &kind, &adventure);
    if (FAILED(hr)) return hr;
    if (HasCurrentWindow(thread)) {
        CAdvTextInfoPack* pack = PageOf(thread);
        if (!pack) return REPORTED(E_FAIL);
        // The number is stored unchecked and the window is not touched here; ShowPageLine passes
        // it on.
        pack->CharEffect = static_cast<uint32_t>(kind);
    }
    return StepToNextCommand(thread, again);
}

}  // namespace

// ---- Handlers no entry of the table reaches

HRESULT HideMessageWindowCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // Unlike command 63, this leaves the wait icon alone and waits only on request.
    CTWork_Adventure* adventure = nullptr;
    int32_t flag = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &flag, &adventure);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = adventure->HideMessageWindow(true))) return REPORT_HR(hr);
    return WaitForWindowMotionIf(flag != 0, thread, again);
}

// Unlike command 62, this keeps the text of the page, so the window comes back with what it held.
HRESULT ShowMessageWindowCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t flag = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &flag, &adventure);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = adventure->ShowMessageWindow(true))) return REPORT_HR(hr);
    adventure->SetTrayButtonMask(3);
    SetTaskVisible(adventure->SystemTrayTask, true);
    return WaitForWindowMotionIf(flag != 0, thread, again);
}

HRESULT BeginTextBreak(CTWork_Adventure* adventure, CScenarioThread* thread, bool* again, uint32_t kind,
                       int32_t textId) {
    if (!adventure || !thread || !thread->SceneRecord) return REPORTED(E_INVALIDARG);
    // The kind is refused before the skip flag or the page is changed.
    if (kind > 1) return REPORTED(E_FAIL);
    SetSkipFlag(false);
    CTaskInfo* window = adventure->GetMessageWindow(0);
    // The page comes from window 0 itself, not from the thread's scene as in PageOf, so a missing
    // window fails the break.
    CAdvTextInfoPack* pack = window ? GetAdvWindowTextInfoPack(window) : nullptr;
    if (!pack) return REPORTED(E_FAIL);
    if (pack->IsAutoPageFeed()) {
        LogAutoLineFeedPassThrough(L"");
        return StepToNextCommand(thread, again);
    }
    const wchar_t* scenario = thread->SceneRecord->GetScenarioFile();
    // File and text id together are the key of the read flag, for the test below and for marking
    // the break read later.
    HRESULT hr = pack->SetTextSource(static_cast<uint32_t>(textId), scenario);
    if (FAILED(hr)) return REPORT_HR(hr);
    adventure->SetTrayButtonMask(3);
    SetTaskVisible(adventure->SystemTrayTask, true);
    pack->RunFlags |= kPackPending;
    // Skip mode survives only when the break was read before and there is no interrupting input.
    // With skip mode on and no input, an id whose flag is not set turns it off. The flag alone
    // decides here, without IsLineSkippable.
    if (g_SkipMode && (IsInterruptInput() || !g_ReadTextFlags[0].IsSet(scenario, static_cast<uint32_t>(textId))))
        g_SkipMode = false;
    // Derived from CVekWork_Text so that the waits of a line can use it. Its stream stays empty,
    // and TextId has to be filled in before the first wait runs.
    CVekWork_TextBreak* work = new (std::nothrow) CVekWork_TextBreak;
    if (!work) return REPORTED(E_OUTOFMEMORY);
    work->Kind = kind;
    work->TextId = textId;
    SetCommandWork(thread, work);
    SetHandler(thread, TextRevealWait, kind == 1 ? EnterTextPageWait : TextBreakPageWait);
    // Tested after skip mode may have been ended above, so an unread break does not rush on. When
    // skipping, the new handler gets its turn at once.
    if (IsSkippingNow()) *again = true;
    return S_OK;
}

namespace {

// The text id of a break of a fixed kind.
HRESULT RunFixedTextBreak(CTaskInfo* task, CScenarioThread* thread, bool* again, uint32_t kind) {
    CTWork_Adventure* adventure = nullptr;
    int32_t textId = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &textId, &adventure);
    if (FAILED(hr)) return hr;
    return BeginTextBreak(adventure, thread, again, kind, textId);
}

}  // namespace

HRESULT TextBreak0Command(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return RunFixedTextBreak(task, thread, again, 0);
}

HRESULT TextBreak1Command(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return RunFixedTextBreak(task, thread, again, 1);
}

HRESULT TextBreakCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t v[2];
    HRESULT hr = BeginCommandWithInts(task, thread, 2, v, &adventure);
    if (FAILED(hr)) return hr;
    // The kind comes unchecked from the script; a negative one turns into a large unsigned number
    // and is refused by BeginTextBreak.
    return BeginTextBreak(adventure, thread, again, static_cast<uint32_t>(v[0]), v[1]);
}

HRESULT TextBreakPageWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*) { return REPORTED(E_NOTIMPL); }

void CopyCountedText(wchar_t (&out)[kCountedTextChars], const wchar_t* text, size_t count) {
    if (!text) {
        wcscpy(out, L"???");
        return;
    }
    // The limit leaves room for the terminator: with count 150 and no terminator in reach, n is 99
    // and the zero goes into out[99], the last element. A shorter count is respected even where
    // the text runs on.
    const size_t n = wcsnlen(text, std::min(count, kCountedTextChars - 1));
    wmemcpy(out, text, n);
    out[n] = 0;
}

bool IsSkipEndedByChoice() {
    static_cast<void>(g_systemInf.IsChoiceCancelsSkip());
    return false;
}

void RegisterTextCommands(ScriptHandler* table, uint32_t count) {
    // The template argument must equal the number of parameters the command carries: two for 75,
    // one for 76 and 85. Another number would make ReadCommandInts ask for the wrong amount.
    static const SCommandEntry kEntries[] = {
        {1, ShowText},
        {60, ShowText},
        {61, AddVoice},
        {62, ClearAndShowMessageWindow},
        {63, HideMessageWindowAndWait},
        {64, SetMessageWindowVisible},
        {65, WaitMessageWindowMotion},
        {66, FinishMessageWindowMotionCommand},
        {67, SetSystemTrayAllowed},
        {68, AddRuby},
        {69, AddDeletionMark},
        {70, SetFontStyle},
        {71, SetFontFace},
        {72, AddFontSetting},
        {73, SetTextOutput},
        {74, SetWindowMode},
        {75, IgnoredTextCommand<2>},
        {76, IgnoredTextCommand<1>},
        {77, SetTextAdvanceMode},
        {78, IgnoredTextCommand78},
        {79, SetWindowSkin},
        {80, SetMessageWindowPosition},
        {81, AppendTextLineBreak},
        {82, ClearMessageText},
        {83, SetSpeakerOverride},
        {84, SetTextCharEffect},
        {85, IgnoredTextCommand<1>},
    };
    PutCommandEntries(table, count, kEntries);
}
