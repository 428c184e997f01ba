// STAND-IN: see LocalSceneParam.h.
#include "Common/SaveControl/LocalSceneParam.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/Report.h"

namespace {
HRESULT CopyText(wchar_t* out, const wchar_t* text) {
    if (!text) text = L"";
    size_t n = wcsnlen(text, kSceneFileChars + 1);
    if (n > kSceneFileChars) {
        REPORT_ERR();
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    wmemcpy(out, text, n);
    out[n] = 0;
    return S_OK;
}
}  // namespace

// ---- CLocalSceneParam ----

CLocalSceneParam::CLocalSceneParam() : m_path{}, m_pathLength(0), m_file{}, m_offset(0), m_lineMark(0), m_digest{}, m_window(-1) {}
CLocalSceneParam::~CLocalSceneParam() {}

HRESULT CLocalSceneParam::SetScenarioFile(const wchar_t* name) { return CopyText(m_file, name); }

void CLocalSceneParam::SetScenarioDigest(const uint8_t* digest) {
    if (digest)
        memcpy(m_digest, digest, sizeof(m_digest));
    else
        memset(m_digest, 0, sizeof(m_digest));
}

HRESULT CLocalSceneParam::PushCallStack(const SCallFrame* frame) {
    if (!frame) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    try {
        m_calls.push_back(*frame);
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CLocalSceneParam::PopCallStack(SCallFrame* frame) {
    if (m_calls.empty()) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    }
    if (frame) *frame = m_calls.back();
    m_calls.pop_back();
    return S_OK;
}

bool CLocalSceneParam::SetPath(const uint16_t* ids, uint32_t count) {
    if (count > kScenePathIds || (count && !ids)) return false;
    for (uint32_t i = 0; i < count; ++i) m_path[i] = ids[i];
    m_pathLength = count;
    return true;
}

void CLocalSceneParam::CopyFrom(const CLocalSceneParam& other) {
    memcpy(m_path, other.m_path, sizeof(m_path));
    m_pathLength = other.m_pathLength;
    memcpy(m_file, other.m_file, sizeof(m_file));
    m_offset = other.m_offset;
    m_lineMark = other.m_lineMark;
    memcpy(m_digest, other.m_digest, sizeof(m_digest));
    m_calls = other.m_calls;
    m_window = other.m_window;
}

// ---- CLocalSceneParamList ----

uint8_t CLocalSceneParamList::PlayMode = 0;
std::wstring CLocalSceneParamList::ScenarioFile;
std::wstring CLocalSceneParamList::Name;

HRESULT CLocalSceneParamList::SetScenarioFile(const wchar_t* name) {
    if (!name) return E_INVALIDARG;
    ScenarioFile = name;
    return S_OK;
}

HRESULT CLocalSceneParamList::SetName(const wchar_t* text) {
    if (!text) return E_INVALIDARG;
    Name = text;
    return S_OK;
}

CLocalSceneParamList::CLocalSceneParamList() {
    const uint16_t root = 0;
    m_root.SetPath(&root, 1);
}

CLocalSceneParamList::~CLocalSceneParamList() {}

bool CLocalSceneParamList::Contains(const CLocalSceneParam* record) const {
    if (!record) return false;
    if (record == &m_root) return true;
    for (const auto& child : m_children)
        if (child.get() == record) return true;
    return false;
}

CLocalSceneParam* CLocalSceneParamList::GetThreadParam(uint32_t index) {
    if (index >= m_children.size()) {
        REPORT_ERR();
        return nullptr;
    }
    return m_children[index].get();
}

CLocalSceneParam* CLocalSceneParamList::FindByPath(const uint16_t* path, uint32_t length) {
    auto same = [&](const CLocalSceneParam& r) {
        return r.GetPathLength() == length && memcmp(r.GetPath(), path, length * sizeof(uint16_t)) == 0;
    };
    if (same(m_root)) return &m_root;
    for (const auto& child : m_children)
        if (same(*child)) return child.get();
    return nullptr;
}

HRESULT CLocalSceneParamList::AddThreadParam(const uint16_t* path, uint32_t length, CLocalSceneParam** record) {
    if (!path || length == 0 || length > kScenePathIds) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (FindByPath(path, length)) return HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS);
    if (length < 2 || !FindByPath(path, length - 1)) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    std::unique_ptr<CLocalSceneParam> added(new (std::nothrow) CLocalSceneParam);
    if (!added) return E_OUTOFMEMORY;
    added->SetPath(path, length);
    if (record) *record = added.get();
    m_children.push_back(std::move(added));
    return S_OK;
}

HRESULT CLocalSceneParamList::RemoveThreadParam(CLocalSceneParam* record) {
    if (!record || record == &m_root) return S_FALSE;
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == record) {
            m_children.erase(it);
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT CLocalSceneParamList::SetPosition(int slot, const wchar_t* file, const wchar_t* label) {
    for (const wchar_t* text : {file, label}) {
        if (text && wcsnlen(text, kSceneFileChars + 1) > kSceneFileChars)
            return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    m_positions[slot][0] = file ? file : L"";
    m_positions[slot][1] = label ? label : L"";
    return S_OK;
}

HRESULT CLocalSceneParamList::SetPositionA(const wchar_t* file, const wchar_t* label) { return SetPosition(0, file, label); }
HRESULT CLocalSceneParamList::SetPositionB(const wchar_t* file, const wchar_t* label) { return SetPosition(1, file, label); }

HRESULT CLocalSceneParamList::CopyFrom(const CLocalSceneParamList& other) {
    if (&other == this) return S_OK;
    Clear();
    m_root.CopyFrom(other.m_root);
    for (const auto& child : other.m_children) {
        std::unique_ptr<CLocalSceneParam> copy(new (std::nothrow) CLocalSceneParam);
        if (!copy) return E_OUTOFMEMORY;
        copy->CopyFrom(*child);
        m_children.push_back(std::move(copy));
    }
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 2; ++k) m_positions[s][k] = other.m_positions[s][k];
    return S_OK;
}

void CLocalSceneParamList::Clear() {
    m_children.clear();
    CLocalSceneParam empty;
    m_root.CopyFrom(empty);
    const uint16_t root = 0;
    m_root.SetPath(&root, 1);
}

// ---- the global variable set ----

namespace {
CScenarioVariable g_globalVariables;
CScenarioVariableNameList g_globalVariableNames;
}  // namespace

HRESULT InitGlobalVariables(uint32_t count) { return g_globalVariables.Init(count, &g_globalVariableNames); }
HRESULT AddGlobalVariableName(const wchar_t* name, int32_t index) { return g_globalVariableNames.Add(name, index); }
void ReleaseGlobalVariables() {
    g_globalVariables.Release();
    g_globalVariableNames.Clear();
}
CScenarioVariable* GetGlobalVariables() { return &g_globalVariables; }
CScenarioVariableNameList* GetGlobalVariableNameList() { return &g_globalVariableNames; }
int32_t* GetGlobalVariableById(uint32_t index) { return g_globalVariables.GetValuePtr(index); }
int32_t* FindGlobalVariable(const wchar_t* name) { return g_globalVariables.FindByName(name); }
int32_t GetGlobalVariableId(const wchar_t* name) { return g_globalVariables.GetIdByName(name); }
int32_t GetGlobalVariableIdOfValue(const int32_t* value) { return g_globalVariables.IndexOfValuePtr(value); }
