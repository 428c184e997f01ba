/*
 * Collects named contents in memory and lays them out as one archive, or as an index with separate
 * volume files. Both builders first encode and check the names, then work out all positions from
 * the size helpers, and only then append the bytes through CBytes in that same order. A content's
 * number is the order in which it was added; sorting by name affects only one of the two lookup
 * tables. The positions and the write order must be changed together, and a final comparison of
 * sizes reports a mismatch. Files are written after a build has fully succeeded.
 */
#include "common/ArchiveWriter.h"

#include <algorithm>

#include "Lib/app/ArchiveFormat.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/TeskArc.h"

namespace {

// Little-endian field writer with block CRCs.
class CBytes {
public:
    // Keeps a reference, so the vector must outlive the writer. Everything is appended at its end.
    explicit CBytes(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    uint64_t Size() const { return m_bytes.size(); }
    void U16(uint16_t v) { ByteOrder::AppendU16(m_bytes, v); }
    void U32(uint32_t v) { ByteOrder::AppendU32(m_bytes, v); }
    void U64(uint64_t v) { ByteOrder::AppendU64(m_bytes, v); }
    void Raw(const void* data, size_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + count);
    }
    // Blocks do not nest, since there is a single start mark. It is an offset and not a pointer
    // because appending can move the vector's storage. Bytes added outside a block, such as the
    // table tags, are covered by no CRC.
    void BeginBlock() { m_block = m_bytes.size(); }
    // CRC-16 over the block's bytes, high byte first.
    void EndBlock() {
        uint16_t crc = UpdateCrc16(m_bytes.data() + m_block, static_cast<uint32_t>(m_bytes.size() - m_block), nullptr);
        ByteOrder::AppendCrc(m_bytes, crc);
    }

private:
    std::vector<uint8_t>& m_bytes;
    size_t m_block = 0;
};

// The fields written here and in the writers below have to add up to what the matching size
// helpers return, because positions are computed from those before anything is written.
void WriteHeader(CBytes& out) {
    out.BeginBlock();
    out.U32(ARC_TAG_ARCC);
    out.U32(ARC_VERSION);
    out.U32(0);
    out.EndBlock();
}

// The layout value tells a single archive, a split index and a volume apart. The count is that of
// the file being written: a volume gives only its own contents, the split index gives all of them.
void WriteInfo(CBytes& out, uint32_t layout, uint32_t count) {
    out.BeginBlock();
    out.U16(ARC_RECORD_TAG);
    out.U32(layout);
    out.U32(count);
    for (int i = 0; i < 4; ++i) out.U32(0);
    out.EndBlock();
}

// The position is stored in 32 bits. Both builders refuse an index whose last record lies beyond
// that range before they get here.
void WriteIndexEntry(CBytes& out, uint64_t recordPosition) {
    out.BeginBlock();
    out.U16(ARC_RECORD_TAG);
    out.U32(static_cast<uint32_t>(recordPosition));
    out.EndBlock();
}

// Scrambles a copy, so the caller's name stays readable. The CRC is taken over the scrambled
// bytes.
void WriteScrambled(CBytes& out, const std::string& name) {
    std::vector<uint8_t> bytes(name.begin(), name.end());
    ScrambleArchiveName(bytes.data(), static_cast<uint32_t>(bytes.size()));
    out.BeginBlock();
    out.Raw(bytes.data(), bytes.size());
    out.EndBlock();
}

// The fixed fields and the name are two blocks, each with its own CRC; the name length is in the
// first. The volume is 0 in a single archive and counts from 1 in a split one.
void WriteEntryRecord(CBytes& out, uint16_t volume, uint16_t addrIndex, const std::string& name) {
    out.BeginBlock();
    out.U16(ARC_RECORD_TAG);
    out.U16(volume);
    out.U16(addrIndex);
    out.U16(static_cast<uint16_t>(name.size()));
    out.EndBlock();
    WriteScrambled(out, name);
}

// Content positions take 64 bits, unlike the 32-bit record positions in the index tables.
void WriteAddrEntry(CBytes& out, uint64_t blockPosition) {
    out.BeginBlock();
    out.U16(ARC_RECORD_TAG);
    out.U64(blockPosition);
    out.EndBlock();
}

// Content block: header, data, and a CRC-16 of the data (the reader does not check it).
void WriteContent(CBytes& out, const SArchiveSource& source) {
    out.BeginBlock();
    out.U32(ARC_TAG_FILE);
    out.U32(source.Attribute);
    const SYSTEMTIME& t = source.Time;
    // The time is written field by field, which fixes its order and byte order independently of
    // the structure in memory.
    for (uint16_t v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) out.U16(v);
    out.U32(static_cast<uint32_t>(source.Data.size()));
    out.U32(ARC_TAG_DAEN);
    out.EndBlock();
    // The data forms a block of its own, so even an empty content is followed by a CRC.
    out.BeginBlock();
    out.Raw(source.Data.data(), source.Data.size());
    out.EndBlock();
}

// Lets a caller store the message and return false in one statement. The error pointer may be
// null.
bool Fail(std::wstring* error, const std::wstring& text) {
    if (error) *error = text;
    return false;
}

// Converts to the archive's code page and fails if any character has no exact counterpart, so that
// a name is never stored altered.
bool EncodeSjis(const std::wstring& text, std::string& bytes) {
    bytes.clear();
    // WideCharToMultiByte reports an error for a length of 0, so empty text is settled here. This
    // is what allows an empty volume extension.
    if (text.empty()) return true;
    BOOL lossy = FALSE;
    // Without best-fit mapping, a character that cannot be represented sets the lossy flag and is
    // not quietly replaced by a similar one. This call also gives the byte count.
    int n = WideCharToMultiByte(ARC_NAME_CODE_PAGE, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    bytes.resize(static_cast<size_t>(n));
    WideCharToMultiByte(ARC_NAME_CODE_PAGE, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, &lossy);
    return !lossy;
}

}  // namespace

// Sets only the name and the data; the time and attribute keep the defaults of SArchiveSource.
void CArchiveWriter::Add(const std::wstring& name, const std::vector<uint8_t>& data) {
    SArchiveSource source;
    source.Name = name;
    source.Data = data;
    m_sources.push_back(source);
}

// Stores a copy. Nothing is checked at this point; bad names, duplicates and oversized data are
// reported by the build.
void CArchiveWriter::Add(const SArchiveSource& source) { m_sources.push_back(source); }

// Code-page-932 names and the NIDX order; refuses names that cannot be stored or looked up.
bool CArchiveWriter::EncodeNames(std::vector<std::string>& names, std::vector<uint32_t>& order,
                                 std::wstring* error) const {
    if (m_sources.empty()) return Fail(error, L"an archive needs at least one content");
    // Content numbers are written as 16-bit address indexes in the entry records.
    if (m_sources.size() > 0xFFFF) return Fail(error, L"too many contents (at most 65535)");
    names.resize(m_sources.size());
    order.resize(m_sources.size());
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const SArchiveSource& source = m_sources[i];
        // Characters and bytes have separate limits because a character can take two bytes in this
        // code page. The byte check relies on EncodeSjis having filled names[i] just before it.
        if (source.Name.empty() || source.Name.size() > ARC_MAX_NAME_CHARS || !EncodeSjis(source.Name, names[i]) ||
            names[i].size() > ARC_MAX_NAME_BYTES)
            return Fail(error, L"content name cannot be stored: " + source.Name);
        if (source.Data.size() > ARC_MAX_CONTENT_SIZE) return Fail(error, L"content too large: " + source.Name);
        order[i] = static_cast<uint32_t>(i);
    }
    bool failed = false;
    // Sorts content numbers and leaves the sources in place, so the numbering is unaffected. If
    // "b.png" was added before "a.png" and the comparison puts "a.png" first, order becomes 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int r = CompareArchiveNames(m_sources[a].Name.c_str(), m_sources[b].Name.c_str());
        // A comparison function cannot stop the sort, so a failure is only noted here; the
        // resulting order is discarded afterwards.
        if (r == CompareArchiveNamesFailed) failed = true;
        return r < 0;
    });
    if (failed) return Fail(error, L"names cannot be compared");
    // After sorting, equal names are neighbours, so comparing each with the one before is enough.
    // Equality is decided by CompareArchiveNames, the same rule the table is sorted by.
    for (size_t i = 1; i < order.size(); ++i) {
        if (CompareArchiveNames(m_sources[order[i - 1]].Name.c_str(), m_sources[order[i]].Name.c_str()) == 0)
            return Fail(error, L"duplicate content name: " + m_sources[order[i]].Name);
    }
    return true;
}

