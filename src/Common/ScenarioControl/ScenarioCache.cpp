/*
 * Loads keyed scenario files into memory, proves each one whole before use, and moves a cursor
 * over its instructions. CScenario::Open finds or creates a CScenarioData entry, whose load checks
 * the key, reads the image, compares the MD5 and bounds the counts and label offsets; the cursor
 * then starts at the first instruction. A companion data file can be attached only after that,
 * since it is matched against the loaded stamp and name. The cursor and parameter pointers are
 * borrowed from the entry's buffers, so they are renewed or dropped whenever those buffers change.
 */
#include "Common/ScenarioControl/ScenarioCache.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/ScenarioControl/VekVariableDataBase.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

wchar_t g_keyValue[kScenarioKeyValueChars + 1] = {};  // empty: the default
// Shared by all entries: each LoadFromFile call that passes its argument check takes the next
// number, so the lowest number marks the entry that has gone longest without being opened.
uint64_t g_loadOrder = 0;

constexpr uint32_t kMaxImageBytes = 0x7FFFFFFF;

// Reads a part of a file's layout: a file that ends before it is damaged.
HRESULT ReadLayout(HANDLE file, void* buffer, uint32_t n) {
    HRESULT hr = ReadFileExact(file, buffer, n);
    return hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) ? E_DATA_DAMAGED : hr;
}

// Reads a whole file of at most kMaxImageBytes from its start into a new block.
HRESULT ReadWholeFile(HANDLE file, uint8_t** image, uint32_t* size) {
    int64_t size64 = 0;
    HRESULT hr = GetFileSize64(file, &size64);
    if (FAILED(hr)) return hr;
    // The limit also keeps the later casts to uint32_t lossless.
    if (size64 > kMaxImageBytes) return E_OUTOFMEMORY;
    const int64_t start = 0;
    // CheckKey has already read the key and stamp from this handle, so the position must go back
    // to the start for the image to include them.
    if (FAILED(hr = SetFilePosition64(file, &start, FILE_BEGIN))) return hr;
    // An empty file still gets a one-byte block, so a null result can only mean that memory ran
    // out. On success the caller owns the block and frees it with delete[].
    uint8_t* bytes = new (std::nothrow) uint8_t[size64 ? static_cast<size_t>(size64) : 1];
    if (!bytes) return E_OUTOFMEMORY;
    if (FAILED(hr = ReadLayout(file, bytes, static_cast<uint32_t>(size64)))) {
        delete[] bytes;
        return hr;
    }
    *image = bytes;
    *size = static_cast<uint32_t>(size64);
    return S_OK;
}

// The name field: Shift-JIS bytes up to the first 0, each stored XOR the mask.
void UnscrambleName(const uint8_t* field, wchar_t* out, uint32_t capacity) {
    char bytes[kScenarioCacheNameBytes + 1];
    uint32_t n = 0;
    while (n < kScenarioCacheNameBytes && (field[n] ^ kScenarioCacheNameMask) != 0) {
        bytes[n] = static_cast<char>(field[n] ^ kScenarioCacheNameMask);
        ++n;
    }
    int chars = n ? MultiByteToWideChar(932, 0, bytes, static_cast<int>(n), out, static_cast<int>(capacity - 1)) : 0;
    out[chars > 0 ? chars : 0] = 0;
}

// Returns a pointer into the argument, not a copy: "D:\x\a.bin" and "D:a.bin" both give "a.bin",
// and a path ending in a separator gives an empty part.
const wchar_t* FileNamePart(const wchar_t* path) {
    const wchar_t* part = path;
    for (const wchar_t* c = path; *c; ++c)
        if (*c == L'\\' || *c == L'/' || *c == L':') part = c + 1;
    return part;
}

