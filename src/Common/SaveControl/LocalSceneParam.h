// The scene records of the script threads: for each thread the command where it stands, the
// scenario file it reads, its call stack and the presentation state that the scenario changed
// on the way (CLocalSceneParam); the records of one game (CLocalSceneParamList), written into
// and read from each local save (LocalSceneFormat.h).
#pragma once
#include <windows.h>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IRFile;
class IRWFile;

constexpr uint32_t kSceneFileChars = 128;
constexpr uint32_t kScenePathIds = 10;
constexpr uint32_t kSceneTitleChars = 36;
constexpr uint32_t kSceneTitleSlots = 10;

// One return point of a thread's call stack.
struct SCallFrame {
    wchar_t File[kSceneFileChars + 1];
    wchar_t ReturnLabel[kSceneFileChars + 1];
    int32_t LineMark;         // line number of the calling command
    uint8_t ArgumentsPushed;  // the flag byte: the call pushed arguments
};

// The members of a scene record from the thread path to the title stack depth, plain data.
struct SLocalSceneBlock {
    uint16_t Path[kScenePathIds];
    uint32_t PathLength;  // 1..10
    wchar_t SaveTitle[kSceneTitleChars + 1];
    wchar_t ScenarioFile[kSceneFileChars + 1];
    int32_t CommandOffset;
    int32_t LineNumber;
    uint8_t Digest[16];
    wchar_t Name[kSceneFileChars + 1];
    wchar_t LocationA[2][kSceneFileChars + 1];  // file, label
    wchar_t LocationB[2][kSceneFileChars + 1];
    int32_t SpareWord1;
    int32_t ScriptValue;
    int32_t Selector1;
    int32_t Selector2;
    int32_t FontSize;
    uint32_t FontColor;
    uint32_t FontSubColor;
    uint32_t FontSubColor2;
    int32_t SpareWord2;
    int32_t CurrentWindow;
    uint32_t BustupAlignment;
    uint8_t SpareByte;
    wchar_t TitleStack[kSceneTitleSlots][kSceneTitleChars + 1];
    uint32_t TitleDepth;  // 0..10
};

// The scene record of one script thread.
class CLocalSceneParam {
public:
    CLocalSceneParam();
    virtual ~CLocalSceneParam();

    // Back to the values of a new scene; the thread path is kept and the call stack emptied.
    HRESULT Reset();
    HRESULT SetThreadPath(const uint16_t* ids, uint32_t count);
    const uint16_t* GetPath() const { return m_block.Path; }
    uint32_t GetPathLength() const { return m_block.PathLength; }
    bool IsInUse() const { return m_inUse != 0; }
    // "0.1.2"; capacity in characters.
    bool FormatThreadPath(wchar_t* text, size_t capacity) const;

    HRESULT SetSaveTitle(const wchar_t* text, int32_t length);
    HRESULT GetSaveTitle(wchar_t* destination) const;  // kSceneTitleChars + 1 units
    const wchar_t* GetSaveTitle() const { return m_block.SaveTitle; }
    HRESULT SetScenarioFile(const wchar_t* name);
    const wchar_t* GetScenarioFile() const { return m_block.ScenarioFile; }
    void SetCommandOffset(int32_t offset) { m_block.CommandOffset = offset; }
    int32_t GetCommandOffset() const { return m_block.CommandOffset; }
    void SetLineNumber(int32_t line) { m_block.LineNumber = line; }
    int32_t GetLineNumber() const { return m_block.LineNumber; }
    void SetScenarioDigest(const uint8_t* digest);
    const uint8_t* GetScenarioDigest() const { return m_block.Digest; }
    HRESULT SetName(const wchar_t* text);
    const wchar_t* GetName() const { return m_block.Name; }
    HRESULT SetLocationA(const wchar_t* file, const wchar_t* label);
    HRESULT SetLocationB(const wchar_t* file, const wchar_t* label);
    const wchar_t* GetLocationAFile() const { return m_block.LocationA[0]; }
    const wchar_t* GetLocationALabel() const { return m_block.LocationA[1]; }
    const wchar_t* GetLocationBFile() const { return m_block.LocationB[0]; }
    const wchar_t* GetLocationBLabel() const { return m_block.LocationB[1]; }