// Works in two passes. The tables at the front point forward to records and contents, so all
// positions must be known before the first byte is written. The map is optional and is filled only
// on success.
bool CArchiveWriter::BuildSingle(std::vector<uint8_t>& bytes, SArchiveLayoutMap* map, std::wstring* error) const {
    std::vector<std::string> names;
    std::vector<uint32_t> order;
    if (!EncodeNames(names, order, error)) return false;
    const uint32_t count = static_cast<uint32_t>(m_sources.size());

    SArchiveLayoutMap layout;
    layout.NidxPosition = ArchiveHeaderBlockSize() + ArchiveInfoBlockSize() + ArchiveNameBlock0Size();
    layout.EidxPosition = layout.NidxPosition + ArchiveIndexBlockSize(count);
    // Records follow the two index tables, which have the same size. Each takes up space according
    // to its name length: if the first starts at 500 and needs 30 bytes, the second starts at 530.
    uint64_t position = layout.EidxPosition + ArchiveIndexBlockSize(count);
    for (uint32_t i = 0; i < count; ++i) {
        layout.RecordPositions.push_back(position);
        position += ArchiveEntryRecordSize(static_cast<uint16_t>(names[i].size()));
    }
    layout.AddrPosition = position;
    position += ArchiveAddrTableSize(count);
    for (uint32_t i = 0; i < count; ++i) {
        layout.BlockPositions.push_back(position);
        position += ArchiveContentBlockSize(static_cast<uint32_t>(m_sources[i].Data.size()));
    }
    // Positions only grow, so checking the last record covers them all. There is always a last one
    // because EncodeNames refuses an empty archive.
    if (layout.RecordPositions.back() > 0xFFFFFFFFull) return Fail(error, L"index too large");
    layout.NameOrder = order;

    bytes.clear();
    bytes.reserve(static_cast<size_t>(position));
    CBytes out(bytes);
    WriteHeader(out);
    WriteInfo(out, ARC_LAYOUT_SINGLE, count);
    out.BeginBlock();
    out.U32(ARC_TAG_NAME);
    out.U64(layout.AddrPosition);
    out.EndBlock();
    out.U32(ARC_TAG_NIDX);
    // Both tables point to the same records, NIDX in name order and EIDX in number order. With
    // records at 500 and 530 and the order 1, 0, NIDX holds 530, 500 and EIDX holds 500, 530.
    for (uint32_t n : order) WriteIndexEntry(out, layout.RecordPositions[n]);
    out.U32(ARC_TAG_EIDX);
    for (uint32_t i = 0; i < count; ++i) WriteIndexEntry(out, layout.RecordPositions[i]);
    // The address index equals the content number because the ADDR table below is written in
    // number order.
    for (uint32_t i = 0; i < count; ++i) WriteEntryRecord(out, 0, static_cast<uint16_t>(i), names[i]);
    out.U32(ARC_TAG_ADDR);
    for (uint32_t i = 0; i < count; ++i) WriteAddrEntry(out, layout.BlockPositions[i]);
    for (uint32_t i = 0; i < count; ++i) WriteContent(out, m_sources[i]);
    // Reached only if a size helper and its writer disagree; the positions already written would
    // then point to the wrong places.
    if (out.Size() != position) return Fail(error, L"internal layout mismatch");
    if (map) *map = layout;
    return true;
}