// Owns the handle for one scope, so the early returns of the loaders need no CloseHandle of their
// own.
class CFileHandle {
public:
    explicit CFileHandle(HANDLE handle) : m_handle(handle) {}
    ~CFileHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

HANDLE OpenForReading(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

void SetScenarioKeyValue(const wchar_t* value) {
    if (!value || wcsnlen(value, kScenarioKeyValueChars + 1) > kScenarioKeyValueChars) value = L"";
    wcscpy(g_keyValue, value);
}

const wchar_t* GetScenarioKeyValue() { return g_keyValue[0] ? g_keyValue : kDefaultScenarioKeyValue; }

// The id goes into the digest together with the text, so a file keyed for one id does not pass
// CheckKey under another.
void DeriveScenarioExecutionKey(uint32_t fileId, const wchar_t* keyValue, uint8_t key[kScenarioCacheKeyBytes]) {
    DigestNameAndNumber(static_cast<int32_t>(fileId), keyValue ? keyValue : L"", key);
}

// ---- CScenarioData ----

CScenarioData::CScenarioData()
    : m_fileId(0), m_loadTime{}, m_loadOrder(0), m_image(nullptr), m_size(0), m_stamp(nullptr), m_labels(nullptr),
      m_labelCount(0), m_code(nullptr), m_codeBytes(0), m_codeEnd(nullptr), m_thirdCount(0), m_path{}, m_name{},
      m_dataImage(nullptr), m_dataSize(0), m_paramStart(0), m_dataPath{}, m_dataNameIndex(0) {}

CScenarioData::~CScenarioData() {
    Free();
}

// Pointers handed out by GetParams die here; CScenario::LoadDataFile therefore fetches its
// parameter pointer again after each attempt.
void CScenarioData::FreeDataFile() {
    delete[] m_dataImage;
    m_dataImage = nullptr;
    m_dataSize = 0;
    m_paramStart = 0;
    m_dataPath[0] = 0;
    m_dataNameIndex = 0;
}

void CScenarioData::Free() {
    FreeDataFile();
    delete[] m_image;
    m_image = nullptr;
    m_size = 0;
    // These point into the image just deleted and own nothing, so they are cleared together with
    // it.
    m_stamp = m_labels = m_code = m_codeEnd = nullptr;
    m_labelCount = m_codeBytes = m_thirdCount = 0;
    m_name[0] = 0;
}

// Expects the file position at the start and leaves it behind the stamp. A key mismatch is an
// error, whereas a different stamp only leaves loaded false, which tells LoadFromFile to read the
// content.
HRESULT CScenarioData::CheckKey(HANDLE file, uint32_t fileId, const wchar_t* keyValue, bool* loaded) {
    if (!keyValue || !loaded) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    *loaded = false;
    uint8_t stored[kScenarioCacheKeyBytes], expected[kScenarioCacheKeyBytes], stamp[kScenarioCacheKeyBytes];
    HRESULT hr = ReadLayout(file, stored, sizeof(stored));
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    DeriveScenarioExecutionKey(fileId, keyValue, expected);
    if (memcmp(stored, expected, sizeof(stored)) != 0)
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : execution key mismatch : id=%u", fileId);
    if (FAILED(hr = ReadLayout(file, stamp, sizeof(stamp)))) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    *loaded = m_image && memcmp(m_stamp, stamp, sizeof(stamp)) == 0;
    return S_OK;
}

HRESULT CScenarioData::Load(const wchar_t* path, uint32_t fileId, const wchar_t* keyValue) {
    if (!path || !keyValue || wcsnlen(path, MAX_PATH) >= MAX_PATH) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CFileHandle file(OpenForReading(path));
    if (file.Get() == INVALID_HANDLE_VALUE) return REPORT_HR(HResultFromLastError());
    return LoadFromFile(file.Get(), path, fileId, keyValue);
}

HRESULT CScenarioData::LoadFromFile(HANDLE file, const wchar_t* path, uint32_t fileId, const wchar_t* keyValue) {
    if (!path || !keyValue || wcsnlen(path, MAX_PATH) >= MAX_PATH) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Taken before the content check, so reopening a held file also makes it the most recent entry
    // and protects it from eviction in CScenario::Open.
    GetLocalTime(&m_loadTime);
    m_loadOrder = ++g_loadOrder;
    bool loaded = false;
    HRESULT hr = CheckKey(file, fileId, keyValue, &loaded);
    if (FAILED(hr)) return hr;
    // Same stamp: the image, label table and any companion data file stay in place, and the full
    // read and MD5 are skipped.
    if (loaded) return S_OK;

    // From here on a failure leaves the entry empty; the former content is not restored.
    Free();
    uint8_t* image = nullptr;
    uint32_t size = 0;
    if (FAILED(hr = ReadWholeFile(file, &image, &size))) return REPORT_HR(hr);
    // The member takes ownership before the checks, so Free() in each failure branch releases the
    // new block.
    m_image = image;
    m_size = size;
    if (size < kScenarioCacheDigestSize) {
        Free();
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : %u bytes", size);
    }
    // Everything before the tail is digested, key and stamp included. The size check above keeps
    // this subtraction from wrapping.
    const uint32_t body = size - kScenarioCacheDigestSize;
    CMD5 md5;
    uint8_t digest[16];
    md5.Init();
    if (!md5.Update(image, body) || !md5.Final(digest)) {
        Free();
        REPORT_ERR();
        return E_FAIL;
    }
    if (memcmp(digest, image + body, sizeof(digest)) != 0) {
        DebugPrint(SRC_LOC, L"%ls : MD5 が一致しませんでした。データが破壊されています。: file=\"%ls\", id=%u\n",
                   L"CScenarioData::Load", path, fileId);
        Free();
        return E_DATA_DAMAGED;
    }
    // Every count and offset stays inside the body.
    const uint32_t labelCount = body >= kScenarioCacheHeadSize ? ByteOrder::GetU32(image + kScenarioCacheLabelCountOffset) : 0;
    const uint32_t codeBytes = body >= kScenarioCacheHeadSize ? ByteOrder::GetU32(image + kScenarioCacheCodeBytesOffset) : 0;
    // Summed in 64 bits, because a damaged label count times the label size could wrap in 32 bits
    // and appear to fit.
    const uint64_t end = static_cast<uint64_t>(kScenarioCacheHeadSize) +
                         static_cast<uint64_t>(labelCount) * kScenarioCacheLabelSize + codeBytes;
    // A body shorter than the head gave zero counts above and is refused here. Code must be a
    // nonzero multiple of the instruction size: with 12-byte instructions 36 passes and 30 does
    // not. CScenario relies on at least one instruction being there when it moves to offset 0.
    // Bytes left between the code and the digest are accepted.
    if (body < kScenarioCacheHeadSize || codeBytes == 0 || codeBytes % kScenarioCacheInstructionSize != 0 ||
        end > body) {
        Free();
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : %u labels, %u instruction bytes in %u",
                           labelCount, codeBytes, size);
    }
    const uint8_t* labels = image + kScenarioCacheHeadSize;
    for (uint32_t i = 0; i < labelCount; ++i) {
        const uint32_t offset = ByteOrder::GetU32(labels + i * kScenarioCacheLabelSize + kScenarioCacheLabelOffsetField);
        // With 36 code bytes, labels at 0, 12 and 24 pass; 36 is past the last instruction and 30
        // falls inside one. GoToLabel jumps without repeating this test.
        if (offset >= codeBytes || offset % kScenarioCacheInstructionSize != 0) {
            Free();
            return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : label %u at 0x%08x", i, offset);
        }
    }
    // Set only once all checks have passed, so these never point into an image that was refused.
    m_stamp = image + kScenarioCacheStampOffset;
    m_labels = labels;
    m_labelCount = labelCount;
    m_code = labels + static_cast<size_t>(labelCount) * kScenarioCacheLabelSize;
    m_codeBytes = codeBytes;
    m_codeEnd = m_code + codeBytes;
    m_thirdCount = ByteOrder::GetU32(image + kScenarioCacheThirdCountOffset);
    // Room for one character per name byte is enough, as no Shift-JIS character takes less than
    // one byte.
    UnscrambleName(image + kScenarioCacheNameOffset, m_name, kScenarioCacheNameBytes + 1);
    m_fileId = fileId;
    wcscpy(m_path, path);
    return S_OK;
}

// Needs a loaded scenario, because the stored name is compared with m_name. The former data file
// is released first, so after a failure the entry has none.
bool CScenarioData::LoadDataFile(const wchar_t* path, const uint8_t* stamp) {
    FreeDataFile();
    if (!path || !stamp || wcsnlen(path, MAX_PATH + 1) > MAX_PATH) {
        REPORT_ERR();
        return false;
    }
    CFileHandle file(OpenForReading(path));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return false;
    }
    uint8_t* image = nullptr;
    uint32_t size = 0;
    if (FAILED(ReadWholeFile(file.Get(), &image, &size))) {
        REPORT_ERR();
        return false;
    }
    bool good = size >= kScenarioDataHeadSize && memcmp(image, stamp, kScenarioCacheKeyBytes) == 0;
    uint32_t nameLength = good ? ByteOrder::GetU32(image + kScenarioCacheKeyBytes) : 0;
    // The order matters: size is known to reach the head size before it is subtracted, and the
    // name limit keeps the copy below inside its buffer.
    good = good && nameLength <= kScenarioDataMaxName && nameLength <= size - kScenarioDataHeadSize;
    if (good) {
        // The file-name parts of the stored name and of the scenario's name agree.
        char bytes[kScenarioDataMaxName + 1];
        memcpy(bytes, image + kScenarioDataHeadSize, nameLength);
        wchar_t name[kScenarioDataMaxName + 1];
        int chars = nameLength ? MultiByteToWideChar(932, 0, bytes, static_cast<int>(nameLength), name,
                                                     static_cast<int>(kScenarioDataMaxName))
                               : 0;
        name[chars > 0 ? chars : 0] = 0;
        // Folders and letter case are ignored but the extension counts: "D:\x\A01.DAT" agrees with
        // "a01.dat" and not with "a01.txt".
        good = CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, FileNamePart(name), -1, FileNamePart(m_name),
                              -1) == CSTR_EQUAL;
    }
    if (!good) {
        delete[] image;
        REPORT_ERR();
        return false;
    }
    m_dataImage = image;
    m_dataSize = size;
    // The parameters begin right behind the name; GetParams refuses offsets before this point.
    m_paramStart = kScenarioDataHeadSize + nameLength;
    wcscpy(m_dataPath, path);
    // Kept as an index into m_dataPath: for "C:\data\a.bin" it is 8.
    m_dataNameIndex = static_cast<uint32_t>(FileNamePart(m_dataPath) - m_dataPath);
    return true;
}

