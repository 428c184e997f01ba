#include "Common/ScenarioControl/ScenarioBuiltins.h"

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "Common/ErrorReport.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/Utilitys/StringConvert.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace {

// Shift-JIS parameter text as wide text (at most 1024 characters).
struct SWideText {
    wchar_t Text[SJIS_WIDE_CHARS];
};

HRESULT GetWideString(CParamCtrl3& params, uint32_t index, SWideText* out) {
    const char* text = nullptr;
    HRESULT hr = params.GetString(index, &text);
    if (FAILED(hr)) return hr;
    SjisToWide(out->Text, text);
    return S_OK;
}

// An optional file: the parameter counts only when it is a string.
HRESULT GetOptionalFile(CParamCtrl3& params, uint32_t index, SWideText* out) {
    out->Text[0] = 0;
    if (index >= params.GetCount() || !params.IsString(index)) return S_OK;
    return GetWideString(params, index, out);
}

HRESULT Advance(CScenarioThread* thread, bool* again) {
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *again = true;
    return S_OK;
}

// Steps past a command that read no parameters, together with its parameter records. A
// parameter record met as a command (types 2 to 9) is passed over by itself: its short
// value is a string's length or a variable's id, not a count of records.
HRESULT AdvanceOver(CScenarioThread* thread, bool* again) {
    const CCdReader31& reader = thread->Access.Reader();
    const uint16_t code = reader.GetCode();
    const bool parameter = code >= SCN_PARAM_RAW && code <= SCN_PARAM_WRITABLE;
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, parameter ? 0 : reader.GetShortValue());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *again = true;
    return S_OK;
}

HRESULT Dispatch(CScenarioThread* thread, bool* again) {
    HRESULT hr = DispatchCurrentCommand(thread);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *again = true;
    return S_OK;
}

uint16_t FormOf(CScenarioThread* thread) {
    return static_cast<uint16_t>(thread->Access.Reader().GetLongValue() & 0xFFFF);
}

// The common branch of the comparison commands.
HRESULT BranchOnCondition(CScenarioThread* thread, uint16_t form, const wchar_t* file, const wchar_t* label,
                          const wchar_t* returnLabel, bool condition, bool* again) {
    if (!condition) return Advance(thread, again);
    HRESULT hr = form == SCN_FORM_CALL ? CallScenarioLabel(thread, thread->SceneRecord, file, label, returnLabel)
                                       : JumpToScenarioLabel(thread, thread->SceneRecord, file, label);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return Dispatch(thread, again);
}

template <class Predicate>
HRESULT CompareAndBranch(CScenarioThread* thread, bool* again, Predicate predicate, bool withResult) {
    const uint16_t form = FormOf(thread);
    if (form != SCN_FORM_JUMP && form != SCN_FORM_CALL) {
        REPORT_ERR();
        return E_FAIL;
    }
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(thread->Access.Reader().GetShortValue());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    int32_t a = 0, b = 0;
    hr = params.GetInt(0, &a);
    if (FAILED(hr)) return hr;
    const uint32_t first = withResult ? 1 : 2;
    if (withResult) {
        const int32_t* rv = FindScenarioVariable(L"rv");
        if (!rv) {
            REPORT_ERR();
            return E_FAIL;
        }
        b = *rv;
    } else {
        hr = params.GetInt(1, &b);
        if (FAILED(hr)) return hr;
    }
    SWideText label, file, returnLabel;
    returnLabel.Text[0] = 0;
    hr = GetWideString(params, first, &label);
    if (SUCCEEDED(hr)) hr = GetOptionalFile(params, first + 1, &file);
    if (SUCCEEDED(hr) && form == SCN_FORM_CALL) hr = GetWideString(params, first + 2, &returnLabel);
    if (FAILED(hr)) return hr;
    return BranchOnCondition(thread, form, file.Text, label.Text, returnLabel.Text, predicate(a, b), again);
}