// The archive is complete in memory before the file is opened, so a refused name or duplicate
// leaves an existing file at this path untouched.
bool CArchiveWriter::WriteSingle(const std::wstring& path, std::wstring* error) const {
    std::vector<uint8_t> bytes;
    if (!BuildSingle(bytes, nullptr, error)) return false;
    if (!WriteBytesToFile(path, bytes)) return Fail(error, L"cannot write " + path);
    return true;
}

bool CArchiveWriter::BuildSplit(const std::wstring& baseName, const std::wstring& extension, uint16_t digits,
                                uint64_t volumeBytes, std::vector<uint8_t>& index,
                                std::vector<std::vector<uint8_t>>& volumes, SArchiveLayoutMap* map,
                                std::wstring* error) const {
    std::vector<std::string> names;
    std::vector<uint32_t> order;
    if (!EncodeNames(names, order, error)) return false;
    std::string base, ext;
    // The base name and extension must fit the code page like content names do, but either may be
    // empty.
    if (!EncodeSjis(baseName, base) || base.size() > ARC_MAX_NAME_BYTES || !EncodeSjis(extension, ext) ||
        ext.size() > ARC_MAX_NAME_BYTES)
        return Fail(error, L"volume name cannot be stored");
    if (digits > ARC_MAX_DIGITS) return Fail(error, L"too many digits");
    const uint32_t count = static_cast<uint32_t>(m_sources.size());

    // Share the contents out to volumes in number order.
    std::vector<uint16_t> volumeOf(count);
    // Starts with one empty volume, so back() is valid from the first content on.
    std::vector<std::vector<uint32_t>> members(1);
    uint64_t filled = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t size = m_sources[i].Data.size();
        // A content is never divided. With a limit of 100 and sizes 60, 50, 200 and 10, each gets
        // its own volume: 60 + 50 exceeds the limit, 200 is accepted because its volume is still
        // empty, and nothing fits after it. Only the data is counted, so a volume file is larger
        // than this sum by its headers and CRCs.
        if (!members.back().empty() && filled + size > volumeBytes) {
            members.emplace_back();
            filled = 0;
        }
        // Volume numbers are stored in 16 bits, and the limit keeps them below 0xFFFF.
        if (members.size() > 0xFFFE) return Fail(error, L"too many volumes");
        members.back().push_back(i);
        volumeOf[i] = static_cast<uint16_t>(members.size());  // volumes count from 1
        filled += size;
    }

    // Volumes: positions count from the end of each volume's ADDR table.
    SArchiveLayoutMap layout;
    layout.BlockPositions.resize(count);
    volumes.clear();
    for (const std::vector<uint32_t>& list : members) {
        // Restarts at 0 for each volume, so a position has meaning only together with the volume
        // number in the entry record.
        uint64_t relative = 0;
        for (uint32_t i : list) {
            layout.BlockPositions[i] = relative;
            relative += ArchiveContentBlockSize(static_cast<uint32_t>(m_sources[i].Data.size()));
        }
        volumes.emplace_back();
        CBytes out(volumes.back());
        WriteHeader(out);
        WriteInfo(out, ARC_LAYOUT_VOLUME, static_cast<uint32_t>(list.size()));
        out.U32(ARC_TAG_ADDR);
        // The same positions appear again in the index's ADDR table, which covers the contents of
        // all volumes.
        for (uint32_t i : list) WriteAddrEntry(out, layout.BlockPositions[i]);
        for (uint32_t i : list) WriteContent(out, m_sources[i]);
    }

    // Index: name block, NIDX, EIDX, ADDR, entry records.
    layout.NidxPosition = ArchiveHeaderBlockSize() + ArchiveInfoBlockSize() +
                          ArchiveNameBlock1Size(static_cast<uint16_t>(base.size()), static_cast<uint16_t>(ext.size()));
    layout.EidxPosition = layout.NidxPosition + ArchiveIndexBlockSize(count);
    // Here ADDR comes before the entry records, the reverse of a single archive, so record
    // positions are counted from the end of that table.
    layout.AddrPosition = ArchiveSplitAddrPosition(layout.NidxPosition, count);
    uint64_t position = layout.AddrPosition + ArchiveAddrTableSize(count);
    for (uint32_t i = 0; i < count; ++i) {
        layout.RecordPositions.push_back(position);
        position += ArchiveEntryRecordSize(static_cast<uint16_t>(names[i].size()));
    }
    if (layout.RecordPositions.back() > 0xFFFFFFFFull) return Fail(error, L"index too large");
    layout.NameOrder = order;

    index.clear();
    CBytes out(index);
    WriteHeader(out);
    WriteInfo(out, ARC_LAYOUT_SPLIT_INDEX, count);
    // This block holds only the lengths and the digit count; the text follows in a block of its
    // own.
    out.BeginBlock();
    out.U32(ARC_TAG_NAME);
    out.U16(static_cast<uint16_t>(base.size()));
    out.U16(static_cast<uint16_t>(ext.size()));
    out.U16(digits);
    out.EndBlock();
    {
        // Base and extension are joined and scrambled as one run, with no separator. The lengths
        // above tell where to cut: "data" and "arc" are stored as 7 bytes with the lengths 4 and
        // 3.
        std::vector<uint8_t> both(base.begin(), base.end());
        both.insert(both.end(), ext.begin(), ext.end());
        ScrambleArchiveName(both.data(), static_cast<uint32_t>(both.size()));
        out.BeginBlock();
        out.Raw(both.data(), both.size());
        out.EndBlock();
    }
    out.U32(ARC_TAG_NIDX);
    for (uint32_t n : order) WriteIndexEntry(out, layout.RecordPositions[n]);
    out.U32(ARC_TAG_EIDX);
    for (uint32_t i = 0; i < count; ++i) WriteIndexEntry(out, layout.RecordPositions[i]);
    out.U32(ARC_TAG_ADDR);
    for (uint32_t i = 0; i < count; ++i) WriteAddrEntry(out, layout.BlockPositions[i]);
    // The address index runs over all contents and does not restart for each volume, matching the
    // ADDR table just written.
    for (uint32_t i = 0; i < count; ++i) WriteEntryRecord(out, volumeOf[i], static_cast<uint16_t>(i), names[i]);
    if (out.Size() != position) return Fail(error, L"internal layout mismatch");
    if (map) *map = layout;
    return true;
}

