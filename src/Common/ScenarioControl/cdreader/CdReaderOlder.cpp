/*
 * Loads three older forms of compiled scenario files, each into one memory block, and moves a
 * reading position over it. An Open call first drops the loaded file, then reads the header, tests
 * the stated sizes against the file size, and only then allocates. Form 1 does this by itself,
 * while forms 2 and 3 describe their blocks in an SNamedLayout and share LoadNamedBlocks. Attach
 * gives the finished block to m_image and starts m_position on it, so seeks and reads need a
 * successful Open. A failed Open leaves the reader empty.
 */
#include "Common/ScenarioControl/cdreader/CdReaderOlder.h"

#include <cstring>

#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

// Name tables, code and data after a header: the block holds the tables' pointer arrays,
// then the tables, the code and the data. Checked: each table followed by a check over its
// plain entries, the code and the data by checks over their bytes. Masked: names and their
// lengths stored masked as in the current form.
struct SNamedLayout {
    uint32_t Tables;
    uint32_t Counts[kCd3TableCount];
    uint32_t Bytes[kCd3TableCount];
    uint32_t CodeBytes;
    uint32_t DataBytes;
    bool Masked;
    bool Checked;
};

namespace {

// Reads the 2 check bytes after a block into a running CRC, which must then be 0.
HRESULT ReadCheck(HANDLE file, uint16_t crc) {
    uint8_t check[kScenarioCheckSize];
    HRESULT hr = ReadFileExact(file, check, sizeof(check));
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    if (UpdateCrc16(check, sizeof(check), &crc) != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : check");
    return S_OK;
}

// Reads a block; checked: followed by a check over its stored bytes.
HRESULT ReadBlock(HANDLE file, uint8_t* buffer, uint32_t n, bool checked) {
    HRESULT hr = ReadFileExact(file, buffer, n);
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    // A checked block of 0 bytes still has its check in the file, so the check is read even then
    // and the handle stays in step with the next block.
    return checked ? ReadCheck(file, UpdateCrc16(buffer, n, nullptr)) : S_OK;
}

// Returns null above 0x7FFFFFFF bytes or when the allocation fails. A request for 0 bytes
// allocates 1, so that an empty block is not taken for a failure.
uint8_t* AllocateBlock(uint64_t bytes) {
    if (bytes > 0x7FFFFFFF) return nullptr;
    return static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(bytes ? bytes : 1)));
}

// A block owned until it is handed over.
struct SBlock {
    uint8_t* Bytes = nullptr;
    ~SBlock() {
        if (Bytes) GlobalFree(Bytes);
    }
    uint8_t* Release() {
        uint8_t* bytes = Bytes;
        Bytes = nullptr;
        return bytes;
    }
};

// Walks the count entries {int32 value, uint32 length, name} of a name table in place:
// unmasks them when masked, stores their addresses and runs the CRC over their plain form.
// The entries must fill the table exactly and every value must be a record of the code.
HRESULT WalkNameTable(uint8_t* table, uint32_t bytes, uint32_t count, bool masked, uint32_t codeBytes,
                      const uint8_t** pointers, uint16_t* crc) {
    // at never passes bytes, so bytes - at cannot wrap. With an 8-byte head and a table of 30
    // bytes, a first name of 10 moves at to 18; the 12 bytes left then allow a second name of at
    // most 4.
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes - at < kScenarioEntryHeadSize) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
        uint8_t* entry = table + at;
        uint32_t length = ByteOrder::GetU32(entry + 4);
        if (masked) length ^= kScenarioLengthMask;
        // Tested before the unmasking loop, which on a damaged length would otherwise write past
        // the table.
        if (length > bytes - at - kScenarioEntryHeadSize)
            return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : name of %u bytes", length);
        // The plain length is stored back because the CRC below covers the plain form and the
        // pointers handed out lead to this same entry.
        ByteOrder::PutU32(entry + 4, length);
        if (masked)
            for (uint32_t b = 0; b < length; ++b) entry[kScenarioEntryHeadSize + b] ^= kScenarioByteMask;
        UpdateCrc16(entry, kScenarioEntryHeadSize + length, crc);
        const int32_t value = static_cast<int32_t>(ByteOrder::GetU32(entry));
        if (!IsScenarioCodeOffset(value, codeBytes))
            return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : label offset 0x%08x", value);
        pointers[i] = entry;
        at += kScenarioEntryHeadSize + length;
    }
    if (at != bytes) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : table of %u bytes", bytes);
    return S_OK;
}

bool CodeSizeIsValid(uint32_t codeBytes) { return codeBytes != 0 && codeBytes % kScenarioRecordSize == 0; }


