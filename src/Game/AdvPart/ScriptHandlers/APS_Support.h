// Small services shared by the game's command handlers: scenario errors to the log, the
// command's parameters, moving on, and the fast-forward test.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/Utilitys/StringConvert.h"
#include "Lib/app/Report.h"

namespace AdvPart {
class CTWork_Adventure;
}

// A scenario error: the text goes to the log through the logging message box (error type)
// and the command goes on.
void LogScenarioError(const SSourceLocation& loc, const wchar_t* caption, const wchar_t* format, ...);

// Scenario warnings go to LogTypedMessageBox with this type (errors to LogScenarioError).
constexpr int32_t kScriptWarning = 1;

// The start of most screen commands: the interrupt test, then the adventure work (reported).
HRESULT BeginScreenCommand(CTaskInfo* task, AdvPart::CTWork_Adventure** adventure);

// Moves the thread past the command whose parameters were read; it runs on next frame.
HRESULT StepToNextFrame(CScenarioThread* thread);

// The fast-forward action is held this frame.
bool IsFastForwardHeld();
// Skip mode is on or fast-forward is held: timed changes happen at once.
bool IsSkippingNow();

// A command's string parameter as wide text (at most 1024 characters); an absent string
// gives the empty text.
class CWideParam {
public:
    CWideParam() { m_text[0] = 0; }
    explicit CWideParam(const char* text) { Assign(text); }
    void Assign(const char* text) {
        m_text[0] = 0;
        if (text) SjisToWide(m_text, text);
    }
    const wchar_t* Get() const { return m_text; }
    size_t Length() const;

private:
    wchar_t m_text[SJIS_WIDE_CHARS];
};

// String parameter index of the parameters read into out (the empty text when the parameter
// is not a string); failures are reported.
HRESULT ReadStringParam(CParamCtrl3* params, uint32_t index, CWideParam* out);
