/*
 * Moves a script thread between scenario files, labels and offsets, keeps its scene record in
 * step, and adds helpers for label lookup, byte strings, variables and message text. A call pushes
 * a frame with the thread's present file, line mark and return label, then jumps; a return pops
 * that frame, jumps back to the label and advances from the command there. The two jump functions
 * move the thread's reader first and then write the resulting offset to the record. The frame is
 * filled from the thread, so it must be pushed before a jump replaces the file.
 */
#include "Common/ScenarioControl/ScenarioUtility.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace {
bool IsEmpty(const wchar_t* text) { return !text || !*text; }

// Expects room for kSceneFileChars + 1 characters. Text that is too long is refused rather than
// cut, since a shortened file name or label would send the return to the wrong place.
HRESULT CopyFrameText(wchar_t* out, const wchar_t* text) {
    // The bound is one past the limit, so an overlong text shows up as kSceneFileChars + 1 without
    // being read to its end.
    const size_t n = wcsnlen(text, kSceneFileChars + 1);
    if (n > kSceneFileChars) return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    wmemset(out, 0, kSceneFileChars + 1);
    wmemcpy(out, text, n);
    return S_OK;
}

// The record takes the file name and digest only after the thread has loaded the file, so a failed
// load leaves both as they were.
HRESULT LoadFileIntoThread(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, int32_t offset) {
    HRESULT hr = LoadThreadAtOffset(thread, file, offset);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                      L"シナリオファイル \"%ls\" が存在していないか、無効なファイルです。", file);
        return hr;
    }
    hr = record->SetScenarioFile(file);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    record->SetScenarioDigest(thread->Digest);
    return S_OK;
}

}  // namespace

// Saves where the thread stands now, so it has to run before the thread is moved. Returns E_FAIL
// once the stack already holds kMaxScenarioCallDepth frames.
HRESULT PushCallFrame(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* returnLabel,
                      bool argumentsPushed) {
    if (!thread || !record || !returnLabel) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // A script that calls itself without returning would otherwise grow until memory runs out.
    if (record->GetCallStackDepth() >= kMaxScenarioCallDepth) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : calls nested %u deep in \"%ls\" at 0x%08x; the call is refused",
                  record->GetCallStackDepth(), thread->FileName, thread->Access.Reader().GetOffset());
        return E_FAIL;
    }
    SCallFrame frame{};
    HRESULT hr = CopyFrameText(frame.File, thread->FileName);
    if (SUCCEEDED(hr)) hr = CopyFrameText(frame.ReturnLabel, returnLabel);
    if (FAILED(hr)) return hr;
    frame.LineMark = thread->LineMark;
    // ReturnFromCall reads this flag to decide whether an argument set has to be popped along with
    // the frame.
    frame.ArgumentsPushed = argumentsPushed ? 1 : 0;
    hr = record->PushCallStack(&frame);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// An empty file keeps the loaded one, and an empty label means the start of the file; with both
// empty the thread goes back to position 0 of its present file.
HRESULT JumpToScenarioLabel(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, const wchar_t* label) {
    if (!thread || !record) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (!IsEmpty(file)) {
        HRESULT hr = LoadFileIntoThread(thread, record, file, 0);
        if (FAILED(hr)) return hr;
    }
    CCdReader31& reader = thread->Access.Reader();
    if (!IsEmpty(label)) {
        if (!reader.SeekLabel(label)) {
            REPORT_ERR();
            LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                          L"シナリオファイル \"%ls\" 内にラベル \"%ls\" が存在していません。", thread->FileName, label);
            return E_FAIL;
        }
    } else {
        reader.SetPosition(0);
    }
    // Read after the seek, so the record holds the landing position and not the offset 0 the file
    // was loaded at.
    record->SetCommandOffset(static_cast<int32_t>(reader.GetOffset()));
    return S_OK;
}

HRESULT JumpToScenarioOffset(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, int32_t offset) {
    if (!thread || !record) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Done ahead of the load, so the line number is 0 even when the load fails.
    record->SetLineNumber(0);
    if (!IsEmpty(file)) {
        HRESULT hr = LoadFileIntoThread(thread, record, file, offset);
        if (FAILED(hr)) return hr;
    } else {
        // All negative offsets collapse into one value: -1 and -20 both become 0xFFFFFFFF, while
        // 64 stays 64. With a file given, the offset goes to the loader unchanged.
        thread->Access.Reader().SetPosition(offset < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(offset));
    }
    record->SetCommandOffset(static_cast<int32_t>(thread->Access.Reader().GetOffset()));
    return S_OK;
}