#define COMPARE_COMMAND(name, expression)                                                                  \
    HRESULT name(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {                  \
        CheckInterruptInput();                                                                             \
        return CompareAndBranch(thread, again, [](int32_t a, int32_t b) { return expression; }, false);    \
    }
COMPARE_COMMAND(CompareEqualCommand, a == b)
COMPARE_COMMAND(CompareNotEqualCommand, a != b)
COMPARE_COMMAND(CompareLessCommand, a < b)
COMPARE_COMMAND(CompareGreaterCommand, a > b)
COMPARE_COMMAND(CompareLessEqualCommand, a <= b)
COMPARE_COMMAND(CompareGreaterEqualCommand, a >= b)

HRESULT CompareResultCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    return CompareAndBranch(thread, again, [](int32_t a, int32_t b) { return a == b; }, true);
}

// ---- arithmetic ----

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// One operation on a cell; false when it has no result (the cell stays as it is).
using Operation = bool (*)(int32_t* cell, int32_t value);

bool OpAssign(int32_t* cell, int32_t value) { return *cell = value, true; }
bool OpAdd(int32_t* cell, int32_t value) { return *cell = Wrap(static_cast<int64_t>(*cell) + value), true; }
bool OpSub(int32_t* cell, int32_t value) { return *cell = Wrap(static_cast<int64_t>(*cell) - value), true; }
bool OpMul(int32_t* cell, int32_t value) { return *cell = Wrap(static_cast<int64_t>(*cell) * value), true; }
bool OpAnd(int32_t* cell, int32_t value) { return *cell &= value, true; }
bool OpOr(int32_t* cell, int32_t value) { return *cell |= value, true; }
bool OpXor(int32_t* cell, int32_t value) { return *cell ^= value, true; }
// Division by 0 and the one overflowing quotient have no result.
bool OpDiv(int32_t* cell, int32_t value) {
    if (value == 0 || (*cell == INT32_MIN && value == -1)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %d / %d has no result; the variable keeps its value", *cell, value);
        return false;
    }
    *cell /= value;
    return true;
}

HRESULT SimpleOperation(CScenarioThread* thread, bool* again, Operation operation) {
    CheckInterruptInput();
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(2);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        int32_t* cell = nullptr;
        int32_t value = 0;
        hr = params.GetVariablePtr(0, &cell);
        if (FAILED(hr)) {
            REPORT_ERR();
            return E_FAIL;
        }
        hr = params.GetInt(1, &value);
        if (FAILED(hr)) return hr;
        operation(cell, value);
    }
    return Advance(thread, again);
}

HRESULT SelectedOperation(CScenarioThread* thread, bool* again, Operation operation) {
    CheckInterruptInput();
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(thread->Access.Reader().GetShortValue());
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        const int32_t* rv = FindScenarioVariable(L"rv");
        if (!rv) {
            REPORT_ERR();
            return E_FAIL;
        }
        const int32_t select = *rv;
        int32_t* cell = nullptr;
        hr = params.GetVariablePtr(0, &cell);
        if (FAILED(hr)) {
            REPORT_ERR();
            return E_FAIL;
        }
        if (select >= 1 && static_cast<uint32_t>(select) < params.GetCount()) {
            int32_t value = 0;
            hr = params.GetInt(static_cast<uint32_t>(select), &value);
            if (FAILED(hr)) return hr;
            operation(cell, value);
        }
    }
    return Advance(thread, again);
}

constexpr uint32_t kMaxBitWords = 1000;
constexpr uint32_t kMaxBitParams = 32;

// How many cells from cell on belong to the same variable set; a cell outside both sets
// (a writable immediate) is an array of one word.
uint32_t CellsInSet(CTWork_Scenario* work, const int32_t* cell) {
    for (CScenarioVariable* set : {work->Globals, work->Locals}) {
        if (!set || !set->GetValues()) continue;
        const int32_t* first = set->GetValues();
        if (cell >= first && cell < first + set->GetCount()) return set->GetCount() - static_cast<uint32_t>(cell - first);
    }
    return 1;
}

