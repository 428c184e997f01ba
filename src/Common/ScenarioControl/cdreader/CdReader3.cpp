/*
 * Loads a compiled scenario file into one memory block, checking sizes, label offsets and CRCs on
 * the way, and then moves reading positions through it. Open calls Load, which unmasks the name
 * tables in place; label searches run over those tables and yield code offsets that a reader turns
 * into a position. A reader keeps one pointer into the code and another into the data, and does
 * not own the block. It has to be attached after the file is loaded, and again whenever Free, Open
 * or Adopt has replaced the block.
 */
#include "Common/ScenarioControl/cdreader/CdReader3.h"

#include <cstring>

#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

HRESULT LastErrorHr() {
    DWORD error = GetLastError();
    // A last error of 0 would turn into S_OK, so a failure without a code becomes E_FAIL.
    // Otherwise this follows HRESULT_FROM_WIN32: error 2 becomes 0x80070002, and a value that is
    // already a failure HRESULT passes unchanged.
    if (error == 0) return E_FAIL;
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error) : HRESULT_FROM_WIN32(error);
}

// Reads n bytes and then their check into a separate array, so the buffer needs room for n bytes
// only. The CRC over block and check together is 0 when both are intact. With n = 0 just the check
// is read.
HRESULT ReadChecked(HANDLE file, uint8_t* buffer, uint32_t n) {
    HRESULT hr = ReadFileExact(file, buffer, n);
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    uint8_t check[kScenarioCheckSize];
    hr = ReadFileExact(file, check, kScenarioCheckSize);
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    uint16_t crc = 0;
    UpdateCrc16(buffer, n, &crc);
    UpdateCrc16(check, kScenarioCheckSize, &crc);
    if (crc != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : check of a block");
    return S_OK;
}

}  // namespace

// ---- CCdReader3Factor ----

CCdReader3Factor::CCdReader3Factor()
    : m_block(nullptr), m_blockSize(0), m_tables{}, m_counts{}, m_code(nullptr), m_data(nullptr), m_codeBytes(0),
      m_dataBytes(0) {}

// In a destructor the virtual call runs this class's Free, so a derived class has to release
// whatever it adds itself.
CCdReader3Factor::~CCdReader3Factor() { Free(); }

// The tables, code and data all point into the one block, so they are cleared together with it. A
// second call finds no block and changes nothing.
void CCdReader3Factor::Free() {
    if (m_block) GlobalFree(m_block);
    m_block = nullptr;
    m_blockSize = 0;
    for (uint32_t k = 0; k < kScenarioTableCount; ++k) {
        m_tables[k] = nullptr;
        m_counts[k] = 0;
    }
    m_code = m_data = nullptr;
    m_codeBytes = m_dataBytes = 0;
}

void CCdReader3Factor::Adopt(void* block, const uint8_t** const tables[kScenarioTableCount],
                             const uint32_t counts[kScenarioTableCount], const uint8_t* code, uint32_t codeBytes,
                             const uint8_t* data, uint32_t dataBytes) {
    // The old block goes first, so none of the arguments may point into it. The new one must come
    // from GlobalAlloc, since Free later hands it to GlobalFree.
    Free();
    m_block = block;
    m_blockSize = block ? GlobalSize(block) : 0;
    for (uint32_t k = 0; k < kScenarioTableCount; ++k) {
        m_tables[k] = tables[k];
        m_counts[k] = tables[k] ? counts[k] : 0;
    }
    m_code = code;
    m_data = data;
    m_codeBytes = codeBytes;
    m_dataBytes = dataBytes;
}

HRESULT CCdReader3Factor::OpenOther(HANDLE, uint32_t) {
    // Whatever was loaded is dropped even though nothing is read. The handle is left alone.
    Free();
    return E_NOTIMPL;
}

