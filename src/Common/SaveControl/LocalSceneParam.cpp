/*
 * Keeps the scene state of script threads in fixed-size blocks, each with a call stack, and
 * converts it to and from a checked little-endian record. CLocalSceneParamList owns a root record
 * and a map of child records ordered by path, so that a parent comes before its children. Saving
 * writes the child count, then the root, then the children in map order; loading and copying
 * rebuild the children through CreateThreadParam, which depends on that order. Field order is
 * defined once, in VisitRecordFields, for both directions. Holders of record pointers are told
 * before the children are cleared, so pointers must be fetched again after a load, copy or reset.
 */
#include "Common/SaveControl/LocalSceneParam.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "Common/SaveControl/LocalSceneFormat.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"


namespace {

// These are Win32 error codes wrapped as HRESULTs: 0x80070103 carries code 0x103 (259) with the
// failure bit set, so FAILED() is true for all three.
constexpr HRESULT E_SCENE_NO_MORE = static_cast<HRESULT>(0x80070103);     // no more items
constexpr HRESULT E_SCENE_NOT_FOUND = static_cast<HRESULT>(0x80070490);   // not found
constexpr HRESULT E_SCENE_EXISTS = static_cast<HRESULT>(0x80071392);      // already exists

// Copies a text into a member of capacity + 1 units; a longer text is cut and reported.
HRESULT CopyCut(wchar_t* member, const wchar_t* text, size_t capacity) {
    if (!text) text = L"";
    const size_t n = wcsnlen(text, capacity + 1);
    const size_t kept = n > capacity ? capacity : n;
    wmemcpy(member, text, kept);
    wmemset(member + kept, 0, capacity + 1 - kept);
    if (n > capacity) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    return S_OK;
}

// The first bytes of a text member, as UTF-16LE units.
void PutText(uint8_t* out, const wchar_t* member, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes / 2; ++i) ByteOrder::PutU16(out + 2 * i, static_cast<uint16_t>(member[i]));
}
void GetText(wchar_t* member, const uint8_t* in, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes / 2; ++i) member[i] = static_cast<wchar_t>(ByteOrder::GetU16(in + 2 * i));
}

// Every text of a block ends at its last unit at the latest.
void TerminateTexts(SLocalSceneBlock& b) {
    b.SaveTitle[kSceneTitleChars] = 0;
    b.ScenarioFile[kSceneFileChars] = 0;
    b.Name[kSceneFileChars] = 0;
    for (int i = 0; i < 2; ++i) b.LocationA[i][kSceneFileChars] = b.LocationB[i][kSceneFileChars] = 0;
    for (auto& slot : b.TitleStack) slot[kSceneTitleChars] = 0;
}

// A path of 1..10 numbers and a title stack of at most 10 titles: anything else would reach
// past the members' slots later.
bool IsSoundBlock(const SLocalSceneBlock& b) {
    return b.PathLength >= 1 && b.PathLength <= kScenePathIds && b.TitleDepth <= kSceneTitleSlots;
}

// The stored "LSNP" fields after tag and version, in file order.
template <class Field>
void VisitRecordFields(SLocalSceneBlock& b, Field field) {
    field.Path(b.Path);
    field.U32(reinterpret_cast<uint32_t&>(b.PathLength));
    field.Text(b.SaveTitle, SCENE_TITLE_STORED_BYTES);
    field.Text(b.ScenarioFile, SCENE_TEXT_STORED_BYTES);
    field.U32(reinterpret_cast<uint32_t&>(b.CommandOffset));
    field.U32(reinterpret_cast<uint32_t&>(b.LineNumber));
    field.Bytes(b.Digest, sizeof(b.Digest));
    field.Text(b.Name, SCENE_TEXT_STORED_BYTES);
    for (auto* text : {b.LocationA[0], b.LocationA[1], b.LocationB[0], b.LocationB[1]})
        field.Text(text, SCENE_TEXT_STORED_BYTES);
    for (int32_t* v : {&b.SpareWord1, &b.ScriptValue, &b.Selector1, &b.Selector2, &b.FontSize})
        field.U32(reinterpret_cast<uint32_t&>(*v));
    for (uint32_t* v : {&b.FontColor, &b.FontSubColor, &b.FontSubColor2}) field.U32(*v);
    for (int32_t* v : {&b.SpareWord2, &b.CurrentWindow}) field.U32(reinterpret_cast<uint32_t&>(*v));
    field.U32(b.BustupAlignment);
    field.Bytes(&b.SpareByte, 1);
    // All ten slots are stored at full width, 37 units or 74 bytes each, whatever TitleDepth says,
    // so the record size stays constant.
    for (auto& slot : b.TitleStack) field.Text(slot, (kSceneTitleChars + 1) * 2);
    field.U32(b.TitleDepth);
}