// What a load hands to the reader: the block and where its parts lie.
struct SLoaded {
    void* Block;
    const uint8_t** Tables[kScenarioTableCount];
    uint32_t Counts[kScenarioTableCount];
    const uint8_t* Code;
    const uint8_t* Data;
};

// Reads tables, code and data in file order into one allocation. out may be used only on S_OK:
// after a failure the local SBlock has freed the memory that its table pointers may already refer
// to.
HRESULT LoadNamedBlocks(HANDLE file, uint32_t available, const SNamedLayout& layout, SLoaded* out) {
    const uint64_t check = layout.Checked ? kScenarioCheckSize : 0;
    // The sums are 64-bit, so large sizes from a damaged header cannot wrap to a small total that
    // passes the test against available.
    uint64_t total = layout.CodeBytes + check + static_cast<uint64_t>(layout.DataBytes) + check;
    uint64_t pointers = 0;
    for (uint32_t k = 0; k < layout.Tables; ++k) {
        // Each entry needs at least its head, so the table sizes bound the pointer arrays before
        // anything is allocated. With 8-byte heads, 40 bytes hold at most 5 entries.
        if (layout.Counts[k] > layout.Bytes[k] / kScenarioEntryHeadSize)
            return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : %u entries in %u bytes", layout.Counts[k],
                               layout.Bytes[k]);
        total += layout.Bytes[k] + check;
        pointers += layout.Counts[k];
    }
    if (!CodeSizeIsValid(layout.CodeBytes) || total > available)
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : %llu bytes of blocks in %u, code %u bytes",
                           static_cast<unsigned long long>(total), available, layout.CodeBytes);
    SBlock block;
    const uint64_t pointerBytes = pointers * sizeof(const uint8_t*);
    block.Bytes = AllocateBlock(pointerBytes + total);
    if (!block.Bytes) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    // The pointer arrays come first because the start of the block is aligned for them; the
    // tables, with names of varying length, may lie at odd addresses.
    const uint8_t** pointer = reinterpret_cast<const uint8_t**>(block.Bytes);
    uint8_t* cursor = block.Bytes + pointerBytes;
    *out = SLoaded{};
    HRESULT hr;
    for (uint32_t k = 0; k < layout.Tables; ++k) {
        // Read without a check because the table's check covers the unmasked entries:
        // WalkNameTable builds that CRC and ReadCheck tests it afterwards.
        if (FAILED(hr = ReadBlock(file, cursor, layout.Bytes[k], false))) return hr;
        uint16_t crc = 0;
        if (FAILED(hr = WalkNameTable(cursor, layout.Bytes[k], layout.Counts[k], layout.Masked, layout.CodeBytes, pointer,
                                      &crc)))
            return hr;
        if (layout.Checked && FAILED(hr = ReadCheck(file, crc))) return hr;
        out->Tables[k] = pointer;
        out->Counts[k] = layout.Counts[k];
        // The pointer arrays lie directly behind each other: with counts 3 and 2, the second
        // table's array starts at pointer 3.
        pointer += layout.Counts[k];
        cursor += layout.Bytes[k];
    }
    uint8_t* code = cursor;
    if (FAILED(hr = ReadBlock(file, code, layout.CodeBytes, layout.Checked))) return hr;
    uint8_t* data = code + layout.CodeBytes;
    if (FAILED(hr = ReadBlock(file, data, layout.DataBytes, layout.Checked))) return hr;
    out->Code = code;
    out->Data = data;
    out->Block = block.Release();
    return S_OK;
}

}  // namespace

// ---- CCdReaderOlder ----

CCdReaderOlder::CCdReaderOlder() {}
CCdReaderOlder::~CCdReaderOlder() {}

HRESULT CCdReaderOlder::OpenOther(HANDLE, uint32_t) {
    // The current file is unloaded even though the call is not supported. Free is virtual, so form
    // 1 also clears its labels here.
    Free();
    return E_NOTIMPL;
}

void CCdReaderOlder::Free() {
    // The position works on m_image, so it is detached before the image gives up its block.
    m_position.Detach();
    m_image.Free();
}

void CCdReaderOlder::Attach(void* block, const uint8_t** const tables[kScenarioTableCount],
                            const uint32_t counts[kScenarioTableCount], const uint8_t* code, uint32_t codeBytes,
                            const uint8_t* data, uint32_t dataBytes) {
    m_image.Adopt(block, tables, counts, code, codeBytes, data, dataBytes);
    m_position.Attach(&m_image);
}