HRESULT CCdReader3Factor::Open(HANDLE file, uint32_t size) {
    Free();
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    HRESULT hr = Load(file, size);
    if (FAILED(hr)) {
        // Load may already have set the block and some tables. Freeing them makes IsLoaded false
        // again, so no reader can attach to a half-filled file.
        Free();
        return hr;
    }
    CloseHandle(file);
    return S_OK;
}

HRESULT CCdReader3Factor::Load(HANDLE file, uint32_t size) {
    uint8_t header[kScenarioHeaderSize];
    HRESULT hr = ReadChecked(file, header, kScenarioHeaderSize);
    if (FAILED(hr)) return hr;
    if (memcmp(header + SCN_HDR_MAGIC, kScenarioMagic, 4) != 0 ||
        ByteOrder::GetU32(header + SCN_HDR_VERSION) != kScenarioVersion) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    uint32_t counts[kScenarioTableCount], bytes[kScenarioTableCount];
    // The sums are kept in 64 bits, because several 32-bit sizes from the header could wrap and
    // then pass the comparison with size.
    uint64_t total = kScenarioHeaderSize + kScenarioCheckSize;
    uint64_t pointers = 0;
    for (uint32_t k = 0; k < kScenarioTableCount; ++k) {
        // The header holds a pair per table, entry count and then byte count, so table k starts 8
        // * k bytes after the first pair.
        counts[k] = ByteOrder::GetU32(header + SCN_HDR_TABLE1_COUNT + 8 * k);
        bytes[k] = ByteOrder::GetU32(header + SCN_HDR_TABLE1_COUNT + 8 * k + 4);
        // Every entry takes at least its 8-byte head.
        if (counts[k] > bytes[k] / kScenarioEntryHeadSize) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : table %u counts %u entries in %u bytes", k + 1, counts[k], bytes[k]);
            return E_DATA_DAMAGED;
        }
        total += static_cast<uint64_t>(bytes[k]) + kScenarioCheckSize;
        pointers += counts[k];
    }
    const uint32_t codeBytes = ByteOrder::GetU32(header + SCN_HDR_CODE_BYTES);
    const uint32_t dataBytes = ByteOrder::GetU32(header + SCN_HDR_DATA_BYTES);
    total += static_cast<uint64_t>(codeBytes) + kScenarioCheckSize + static_cast<uint64_t>(dataBytes) + kScenarioCheckSize;
    if (codeBytes == 0 || codeBytes % kScenarioRecordSize != 0 || total > size) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : blocks of %llu bytes in a content of %u bytes, code %u bytes",
                  static_cast<unsigned long long>(total), size, codeBytes);
        return E_DATA_DAMAGED;
    }

    // The block holds the pointer arrays, the tables, the code and the data; the checks are read
    // elsewhere. The result leaves one check's worth of bytes to spare.
    const uint64_t blockSize = pointers * sizeof(const uint8_t*) + (total - kScenarioHeaderSize - 5 * kScenarioCheckSize);
    if (blockSize > static_cast<SIZE_T>(-1)) return E_OUTOFMEMORY;
    // GMEM_FIXED makes the returned handle the address itself, so it can be used as a pointer
    // without GlobalLock.
    m_block = GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(blockSize));
    if (!m_block) return LogReportHr(LastErrorHr(), SRC_LOC, REPORT_ERROR, L"error");
    m_blockSize = GlobalSize(m_block);

    const uint8_t** pointer = static_cast<const uint8_t**>(m_block);
    // The pointers of all tables lie in a row at the front, where they are aligned, and the bytes
    // follow. With 8-byte pointers and counts 2, 1 and 0, the second table's pointers start at
    // byte 16 and the first table's bytes at 24.
    uint8_t* cursor = static_cast<uint8_t*>(m_block) + pointers * sizeof(const uint8_t*);
    for (uint32_t k = 0; k < kScenarioTableCount; ++k) {
        m_tables[k] = pointer;
        m_counts[k] = counts[k];
        uint8_t* table = cursor;
        hr = ReadFileExact(file, table, bytes[k]);
        if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
        uint16_t crc = 0;
        uint32_t at = 0;
        for (uint32_t i = 0; i < counts[k]; ++i) {
            // at never exceeds bytes[k], so the unsigned subtraction cannot wrap. The same holds
            // for the length test below, which runs only once the head is known to fit: in a
            // 20-byte table the first name may have at most 12 bytes.
            if (bytes[k] - at < kScenarioEntryHeadSize) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
            uint8_t* entry = table + at;
            const uint32_t length = ByteOrder::GetU32(entry + 4) ^ kScenarioLengthMask;
            if (length > bytes[k] - at - kScenarioEntryHeadSize)
                return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : name of %u bytes", length);
            // The plain length and name are written back over the masked ones before the CRC is
            // updated, because the check covers the unmasked entry. Later lookups read these plain
            // bytes directly.
            ByteOrder::PutU32(entry + 4, length);
            uint8_t* name = entry + kScenarioEntryHeadSize;
            for (uint32_t b = 0; b < length; ++b) name[b] ^= kScenarioByteMask;
            UpdateCrc16(entry, kScenarioEntryHeadSize + length, &crc);
            const int32_t value = static_cast<int32_t>(ByteOrder::GetU32(entry));
            // Each label must lead to a record or to the end of the code. SeekLabelInTable relies
            // on this and uses the value without testing it again.
            if (!IsScenarioCodeOffset(value, codeBytes))
                return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : label offset 0x%08x", value);
            *pointer++ = entry;
            at += kScenarioEntryHeadSize + length;
        }
        // The entries have to fill the table exactly; leftover bytes mean that the count and the
        // size disagree.
        if (at != bytes[k]) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : table %u", k + 1);
        uint8_t check[kScenarioCheckSize];
        hr = ReadFileExact(file, check, kScenarioCheckSize);
        if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
        if (UpdateCrc16(check, kScenarioCheckSize, &crc) != 0)
            return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : check of table %u", k + 1);
        // Moves on by the table's bytes alone, so the next table, or the code after the last one,
        // follows without a gap.
        cursor += bytes[k];
    }
    uint8_t* code = cursor;
    hr = ReadChecked(file, code, codeBytes);
    if (FAILED(hr)) return hr;
    uint8_t* data = code + codeBytes;
    hr = ReadChecked(file, data, dataBytes);
    if (FAILED(hr)) return hr;

    m_code = code;
    m_data = data;
    m_codeBytes = codeBytes;
    m_dataBytes = dataBytes;
    return S_OK;
}

