// Small services shared by the game's command handlers: scenario errors to the log, the
// adventure work and the common start of a command, the play screen a command needs, the
// command's parameters, moving on, and the fast-forward test.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/Utilitys/StringConvert.h"
#include "Lib/app/Report.h"

namespace AdvPart {
class CTWork_Adventure;
}

// A scenario error: the text goes to the log through the logging message box (error type)
// and the command goes on.
void LogScenarioError(const SSourceLocation& loc, const wchar_t* caption, const wchar_t* format, ...);
void LogScenarioError(const SSourceLocation& loc, const wchar_t* text);

// The adventure work that owns the command's scenario task; failures are reported.
HRESULT FetchAdventureWork(CTaskInfo* task, AdvPart::CTWork_Adventure** adventure);
// The common start of a command: the interrupt test, then the adventure work.
HRESULT BeginCommand(CTaskInfo* task, AdvPart::CTWork_Adventure** adventure);
// The common start, then the command's n integer parameters (none when n is 0).
HRESULT BeginCommandWithInts(CTaskInfo* task, CScenarioThread* thread, uint32_t n, int32_t* values,
                             AdvPart::CTWork_Adventure** adventure);
// The wait icon, then the message window.
HRESULT CreateMessageWindowAndIcon(AdvPart::CTWork_Adventure* adventure);
// Creates the system tray when it is missing or no longer runs, and enables its buttons.
HRESULT EnsureSystemTray(AdvPart::CTWork_Adventure* adventure);

// Scenario warnings go to LogTypedMessageBox with this type (errors to LogScenarioError).
constexpr int32_t kScriptWarning = 1;

// Moves the thread past the command whose parameters were read; it runs on next frame.
HRESULT StepToNextFrame(CScenarioThread* thread);

// Skip mode is on or fast-forward is held: timed changes happen at once.
bool IsSkippingNow();

// Checked cast of a thread's command work: S_FALSE for none, 0x80040204 for another class.
template <class T>
HRESULT GetCommandWorkAs(T** out, IScriptCommandWork* work) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!work) return S_FALSE;
    *out = dynamic_cast<T*>(work);
    return *out ? S_OK : static_cast<HRESULT>(0x80040204);
}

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