    HRESULT PushCallStack(const SCallFrame* frame);
    HRESULT PopCallStack(SCallFrame* frame);
    uint32_t GetCallStackDepth() const { return static_cast<uint32_t>(m_calls.size()); }
    const SCallFrame* GetCallStackEntry(uint32_t index) const { return index < m_calls.size() ? &m_calls[index] : nullptr; }
    void ClearCallStack() { m_calls.clear(); }

    void SetScriptValue(int32_t value) { m_block.ScriptValue = value; }
    int32_t GetScriptValue() const { return m_block.ScriptValue; }
    HRESULT SetSelector1(int32_t value);
    HRESULT SetSelector2(int32_t value);
    int32_t GetSelector1() const { return m_block.Selector1; }
    int32_t GetSelector2() const { return m_block.Selector2; }
    HRESULT SetFontSize(int32_t size);  // 10..1000
    int32_t GetFontSize() const { return m_block.FontSize; }
    void SetFontColor(uint32_t rgb) { m_block.FontColor = rgb; }
    uint32_t GetFontColor() const { return m_block.FontColor; }
    void SetFontSubColor(uint32_t rgb) { m_block.FontSubColor = rgb; }
    uint32_t GetFontSubColor() const { return m_block.FontSubColor; }
    void SetFontSubColor2(uint32_t rgb) { m_block.FontSubColor2 = rgb; }
    uint32_t GetFontSubColor2() const { return m_block.FontSubColor2; }
    HRESULT SetCurrentWindow(int32_t window);  // only window 0
    int32_t GetCurrentWindow() const { return m_block.CurrentWindow; }
    void SetBustupAlignment(uint32_t alignment) { m_block.BustupAlignment = alignment & 0xF; }
    uint32_t GetBustupAlignment() const { return m_block.BustupAlignment; }

    HRESULT PushSaveTitle();
    HRESULT PopSaveTitle();
    void ClearSaveTitleStack() { m_block.TitleDepth = 0; }
    const wchar_t* PeekSaveTitle(uint32_t depthFromTop) const;
    uint32_t GetSaveTitleDepth() const { return m_block.TitleDepth; }

    HRESULT CopyFrom(const CLocalSceneParam* other);
    HRESULT CopyBlockFrom(const SLocalSceneBlock* block);
    const SLocalSceneBlock& Block() const { return m_block; }

    // The "LSNP" record and then the "CLST" record at the file's position.
    HRESULT Write(IRWFile* file) const;
    HRESULT Read(IRFile* file);

private:
    int32_t m_inUse;
    SLocalSceneBlock m_block;
    std::deque<SCallFrame> m_calls;
    int32_t m_prepared;
};

// Equal when the counts and all numbers match; a missing path counts as all zero.
bool IsSameThreadPath(const uint16_t* a, uint32_t countA, const uint16_t* b, uint32_t countB);
// Number by number; a path that is a prefix of the other sorts first.
bool IsThreadPathLess(const uint16_t* a, uint32_t countA, const uint16_t* b, uint32_t countB);

// Name of a scene kind: "通常", "通常イベント", "えっちイベント", else "invalid".
const wchar_t* GetSceneKindName(int32_t kind);

class CLocalSceneParamList;

// What holds pointers to the records of a list (the script threads of a scenario task). It is
// told before the list's records are replaced all at once (cleared, copied over, read, or the
// list destroyed: listEnds), and from then on must not touch the records it held.
class ISceneRecordHolder {
public:
    virtual void ReleaseSceneRecords(CLocalSceneParamList* list, bool listEnds) = 0;

protected:
    ~ISceneRecordHolder() = default;
};

// The records of one game: the root (the main thread, path 0) and the children by path.
class CLocalSceneParamList {
public:
    CLocalSceneParamList();
    virtual ~CLocalSceneParamList();
    CLocalSceneParamList(const CLocalSceneParamList&) = delete;
    CLocalSceneParamList& operator=(const CLocalSceneParamList&) = delete;