bool CCdReaderOlder::ReadBytes(char* buffer, uint32_t n) {
    if (!IsLoaded() || !buffer) return false;
    const uint8_t* start = m_image.GetDataStart();
    const uint32_t at = static_cast<uint32_t>(m_position.GetDataCursor() - start);
    // Comparing with the bytes left avoids at + n, which could overflow. With 10 data bytes and
    // the cursor at 7, n = 3 passes and n = 4 fails with buffer and cursor unchanged.
    if (m_image.GetDataBytes() - at < n) return false;
    memcpy(buffer, start + at, n);
    buffer[n] = 0;
    return m_position.SetDataCursor(static_cast<int64_t>(at) + n);
}

bool CCdReaderOlder::ReadChars(wchar_t* buffer, uint32_t n) {
    if (!IsLoaded() || !buffer) return false;
    const uint8_t* start = m_image.GetDataStart();
    const uint32_t at = static_cast<uint32_t>(m_position.GetDataCursor() - start);
    // Dividing the bytes left avoids an overflow of 2 * n. With 10 data bytes and the cursor at 3,
    // 7 bytes remain, so at most 3 units can be read.
    if ((m_image.GetDataBytes() - at) / 2 < n) return false;
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<wchar_t>(ByteOrder::GetU16(start + at + 2 * i));
    buffer[n] = 0;
    return m_position.SetDataCursor(static_cast<int64_t>(at) + 2 * static_cast<int64_t>(n));
}

// ---- CCdReader1CRC ----

CCdReader1CRC::CCdReader1CRC() : m_labels(nullptr), m_labelCount(0) {}

void CCdReader1CRC::Free() {
    // m_labels points into the block that the base class gives up, so it must be cleared together
    // with it.
    CCdReaderOlder::Free();
    m_labels = nullptr;
    m_labelCount = 0;
}

HRESULT CCdReader1CRC::Open(HANDLE file, uint32_t size) {
    Free();
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    uint8_t header[kCd1HeaderSize];
    HRESULT hr = ReadBlock(file, header, kCd1HeaderSize, true);
    if (FAILED(hr)) return hr;
    const uint32_t labelBytes = ByteOrder::GetU32(header);
    const uint32_t codeBytes = ByteOrder::GetU32(header + 4);
    const uint32_t dataBytes = ByteOrder::GetU32(header + 8);
    // Four checks are counted: those after the header, labels, code and data. The cast makes the
    // whole sum 64-bit, so large sizes cannot wrap below size.
    const uint64_t total = kCd1HeaderSize + static_cast<uint64_t>(labelBytes) + codeBytes + dataBytes + 4 * kScenarioCheckSize;
    if (labelBytes % kCd1LabelSize != 0 || !CodeSizeIsValid(codeBytes) || total > size)
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : labels %u, code %u, data %u bytes in %u",
                           labelBytes, codeBytes, dataBytes, size);
    SBlock block;
    block.Bytes = AllocateBlock(static_cast<uint64_t>(labelBytes) + codeBytes + dataBytes);
    if (!block.Bytes) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    uint8_t* labels = block.Bytes;
    uint8_t* code = labels + labelBytes;
    uint8_t* data = code + codeBytes;
    if (FAILED(hr = ReadBlock(file, labels, labelBytes, true)) || FAILED(hr = ReadBlock(file, code, codeBytes, true)) ||
        FAILED(hr = ReadBlock(file, data, dataBytes, true)))
        return hr;
    // Offsets are tested once here, so GetLabel and SeekLabel can use them as they are.
    // kCd1NoLabel marks a number without a label and is accepted; any other value must be the
    // start of a record inside the code.
    for (uint32_t i = 0; i < labelBytes / kCd1LabelSize; ++i) {
        const int32_t offset = static_cast<int32_t>(ByteOrder::GetU32(labels + i * kCd1LabelSize));
        if (offset != kCd1NoLabel &&
            (offset < 0 || static_cast<uint32_t>(offset) >= codeBytes || offset % kScenarioRecordSize != 0))
            return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : label %u at 0x%08x", i, offset);
    }
    const uint8_t** const tables[kScenarioTableCount] = {};
    const uint32_t counts[kScenarioTableCount] = {};
    Attach(block.Release(), tables, counts, code, codeBytes, data, dataBytes);
    m_labels = labels;
    m_labelCount = labelBytes / kCd1LabelSize;
    return S_OK;
}

int32_t CCdReader1CRC::GetLabel(uint32_t number) const {
    if (!IsLoaded() || number >= m_labelCount) return kCd1NoLabel;
    return static_cast<int32_t>(ByteOrder::GetU32(m_labels + number * kCd1LabelSize));
}

