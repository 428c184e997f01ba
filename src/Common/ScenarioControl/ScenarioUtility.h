// Moving script threads: jumps to labels (in any file), calls that remember where to come
// back in the thread's scene record, and returns; the label test on a file that is not
// loaded; the byte string CVekString; and small services of the scenario side.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

// The caller follows a jump or a call with DispatchCurrentCommand.
HRESULT JumpToScenarioLabel(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, const wchar_t* label);
HRESULT JumpToScenarioOffset(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, int32_t offset);
HRESULT CallScenarioLabel(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, const wchar_t* label,
                          const wchar_t* returnLabel);
HRESULT CallScenarioOffset(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* file, int32_t offset,
                           const wchar_t* returnLabel);
HRESULT ReturnFromCall(CScenarioThread* thread);
// Calls a thread may nest before a further call fails.
constexpr uint32_t kMaxScenarioCallDepth = 1024;
// Pushes the frame of a call from the thread's current file (names of at most 128
// characters); E_FAIL with a log line when the calls are nested kMaxScenarioCallDepth deep.
HRESULT PushCallFrame(CScenarioThread* thread, CLocalSceneParam* record, const wchar_t* returnLabel,
                      bool argumentsPushed);
// Loads the compiled file of that name (without ".bin") from the loose folder "vek" or
// "vek.arc"; every failure is reported with its code.
HRESULT LoadScenarioFileByName(const wchar_t* file, CCdReader3Factor* reader);
// A one-byte request flag of the scenario side, cleared before a debug jump.
void ClearScenarioRequestFlag();
bool GetScenarioRequestFlag();
// 0 when table 1 of the file holds the label (case-sensitive), 0x80070490 when not.
HRESULT ScenarioLabelExists(const wchar_t* file, const wchar_t* label);
uint32_t GetCommandParamCount(const CCdReader31& reader);
// Reads the command's first n parameters as integers.
HRESULT ReadCommandInts(CScenarioThread* thread, uint32_t n, int32_t* values);
// Moves the thread past the command whose parameters were read and lets it run on at once.
HRESULT StepToNextCommand(CScenarioThread* thread, bool* again);

constexpr int32_t kVekStringCapacity = 1024;

class CVekString {
public:
    CVekString();
    virtual ~CVekString();
    CVekString(const CVekString&) = delete;
    CVekString& operator=(const CVekString&) = delete;

    bool Assign(const char* bytes, int32_t length);
    bool AssignCStr(const char* text);
    bool CopyFrom(const CVekString* other);
    void Clear();
    const char* GetBytes() const { return m_bytes ? m_bytes : ""; }
    int32_t GetLength() const { return m_length; }

private:
    char* m_bytes;
    int32_t m_length;
};

class CAdvTextInfoPack;
// Index 0 and -1 both clear the message text state of the attached local save data.
void ResetScenarioText(int32_t index);
// That message text state, for a scene record whose current message window is 0; else null.
CAdvTextInfoPack* GetScenarioText(const CLocalSceneParam* record);
void ReleaseAllSounds();
void TraceScenarioEvent(const wchar_t* event, int32_t value);
bool ScenarioTextResetQuery();
int ShowScriptForbidden(const wchar_t* script);
bool CheckScenarioVariable(const int32_t* value, const SSourceLocation& loc);
bool IsVariableBitSet(const wchar_t* name, uint32_t mask);
void SwapVariableSets(CScenarioVariable* a, CScenarioVariable* b);
const wchar_t* GetDirectionName(int32_t index);
const wchar_t* GetScreenEffectName(int32_t index);
HRESULT NotImplementedUtility();