const uint8_t* CScenarioData::GetParams(const uint8_t* instruction) const {
    if (!m_dataImage || !instruction) return nullptr;
    const uint32_t offset = ByteOrder::GetU32(instruction + kScenarioCacheParamOffsetField);
    // Offsets count from the start of the data file, not from the parameter area. Testing against
    // the size first keeps the subtraction from wrapping: with 100 bytes and offset 120 it would
    // give 4294967276 and pass.
    if (offset < m_paramStart || offset > m_dataSize || m_dataSize - offset < kScenarioDataParamMinBytes) return nullptr;
    return m_dataImage + offset;
}

// ---- CScenario ----

CScenario::CScenario() : m_data(nullptr), m_current(nullptr), m_index(-1), m_params(nullptr) {}

CScenario::~CScenario() {
    // Drops the borrowed pointers before the entries that own the memory are deleted.
    Reset();
    for (CScenarioData* entry : m_entries) delete entry;
    m_entries.clear();
}

// A held entry is reused only for the same id and exactly the same path, letter case included, and
// still goes through Load, so the key is checked on every open. Success always puts the cursor on
// the first instruction, even if the file was already current.
HRESULT CScenario::Open(const wchar_t* path, uint32_t fileId, const wchar_t* keyValue) {
    if (!path || !keyValue) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CScenarioData* entry = nullptr;
    for (CScenarioData* held : m_entries)
        if (held->GetFileId() == fileId && wcscmp(held->GetPath(), path) == 0) entry = held;
    if (!entry) {
        if (m_entries.size() >= kCapacity) {
            auto oldest = m_entries.begin();
            // With load orders 4, 7 and 5 the entry with 4 goes, even if it is the current one.
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if ((*it)->GetLoadOrder() < (*oldest)->GetLoadOrder()) oldest = it;
            // The cursor would otherwise point into the entry deleted next.
            if (*oldest == m_data) Reset();
            delete *oldest;
            m_entries.erase(oldest);
        }
        entry = new (std::nothrow) CScenarioData;
        if (!entry) {
            REPORT_ERR();
            return E_OUTOFMEMORY;
        }
        m_entries.push_back(entry);
    }
    HRESULT hr = entry->Load(path, fileId, keyValue);
    if (FAILED(hr)) {
        // Nothing of a file that failed stays held.
        if (entry == m_data) Reset();
        // If another entry was current, it keeps its cursor and stays usable.
        m_entries.remove(entry);
        delete entry;
        return REPORT_HR(hr);
    }
    m_data = entry;
    m_index = 0;
    // Needed for a reused entry too: a changed file has a new image, so the old cursor would point
    // into freed memory.
    MoveTo(0);
    return S_OK;
}