// The label must not be null but may be empty, which calls the start of the file. The frame is
// marked as having no pushed arguments.
HRESULT CallScenarioLabel(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, const wchar_t* label,
                          const wchar_t* returnLabel) {
    if (!thread || !record || !label || !returnLabel) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    HRESULT hr = PushCallFrame(thread, record, returnLabel, false);
    if (FAILED(hr)) return hr;
    hr = JumpToScenarioLabel(thread, record, file, label);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CallScenarioOffset(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, int32_t offset,
                           const wchar_t* returnLabel) {
    if (!thread || !record || !returnLabel) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    HRESULT hr = PushCallFrame(thread, record, returnLabel, false);
    if (FAILED(hr)) return hr;
    hr = JumpToScenarioOffset(thread, record, file, offset);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Works on the record the thread itself holds, unlike the call functions, which are handed one. An
// empty stack gives ERROR_NO_MORE_ITEMS, which a caller can tell from a failed jump.
HRESULT ReturnFromCall(CScenarioThread* thread) {
    if (!thread || !thread->SceneRecord) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CLocalSceneParam* record = thread->SceneRecord;
    if (record->GetCallStackDepth() == 0) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"コールスタックが空です。これ以上戻ることはできません。");
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    }
    SCallFrame frame;
    HRESULT hr = record->PopCallStack(&frame);
    if (FAILED(hr)) return hr;
    // Pops arguments only for a frame whose call pushed them; otherwise an outer call would lose
    // its own set.
    if (frame.ArgumentsPushed) thread->Access.PopArguments();
    hr = JumpThreadToLabel(thread, frame.File, frame.ReturnLabel, true);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"シナリオファイルを開けませんでした。");
        return hr;
    }
    record->SetScenarioDigest(thread->Digest);
    // The parameter count is read after the jump, so it belongs to the command at the return label
    // and not to the command that asked for the return.
    return AdvanceToNextCommand(thread, nullptr, GetCommandParamCount(thread->Access.Reader()));
}

// Opens the scenario inside the archive under its name plus ".bin", so "start" is looked up as
// "start.bin". On success the reader owns a file handle of its own.
HRESULT LoadScenarioFileByName(const wchar_t* file, CCdReader3Factor* reader) {
    if (!file || !reader) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    wchar_t content[MAX_PATH + 1];
    int n = swprintf(content, MAX_PATH + 1, L"%ls.bin", file);
    // A negative result covers both a formatting error and a name that does not fit the buffer.
    if (n < 0 || n > MAX_PATH) return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    CArchiveReader source;
    HRESULT hr = OpenContent(&source, L"vek.arc", content, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint32_t size = 0;
    hr = source.GetSize(&size);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // The archive reader is local and goes away on return, so the scenario reader gets a duplicate
    // handle that outlives it.
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    hr = source.DuplicateFileHandle(&duplicate);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = reader->Open(duplicate, size);
    if (FAILED(hr)) {
        CloseHandle(duplicate);  // the reader closes it only when it succeeds
        return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// Gives S_OK when the label is found, E_CONTENT_NOT_FOUND when the file opens but lacks it, and
// the load's own error otherwise. Every call opens the file anew and scans table 0 from the front,
// so it is costly in a loop.
HRESULT ScenarioLabelExists(const wchar_t* file, const wchar_t* label) {
    if (!file || !label) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CCdReader3Factor reader;
    HRESULT hr = LoadScenarioFileByName(file, &reader);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < reader.GetTableCount(0); ++i) {
        const uint8_t* entry = reader.GetTable(0)[i];
        char name[kSceneFileChars + 1] = {};
        uint32_t length = GetEntryNameLength(entry);
        // The clip keeps the copy inside the buffer and leaves its last zero byte as terminator.
        if (length > kSceneFileChars) length = kSceneFileChars;
        memcpy(name, GetEntryName(entry), length);
        wchar_t wide[kSceneFileChars + 1] = {};
        // Names are stored as Shift-JIS, so code page 932 is named outright instead of relying on
        // the system setting. A zero length is an error to this function and is therefore handled
        // apart.
        int chars = length ? MultiByteToWideChar(932, 0, name, static_cast<int>(length), wide, kSceneFileChars) : 0;
        // With an explicit length the conversion writes no terminator. A failed conversion returns
        // 0 and so leaves an empty name.
        wide[chars > 0 ? chars : 0] = 0;
        if (wcscmp(wide, label) == 0) return S_OK;
    }
    return E_CONTENT_NOT_FOUND;
}

uint32_t GetCommandParamCount(const CCdReader31& reader) { return reader.GetShortValue(); }

namespace {
bool g_scenarioRequestFlag = false;
}
void ClearScenarioRequestFlag() { g_scenarioRequestFlag = false; }
bool GetScenarioRequestFlag() { return g_scenarioRequestFlag; }

// ---- CVekString ----

CVekString::CVekString() : m_bytes(nullptr), m_length(0) {}
CVekString::~CVekString() { Clear(); }

void CVekString::Clear() {
    free(m_bytes);
    m_bytes = nullptr;
    m_length = 0;
}

// Stores a copy with a zero byte added, so length 5 takes 6 bytes and length 0 is valid. Bad
// arguments leave the old content alone, but running out of memory empties the string.
bool CVekString::Assign(const char* bytes, int32_t length) {
    if (!bytes || length < 0 || length > kVekStringCapacity) {
        REPORT_ERR();
        return false;
    }
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!copy) {
        Clear();
        REPORT_ERR();
        return false;
    }
    memcpy(copy, bytes, static_cast<size_t>(length));
    copy[length] = 0;
    // The old buffer is freed only after the copy, so the source may point into this string's own
    // bytes.
    Clear();
    m_bytes = copy;
    m_length = length;
    return true;
}

bool CVekString::AssignCStr(const char* text) {
    if (!text) {
        REPORT_ERR();
        return false;
    }
    // An overlong text counts as kVekStringCapacity + 1, which Assign then refuses.
    const size_t n = strnlen(text, kVekStringCapacity + 1);
    return Assign(text, static_cast<int32_t>(n));
}

// Copies as a C string and ignores the stored length: five bytes with a zero in third place arrive
// as two. Copying onto itself is reported as an error.
bool CVekString::CopyFrom(const CVekString* other) {
    if (!other || other == this) {
        REPORT_ERR();
        return false;
    }
    return AssignCStr(other->GetBytes());
}

// ---- small services ----

namespace {
// The message text state of the attached local save data, null when there is none.
CAdvTextInfoPack* AttachedTextInfoPack() {
    ILocalSavePrivateData* privateData = GetAttachedPrivateData();
    return privateData ? privateData->GetTextInfoPack() : nullptr;
}
}  // namespace

// Indices 0 and -1 both clear the same single pack. Without attached save data nothing happens and
// nothing is reported.
void ResetScenarioText(int32_t index) {
    if (index != 0 && index != -1) {
        REPORT_ERR();
        return;
    }
    if (CAdvTextInfoPack* pack = AttachedTextInfoPack()) pack->Clear();
}

// Returns a borrowed pointer, or null when the record is null, its current window is not 0, or no
// save data is attached; callers must check for null.
CAdvTextInfoPack* GetScenarioText(const CLocalSceneParam* record) {
    CAdvTextInfoPack* pack = record && record->GetCurrentWindow() == 0 ? AttachedTextInfoPack() : nullptr;
    if (!pack) REPORT_ERR();
    return pack;
}

void ReleaseAllSounds() { AdvSound::g_SndManager.ReleaseObjects(); }
void TraceScenarioEvent(const wchar_t*, int32_t) {}
bool ScenarioTextResetQuery() { return false; }

int ShowScriptForbidden(const wchar_t* script) {
    return MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_OK | MB_ICONWARNING, kProgramTitle,
                                    L"指定されたスクリプト \"%ls\" は現在使用が禁止されています。", script ? script : L"");
}