// Reads the word count and the array of a bit command and checks them.
HRESULT GetBitArray(CTWork_Scenario* work, CParamCtrl3& params, uint32_t arrayIndex, uint32_t* words, int32_t** array) {
    int32_t count = 0;
    HRESULT hr = params.GetInt(0, &count);
    if (FAILED(hr)) return hr;
    *words = static_cast<uint32_t>(count);
    if (*words < 1 || *words > kMaxBitWords) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : bit array of %u words", *words);
        return E_FAIL;
    }
    if (FAILED(params.GetVariablePtr(arrayIndex, array))) {
        REPORT_ERR();
        return E_FAIL;
    }
    const uint32_t available = CellsInSet(work, *array);
    if (*words > available) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : bit array of %u words where its set has %u", *words, available);
        return E_FAIL;
    }
    return S_OK;
}

// The word that holds bit number index (taken as unsigned) of an array of words words.
HRESULT GetBitWord(CParamCtrl3& params, uint32_t index, int32_t* array, uint32_t words, int32_t** word, uint32_t* mask) {
    int32_t value = 0;
    HRESULT hr = params.GetInt(index, &value);
    if (FAILED(hr)) return hr;
    const uint32_t bit = static_cast<uint32_t>(value);
    if (bit / 32 >= words) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : bit %u of an array of %u words", bit, words);
        return E_FAIL;
    }
    *word = array + bit / 32;
    *mask = 1u << (bit % 32);
    return S_OK;
}

HRESULT AdvanceAfterBits(CScenarioThread* thread, bool* again) {
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, 0);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return hr;
    }
    *again = true;
    return S_OK;
}

HRESULT BitChange(CTWork_Scenario* work, CScenarioThread* thread, bool* again, bool set) {
    CheckInterruptInput();
    const uint32_t m = thread->Access.Reader().GetShortValue();
    if (m > kMaxBitParams) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %u bits in one command", m);
        return E_FAIL;
    }
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(m + 2);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        uint32_t words = 0;
        int32_t* array = nullptr;
        hr = GetBitArray(work, params, 1, &words, &array);
        if (FAILED(hr)) return hr;
        for (uint32_t i = 2; i < m + 2; ++i) {
            int32_t* word = nullptr;
            uint32_t mask = 0;
            hr = GetBitWord(params, i, array, words, &word, &mask);
            if (FAILED(hr)) return hr;
            *word = static_cast<int32_t>(set ? static_cast<uint32_t>(*word) | mask : static_cast<uint32_t>(*word) & ~mask);
        }
    }
    return AdvanceAfterBits(thread, again);
}

HRESULT BitTest(CTWork_Scenario* work, CScenarioThread* thread, bool* again, bool all) {
    CheckInterruptInput();
    const uint32_t m = thread->Access.Reader().GetShortValue();
    if (m > kMaxBitParams) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %u bits in one command", m);
        return E_FAIL;
    }
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(m + 3);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        uint32_t words = 0;
        int32_t* array = nullptr;
        int32_t value = 0;
        hr = params.GetInt(1, &value);
        if (SUCCEEDED(hr)) hr = GetBitArray(work, params, 2, &words, &array);
        if (FAILED(hr)) return hr;
        bool result = all;
        for (uint32_t i = 3; i < m + 3; ++i) {
            int32_t* word = nullptr;
            uint32_t mask = 0;
            hr = GetBitWord(params, i, array, words, &word, &mask);
            if (FAILED(hr)) return hr;
            const bool on = (static_cast<uint32_t>(*word) & mask) != 0;
            result = all ? result && on : result || on;
        }
        if (result) {
            int32_t* rv = FindScenarioVariable(L"rv");
            if (!rv) {
                REPORT_ERR();
                return E_FAIL;
            }
            *rv = value;
        }
    }
    return AdvanceAfterBits(thread, again);
}

// Commands 32 to 51 report a failure of their body once more at their own place.
#define REPORTING_COMMAND(name, body)                                                                     \
    HRESULT name(CTaskInfo*, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {              \
        (void)work;                                                                                       \
        HRESULT hr = body;                                                                                \
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);                                                \
        return hr;                                                                                        \
    }

}  // namespace

