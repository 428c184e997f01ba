/*
 * Keeps bit flags in three kinds of table and saves and loads each through a file handle. The
 * first finds its rows by name and grows them as bits are set; the other two address rows by
 * number and have fixed sizes. In each, a bit number splits into word bit / 32 and position bit %
 * 32. The first two protect their saved form with CRC-16 and refuse a mismatch, while the last
 * checks only its word count. The fixed tables need Create before their bits can be set.
 */
#include "Lib/user/SkipText.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// Turns the last error into a failure code. When no error is recorded the conversion gives a
// success code, so E_FAIL stands in and a failed transfer cannot be returned as success.
HRESULT TransferFailure() {
    HRESULT hr = HResultFromLastError();
    return SUCCEEDED(hr) ? E_FAIL : hr;
}

// The location comes from the caller, so the report points at the check that failed and not at
// this helper.
HRESULT Damaged(const SSourceLocation& loc) { return LogReportHr(E_DATA_DAMAGED, loc, REPORT_ERROR, L"error"); }

// Whether the file holds bytes more bytes after its position.
bool HoldsBytes(HANDLE file, uint64_t bytes) {
    // Position is compared with size before the subtraction, which would otherwise turn into a
    // huge unsigned number. A failed query counts as not holding the bytes.
    int64_t size = 0, position = 0;
    return SUCCEEDED(GetFileSize64(file, &size)) && SUCCEEDED(GetFilePosition64(file, &position)) &&
           position <= size && bytes <= static_cast<uint64_t>(size - position);
}

// The CRC argument is null because the callers have already put their checksums into the bytes.
HRESULT WriteBytes(HANDLE file, const std::vector<uint8_t>& bytes) {
    if (!WriteFileCrc16(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr)) return TransferFailure();
    return S_OK;
}

void AppendWords(std::vector<uint8_t>& out, const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) ByteOrder::AppendU32(out, words[i]);
}

}  // namespace

// ==== CBitSwitchDynamic ======================================================================

const CBitSwitchDynamic::SRow* CBitSwitchDynamic::FindRow(const wchar_t* name) const {
    if (!name) return nullptr;
    auto it = m_rows.find(name);
    return it == m_rows.end() ? nullptr : &it->second;
}

// Bit 70, for example, lies in word 2 at position 6. A missing row or a bit behind the row's end
// reads as not set, and asking never creates or grows a row.
bool CBitSwitchDynamic::IsSet(const wchar_t* name, uint32_t bit) const {
    if (!name) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const SRow* row = FindRow(name);
    if (!row || bit / 32 >= row->Words.size()) return false;
    return (row->Words[bit / 32] >> (bit % 32) & 1) != 0;
}

// Creates the row and grows it as needed, so callers need not prepare anything. The row pointer
// stays good during growth because map entries do not move; only the words inside may.
HRESULT CBitSwitchDynamic::SetBit(const wchar_t* name, uint32_t bit) {
    if (!name) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    SRow* row = nullptr;
    auto it = m_rows.find(name);
    if (it != m_rows.end()) {
        row = &it->second;
    } else {
        HRESULT hr = AddRow(name, &row);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    if (bit / 32 >= row->Words.size()) {
        HRESULT hr = GrowRow(row, bit / 32 + 1);
        if (FAILED(hr)) return REPORT_HR(hr);
        // GrowRow caps its result at 640000 words and still succeeds, so a bit of 20480000 or
        // higher is caught here and not written past the end.
        if (bit / 32 >= row->Words.size()) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
    }
    row->Words[bit / 32] |= 1u << (bit % 32);
    return S_OK;
}

void CBitSwitchDynamic::ClearBit(const wchar_t* name, uint32_t bit) {
    if (!name) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return;
    }
    auto it = m_rows.find(name);
    // A bit that has no word yet already reads as clear, so nothing is created for it.
    if (it != m_rows.end() && bit / 32 < it->second.Words.size()) it->second.Words[bit / 32] &= ~(1u << (bit % 32));
}