// Works back from the address of a value to its id and then to its name, and fails if either is
// absent. The caller passes its own source location, so the message points at the place of use.
bool CheckScenarioVariable(const int32_t* value, const SSourceLocation& loc) {
    const int32_t id = GetScenarioVariableIdOfValue(value);
    if (id < 0) {
        LogMessageBox(loc, nullptr, MB_ICONERROR, kProgramTitle, L"シナリオ変数 %p は存在していません。", value);
        return false;
    }
    CScenarioVariable* set = (id & kLocalVariableIdBase) ? GetLocalScenarioVariables() : nullptr;
    // Local ids carry a marker bit that is masked off to get the index: 0x8003 & 0x7FFF gives 3.
    const wchar_t* name = set ? set->NameOfIndex(id & 0x7FFF) : GetGlobalVariableNameList()->NameOfIndex(id);
    if (!name) {
        LogMessageBox(loc, nullptr, MB_ICONERROR, kProgramTitle, L"シナリオ変数 %p (ix=0x%08x) は名前が存在していません。",
                      value, static_cast<uint32_t>(id));
        return false;
    }
    return true;
}

// True if at least one bit of the mask is set: value 4 with mask 6 passes. An unknown variable is
// reported and gives false, the same answer as a clear bit.
bool IsVariableBitSet(const wchar_t* name, uint32_t mask) {
    const int32_t* value = FindScenarioVariable(name);
    if (!value) {
        REPORT_ERR();
        return false;
    }
    return (static_cast<uint32_t>(*value) & mask) != 0;
}

void SwapVariableSets(CScenarioVariable* a, CScenarioVariable* b) {
    if (a && b && a != b) a->SwapValues(b);
}

const wchar_t* GetDirectionName(int32_t index) {
    static const wchar_t* const kNames[] = {L"前方向", L"中央", L"後ろ方向", L"均等", L"デフォルト"};
    // The bound 5 must follow the length of the name array.
    return index >= 0 && index < 5 ? kNames[index] : L"無効な値です";
}

// Index 1 gives null, not a text, so the result needs a check before it is printed.
const wchar_t* GetScreenEffectName(int32_t index) {
    if (index == 0) return L"ScreenEffectEnable";
    if (index == 1) return nullptr;
    return L"unknown";
}

HRESULT NotImplementedUtility() {
    REPORT_ERR();
    return E_NOTIMPL;
}

// The caller provides room for n values. If parameter i fails, the values before it are already
// written and the rest are untouched.
HRESULT ReadCommandInts(CScenarioThread* thread, uint32_t n, int32_t* values) {
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(n);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    for (uint32_t i = 0; i < n; ++i) {
        hr = params.GetInt(i, &values[i]);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// Setting *again lets the next command run in the same turn; on failure it keeps the value it had
// on entry.
HRESULT StepToNextCommand(CScenarioThread* thread, bool* again) {
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *again = true;
    return S_OK;
}