REPORTING_COMMAND(VarAssignCommand, SimpleOperation(thread, again, OpAssign))
REPORTING_COMMAND(VarAddCommand, SimpleOperation(thread, again, OpAdd))
REPORTING_COMMAND(VarSubCommand, SimpleOperation(thread, again, OpSub))
REPORTING_COMMAND(VarMulCommand, SimpleOperation(thread, again, OpMul))
REPORTING_COMMAND(VarDivCommand, SimpleOperation(thread, again, OpDiv))
REPORTING_COMMAND(VarAndCommand, SimpleOperation(thread, again, OpAnd))
REPORTING_COMMAND(VarOrCommand, SimpleOperation(thread, again, OpOr))
REPORTING_COMMAND(VarXorCommand, SimpleOperation(thread, again, OpXor))
REPORTING_COMMAND(SelectAssignCommand, SelectedOperation(thread, again, OpAssign))
REPORTING_COMMAND(SelectAddCommand, SelectedOperation(thread, again, OpAdd))
REPORTING_COMMAND(SelectSubCommand, SelectedOperation(thread, again, OpSub))
REPORTING_COMMAND(SelectMulCommand, SelectedOperation(thread, again, OpMul))
REPORTING_COMMAND(SelectDivCommand, SelectedOperation(thread, again, OpDiv))
REPORTING_COMMAND(SelectAndCommand, SelectedOperation(thread, again, OpAnd))
REPORTING_COMMAND(SelectOrCommand, SelectedOperation(thread, again, OpOr))
REPORTING_COMMAND(SelectXorCommand, SelectedOperation(thread, again, OpXor))
REPORTING_COMMAND(BitSetCommand, BitChange(work, thread, again, true))
REPORTING_COMMAND(BitClearCommand, BitChange(work, thread, again, false))
REPORTING_COMMAND(BitTestAllCommand, BitTest(work, thread, again, true))
REPORTING_COMMAND(BitTestAnyCommand, BitTest(work, thread, again, false))

HRESULT RandomCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(1);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        int32_t n = 0;
        hr = params.GetInt(0, &n);
        if (FAILED(hr)) return hr;
        // rand() is never negative, so the remainder lies in 0..|n|-1.
        const int32_t r = n == 0 ? 0 : rand() % n;
        int32_t* rv = FindScenarioVariable(L"rv");
        if (!rv) {
            REPORT_ERR();
            return E_FAIL;
        }
        *rv = r;
    }
    return Advance(thread, again);
}

namespace {

}  // namespace

HRESULT MarkerCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    return AdvanceOver(thread, again);
}

HRESULT NopCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return AdvanceOver(thread, again);
}

HRESULT SkipParameterCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(thread->Access.Reader().GetShortValue() ? 1 : 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return Advance(thread, again);
}

HRESULT ReturnCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    if (thread->SceneRecord && thread->SceneRecord->GetCallStackDepth() == 0) {
        LogTypedMessageBox(SRC_LOC, nullptr, 0, L"", L"コールスタックが空です。これ以上 return/ret を実行することはできません。");
        REPORT_ERR();
        return E_ABORT;
    }
    HRESULT hr = ReturnFromCall(thread);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *again = true;
    return S_OK;
}

HRESULT JumpCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    SWideText label, file;
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(thread->Access.Reader().GetShortValue() >= 2 ? 2 : 1);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = GetWideString(params, 0, &label);
        if (SUCCEEDED(hr)) hr = GetOptionalFile(params, 1, &file);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = JumpToScenarioLabel(thread, thread->SceneRecord, file.Text, label.Text);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return Dispatch(thread, again);
}

HRESULT CallCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    if (FormOf(thread) != SCN_FORM_CALL) {
        REPORT_ERR();
        return E_FAIL;
    }
    SWideText returnLabel, label, file;
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(thread->Access.Reader().GetShortValue());
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = GetWideString(params, 0, &returnLabel);
        if (SUCCEEDED(hr)) hr = GetWideString(params, 1, &label);
        if (SUCCEEDED(hr)) hr = GetOptionalFile(params, 2, &file);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = CallScenarioLabel(thread, thread->SceneRecord, file.Text, label.Text, returnLabel.Text);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return Dispatch(thread, again);
}