// ---- name tables ----

int32_t GetEntryValue(const uint8_t* entry) { return static_cast<int32_t>(ByteOrder::GetU32(entry)); }
uint32_t GetEntryNameLength(const uint8_t* entry) { return ByteOrder::GetU32(entry + 4); }
// The name has no ending 0, as the next entry follows it directly. Use it together with
// GetEntryNameLength.
const char* GetEntryName(const uint8_t* entry) { return reinterpret_cast<const char*>(entry + kScenarioEntryHeadSize); }

// Binary search by name bytes. The table must be sorted as unsigned bytes, with a shorter name
// before a longer one that begins with it; that order comes from the file and is not tested by
// Load.
int32_t LookUpName(const uint8_t* const* table, uint32_t count, const wchar_t* name) {
    if (!table || !name || count == 0) return -1;
    char key[1025] = {};
    int k = WideCharToMultiByte(932, 0, name, -1, key, 1024, nullptr, nullptr);
    size_t keyLength = k > 0 ? strlen(key) : 0;
    if (k == 0) {
        // Longer than 1024 bytes: the search uses the first 1024.
        WideCharToMultiByte(932, 0, name, static_cast<int>(wcsnlen(name, 1024)), key, 1024, nullptr, nullptr);
        keyLength = strnlen(key, 1024);
    }
    int32_t low = 0, high = static_cast<int32_t>(count) - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const uint8_t* entry = table[middle];
        const uint32_t length = GetEntryNameLength(entry);
        const size_t common = length < keyLength ? length : keyLength;
        int order = memcmp(GetEntryName(entry), key, common);
        // When the shared part is equal, the length decides. For entry "ab" and key "abc" the
        // first 2 bytes match and 2 < 3 gives -1, so the search goes on in the upper half.
        if (order == 0) order = length < keyLength ? -1 : (length > keyLength ? 1 : 0);
        if (order == 0) return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

int32_t LookUpLabel(const uint8_t* const* table, uint32_t count, const wchar_t* name) {
    int32_t index = LookUpName(table, count, name);
    // Offsets accepted by Load are not negative, so -1 stands clearly for a missing name.
    return index < 0 ? -1 : GetEntryValue(table[index]);
}

// ---- CCdReader31 ----

CCdReader31::CCdReader31() : m_file(nullptr), m_current(nullptr), m_cursor(nullptr), m_lastCode(0) {}
CCdReader31::~CCdReader31() {}

// Stores the pointer without taking ownership. A null file clears the position, which is how
// Detach works.
void CCdReader31::Attach(CCdReader3Factor* file) {
    m_file = file;
    m_current = file ? file->GetCodeStart() : nullptr;
    m_cursor = file ? file->GetDataStart() : nullptr;
    m_lastCode = 0;
}

void CCdReader31::Detach() { Attach(nullptr); }

int32_t CCdReader31::NextCommand() {
    if (!IsReady()) return 0;
    // The code is kept before the step, so GetLastCode tells which record was just left. A wrap
    // resets it to 0.
    m_lastCode = GetCode();
    m_current += kScenarioRecordSize;
    // In a code block of 16 bytes, the step from 0 leads to 8 and returns 0, and the next one
    // reaches 16, wraps to 0 and returns 1. Stepping thus never stops at the end; only a label or
    // a set position does.
    if (m_current >= m_file->GetCodeStart() + m_file->GetCodeBytes()) {
        m_current = m_file->GetCodeStart();
        m_lastCode = 0;
        return 1;
    }
    return 0;
}

void CCdReader31::SetPosition(uint32_t offset) {
    if (!IsReady()) return;
    // A rejected offset silently becomes the first record. Use SetCheckedPosition where the caller
    // has to know.
    if (!IsScenarioCodeOffset(offset, m_file->GetCodeBytes())) offset = 0;
    m_current = m_file->GetCodeStart() + offset;
}

bool CCdReader31::SetCheckedPosition(int64_t offset) {
    if (!IsReady() || !IsScenarioCodeOffset(offset, m_file->GetCodeBytes())) return false;
    m_current = m_file->GetCodeStart() + offset;
    return true;
}

bool CCdReader31::IsAtEnd() const {
    // Also false when no file is loaded, which is why the field getters test m_current before
    // asking.
    return IsReady() && m_current == m_file->GetCodeStart() + m_file->GetCodeBytes();
}

uint32_t CCdReader31::GetOffset() const {
    return IsReady() ? static_cast<uint32_t>(m_current - m_file->GetCodeStart()) : 0;
}

bool CCdReader31::SeekLabelInTable(const wchar_t* label, uint32_t table) {
    if (!IsReady() || table >= kScenarioTableCount) return false;
    int32_t value = LookUpLabel(m_file->GetTable(table), m_file->GetTableCount(table), label);
    if (value < 0) return false;
    m_current = m_file->GetCodeStart() + value;  // checked at load: a record, or the end of the code
    return true;
}

bool CCdReader31::SeekLabel(const wchar_t* label) { return SeekLabelInTable(label, 0); }

// The fields of the record under the position; 0 where there is none.
uint16_t CCdReader31::GetCode() const { return m_current && !IsAtEnd() ? ByteOrder::GetU16(m_current) : 0; }
uint16_t CCdReader31::GetShortValue() const {
    return m_current && !IsAtEnd() ? ByteOrder::GetU16(m_current + 2) : 0;
}
int32_t CCdReader31::GetLongValue() const {
    return m_current && !IsAtEnd() ? static_cast<int32_t>(ByteOrder::GetU32(m_current + 4)) : 0;
}

bool CCdReader31::SetDataCursor(int64_t offset) {
    // The end of the data block itself is accepted. From there on only a read of 0 bytes can
    // succeed.
    if (!IsReady() || offset < 0 || offset > m_file->GetDataBytes()) return false;
    m_cursor = m_file->GetDataStart() + offset;
    return true;
}

bool CCdReader31::ReadString(char* buffer, uint32_t n) {
    if (!IsReady() || !buffer) return false;
    const uint8_t* end = m_file->GetDataStart() + m_file->GetDataBytes();
    // The cursor is never moved past the end, so the difference is not negative and the cast is
    // harmless. A failed read leaves both buffer and cursor as they were.
    if (static_cast<size_t>(end - m_cursor) < n) return false;
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(m_cursor[i] ^ kScenarioByteMask);
    buffer[n] = 0;
    m_cursor += n;
    return true;
}

// Gives out a pointer into the file's block, not a copy, so it is valid only while the file stays
// loaded, and the bytes are not unmasked. An empty block succeeds with a null pointer. With n = 5
// the cursor moves on by 9.
bool CCdReader31::ReadBlock(const uint8_t** bytes, int32_t* length) {
    if (!IsReady() || !bytes) return false;
    const uint8_t* end = m_file->GetDataStart() + m_file->GetDataBytes();
    if (end - m_cursor < 4) return false;
    const int32_t n = static_cast<int32_t>(ByteOrder::GetU32(m_cursor));
    if (n < 0 || end - m_cursor - 4 < n) return false;
    *bytes = n == 0 ? nullptr : m_cursor + 4;
    if (length) *length = n;
    m_cursor += 4 + n;
    return true;
}

// Counts the unbroken run of records with this code, starting at the current one, and leaves the
// position alone. For codes 7, 7, 7, 2 the count of 7 is 3 from the first record and 2 from the
// second.
uint32_t CCdReader31::CountRepeats(uint16_t number) const {
    if (!IsReady() || GetCode() != number) return 0;
    const uint8_t* end = m_file->GetCodeStart() + m_file->GetCodeBytes();
    uint32_t n = 0;
    for (const uint8_t* p = m_current; p < end && ByteOrder::GetU16(p) == number; p += kScenarioRecordSize) ++n;
    return n;
}

bool CCdReader31::ReadWideString(wchar_t* buffer, uint32_t* capacity, uint8_t key) {
    if (!IsReady() || !buffer || !capacity || *capacity == 0) return false;
    const uint8_t* end = m_file->GetDataStart() + m_file->GetDataBytes();
    if (end - m_cursor < 2) return false;
    // The key byte is doubled to cover both bytes of the length: with key 0x5D the mask is 0x5D5D,
    // and a stored 0x5D58 gives 5.
    const uint16_t n = static_cast<uint16_t>(ByteOrder::GetU16(m_cursor) ^ (key | key << 8));
    if (end - m_cursor - 2 < n || n > 1024) return false;
    char bytes[1025];
    for (uint16_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(m_cursor[2 + i] ^ key);
    int chars = n ? MultiByteToWideChar(932, 0, bytes, n, buffer, static_cast<int>(*capacity - 1)) : 0;
    // A failed conversion returns before the cursor moves, so the string can be read again. On
    // success capacity becomes the number of characters without the ending 0.
    if (n && chars == 0) return false;
    buffer[chars] = 0;
    *capacity = static_cast<uint32_t>(chars);
    m_cursor += 2 + n;
    return true;
}