// At is a cursor that each call moves past what it wrote. Nothing here checks the end of the
// buffer; the caller must supply room for the full record.
struct SFieldWriter {
    uint8_t* At;
    void Path(const uint16_t* path) {
        for (uint32_t i = 0; i < kScenePathIds; ++i, At += 2) ByteOrder::PutU16(At, path[i]);
    }
    void U32(uint32_t v) {
        ByteOrder::PutU32(At, v);
        At += 4;
    }
    void Text(const wchar_t* member, uint32_t bytes) {
        PutText(At, member, bytes);
        At += bytes;
    }
    void Bytes(const void* data, uint32_t n) {
        memcpy(At, data, n);
        At += n;
    }
};

// Mirror of SFieldWriter with the same method names, so that the template accepts either. Text
// fills just the stored units and leaves the rest of the member alone.
struct SFieldReader {
    const uint8_t* At;
    void Path(uint16_t* path) {
        for (uint32_t i = 0; i < kScenePathIds; ++i, At += 2) path[i] = ByteOrder::GetU16(At);
    }
    void U32(uint32_t& v) {
        v = ByteOrder::GetU32(At);
        At += 4;
    }
    void Text(wchar_t* member, uint32_t bytes) {
        GetText(member, At, bytes);
        At += bytes;
    }
    void Bytes(void* data, uint32_t n) {
        memcpy(data, At, n);
        At += n;
    }
};

// Writer and reader share VisitRecordFields; the writer needs a mutable block to visit.
void StoreRecord(const SLocalSceneBlock& block, uint8_t* out) {
    SLocalSceneBlock copy = block;
    ByteOrder::PutU32(out, SCENE_RECORD_TAG);
    ByteOrder::PutU32(out + 4, SCENE_RECORD_VERSION);
    VisitRecordFields(copy, SFieldWriter{out + 8});
    ByteOrder::PutCrc(out + SCENE_RECORD_SIZE - 2, UpdateCrc16(out, SCENE_RECORD_SIZE - 2, nullptr));
}

// Adds up what VisitRecordFields emits: 20 bytes of path, its length, the title, six texts
// (scenario file, name, four locations), offset and line, the digest, the integers from SpareWord1
// to BustupAlignment (the visitor passes eleven), the spare byte, the title slots and their depth.
constexpr uint32_t StoredRecordFieldBytes() {
    return 20 + 4 + SCENE_TITLE_STORED_BYTES + 6 * SCENE_TEXT_STORED_BYTES + 4 + 4 + 16 + SCENE_INT_FIELDS * 4 + 1 +
           kSceneTitleSlots * (kSceneTitleChars + 1) * 2 + 4;
}
// The 8 is tag plus version and the 2 is the CRC. The check compares this sum with the format
// constant, not with the visitor, so a new field has to be entered in both functions.
static_assert(8 + StoredRecordFieldBytes() + 2 == SCENE_RECORD_SIZE, "scene record size");

// The fixed offsets give each text 128 bytes, that is 64 units, then four bytes of line mark and
// the flag byte at 260. Read uses the same offsets and must change together with this.
void StoreCallEntry(const SCallFrame& frame, uint8_t* out) {
    PutText(out, frame.File, SCENE_TEXT_STORED_BYTES);
    PutText(out + 128, frame.ReturnLabel, SCENE_TEXT_STORED_BYTES);
    ByteOrder::PutU32(out + 256, static_cast<uint32_t>(frame.LineMark));
    out[260] = frame.ArgumentsPushed;
    ByteOrder::PutCrc(out + CALL_ENTRY_STORED_SIZE, UpdateCrc16(out, CALL_ENTRY_STORED_SIZE, nullptr));
}

}  // namespace