// Adds an empty row and hands back a pointer into the map, which holds until Clear. A name already
// present is an error, so callers look it up first.
HRESULT CBitSwitchDynamic::AddRow(const wchar_t* name, SRow** row) {
    // The scan stops after 129 characters, enough to tell that a name is too long without running
    // through the whole of it.
    if (!name || wcsnlen(name, BIT_SWITCH_NAME_LIMIT + 1) > BIT_SWITCH_NAME_LIMIT) {
        return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    }
    try {
        auto result = m_rows.emplace(name, SRow{});
        if (!result.second) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
        if (row) *row = &result.first->second;
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

HRESULT CBitSwitchDynamic::GrowRow(SRow* row, uint32_t words) {
    if (!row) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    if (row->Words.size() >= BIT_SWITCH_ROW_LIMIT) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
    // Rounds up to whole steps: 65 words become 128. The sum is made in 64 bits so that a large
    // request cannot wrap to a small one.
    uint64_t rounded = (static_cast<uint64_t>(words) + BIT_SWITCH_GROW_STEP - 1) / BIT_SWITCH_GROW_STEP * BIT_SWITCH_GROW_STEP;
    rounded = std::min<uint64_t>(rounded, BIT_SWITCH_ROW_LIMIT);
    // A row is never shrunk, and words added by the resize start with their bits clear.
    if (row->Words.size() >= rounded) return S_OK;
    try {
        row->Words.resize(static_cast<size_t>(rounded), 0);
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

// Writes the header and then each row with its checksums in a single call. Map order makes the
// same contents give the same bytes. A failure part way leaves the rows before it in the file.
HRESULT CBitSwitchDynamic::Write(HANDLE file) const {
    std::vector<uint8_t> header = {'S', 'W', 'T', 'C'};
    ByteOrder::AppendU32(header, static_cast<uint32_t>(m_rows.size()));
    uint16_t crc = 0;
    UpdateCrc16(header.data(), 8, &crc);
    ByteOrder::AppendCrc(header, crc);
    HRESULT hr = WriteBytes(file, header);
    if (FAILED(hr)) return REPORT_HR(hr);
    for (const auto& entry : m_rows) {
        wchar_t name[BIT_SWITCH_NAME_LIMIT + 1] = {};
        // AddRow already keeps names within this limit; the test guards the copy into the fixed
        // array, whose last element stays zero.
        if (entry.first.size() > BIT_SWITCH_NAME_LIMIT) return LogReportHr(STRSAFE_E_INSUFFICIENT_BUFFER, SRC_LOC, REPORT_ERROR, L"error");
        std::copy(entry.first.begin(), entry.first.end(), name);
        std::vector<uint8_t> row;
        for (uint32_t i = 0; i < BIT_SWITCH_STORED_NAME; ++i) ByteOrder::AppendU16(row, static_cast<uint16_t>(name[i]));
        const uint32_t length = static_cast<uint32_t>(entry.second.Words.size() * 4);
        ByteOrder::AppendU32(row, length);
        crc = 0;
        UpdateCrc16(row.data(), static_cast<uint32_t>(row.size()), &crc);
        ByteOrder::AppendCrc(row, crc);
        // A row without words gets neither a data block nor a second CRC, and Read skips both in
        // the same case.
        if (length) {
            const size_t at = row.size();
            AppendWords(row, entry.second.Words.data(), entry.second.Words.size());
            crc = 0;
            UpdateCrc16(row.data() + at, length, &crc);
            ByteOrder::AppendCrc(row, crc);
        }
        hr = WriteBytes(file, row);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Replaces the current rows with those of the file. The old rows are dropped first, so they are
// gone even when the header is refused.
HRESULT CBitSwitchDynamic::Read(HANDLE file) {
    Clear();
    uint8_t header[10];
    if (!ReadFileCrc16(file, header, sizeof header, nullptr)) return REPORT_HR(TransferFailure());
    if (memcmp(header, "SWTC", 4) != 0) return Damaged(SRC_LOC);
    uint16_t crc = 0;
    // The CRC runs over the stored CRC as well. With that stored high byte first, an undamaged
    // block ends at 0, so no separate comparison is needed.
    UpdateCrc16(header, sizeof header, &crc);
    if (crc != 0) return Damaged(SRC_LOC);
    const uint32_t rows = ByteOrder::GetU32(header + 4);
    // Rows are read one at a time and nothing is made for a row before its bytes are read, so a
    // count beyond the file ends the read where the file ends, with the read's own failure and
    // the rows before it kept.
    std::vector<uint8_t> words;
    for (uint32_t r = 0; r < rows; ++r) {
        // 128 bytes of name, 4 of length and 2 of CRC, as Write lays them out.
        uint8_t fixed[134];
        if (!ReadFileCrc16(file, fixed, sizeof fixed, nullptr)) return REPORT_HR(TransferFailure());
        crc = 0;
        UpdateCrc16(fixed, sizeof fixed, &crc);
        const uint32_t length = ByteOrder::GetU32(fixed + 128);
        // Rows grow to 640000 words, so their byte length may reach four times that.
        if (length > BIT_SWITCH_READ_LIMIT || length % 64 != 0 || crc != 0) return Damaged(SRC_LOC);
        // One element more than is filled remains zero, so a name using all 64 stored units is
        // still terminated.
        wchar_t name[BIT_SWITCH_NAME_LIMIT + 1] = {};
        for (uint32_t i = 0; i < BIT_SWITCH_STORED_NAME; ++i) name[i] = static_cast<wchar_t>(ByteOrder::GetU16(fixed + 2 * i));
        // Names cut to 64 code units may meet an earlier row of the same stored name: merge.
        SRow* row = nullptr;
        auto it = m_rows.find(name);
        if (it != m_rows.end()) {
            row = &it->second;
        } else {
            HRESULT hr = AddRow(name, &row);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        if (length == 0) continue;
        // Words the file cannot hold end the read as reading them would, before any is taken.
        if (!HoldsBytes(file, uint64_t{length} + 2)) {
            return LogReportHr(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), SRC_LOC, REPORT_ERROR, L"error");
        }
        try {
            words.resize(length + 2);
        } catch (const std::bad_alloc&) {
            return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
        }
        if (!ReadFileCrc16(file, words.data(), length + 2, nullptr)) return REPORT_HR(TransferFailure());
        crc = 0;
        UpdateCrc16(words.data(), length + 2, &crc);
        if (crc != 0) return Damaged(SRC_LOC);
        // A merged row may already be longer than the stored one and then keeps its size.
        // Otherwise growth rounds up, and words behind the stored ones stay zero.
        if (row->Words.size() < length / 4) {
            HRESULT hr = GrowRow(row, length / 4);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        // OR keeps bits taken from an earlier row of the same stored name; a plain assignment
        // would lose them.
        for (uint32_t i = 0; i < length / 4; ++i) row->Words[i] |= ByteOrder::GetU32(words.data() + 4 * i);
    }
    return S_OK;
}

// ==== CBitSwitch =============================================================================

void ReportBitSwitchCapacity(uint32_t row, uint32_t bit) {
    LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"フラグ管理",
                  L"指定されたフラグを管理する為の容量が足りません。\nフラグ管理領域を増設する必要があります。\nfile=%u, number=%u",
                  row, bit);
}

// Lays the rows end to end in one block. Bit counts 40 and 10 give 2 words and 1 word, starting at
// words 0 and 2. An earlier table is freed first, even if the arguments are then refused.
bool CBitSwitch::Create(const uint32_t* bitCounts, uint32_t rowCount) {
    Free();
    if (!bitCounts || rowCount == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    try {
        uint32_t total = 0;
        for (uint32_t i = 0; i < rowCount; ++i) {
            // The sum is widened because a count near the 32-bit maximum would wrap when 31 is
            // added. A count of 0 gives a row that accepts no bit.
            const uint32_t words = static_cast<uint32_t>((static_cast<uint64_t>(bitCounts[i]) + 31) / 32);
            m_rowStart.push_back(total);
            m_rowWords.push_back(words);
            total += words;
        }
        m_words.assign(total, 0);
    } catch (const std::bad_alloc&) {
        // Drops the row entries already made, so that IsValid cannot accept a bit for which no
        // words exist.
        Free();
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

void CBitSwitch::Free() {
    m_rowStart.clear();
    m_rowWords.clear();
    m_words.clear();
}

// Checks against whole words, not the bit count given to Create: a row made for 40 bits accepts
// bits up to 63.
bool CBitSwitch::IsValid(uint32_t row, uint32_t bit) const {
    if (row < m_rowStart.size() && bit / 32 < m_rowWords[row]) return true;
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return false;
}

bool CBitSwitch::IsSet(uint32_t row, uint32_t bit) const {
    if (!IsValid(row, bit)) {
        ReportBitSwitchCapacity(row, bit);
        return false;
    }
    return (m_words[m_rowStart[row] + bit / 32] >> (bit % 32) & 1) != 0;
}

void CBitSwitch::SetBit(uint32_t row, uint32_t bit) {
    if (!IsValid(row, bit)) return ReportBitSwitchCapacity(row, bit);
    m_words[m_rowStart[row] + bit / 32] |= 1u << (bit % 32);
}

void CBitSwitch::ClearBit(uint32_t row, uint32_t bit) {
    if (!IsValid(row, bit)) return ReportBitSwitchCapacity(row, bit);
    m_words[m_rowStart[row] + bit / 32] &= ~(1u << (bit % 32));
}

// Sets the spare bits at the end of each row too, since they share the last word.
void CBitSwitch::SetAll() { std::fill(m_words.begin(), m_words.end(), 0xFFFFFFFFu); }
void CBitSwitch::ClearAll() { std::fill(m_words.begin(), m_words.end(), 0u); }

// Unlike the named rows, the tag, size and words go into one buffer under a single CRC.
bool CBitSwitch::Write(HANDLE file) const {
    std::vector<uint8_t> bytes = {'S', 'W', 'T', 'C'};
    ByteOrder::AppendU32(bytes, GetByteSize());
    AppendWords(bytes, m_words.data(), m_words.size());
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), static_cast<uint32_t>(bytes.size()), &crc);
    ByteOrder::AppendCrc(bytes, crc);
    if (FAILED(WriteBytes(file, bytes))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

// The table must already have been created with the same total size, because the file holds no row
// layout. The words are copied over only after the CRC matches, so a refused file leaves the flags
// as they were.
bool CBitSwitch::Read(HANDLE file) {
    uint8_t header[8];
    uint16_t crc = 0;
    if (!ReadFileCrc16(file, header, sizeof header, &crc) || memcmp(header, "SWTC", 4) != 0 ||
        ByteOrder::GetU32(header + 4) != GetByteSize()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    std::vector<uint8_t> words(GetByteSize() + 2);
    // The CRC carries on from the header read, as it covers both parts, and ends at 0 after the
    // two stored CRC bytes.
    if (!ReadFileCrc16(file, words.data(), static_cast<uint32_t>(words.size()), &crc) || crc != 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    for (size_t i = 0; i < m_words.size(); ++i) m_words[i] = ByteOrder::GetU32(words.data() + 4 * i);
    return true;
}

// ==== CFixedFlagTable ========================================================================

bool CFixedFlagTable::Create() {
    // Sizes every row and clears it, so calling this again resets the flags. If memory runs out
    // the rows are freed together, and the table is never left half made.
    try {
        for (uint32_t r = 0; r < ROWS; ++r) m_rows[r].assign(RowWords(r), 0);
    } catch (const std::bad_alloc&) {
        Free();
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

void CFixedFlagTable::Free() {
    // Swapping with an empty vector releases the memory, which clear() need not do.
    for (auto& row : m_rows) std::vector<uint32_t>().swap(row);
}

bool CFixedFlagTable::IsSet(uint32_t row, uint32_t bit) const {
    // Valid is tested first because rows are empty before Create. Until then bits read as not set,
    // and setting or clearing them does nothing, without a report.
    return Valid(row, bit) && (m_rows[row][bit / 32] >> (bit % 32) & 1) != 0;
}

void CFixedFlagTable::SetBit(uint32_t row, uint32_t bit) {
    if (Valid(row, bit)) m_rows[row][bit / 32] |= 1u << (bit % 32);
}

void CFixedFlagTable::ClearBit(uint32_t row, uint32_t bit) {
    if (Valid(row, bit)) m_rows[row][bit / 32] &= ~(1u << (bit % 32));
}

bool CFixedFlagTable::Write(HANDLE file) const {
    std::vector<uint8_t> bytes;
    ByteOrder::AppendU32(bytes, TotalWords());
    for (uint32_t r = 0; r < ROWS; ++r) {
        if (m_rows[r].empty()) {
            // A table not yet created is saved as zeros, so the saved size is always 4 + 1475 * 4
            // = 5904 bytes.
            for (uint32_t i = 0; i < RowWords(r); ++i) ByteOrder::AppendU32(bytes, 0);
        } else {
            AppendWords(bytes, m_rows[r].data(), m_rows[r].size());
        }
    }
    return SUCCEEDED(WriteBytes(file, bytes));
}

// Reads the whole block before touching a row, so a short file or a different word count changes
// nothing.
bool CFixedFlagTable::Read(HANDLE file) {
    uint8_t count[4];
    if (!ReadFileCrc16(file, count, 4, nullptr) || ByteOrder::GetU32(count) != TotalWords()) return false;
    std::vector<uint8_t> bytes(TotalWords() * 4);
    if (!ReadFileCrc16(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr)) return false;
    // Create makes every row or none, so row 0 stands for the whole table here.
    if (m_rows[0].empty() && !Create()) return false;
    size_t at = 0;
    for (uint32_t r = 0; r < ROWS; ++r) {
        // The byte offset runs on across rows: row 0 takes 328 bytes, so row 1 starts at 328.
        for (uint32_t i = 0; i < RowWords(r); ++i, at += 4) m_rows[r][i] = ByteOrder::GetU32(bytes.data() + at);
    }
    return true;
}