HRESULT CallWithArgumentsCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    const uint32_t n = thread->Access.Reader().GetShortValue();
    if (n < 2) {
        REPORT_ERR();
        return E_FAIL;
    }
    HRESULT hr = thread->Access.PushArguments();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    SParamStackFactor* list = thread->Access.ArgumentLists().front();
    SWideText label, returnLabel, file;
    file.Text[0] = 0;
    const char* text = nullptr;
    hr = thread->Access.GetString(0, list, &text);
    if (FAILED(hr)) return hr;
    SjisToWide(label.Text, text);
    hr = thread->Access.GetString(n - 1, list, &text);
    if (FAILED(hr)) return hr;
    SjisToWide(returnLabel.Text, text);
    if (list->Entries[1] && list->Entries[1]->Kind == PARAM_KIND_STRING) SjisToWide(file.Text, list->Entries[1]->Value.Text);

    hr = PushCallFrame(thread, thread->SceneRecord, returnLabel.Text, true);
    if (FAILED(hr)) {
        thread->Access.PopArguments();  // no frame will pop them
        return ReportHResult(SRC_LOC, hr);
    }
    if (file.Text[0]) {
        hr = LoadThreadAtOffset(thread, file.Text, 0);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    if (!thread->Access.Reader().SeekLabelInTable(label.Text, 1)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : call label \"%ls\"", label.Text);
        return E_FAIL;
    }
    return Dispatch(thread, again);
}

HRESULT YieldCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckInterruptInput();
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, thread->Access.Reader().GetShortValue());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT StartThreadCommand(CTaskInfo*, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t id = 0;
    SWideText label, file;
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(4);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        int32_t ignored = 0;
        hr = params.GetInt(0, &id);
        if (SUCCEEDED(hr)) hr = GetWideString(params, 1, &label);
        if (SUCCEEDED(hr)) hr = GetWideString(params, 2, &file);
        if (SUCCEEDED(hr)) hr = params.GetInt(3, &ignored);
        if (FAILED(hr)) return hr;
    }
    if (id < 1 || id > 0xFFFF || thread->FindChild(static_cast<uint16_t>(id))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : thread id %d", id);
        return Advance(thread, again);
    }
    uint16_t path[kScenePathIds + 1];
    uint32_t length = 0;
    thread->GetPath(path, &length);
    if (length >= kScenePathIds) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : threads nest deeper than %u", kScenePathIds);
        return E_FAIL;
    }
    path[length++] = static_cast<uint16_t>(id);
    if (!work->SceneList) {
        REPORT_ERR();
        return E_FAIL;
    }
    CLocalSceneParam* record = nullptr;
    HRESULT hr = work->SceneList->CreateThreadParam(path, length, &record);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CScenarioThread* child = nullptr;
    hr = work->CreateThread(thread, L"", record, &child);
    if (FAILED(hr)) {
        work->SceneList->RemoveThreadParam(record);
        return ReportHResult(SRC_LOC, hr);
    }
    hr = JumpThreadToLabel(child, file.Text[0] ? file.Text : thread->FileName, label.Text, false);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return Advance(thread, again);
}

HRESULT KillThreadCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t id = 0;
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(1);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = params.GetInt(0, &id);
        if (FAILED(hr)) return hr;
    }
    if (CScenarioThread* child = thread->FindChild(static_cast<uint16_t>(id))) CTWork_Scenario::DeleteThread(child);
    return Advance(thread, again);
}

HRESULT DeleteChildThreadsCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    thread->DeleteChildren();
    return AdvanceOver(thread, again);
}

HRESULT EndThreadCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    if (!thread->Parent) return AdvanceOver(thread, again);
    thread->Finished = true;
    return S_OK;
}