bool CScenario::LoadDataFile(const wchar_t* path) {
    if (!m_data) {
        REPORT_ERR();
        return false;
    }
    const bool loaded = m_data->LoadDataFile(path, m_data->GetStamp());
    // Done on failure as well, since the attempt has already freed the former data; the pointer
    // then becomes null.
    m_params = m_data->GetParams(m_current);
    return loaded;
}

// The single place that sets the cursor, so pointer, index and parameters always agree. Callers
// guarantee current data and an offset that is a multiple of the instruction size inside the code;
// offset 24 gives index 2.
void CScenario::MoveTo(uint32_t offset) {
    m_current = m_data->GetCodeStart() + offset;
    m_index = static_cast<int32_t>(offset / kScenarioCacheInstructionSize);
    m_params = m_data->GetParams(m_current);
}

bool CScenario::Next() {
    if (!m_data) {
        REPORT_ERR();
        return false;
    }
    const uint32_t next = static_cast<uint32_t>(m_current - m_data->GetCodeStart()) + kScenarioCacheInstructionSize;
    // With 36 code bytes, a step from 24 reaches 36 and wraps to 0. A file of one instruction
    // wraps on each step.
    const bool wrapped = next >= m_data->GetCodeBytes();
    MoveTo(wrapped ? 0 : next);
    return wrapped;
}