    HRESULT Initialize();
    // Tells the holders, then removes every child record.
    void ClearThreadParams();
    void AddHolder(ISceneRecordHolder* holder);
    void RemoveHolder(ISceneRecordHolder* holder);
    HRESULT ResetRoot();
    CLocalSceneParam* GetRoot() { return &m_root; }
    const CLocalSceneParam* GetRoot() const { return &m_root; }
    HRESULT CreateThreadParam(const uint16_t* path, uint32_t count, CLocalSceneParam** record);
    HRESULT RemoveThreadParam(CLocalSceneParam* record);
    bool Contains(const CLocalSceneParam* record) const;
    CLocalSceneParam* FindThreadParam(const uint16_t* path, uint32_t count);
    CLocalSceneParam* FindThreadParamExact(const uint16_t* path, uint32_t count);
    uint32_t GetThreadParamCount() const { return static_cast<uint32_t>(m_children.size()); }
    CLocalSceneParam* GetThreadParamAt(uint32_t index);
    HRESULT CopyFrom(const CLocalSceneParamList* other);
    HRESULT Write(IRWFile* file) const;
    HRESULT Read(IRFile* file);

    // The root's record.
    HRESULT SetSaveTitle(const wchar_t* text, int32_t length) { return m_root.SetSaveTitle(text, length); }
    HRESULT GetSaveTitle(wchar_t* destination) const { return m_root.GetSaveTitle(destination); }
    HRESULT SetScenarioFile(const wchar_t* name) { return m_root.SetScenarioFile(name); }
    const wchar_t* GetScenarioFile() const { return m_root.GetScenarioFile(); }
    void SetCommandOffset(int32_t offset) { m_root.SetCommandOffset(offset); }
    int32_t GetCommandOffset() const { return m_root.GetCommandOffset(); }
    void SetLineNumber(int32_t line) { m_root.SetLineNumber(line); }
    int32_t GetLineNumber() const { return m_root.GetLineNumber(); }
    HRESULT SetName(const wchar_t* text) { return m_root.SetName(text); }
    const wchar_t* GetName() const { return m_root.GetName(); }
    HRESULT SetLocationA(const wchar_t* file, const wchar_t* label) { return m_root.SetLocationA(file, label); }
    HRESULT SetLocationB(const wchar_t* file, const wchar_t* label) { return m_root.SetLocationB(file, label); }
    const wchar_t* GetLocationAFile() const { return m_root.GetLocationAFile(); }
    const wchar_t* GetLocationALabel() const { return m_root.GetLocationALabel(); }
    const wchar_t* GetLocationBFile() const { return m_root.GetLocationBFile(); }
    const wchar_t* GetLocationBLabel() const { return m_root.GetLocationBLabel(); }
    void SetScriptValue(int32_t value) { m_root.SetScriptValue(value); }
    int32_t GetScriptValue() const { return m_root.GetScriptValue(); }
    HRESULT PushSaveTitle() { return m_root.PushSaveTitle(); }
    HRESULT PopSaveTitle() { return m_root.PopSaveTitle(); }
    void ClearSaveTitleStack() { m_root.ClearSaveTitleStack(); }
    const wchar_t* PeekSaveTitle(uint32_t depthFromTop) const { return m_root.PeekSaveTitle(depthFromTop); }
    uint32_t GetSaveTitleDepth() const { return m_root.GetSaveTitleDepth(); }
    uint32_t GetCallStackDepth() const { return m_root.GetCallStackDepth(); }
    const SCallFrame* GetCallStackEntry(uint32_t index) const { return m_root.GetCallStackEntry(index); }

private:
    struct SPathKey {
        uint16_t Ids[kScenePathIds];
        uint32_t Count;
    };
    struct SPathLess {
        bool operator()(const SPathKey& a, const SPathKey& b) const {
            return IsThreadPathLess(a.Ids, a.Count, b.Ids, b.Count);
        }
    };
    CLocalSceneParam m_root;
    std::map<SPathKey, std::unique_ptr<CLocalSceneParam>, SPathLess> m_children;
    std::vector<ISceneRecordHolder*> m_holders;
};