HRESULT SwitchCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    const uint16_t form = FormOf(thread);
    if (form != SCN_FORM_JUMP && form != SCN_FORM_CALL) {
        REPORT_ERR();
        return E_FAIL;
    }
    SWideText label, file, returnLabel;
    returnLabel.Text[0] = 0;
    {
        const uint32_t n = thread->Access.Reader().GetShortValue();
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(n);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        const uint32_t fixed = 3 + (form == SCN_FORM_CALL ? 1 : 0);
        if (n < fixed) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : switch with %u parameters", n);
            return E_FAIL;
        }
        int32_t value = 0;
        hr = params.GetInt(0, &value);
        if (FAILED(hr)) return hr;
        uint32_t labelIndex = 1;  // the default
        const uint32_t cases = (n - fixed) / 3;
        for (uint32_t k = 0; k < cases; ++k) {
            int32_t caseValue = 0;
            hr = params.GetInt(3 + 3 * k, &caseValue);
            if (FAILED(hr)) return hr;
            if (caseValue == value) {
                labelIndex = 4 + 3 * k;
                break;
            }
        }
        hr = GetWideString(params, labelIndex, &label);
        if (SUCCEEDED(hr)) hr = GetOptionalFile(params, labelIndex + 1, &file);
        if (SUCCEEDED(hr) && form == SCN_FORM_CALL) hr = GetWideString(params, n - 1, &returnLabel);
        if (FAILED(hr)) return hr;
    }
    return BranchOnCondition(thread, form, file.Text, label.Text, returnLabel.Text, true, again);
}

HRESULT DiscardParametersCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(2);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        int32_t value = 0;
        const char* text = nullptr;
        hr = params.GetInt(0, &value);
        if (SUCCEEDED(hr)) hr = params.GetString(1, &text);
        if (FAILED(hr)) return hr;
    }
    return Advance(thread, again);
}

HRESULT NopWithReaderCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    { CParamCtrl3 params(&thread->Access); }
    return Advance(thread, again);
}

HRESULT NotImplementedForward(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    return NotImplementedCommandHandler(task, work, thread, again);
}

namespace {

HRESULT StorePosition(CTWork_Scenario* work, CScenarioThread* thread, bool* again, bool first) {
    SWideText label, file;
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(2);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = GetWideString(params, 0, &label);
        if (SUCCEEDED(hr)) hr = GetOptionalFile(params, 1, &file);
        if (FAILED(hr)) return hr;
    }
    if (!work->SceneList) {
        REPORT_ERR();
        return E_FAIL;
    }
    const wchar_t* name = file.Text[0] ? file.Text : thread->FileName;
    HRESULT hr = first ? work->SceneList->SetLocationA(name, label.Text) : work->SceneList->SetLocationB(name, label.Text);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return Advance(thread, again);
}

// ---- timed waits ----

// The countdown of one thread's timed wait.
class CVekWork_TimedWait : public IScriptCommandWork {
public:
    CVekWork_TimedWait(uint32_t remaining, bool skippable) : Remaining(remaining), Skippable(skippable) {}
    uint32_t Remaining;
    bool Skippable;
};

}  // namespace

HRESULT TimedWaitHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    auto* wait = dynamic_cast<CVekWork_TimedWait*>(thread->CommandWork);
    if (!wait) {
        REPORT_ERR();
        return ReportHResult(SRC_LOC, E_POINTER);
    }
    CheckInterruptInput();
    const uint32_t elapsed = g_FrameTimer.Clamped;
    wait->Remaining = wait->Remaining > elapsed ? wait->Remaining - elapsed : 0;
    if (wait->Skippable) {
        const bool interrupt = IsInterruptInput();
        if (interrupt || GetSkipFlag()) wait->Remaining = 0;
        if (interrupt) SetSkipFlag(true);
    }
    if (wait->Remaining) return S_OK;
    return Advance(thread, again);
}

HRESULT TimedWaitCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckInterruptInput();
    int32_t milliseconds = 0, skippable = 0;
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(2);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = params.GetInt(0, &milliseconds);
        if (SUCCEEDED(hr)) hr = params.GetInt(1, &skippable);
        if (FAILED(hr)) return hr;
    }
    auto* wait = new (std::nothrow) CVekWork_TimedWait(static_cast<uint32_t>(milliseconds), skippable != 0);
    if (!wait) {
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    if (!skippable) SetSkipFlag(false);
    SetCommandWork(thread, wait);
    SetHandler(thread, TimedWaitHandler, nullptr);
    return S_OK;
}

