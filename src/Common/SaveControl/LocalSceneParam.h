// STAND-IN part of the save data that the scenario side needs until the save data is
// built: the scene records of the script threads (CLocalSceneParam, CLocalSceneParamList)
// and the global variable set that the global save owns.
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CScenarioVariable;
class CScenarioVariableNameList;

constexpr uint32_t kSceneFileChars = 128;
constexpr uint32_t kScenePathIds = 10;

// One call frame of a thread's call stack (524 bytes when saved).
struct SCallFrame {
    wchar_t File[kSceneFileChars + 1];
    wchar_t ReturnLabel[kSceneFileChars + 1];
    int32_t LineMark;
    int32_t ArgumentsPushed;
};
constexpr uint32_t kCallFrameStoredSize = 524;

// The scene record of one script thread.
class CLocalSceneParam {
public:
    CLocalSceneParam();
    virtual ~CLocalSceneParam();

    HRESULT SetScenarioFile(const wchar_t* name);
    const wchar_t* GetScenarioFile() const { return m_file; }
    void SetCommandOffset(int32_t offset) { m_offset = offset; }
    int32_t GetCommandOffset() const { return m_offset; }
    void SetLineMark(int32_t mark) { m_lineMark = mark; }
    int32_t GetLineMark() const { return m_lineMark; }
    void SetScenarioDigest(const uint8_t* digest);
    const uint8_t* GetScenarioDigest() const { return m_digest; }
    HRESULT PushCallStack(const SCallFrame* frame);
    HRESULT PopCallStack(SCallFrame* frame);
    uint32_t GetCallStackDepth() const { return static_cast<uint32_t>(m_calls.size()); }
    const SCallFrame* GetCallFrame(uint32_t index) const { return index < m_calls.size() ? &m_calls[index] : nullptr; }
    int32_t GetCurrentWindow() const { return m_window; }
    void SetCurrentWindow(int32_t window) { m_window = window; }

    // The id path, root id (0) first.
    bool SetPath(const uint16_t* ids, uint32_t count);
    const uint16_t* GetPath() const { return m_path; }
    uint32_t GetPathLength() const { return m_pathLength; }

    // Copies everything but the list membership.
    void CopyFrom(const CLocalSceneParam& other);

private:
    uint16_t m_path[kScenePathIds];
    uint32_t m_pathLength;
    wchar_t m_file[kSceneFileChars + 1];
    int32_t m_offset;
    int32_t m_lineMark;
    uint8_t m_digest[16];
    std::vector<SCallFrame> m_calls;
    int32_t m_window;
};

class CLocalSceneParamList {
public:
    CLocalSceneParamList();
    virtual ~CLocalSceneParamList();

    CLocalSceneParam* GetRoot() { return &m_root; }
    bool Contains(const CLocalSceneParam* record) const;
    uint32_t GetThreadParamCount() const { return static_cast<uint32_t>(m_children.size()); }
    CLocalSceneParam* GetThreadParam(uint32_t index);
    HRESULT AddThreadParam(const uint16_t* path, uint32_t length, CLocalSceneParam** record);
    HRESULT RemoveThreadParam(CLocalSceneParam* record);
    HRESULT SetPositionA(const wchar_t* file, const wchar_t* label);
    HRESULT SetPositionB(const wchar_t* file, const wchar_t* label);
    const std::wstring& GetPosition(int slot, bool label) const { return m_positions[slot][label ? 1 : 0]; }
    // A deep copy of another list (what a save and a load carry over).
    HRESULT CopyFrom(const CLocalSceneParamList& other);
    void Clear();

    // The start request of the title's debug start (kept from the earlier stand-in).
    static HRESULT SetScenarioFile(const wchar_t* name);
    static HRESULT SetName(const wchar_t* text);
    static uint8_t PlayMode;
    static std::wstring ScenarioFile, Name;

private:
    CLocalSceneParam* FindByPath(const uint16_t* path, uint32_t length);
    HRESULT SetPosition(int slot, const wchar_t* file, const wchar_t* label);

    CLocalSceneParam m_root;
    std::vector<std::unique_ptr<CLocalSceneParam>> m_children;
    std::wstring m_positions[2][2];
};

// The global variable set of the global save.
HRESULT InitGlobalVariables(uint32_t count);
HRESULT AddGlobalVariableName(const wchar_t* name, int32_t index);
void ReleaseGlobalVariables();
CScenarioVariable* GetGlobalVariables();
CScenarioVariableNameList* GetGlobalVariableNameList();
int32_t* GetGlobalVariableById(uint32_t index);
int32_t* FindGlobalVariable(const wchar_t* name);
int32_t GetGlobalVariableId(const wchar_t* name);
int32_t GetGlobalVariableIdOfValue(const int32_t* value);