// ---- Paths ----

bool IsSameThreadPath(const uint16_t* a, uint32_t countA, const uint16_t* b, uint32_t countB) {
    if (countA != countB) return false;
    for (uint32_t i = 0; i < countA; ++i)
        if ((a ? a[i] : 0) != (b ? b[i] : 0)) return false;
    return true;
}

// Sorts {0, 1} before {0, 1, 0} and that before {0, 2}. The children map uses this order, and
// because a prefix comes first, writing the map in sequence puts a parent ahead of its children,
// as CreateThreadParam requires on reading.
bool IsThreadPathLess(const uint16_t* a, uint32_t countA, const uint16_t* b, uint32_t countB) {
    for (uint32_t i = 0; i < countA && i < countB; ++i) {
        const uint16_t x = a ? a[i] : 0, y = b ? b[i] : 0;
        if (x != y) return x < y;
    }
    return countA < countB;
}

const wchar_t* GetSceneKindName(int32_t kind) {
    static const wchar_t* const kNames[] = {L"通常", L"通常イベント", L"えっちイベント"};
    return kind >= 0 && kind < 3 ? kNames[kind] : L"invalid";
}

// ---- CLocalSceneParam ----

CLocalSceneParam::CLocalSceneParam() : m_inUse(0), m_block{}, m_prepared(0) { Reset(); }
CLocalSceneParam::~CLocalSceneParam() {}

// Builds the new block aside and assigns it whole, so everything not named here becomes zero:
// labels, digest, counters and title stack. The in-use mark is left as it was.
HRESULT CLocalSceneParam::Reset() {
    SLocalSceneBlock fresh{};
    memcpy(fresh.Path, m_block.Path, sizeof(fresh.Path));
    fresh.PathLength = m_block.PathLength;
    wcscpy(fresh.ScenarioFile, L"main");
    wcscpy(fresh.LocationA[0], L"main");
    wcscpy(fresh.LocationB[0], L"main");
    fresh.FontSize = 100;
    fresh.FontColor = 0xFFFFFF;
    fresh.FontSubColor = 0x202020;
    fresh.FontSubColor2 = 0x202020;
    m_block = fresh;
    m_calls.clear();
    m_prepared = 1;
    return S_OK;
}

// Discards the record's whole content, call stack included, so call it before filling the record.
// The ids must not point at this record's own path, which is zeroed before the copy.
HRESULT CLocalSceneParam::SetThreadPath(const uint16_t* ids, uint32_t count) {
    if (!ids || count < 1 || count > kScenePathIds) FAIL_RETURN(E_INVALIDARG);
    m_inUse = 1;
    Reset();
    memset(m_block.Path, 0, sizeof(m_block.Path));
    memcpy(m_block.Path, ids, count * sizeof(uint16_t));
    m_block.PathLength = count;
    return S_OK;
}