// Counts the unbroken run that starts at the current instruction and stops at the end of the code
// without wrapping. For commands 5, 5, 7 with the cursor on the first, asking for 5 gives 2 and
// asking for 7 gives 0; -1 means no current data.
int32_t CScenario::CountSameCommand(uint16_t command) const {
    if (!m_data) {
        REPORT_ERR();
        return -1;
    }
    const uint8_t* end = m_data->GetCodeStart() + m_data->GetCodeBytes();
    int32_t n = 0;
    for (const uint8_t* p = m_current; p < end && ByteOrder::GetU16(p) == command; p += kScenarioCacheInstructionSize) ++n;
    return n;
}

bool CScenario::GoToInstruction(int32_t index) {
    // The product is taken in 64 bits: index 357913942 times 12 is 4294967304, which would wrap to
    // 8 in 32 bits and pass. A refused index leaves the cursor where it was.
    if (!m_data || index < 0 ||
        static_cast<uint64_t>(index) * kScenarioCacheInstructionSize >= m_data->GetCodeBytes()) {
        REPORT_ERR();
        return false;
    }
    MoveTo(static_cast<uint32_t>(index) * kScenarioCacheInstructionSize);
    return true;
}

bool CScenario::SetOffset(int32_t offset) {
    if (!m_data || offset < 0 || offset % kScenarioCacheInstructionSize != 0) {
        REPORT_ERR();
        return false;
    }
    // An aligned offset at or past the end goes to the first instruction, where GoToInstruction
    // would refuse it: with 36 code bytes, 24 is kept and 36 becomes 0.
    MoveTo(static_cast<uint32_t>(offset) >= m_data->GetCodeBytes() ? 0 : static_cast<uint32_t>(offset));
    return true;
}