bool CCdReader1CRC::SeekLabel(uint32_t number) {
    const int32_t offset = GetLabel(number);
    // A negative offset covers three cases: nothing loaded, a number out of range, and a number
    // without a label. The position then stays where it was.
    if (offset < 0) return false;
    m_position.SetPosition(static_cast<uint32_t>(offset));
    return true;
}

// ---- CCdReader2 ----

HRESULT CCdReader2::Open(HANDLE file, uint32_t size) { return Load(file, size, false); }
HRESULT CCdReader2::OpenOther(HANDLE file, uint32_t size) { return Load(file, size, true); }

// Serves both entry points: checked says whether the table, code and data are each followed by a
// check. The header is read without one in either case.
HRESULT CCdReader2::Load(HANDLE file, uint32_t size, bool checked) {
    Free();
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    uint8_t header[kCd2HeaderSize];
    HRESULT hr = ReadBlock(file, header, kCd2HeaderSize, false);
    if (FAILED(hr)) return hr;
    // Without this test the subtraction below would wrap and give the size checks a huge
    // available.
    if (size < kCd2HeaderSize) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    SNamedLayout layout{};
    layout.Tables = 1;
    layout.Bytes[0] = ByteOrder::GetU32(header + CD2_HDR_LABEL_BYTES);
    layout.Counts[0] = ByteOrder::GetU32(header + CD2_HDR_LABEL_COUNT);
    layout.CodeBytes = ByteOrder::GetU32(header + CD2_HDR_CODE_BYTES);
    layout.DataBytes = ByteOrder::GetU32(header + CD2_HDR_DATA_BYTES);
    layout.Masked = false;
    layout.Checked = checked;
    return AttachNamed(file, size - kCd2HeaderSize, layout);
}

HRESULT CCdReader2::AttachNamed(HANDLE file, uint32_t available, const SNamedLayout& layout) {
    SLoaded loaded{};
    HRESULT hr = LoadNamedBlocks(file, available, layout, &loaded);
    if (FAILED(hr)) return hr;
    Attach(loaded.Block, loaded.Tables, loaded.Counts, loaded.Code, layout.CodeBytes, loaded.Data, layout.DataBytes);
    return S_OK;
}

int32_t CCdReader2::LookUpLabel(const wchar_t* label) const {
    if (!IsLoaded()) return -1;
    // The leading :: is needed, since the plain name would find this member function instead of
    // the global one.
    return ::LookUpLabel(m_image.GetTable(0), m_image.GetTableCount(0), label);
}

bool CCdReader2::SeekLabel(const wchar_t* label) { return m_position.SeekLabelInTable(label, 0); }

// ---- CCdReader3 ----

HRESULT CCdReader3::Open(HANDLE file, uint32_t size) {
    Free();
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    uint8_t header[kCd3HeaderSize];
    HRESULT hr = ReadBlock(file, header, kCd3HeaderSize, true);
    if (FAILED(hr)) return hr;
    if (memcmp(header, kScenarioMagic, 4) != 0 || ByteOrder::GetU32(header + 4) != kScenarioVersion ||
        size < kCd3HeaderSize + kScenarioCheckSize)
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : header");
    SNamedLayout layout{};
    layout.Tables = kCd3TableCount;
    for (uint32_t k = 0; k < kCd3TableCount; ++k) {
        // The header holds a count and a byte size per table, 4 bytes each: for k = 1 the count is
        // 8 and the size 12 bytes after CD3_HDR_TABLE1_COUNT.
        layout.Counts[k] = ByteOrder::GetU32(header + CD3_HDR_TABLE1_COUNT + 8 * k);
        layout.Bytes[k] = ByteOrder::GetU32(header + CD3_HDR_TABLE1_COUNT + 8 * k + 4);
    }
    layout.CodeBytes = ByteOrder::GetU32(header + CD3_HDR_CODE_BYTES);
    layout.DataBytes = ByteOrder::GetU32(header + CD3_HDR_DATA_BYTES);
    layout.Masked = true;
    layout.Checked = true;
    return AttachNamed(file, size - kCd3HeaderSize - kScenarioCheckSize, layout);
}

// Without this override the call would reach the form 2 loader that the class inherits.
HRESULT CCdReader3::OpenOther(HANDLE, uint32_t) {
    Free();
    return E_NOTIMPL;
}

bool CCdReader3::SeekLabelInTable(const wchar_t* label, uint32_t table) {
    return table < kCd3TableCount && m_position.SeekLabelInTable(label, table);
}