bool CLocalSceneParam::FormatThreadPath(wchar_t* text, size_t capacity) const {
    if (!text || !capacity) return false;
    size_t at = 0;
    text[0] = 0;
    for (uint32_t i = 0; i < m_block.PathLength && i < kScenePathIds; ++i) {
        const int n = _snwprintf(text + at, capacity - at, i ? L".%u" : L"%u", m_block.Path[i]);
        // _snwprintf returns a negative value when the piece does not fit, and exactly the
        // remaining room when it fits without a terminator. "0.1.2" thus needs capacity 6: with 5,
        // the last piece ".2" returns 2 with 2 units left and is refused. After false, the text
        // may lack its terminator.
        if (n < 0 || static_cast<size_t>(n) >= capacity - at) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// A negative length or a null text clears the title and still succeeds. A length above 36 is cut
// without an error, unlike in CopyCut, and a terminator inside the text ends it earlier. The old
// title is wiped first, so text must not point into it.
HRESULT CLocalSceneParam::SetSaveTitle(const wchar_t* text, int32_t length) {
    wmemset(m_block.SaveTitle, 0, kSceneTitleChars + 1);
    if (length < 0 || !text) return S_OK;
    const size_t n = length > static_cast<int32_t>(kSceneTitleChars) ? kSceneTitleChars : static_cast<size_t>(length);
    wmemcpy(m_block.SaveTitle, text, wcsnlen(text, n));
    m_block.SaveTitle[n] = 0;
    return S_OK;
}

HRESULT CLocalSceneParam::GetSaveTitle(wchar_t* destination) const {
    if (!destination) FAIL_RETURN(E_INVALIDARG);
    // Copies all 37 units however short the title is, so the destination needs that much room.
    wmemcpy(destination, m_block.SaveTitle, kSceneTitleChars + 1);
    return S_OK;
}

HRESULT CLocalSceneParam::SetScenarioFile(const wchar_t* name) {
    if (!name) FAIL_RETURN(E_INVALIDARG);
    // For a name of more than 128 units the caller gets a failure, but the cut name is already in
    // the record.
    return CopyCut(m_block.ScenarioFile, name, kSceneFileChars);
}

HRESULT CLocalSceneParam::SetName(const wchar_t* text) {
    if (!text) FAIL_RETURN(E_INVALIDARG);
    return CopyCut(m_block.Name, text, kSceneFileChars);
}

// File and label are set in that order, and a file name that had to be cut ends the call before
// the label changes. A null file or label is stored as empty.
static HRESULT SetLocation(wchar_t (&location)[2][kSceneFileChars + 1], const wchar_t* file, const wchar_t* label) {
    HRESULT hr = CopyCut(location[0], file, kSceneFileChars);
    if (FAILED(hr)) return hr;
    return CopyCut(location[1], label, kSceneFileChars);
}

HRESULT CLocalSceneParam::SetLocationA(const wchar_t* file, const wchar_t* label) {
    return SetLocation(m_block.LocationA, file, label);
}
HRESULT CLocalSceneParam::SetLocationB(const wchar_t* file, const wchar_t* label) {
    return SetLocation(m_block.LocationB, file, label);
}

// Takes exactly 16 bytes; null stands for no digest and is stored as zeros.
void CLocalSceneParam::SetScenarioDigest(const uint8_t* digest) {
    if (digest)
        memcpy(m_block.Digest, digest, sizeof(m_block.Digest));
    else
        memset(m_block.Digest, 0, sizeof(m_block.Digest));
}

// Stores a copy of the frame. Growing the deque may throw, and the exception is turned into a
// result here so that callers deal with HRESULTs alone.
HRESULT CLocalSceneParam::PushCallStack(const SCallFrame* frame) {
    if (!frame) FAIL_RETURN(E_INVALIDARG);
    try {
        m_calls.push_back(*frame);
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CLocalSceneParam::PopCallStack(SCallFrame* frame) {
    if (!frame) FAIL_RETURN(E_INVALIDARG);
    // An empty stack is reported as a failure and leaves the caller's frame untouched.
    if (m_calls.empty()) FAIL_RETURN(E_SCENE_NO_MORE);
    *frame = m_calls.back();
    m_calls.pop_back();
    return S_OK;
}

HRESULT CLocalSceneParam::SetSelector1(int32_t value) {
    // The cast folds both bounds into one test: -1 becomes 4294967295 and is refused, so 0 to 4
    // remain.
    if (static_cast<uint32_t>(value) >= 5) FAIL_RETURN(E_INVALIDARG);
    m_block.Selector1 = value;
    return S_OK;
}

HRESULT CLocalSceneParam::SetSelector2(int32_t value) {
    if (static_cast<uint32_t>(value) >= 5) FAIL_RETURN(E_INVALIDARG);
    m_block.Selector2 = value;
    return S_OK;
}

HRESULT CLocalSceneParam::SetFontSize(int32_t size) {
    if (size < 10 || size > 1000) FAIL_RETURN(E_INVALIDARG);
    m_block.FontSize = size;
    return S_OK;
}

HRESULT CLocalSceneParam::SetCurrentWindow(int32_t window) {
    if (window != 0) FAIL_RETURN(E_INVALIDARG);
    m_block.CurrentWindow = window;
    return S_OK;
}

// Saves a copy and leaves the current title in place. With ten titles stacked the call fails and
// changes nothing.
HRESULT CLocalSceneParam::PushSaveTitle() {
    if (m_block.TitleDepth >= kSceneTitleSlots) FAIL_RETURN(E_FAIL);
    wmemcpy(m_block.TitleStack[m_block.TitleDepth], m_block.SaveTitle, kSceneTitleChars + 1);
    ++m_block.TitleDepth;
    return S_OK;
}

HRESULT CLocalSceneParam::PopSaveTitle() {
    if (m_block.TitleDepth == 0) FAIL_RETURN(E_SCENE_NO_MORE);
    // The depth drops first, so it then indexes the top slot: depth 3 takes slot 2. The slot is
    // zeroed after the copy because unused slots are saved too.
    wchar_t* slot = m_block.TitleStack[--m_block.TitleDepth];
    wmemcpy(m_block.SaveTitle, slot, kSceneTitleChars + 1);
    wmemset(slot, 0, kSceneTitleChars + 1);
    return S_OK;
}

// With depth 3, 0 gives slot 2 and 2 gives slot 0; 3 gives null. The pointer leads into the record
// itself, so later pushes and pops can change the text behind it.
const wchar_t* CLocalSceneParam::PeekSaveTitle(uint32_t depthFromTop) const {
    if (depthFromTop >= m_block.TitleDepth) return REPORTED(static_cast<const wchar_t*>(nullptr));
    return m_block.TitleStack[m_block.TitleDepth - 1 - depthFromTop];
}

// Takes over the thread path as well. For a record inside a list, the source must have the same
// path, or the record no longer agrees with its map key. Copying the call stack is the step that
// can run out of memory, and the block has already been replaced by then.
HRESULT CLocalSceneParam::CopyFrom(const CLocalSceneParam* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    if (other == this) return S_OK;
    m_inUse = other->m_inUse;
    m_block = other->m_block;
    try {
        m_calls = other->m_calls;
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        return E_OUTOFMEMORY;
    }
    m_prepared = other->m_prepared;
    return S_OK;
}

// The block is checked before anything changes, so a refused one leaves the record as it was. Call
// stack and in-use mark are not touched.
HRESULT CLocalSceneParam::CopyBlockFrom(const SLocalSceneBlock* block) {
    if (!block || !IsSoundBlock(*block)) FAIL_RETURN(E_INVALIDARG);
    m_block = *block;
    TerminateTexts(m_block);
    return S_OK;
}

HRESULT CLocalSceneParam::Write(IRWFile* file) const {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    uint8_t record[SCENE_RECORD_SIZE];
    StoreRecord(m_block, record);
    HRESULT hr = file->Write(record, sizeof(record));
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t head[CALL_STACK_HEAD_SIZE];
    ByteOrder::PutU32(head, CALL_STACK_TAG);
    ByteOrder::PutU32(head + 4, 0);
    // The count at offset 8 tells Read how many entries follow. The CRC at 12 covers the twelve
    // bytes before it.
    ByteOrder::PutU32(head + 8, static_cast<uint32_t>(m_calls.size()));
    ByteOrder::PutCrc(head + 12, UpdateCrc16(head, 12, nullptr));
    hr = file->Write(head, sizeof(head));
    if (FAILED(hr)) return REPORT_HR(hr);
    // Goes from the oldest frame to the newest, so that Read can restore the same stack by pushing
    // in file order.
    for (const SCallFrame& frame : m_calls) {
        uint8_t entry[CALL_ENTRY_RECORD_SIZE];
        StoreCallEntry(frame, entry);
        hr = file->Write(entry, sizeof(entry));
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CLocalSceneParam::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    wmemset(m_block.SaveTitle, 0, kSceneTitleChars + 1);
    uint8_t record[SCENE_RECORD_SIZE];
    // Tag and version are read on their own, so a different kind of data or format version is
    // recognised before the full record length is assumed.
    HRESULT hr = file->Read(record, 8);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (ByteOrder::GetU32(record) != SCENE_RECORD_TAG) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    const uint32_t version = ByteOrder::GetU32(record + 4);
    if (version != SCENE_RECORD_VERSION) {
        LogReport(SRC_LOC, REPORT_ERROR, L"invalid format version : %u", version);
        return E_SAVE_BLOCK_DAMAGED;
    }
    hr = file->Read(record + 8, SCENE_RECORD_SIZE - 8);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Running the CRC over the data together with its stored CRC gives zero when they match; the
    // head and the call entries are checked the same way.
    if (UpdateCrc16(record, SCENE_RECORD_SIZE, nullptr) != 0) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    // A text stored in fewer bytes than its member keeps the rest of the member as it was.
    SLocalSceneBlock read = m_block;
    VisitRecordFields(read, SFieldReader{record + 8});
    if (!IsSoundBlock(read)) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    TerminateTexts(read);
    m_block = read;
    m_inUse = 1;

    // The old stack is dropped once the scene record has been accepted. If reading fails after
    // this point, the new block stays, with the frames pushed so far.
    m_calls.clear();
    uint8_t head[CALL_STACK_HEAD_SIZE];
    hr = file->Read(head, sizeof(head));
    if (FAILED(hr)) return REPORT_HR(hr);
    if (ByteOrder::GetU32(head) != CALL_STACK_TAG || UpdateCrc16(head, sizeof(head), nullptr) != 0)
        FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    const uint32_t count = ByteOrder::GetU32(head + 8);
    // The product is formed in 64 bits because a large count would wrap in 32. Checking it against
    // the file first stops a wrong count before the loop starts allocating frames.
    hr = RequireRemainingBytes(file, static_cast<uint64_t>(count) * CALL_ENTRY_RECORD_SIZE);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[CALL_ENTRY_RECORD_SIZE];
        hr = file->Read(entry, sizeof(entry));
        if (FAILED(hr)) return REPORT_HR(hr);
        if (UpdateCrc16(entry, sizeof(entry), nullptr) != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
        // Zeroing the frame ends both texts, as the 64 stored units do not fill members of 129.
        SCallFrame frame{};
        GetText(frame.File, entry, SCENE_TEXT_STORED_BYTES);
        GetText(frame.ReturnLabel, entry + 128, SCENE_TEXT_STORED_BYTES);
        frame.LineMark = static_cast<int32_t>(ByteOrder::GetU32(entry + 256));
        frame.ArgumentsPushed = entry[260];
        hr = PushCallStack(&frame);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// ---- CLocalSceneParamList ----

CLocalSceneParamList::CLocalSceneParamList() {
    // The root stands for the main thread, path "0", before the list is initialised.
    SLocalSceneBlock block = m_root.Block();
    // CopyBlockFrom accepts lengths from 1 up, and the number itself is already zero. The root is
    // not marked in use by this; Initialize does that.
    block.PathLength = 1;
    m_root.CopyBlockFrom(&block);
}

// The body runs before the members are destroyed, so the records still exist while holders are
// told. The list keeps plain pointers and does not own its holders, so a holder must remove itself
// before it goes away.
CLocalSceneParamList::~CLocalSceneParamList() {
    const std::vector<ISceneRecordHolder*> holders = m_holders;
    for (ISceneRecordHolder* holder : holders) holder->ReleaseSceneRecords(this, true);
}

void CLocalSceneParamList::ClearThreadParams() {
    // A copy: a holder may leave the list while it is told.
    const std::vector<ISceneRecordHolder*> holders = m_holders;
    // Holders are told first and the children destroyed afterwards; the other order would leave
    // them with dangling pointers during the call. They stay registered for the next time.
    for (ISceneRecordHolder* holder : holders) holder->ReleaseSceneRecords(this, false);
    m_children.clear();
}

void CLocalSceneParamList::AddHolder(ISceneRecordHolder* holder) {
    // Null and repeated holders are ignored, so a holder is told once per clearing and a single
    // RemoveHolder is enough.
    if (holder && std::find(m_holders.begin(), m_holders.end(), holder) == m_holders.end()) m_holders.push_back(holder);
}

void CLocalSceneParamList::RemoveHolder(ISceneRecordHolder* holder) {
    m_holders.erase(std::remove(m_holders.begin(), m_holders.end(), holder), m_holders.end());
}

// Sets the root's path back to {0} and marks it in use, whereas ResetRoot keeps whatever path and
// mark the root has.
HRESULT CLocalSceneParamList::Initialize() {
    ClearThreadParams();
    const uint16_t root = 0;
    return m_root.SetThreadPath(&root, 1);
}

HRESULT CLocalSceneParamList::ResetRoot() {
    ClearThreadParams();
    return m_root.Reset();
}

// Compares addresses and does not read through the pointer, so it can be asked about a record that
// may already have been removed.
bool CLocalSceneParamList::Contains(const CLocalSceneParam* record) const {
    if (!record) return false;
    if (record == &m_root) return true;
    for (const auto& child : m_children)
        if (child.second.get() == record) return true;
    return false;
}

// Count 0 means the root, but {0} is looked up among the children like any other path.
// FindThreadParam is the one that maps a single number to the root.
CLocalSceneParam* CLocalSceneParamList::FindThreadParamExact(const uint16_t* path, uint32_t count) {
    if (count == 0) return &m_root;
    if (!path || count > kScenePathIds) return nullptr;
    SPathKey key{};
    memcpy(key.Ids, path, count * sizeof(uint16_t));
    key.Count = count;
    auto it = m_children.find(key);
    return it == m_children.end() ? nullptr : it->second.get();
}

CLocalSceneParam* CLocalSceneParamList::FindThreadParam(const uint16_t* path, uint32_t count) {
    if (!path || count == 0) return REPORTED(static_cast<CLocalSceneParam*>(nullptr));
    const uint32_t rootLength = m_root.GetPathLength();
    // A single number names the root when it equals the last number of the root's path: {0} for
    // root path {0}, and {3} if that path were {0, 3}.
    if (count == 1 && rootLength && path[0] == m_root.GetPath()[rootLength - 1]) return &m_root;
    return FindThreadParamExact(path, count);
}

HRESULT CLocalSceneParamList::CreateThreadParam(const uint16_t* path, uint32_t count, CLocalSceneParam** record) {
    if (!path || count == 0 || count > kScenePathIds) FAIL_RETURN(E_INVALIDARG);
    if (FindThreadParam(path, count)) FAIL_RETURN(E_SCENE_EXISTS);
    // The path without its last number must already exist: {0, 2, 1} needs {0, 2}, which in turn
    // needs {0}, the root. A path of one number has no parent to check.
    if (count > 1 && !FindThreadParam(path, count - 1)) FAIL_RETURN(E_SCENE_NOT_FOUND);
    SPathKey key{};
    memcpy(key.Ids, path, count * sizeof(uint16_t));
    key.Count = count;
    CLocalSceneParam* added = nullptr;
    try {
        std::unique_ptr<CLocalSceneParam> made(new CLocalSceneParam);
        added = made.get();
        // The map takes ownership, and added stays valid because map nodes and the object behind
        // the unique_ptr do not move.
        if (!m_children.emplace(key, std::move(made)).second) FAIL_RETURN(E_FAIL);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        return E_FAIL;
    }
    // The record is in the map before it has its path, so a failure here has to take it out again.
    // The caller's pointer is written on success alone.
    HRESULT hr = added->SetThreadPath(path, count);
    if (FAILED(hr)) {
        m_children.erase(key);
        return hr;
    }
    if (record) *record = added;
    return S_OK;
}

// Null and the root give S_FALSE, which SUCCEEDED() accepts. Holders are not told, so the caller
// must drop its own pointers. Records below the removed path stay, so remove the deepest first:
// CopyFrom and Read need the parent of each record.
HRESULT CLocalSceneParamList::RemoveThreadParam(CLocalSceneParam* record) {
    if (!record || record == &m_root) return S_FALSE;
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->second.get() == record) {
            m_children.erase(it);
            return S_OK;
        }
    }
    return E_SCENE_NOT_FOUND;
}

// Counts the children in path order, without the root, and walks there step by step. Creating or
// removing a record can shift the indexes of the others.
CLocalSceneParam* CLocalSceneParamList::GetThreadParamAt(uint32_t index) {
    if (index >= m_children.size()) return REPORTED(static_cast<CLocalSceneParam*>(nullptr));
    return std::next(m_children.begin(), index)->second.get();
}

HRESULT CLocalSceneParamList::CopyFrom(const CLocalSceneParamList* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    // Without this test, copying a list onto itself would clear the children it is about to read.
    if (other == this) return S_OK;
    ClearThreadParams();
    // The root goes first because its path decides which single-number path counts as the root
    // when children are created. A failure on the way leaves the list partly filled.
    HRESULT hr = m_root.CopyFrom(&other->m_root);
    if (FAILED(hr)) return hr;
    for (const auto& child : other->m_children) {
        CLocalSceneParam* copy = nullptr;
        hr = CreateThreadParam(child.first.Ids, child.first.Count, &copy);
        if (SUCCEEDED(hr)) hr = copy->CopyFrom(child.second.get());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CLocalSceneParamList::Write(IRWFile* file) const {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, SCENE_LIST_TAG, SCENE_LIST_VERSION);
    if (FAILED(hr)) return hr;
    uint8_t count[4];
    // The root is not counted; Read adds it back in its size check.
    ByteOrder::PutU32(count, static_cast<uint32_t>(m_children.size()));
    uint16_t crc = 0;
    hr = file->WriteWithCrc16(count, sizeof(count), &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The chunk holds just the count and its CRC. It is closed before the records follow, each
    // with its own tag and CRC.
    hr = chunk.End();
    if (FAILED(hr)) return hr;
    hr = m_root.Write(file);
    if (FAILED(hr)) return hr;
    for (const auto& child : m_children) {
        hr = child.second->Write(file);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CLocalSceneParamList::Read(IRFile* file) {
    // The reset comes before the file is even checked, so after any failure the previous game's
    // children are gone and holders have let go of them.
    ResetRoot();
    if (!file) FAIL_RETURN(E_INVALIDARG);
    uint32_t tag = 0, version = 0, length = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &version, &length);
    if (FAILED(hr)) return hr;
    if (tag != SCENE_LIST_TAG) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    uint8_t count[4];
    uint16_t crc = 0;
    hr = file->ReadWithCrc16(count, sizeof(count), &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = CheckSaveCrc(file, &crc, E_SAVE_DATA_DAMAGED);
    if (FAILED(hr)) return hr;
    // The count comes from the file, so it is tested against the remaining size before any record
    // is made. The 1ull adds the root and widens the sum: 4294967295 children would otherwise wrap
    // to 0.
    const uint32_t children = ByteOrder::GetU32(count);
    // Every record is at least its "LSNP" record and an empty "CLST" head.
    hr = RequireRemainingBytes(file, (children + 1ull) * (SCENE_RECORD_SIZE + CALL_STACK_HEAD_SIZE));
    if (FAILED(hr)) return hr;
    hr = m_root.Read(file);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < children; ++i) {
        // A child's path is known once its record has been read, so it is read into a temporary
        // first and then copied under its key. A new temporary each time keeps texts of the
        // previous child out of this one.
        CLocalSceneParam scratch;
        hr = scratch.Read(file);
        if (FAILED(hr)) return hr;
        CLocalSceneParam* child = nullptr;
        // Also refuses a path that occurs twice or comes before its parent, which ends the load
        // with the records read so far still in the list.
        hr = CreateThreadParam(scratch.GetPath(), scratch.GetPathLength(), &child);
        if (SUCCEEDED(hr)) hr = child->CopyFrom(&scratch);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