// ---- thread waits ----

HRESULT GetThreadWaitWork(IScriptCommandWork* work, CVekWork_ThreadWait** out) {
    *out = nullptr;
    try {
        *out = dynamic_cast<CVekWork_ThreadWait*>(work);
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %hs", e.what());
        return 0x80040204;
    }
    return *out ? S_OK : static_cast<HRESULT>(0x80040204);
}

HRESULT ThreadWaitHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    if (!thread->CommandWork) {
        REPORT_ERR();
        return ReportHResult(SRC_LOC, E_POINTER);
    }
    CVekWork_ThreadWait* wait = nullptr;
    HRESULT hr = GetThreadWaitWork(thread->CommandWork, &wait);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CheckInterruptInput();
    CScenarioThread* child = thread->FindChild(wait->Id);
    if (child) {
        if (!wait->Skippable) return S_OK;
        if (!IsInterruptInput() && !g_SkipMode && !GetSkipFlag()) return S_OK;
        CTWork_Scenario::DeleteThread(child);
    }
    return Advance(thread, again);
}

HRESULT WaitThreadCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t id = 0, skippable = 0;
    {
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(2);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = params.GetInt(0, &id);
        if (SUCCEEDED(hr)) hr = params.GetInt(1, &skippable);
        if (FAILED(hr)) return hr;
    }
    auto* wait = new (std::nothrow) CVekWork_ThreadWait;
    if (!wait) {
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    wait->Id = static_cast<uint16_t>(id);
    wait->Skippable = skippable != 0;
    SetCommandWork(thread, wait);
    SetHandler(thread, ThreadWaitHandler, nullptr);
    *again = true;
    return S_OK;
}

HRESULT StorePositionACommand(CTaskInfo*, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    return StorePosition(work, thread, again, true);
}

HRESULT StorePositionBCommand(CTaskInfo*, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    return StorePosition(work, thread, again, false);
}

const ScriptHandler* GetBuiltinCommandTable() {
    static ScriptHandler table[kBuiltinTableSize];
    static bool filled = false;
    if (!filled) {
        table[0] = MarkerCommand;
        for (uint32_t n = 2; n <= 9; ++n) table[n] = NopCommand;
        table[12] = NopCommand;
        table[10] = ReturnCommand;
        table[11] = table[182] = SkipParameterCommand;
        table[13] = CallWithArgumentsCommand;
        table[14] = JumpCommand;
        table[15] = table[24] = CompareResultCommand;
        table[16] = table[25] = CompareEqualCommand;
        table[17] = table[26] = CompareNotEqualCommand;
        table[18] = table[27] = CompareLessCommand;
        table[19] = table[28] = CompareGreaterCommand;
        table[20] = table[29] = CompareLessEqualCommand;
        table[21] = table[30] = CompareGreaterEqualCommand;
        table[22] = table[31] = SwitchCommand;
        table[23] = CallCommand;
        table[32] = VarAssignCommand;
        table[33] = VarAddCommand;
        table[34] = VarSubCommand;
        table[35] = VarMulCommand;
        table[36] = VarDivCommand;
        table[37] = VarAndCommand;
        table[38] = VarOrCommand;
        table[39] = VarXorCommand;
        table[40] = SelectAssignCommand;
        table[41] = SelectAddCommand;
        table[42] = SelectSubCommand;
        table[43] = SelectMulCommand;
        table[44] = SelectDivCommand;
        table[45] = SelectAndCommand;
        table[46] = SelectOrCommand;
        table[47] = SelectXorCommand;
        table[48] = BitSetCommand;
        table[49] = BitClearCommand;
        table[50] = BitTestAllCommand;
        table[51] = BitTestAnyCommand;
        table[52] = RandomCommand;
        table[53] = DiscardParametersCommand;
        table[104] = TimedWaitCommand;
        table[105] = YieldCommand;
        table[183] = StartThreadCommand;
        table[184] = KillThreadCommand;
        table[185] = DeleteChildThreadsCommand;
        table[186] = WaitThreadCommand;
        table[187] = EndThreadCommand;
        filled = true;
    }
    return table;
}