bool CArchiveWriter::WriteSplit(const std::wstring& indexPath, const std::wstring& baseName,
                                const std::wstring& extension, uint16_t digits, uint64_t volumeBytes,
                                std::wstring* error) const {
    std::vector<uint8_t> index;
    std::vector<std::vector<uint8_t>> volumes;
    // The index and all volumes are held in memory at once, so nothing reaches the disk if the
    // build is refused.
    if (!BuildSplit(baseName, extension, digits, volumeBytes, index, volumes, nullptr, error)) return false;
    for (size_t v = 0; v < volumes.size(); ++v) {
        wchar_t path[ARC_PATH_CHARS];
        // Volume files count from 1, in step with the numbers BuildSplit put into the entry
        // records.
        if (!BuildArchiveVolumePath(path, ARC_PATH_CHARS, baseName.c_str(), extension.c_str(), digits,
                                    static_cast<uint32_t>(v + 1), indexPath.c_str()))
            return Fail(error, L"volume path too long");
        // Windows file names ignore case, so the comparison does too. A volume with the same path
        // would otherwise be overwritten by the index at the end.
        if (_wcsicmp(path, indexPath.c_str()) == 0) return Fail(error, L"a volume would replace the index");
        if (!WriteBytesToFile(path, volumes[v])) return Fail(error, std::wstring(L"cannot write ") + path);
    }
    // The index goes last, so it is written only after every volume it refers to.
    if (!WriteBytesToFile(indexPath, index)) return Fail(error, L"cannot write " + indexPath);
    return true;
}

// Replaces an existing file. Empty data gives an empty file and counts as success.
bool WriteBytesToFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        // Writes at most 16 MB at a time, which also keeps the count within a DWORD: 40 MB goes
        // out as 16, 16 and 8.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        // A short write counts as a failure and ends the loop. The file is closed either way, but
        // what was written so far stays on disk.
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    CloseHandle(file);
    return ok;
}