bool CScenario::GetLabel(int32_t index, uint32_t out[3]) const {
    if (!m_data || !out || index < 0 || static_cast<uint32_t>(index) >= m_data->GetLabelCount()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ラベルＩＤが無効です。id=%d", index);
        return false;
    }
    const uint8_t* label = m_data->GetLabel(static_cast<uint32_t>(index));
    for (int k = 0; k < 3; ++k) out[k] = ByteOrder::GetU32(label + 4 * k);
    return true;
}

bool CScenario::GoToLabel(int32_t index) {
    uint32_t label[3];
    if (!GetLabel(index, label)) {
        REPORT_ERR();
        return false;
    }
    MoveTo(label[2]);  // checked at load: an instruction inside the file
    return true;
}

// Only lets go of the current file; the entries stay held, so opening one again can skip the full
// read. The result equals what GetCommand returns without an instruction.
uint16_t CScenario::Reset() {
    m_data = nullptr;
    m_current = nullptr;
    m_params = nullptr;
    m_index = -1;
    return 0xFFFF;
}

uint16_t CScenario::GetCommand() const { return m_current ? ByteOrder::GetU16(m_current) : 0xFFFF; }

const wchar_t* CScenario::GetScenarioName() const {
    if (!m_data) {
        REPORT_ERR();
        return L"";
    }
    // The text belongs to the entry: copy it if it must outlive a later Open, which may delete
    // that entry.
    return m_data->GetName();
}

const wchar_t* CScenario::GetDataPath() const {
    if (!m_data) {
        REPORT_ERR();
        return L"";
    }
    return m_data->GetDataPath();
}

const wchar_t* CScenario::GetDataFileName() const {
    if (!m_data) {
        REPORT_ERR();
        return L"";
    }
    return m_data->GetDataFileName();
}

// A result of 0 can be a stored 0 or a lack of parameters; GetParams tells the two apart.
uint32_t CScenario::GetParamsValue() const { return m_params ? ByteOrder::GetU32(m_params) : 0; }

// Reads only the head of the file, so neither the execution key nor the MD5 is checked and no
// entry is created. If the file cannot be opened or is too short, out holds an empty text.
bool ReadScenarioName(const wchar_t* path, wchar_t* out, uint32_t capacity) {
    if (!path || !out || capacity == 0) {
        REPORT_ERR();
        return false;
    }
    out[0] = 0;
    CFileHandle file(OpenForReading(path));
    uint8_t head[kScenarioCacheNameOffset + kScenarioCacheNameBytes];
    if (file.Get() == INVALID_HANDLE_VALUE || FAILED(ReadLayout(file.Get(), head, sizeof(head)))) {
        REPORT_ERR();
        return false;
    }
    UnscrambleName(head + kScenarioCacheNameOffset, out, capacity);
    return true;
}
