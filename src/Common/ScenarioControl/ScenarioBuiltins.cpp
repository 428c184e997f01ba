#include "Common/ScenarioControl/ScenarioBuiltins.h"

#include <cwchar>

#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/Utilitys/StringConvert.h"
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

HRESULT AdvanceOver(CScenarioThread* thread, bool* again) {
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, thread->Access.Reader().GetShortValue());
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

template <class Operation>
HRESULT VariableOperation(CScenarioThread* thread, bool* again, Operation operation) {
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(2);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    int32_t* cell = nullptr;
    int32_t value = 0;
    hr = params.GetVariablePtr(0, &cell);
    if (SUCCEEDED(hr)) hr = params.GetInt(1, &value);
    if (FAILED(hr)) return hr;
    *cell = operation(*cell, value);
    return Advance(thread, again);
}

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

#define COMPARE_COMMAND(name, expression)                                                                  \
    HRESULT name(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {                  \
        return CompareAndBranch(thread, again, [](int32_t a, int32_t b) { return expression; }, false);    \
    }
COMPARE_COMMAND(CompareEqualCommand, a == b)
COMPARE_COMMAND(CompareNotEqualCommand, a != b)
COMPARE_COMMAND(CompareLessCommand, a < b)
COMPARE_COMMAND(CompareGreaterCommand, a > b)
COMPARE_COMMAND(CompareLessEqualCommand, a <= b)
COMPARE_COMMAND(CompareGreaterEqualCommand, a >= b)

HRESULT CompareResultCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return CompareAndBranch(thread, again, [](int32_t a, int32_t b) { return a == b; }, true);
}

#define VARIABLE_COMMAND(name, expression)                                                                  \
    HRESULT name(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {                   \
        return VariableOperation(thread, again, [](int32_t cell, int32_t value) { return expression; });    \
    }
VARIABLE_COMMAND(VarAssignCommand, value)
VARIABLE_COMMAND(VarAddCommand, Wrap(static_cast<int64_t>(cell) + value))
VARIABLE_COMMAND(VarSubCommand, Wrap(static_cast<int64_t>(cell) - value))
VARIABLE_COMMAND(VarMulCommand, Wrap(static_cast<int64_t>(cell) * value))
// Division by zero leaves the cell; the one overflowing quotient wraps.
VARIABLE_COMMAND(VarDivCommand, value == 0 ? cell : Wrap(static_cast<int64_t>(cell) / value))
VARIABLE_COMMAND(VarAndCommand, cell & value)
VARIABLE_COMMAND(VarOrCommand, cell | value)
VARIABLE_COMMAND(VarXorCommand, cell ^ value)

}  // namespace

HRESULT MarkerCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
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

    SCallFrame frame{};
    if (wcslen(thread->FileName) > kSceneFileChars || wcslen(returnLabel.Text) > kSceneFileChars)
        return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    wcscpy(frame.File, thread->FileName);
    wcscpy(frame.ReturnLabel, returnLabel.Text);
    frame.LineMark = thread->LineMark;
    frame.ArgumentsPushed = 1;
    hr = thread->SceneRecord->PushCallStack(&frame);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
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
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, thread->Access.Reader().GetShortValue());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT StartThreadCommand(CTaskInfo*, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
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
    HRESULT hr = work->SceneList->AddThreadParam(path, length, &record);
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
    thread->DeleteChildren();
    return AdvanceOver(thread, again);
}

HRESULT EndThreadCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    if (!thread->Parent) return AdvanceOver(thread, again);
    thread->Finished = true;
    return S_OK;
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
        table[23] = CallCommand;
        table[32] = VarAssignCommand;
        table[33] = VarAddCommand;
        table[34] = VarSubCommand;
        table[35] = VarMulCommand;
        table[36] = VarDivCommand;
        table[37] = VarAndCommand;
        table[38] = VarOrCommand;
        table[39] = VarXorCommand;
        table[105] = YieldCommand;
        table[183] = StartThreadCommand;
        table[184] = KillThreadCommand;
        table[185] = DeleteChildThreadsCommand;
        table[187] = EndThreadCommand;
        filled = true;
    }
    return table;
}
