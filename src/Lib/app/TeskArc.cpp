/*
 * Reads ".arc" archives through Win32 file handles: small readers each fetch one kind of record,
 * check its tag and CRC, and return an error code that callers pass straight up. A single lookup
 * runs through OpenContent, which opens the index, finds the entry by name or number, moves on to
 * the volume file if the archive is split, and reads the content header so that the handle ends at
 * the data. CArchiveDirectory walks the same records once for the whole index and afterwards
 * answers from memory. The readers share the handle's file position, so the header, information
 * and name blocks must be read in that order, while the later readers seek for themselves.
 * CArcHandle closes the file on each early return, and only OpenContent releases it to a caller.
 */
#include "Lib/app/TeskArc.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"

namespace {

// Logs a failing step with its location and gives its code.

// Owns an archive handle until it is passed on.
class CArcHandle {
public:
    CArcHandle() : m_file(INVALID_HANDLE_VALUE) {}
    ~CArcHandle() { Close(); }
    CArcHandle(const CArcHandle&) = delete;
    CArcHandle& operator=(const CArcHandle&) = delete;
    HANDLE Get() const { return m_file; }
    // Gives the bare slot to be written to. A handle already held would be overwritten without
    // being closed, so Close must come first when the object is used again.
    HANDLE* Out() { return &m_file; }
    // The caller must close the returned handle; the slot is emptied so that the destructor does
    // not close it too.
    HANDLE Release() {
        HANDLE file = m_file;
        m_file = INVALID_HANDLE_VALUE;
        return file;
    }
    void Close() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_file;
};

// Little-endian field decoding of a block read in one piece.
class CBlock {
public:
    CBlock(const uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size), m_at(0) {}
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    uint64_t U64() { return Take(8); }
    // The CRC over the whole block, stored value included: 0 when intact.
    uint16_t Residue() const { return UpdateCrc16(m_bytes, m_size, nullptr); }

private:
    // Puts the lowest byte first: the bytes 34 12 give 0x1234. Bytes past the block's end count as
    // zero, but the position still moves on by n. Successive calls therefore have to follow the
    // stored field order exactly.
    uint64_t Take(uint32_t n) {
        uint64_t value = 0;
        for (uint32_t i = 0; i < n && m_at + i < m_size; ++i) value |= static_cast<uint64_t>(m_bytes[m_at + i]) << (8 * i);
        m_at += n;
        return value;
    }
    const uint8_t* m_bytes;
    uint32_t m_size;
    uint32_t m_at;
};

// Others may read the file while it is open here, but cannot open it for writing. On failure *file
// holds INVALID_HANDLE_VALUE, which a CArcHandle takes as empty.
uint32_t OpenArchiveHandle(const wchar_t* path, HANDLE* file) {
    *file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*file == INVALID_HANDLE_VALUE) {
        // The error is taken before logging, since calls made by the log could replace the
        // thread's last error.
        DWORD error = GetLastError();
        LogReport(SRC_LOC, REPORT_ERROR, L"error : hr=0x%08x, file=\"%ls\"", static_cast<uint32_t>(HRESULT_FROM_WIN32(error)),
                  path);
        return ArchiveErrorFromWin32(error);
    }
    return ARCERR_OK;
}

// Positions count from the start of the file. Seeking past its end succeeds in Win32, so a
// position that is too large shows up only as ARCERR_READ at the next read.
uint32_t SeekTo(HANDLE file, uint64_t position) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : hr=0x%08x", static_cast<uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
        return ARCERR_SEEK;
    }
    return ARCERR_OK;
}

// A move by zero from the current position changes nothing and reports where the file stands.
uint32_t GetPosition(HANDLE file, uint64_t* position) {
    LARGE_INTEGER zero{}, now{};
    if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : hr=0x%08x", static_cast<uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
        return ARCERR_SEEK;
    }
    *position = static_cast<uint64_t>(now.QuadPart);
    return ARCERR_OK;
}

uint32_t ReadExact(HANDLE file, void* buffer, uint32_t count) {
    DWORD done = 0;
    // At the end of the file ReadFile succeeds with fewer bytes than asked for, so the count has
    // to be compared as well.
    if (!ReadFile(file, buffer, count, &done, nullptr) || done != count) return REPORTED(ARCERR_READ);
    return ARCERR_OK;
}

// Converts stored (scrambled, code page 932) name bytes into a terminated wide name.
void DecodeName(uint8_t* bytes, uint32_t count, wchar_t* name) {
    // The bytes are changed in place, so a CRC over them must be checked before this call. The
    // name buffer needs room for ARC_MAX_NAME_CHARS characters and the terminator.
    ScrambleArchiveName(bytes, count);
    int chars = count ? MultiByteToWideChar(ARC_NAME_CODE_PAGE, 0, reinterpret_cast<const char*>(bytes),
                                            static_cast<int>(count), name, static_cast<int>(ARC_MAX_NAME_CHARS))
                      : 0;
    if (chars < 0) chars = 0;
    // With an explicit byte count MultiByteToWideChar adds no terminator. When the conversion
    // fails it returns 0, and the name becomes empty.
    name[chars] = 0;
}

// Keeps at most 260 characters. wcsncpy leaves out the terminator when the source fills the space,
// so the last place is set by hand.
void CopyCut(wchar_t* target, const wchar_t* source) {
    wcsncpy(target, source, ARC_PATH_CHARS - 1);
    target[ARC_PATH_CHARS - 1] = 0;
}

// Header: "ARCC", version, reserved, CRC. The version is checked by the caller.
uint32_t ReadHeader(HANDLE file, uint32_t* version) {
    uint8_t bytes[ARC_HEADER_SIZE];
    if (uint32_t r = ReadExact(file, bytes, sizeof(bytes))) return r;
    CBlock block(bytes, sizeof(bytes));
    // The tag is tested before the CRC, so a file of another kind gives ARCERR_TYPE and only a
    // damaged archive header gives ARCERR_CRC.
    if (block.U32() != ARC_TAG_ARCC) return REPORTED(ARCERR_TYPE);
    *version = block.U32();
    if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
    return ARCERR_OK;
}

// Expects the file right behind the header. The fields are stored before the CRC is checked, so
// info counts only when the result is ARCERR_OK. An archive without contents is refused, which
// leaves later code a count of at least 1.
uint32_t ReadInfoBlock(HANDLE file, ArchiveInfo* info) {
    uint8_t bytes[ARC_INFO_SIZE];
    if (uint32_t r = ReadExact(file, bytes, sizeof(bytes))) return r;
    CBlock block(bytes, sizeof(bytes));
    if (block.U16() != ARC_RECORD_TAG) return REPORTED(ARCERR_VALUE);
    info->Flags = block.U32();
    info->Count = block.U32();
    if (info->Count == 0) return REPORTED(ARCERR_VALUE);
    if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
    return ARCERR_OK;
}

// The name block of layouts 0 and 1 (layout 2 has none); leaves the file at NIDX.
uint32_t ReadNameBlock(HANDLE file, ArchiveInfo* info) {
    switch (info->Flags & ARC_LAYOUT_MASK) {
    case ARC_LAYOUT_SINGLE: {
        uint8_t bytes[ARC_NAME_BLOCK0_SIZE];
        if (uint32_t r = ReadExact(file, bytes, sizeof(bytes))) return r;
        CBlock block(bytes, sizeof(bytes));
        if (block.U32() != ARC_TAG_NAME) return REPORTED(ARCERR_VALUE);
        // This layout stores the address table's place outright; the split index computes it from
        // the count instead.
        info->AddrPosition = block.U64();
        if (info->AddrPosition & ARC_POSITION_TOP_BIT) return REPORTED(ARCERR_VALUE);
        if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
        return ARCERR_OK;
    }
    case ARC_LAYOUT_SPLIT_INDEX: {
        uint8_t fixed[ARC_NAME_BLOCK1_FIXED];
        if (uint32_t r = ReadExact(file, fixed, sizeof(fixed))) return r;
        CBlock block(fixed, sizeof(fixed));
        if (block.U32() != ARC_TAG_NAME) return REPORTED(ARCERR_VALUE);
        uint16_t n1 = block.U16(), n2 = block.U16();
        info->Digits = block.U16();
        // Both lengths are bounded before they size the next read, which goes into a fixed buffer
        // on the stack.
        if (n1 > ARC_MAX_NAME_BYTES || n2 > ARC_MAX_NAME_BYTES || info->Digits > ARC_MAX_DIGITS)
            return REPORTED(ARCERR_VALUE);
        if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
        // Holds both names back to back and one CRC over the two. With n1 = 5 and n2 = 3, 10 bytes
        // are read: the base name at 0 to 4, the extension at 5 to 7 and the CRC at 8 and 9.
        uint8_t names[2 * ARC_MAX_NAME_BYTES + 2];
        uint32_t size = static_cast<uint32_t>(n1) + n2 + 2;
        if (uint32_t r = ReadExact(file, names, size)) return r;
        if (UpdateCrc16(names, size, nullptr) != 0) return REPORTED(ARCERR_CRC);
        // The two names are unscrambled separately, each from its own first byte, and only after
        // the CRC has been checked over the stored bytes.
        DecodeName(names, n1, info->VolumeBaseName);
        DecodeName(names + n1, n2, info->VolumeExtension);
        // The file now stands just behind the name block, which is where NIDX begins; the address
        // table's place follows from that and the count.
        uint64_t nidx = 0;
        if (uint32_t r = GetPosition(file, &nidx)) return r;
        info->AddrPosition = ArchiveSplitAddrPosition(nidx, info->Count);
        return ARCERR_OK;
    }
    // Nothing is read here, so the file stays right behind the information block.
    case ARC_LAYOUT_VOLUME:
        info->AddrPosition = ARC_VOLUME_ADDR_POSITION;
        return ARCERR_OK;
    default:
        return REPORTED(ARCERR_VALUE);
    }
}

// Opens an archive and reads header (version 2), information and name block; the file is
// left at NIDX (or at the ADDR table of a volume).
uint32_t OpenArchiveIndex(const wchar_t* path, CArcHandle& file, ArchiveInfo* info) {
    // Fields that a layout does not fill, such as the volume names of a single-file archive, stay
    // zero or empty.
    memset(info, 0, sizeof(*info));
    if (uint32_t r = OpenArchiveHandle(path, file.Out())) return r;
    uint32_t version = 0;
    if (uint32_t r = ReadHeader(file.Get(), &version)) return r;
    // The version is judged only after ReadHeader has found the header's CRC intact.
    if (version != ARC_VERSION) return REPORTED(ARCERR_VERSION);
    if (uint32_t r = ReadInfoBlock(file.Get(), info)) return r;
    return ReadNameBlock(file.Get(), info);
}

// Index entry k of the index block whose entries start at base: the entry record's position.
uint32_t ReadIndexEntry(HANDLE file, uint64_t base, uint64_t k, uint32_t* recordPosition) {
    // The entries have a fixed size, so entry k is reached directly without reading those before
    // it.
    if (uint32_t r = SeekTo(file, base + ARC_INDEX_ENTRY_SIZE * k)) return r;
    uint8_t bytes[ARC_INDEX_ENTRY_SIZE];
    if (uint32_t r = ReadExact(file, bytes, sizeof(bytes))) return r;
    CBlock block(bytes, sizeof(bytes));
    if (block.U16() != ARC_RECORD_TAG) return REPORTED(ARCERR_VALUE);
    *recordPosition = block.U32();
    if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
    return ARCERR_OK;
}

// Finds one entry of the address table. The tag at the table's start is checked on each call, so a
// wrong addrPosition is noticed before an entry is used.
uint32_t ReadAddrEntry(HANDLE file, uint64_t addrPosition, uint16_t index, uint64_t* blockPosition) {
    if (uint32_t r = SeekTo(file, addrPosition)) return r;
    uint8_t tag[4];
    if (uint32_t r = ReadExact(file, tag, sizeof(tag))) return r;
    if (CBlock(tag, 4).U32() != ARC_TAG_ADDR) return REPORTED(ARCERR_VALUE);
    // The size of a table with index entries is also the offset of entry number index, since the
    // entries follow one another.
    if (uint32_t r = SeekTo(file, addrPosition + ArchiveAddrTableSize(index))) return r;
    uint8_t bytes[ARC_ADDR_ENTRY_SIZE];
    if (uint32_t r = ReadExact(file, bytes, sizeof(bytes))) return r;
    CBlock block(bytes, sizeof(bytes));
    if (block.U16() != ARC_RECORD_TAG) return REPORTED(ARCERR_VALUE);
    *blockPosition = block.U64();
    if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
    return ARCERR_OK;
}

// Entry record at its position: volume, address index and name.
uint32_t ReadEntryRecord(HANDLE file, uint32_t position, ArchiveEntryRecord* record) {
    // Fills only Volume, AddrIndex and Name; Number and BlockPosition keep what the caller put
    // there.
    if (uint32_t r = SeekTo(file, position)) return r;
    uint8_t fixed[ARC_ENTRY_RECORD_FIXED];
    if (uint32_t r = ReadExact(file, fixed, sizeof(fixed))) return r;
    CBlock block(fixed, sizeof(fixed));
    if (block.U16() != ARC_RECORD_TAG) return REPORTED(ARCERR_VALUE);
    record->Volume = block.U16();
    record->AddrIndex = block.U16();
    uint16_t length = block.U16();
    // The length is checked before it sizes the read into the fixed name buffer below.
    if (length > ARC_MAX_NAME_BYTES) return REPORTED(ARCERR_VALUE);
    if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
    uint8_t name[ARC_MAX_NAME_BYTES + 2];
    // The name is followed by a CRC of its own, hence two more bytes: a length of 12 reads 14.
    if (uint32_t r = ReadExact(file, name, length + 2u)) return r;
    if (UpdateCrc16(name, length + 2u, nullptr) != 0) return REPORTED(ARCERR_CRC);
    DecodeName(name, length, record->Name);
    return ARCERR_OK;
}

// Entry k of an index: index entry, entry record and address entry.
uint32_t ReadEntry(HANDLE file, uint64_t base, uint64_t k, uint64_t addrPosition, ArchiveEntryRecord* record,
                   uint32_t* recordPosition) {
    // The reads form a chain: the index entry gives the record's position, and the record gives
    // the address index. On failure record may be partly filled.
    if (uint32_t r = ReadIndexEntry(file, base, k, recordPosition)) return r;
    if (uint32_t r = ReadEntryRecord(file, *recordPosition, record)) return r;
    return ReadAddrEntry(file, addrPosition, record->AddrIndex, &record->BlockPosition);
}

// Binary search over NIDX; the file stands at the NIDX tag.
uint32_t FindEntryByName(HANDLE file, uint64_t nidxPosition, const ArchiveInfo& info, const wchar_t* wanted,
                         ArchiveEntryRecord* record, uint32_t* recordPosition) {
    if (uint32_t r = SeekTo(file, nidxPosition)) return r;
    uint8_t tag[4];
    if (uint32_t r = ReadExact(file, tag, sizeof(tag))) return r;
    if (CBlock(tag, 4).U32() != ARC_TAG_NIDX) return REPORTED(ARCERR_VALUE);
    // The entries begin behind the four tag bytes.
    uint64_t base = nidxPosition + 4;
    // The bounds are signed because hi drops to -1 when the wanted name sorts before the first
    // entry; an unsigned value would wrap round and keep the loop going.
    int64_t lo = 0, hi = static_cast<int64_t>(info.Count) - 1;
    // Needs NIDX sorted in the order of CompareArchiveNames. With 5 entries the first probe is
    // entry 2; a smaller wanted name sets hi to 1 and probes entry 0 next. Each probe reads the
    // full entry, so on a match record and recordPosition already hold the result.
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        if (uint32_t r = ReadEntry(file, base, static_cast<uint64_t>(mid), info.AddrPosition, record, recordPosition))
            return r;
        int order = CompareArchiveNames(wanted, record->Name);
        // Has to come before the sign tests, or the failure value would be taken for an order.
        if (order == CompareArchiveNamesFailed) return REPORTED(ARCERR_UNDEFINED);
        if (order < 0) hi = mid - 1;
        else if (order > 0) lo = mid + 1;
        else return ARCERR_OK;
    }
    // Returned without a report, since a missing name can be an ordinary answer.
    return ARCERR_NOT_FOUND;
}

// EIDX lies directly behind the NIDX block, whose size follows from the count. *base is set to the
// first entry behind the tag.
uint32_t SeekEidx(HANDLE file, uint64_t nidxPosition, uint32_t count, uint64_t* base) {
    uint64_t eidx = nidxPosition + ArchiveIndexBlockSize(count);
    if (uint32_t r = SeekTo(file, eidx)) return r;
    uint8_t tag[4];
    if (uint32_t r = ReadExact(file, tag, sizeof(tag))) return r;
    if (CBlock(tag, 4).U32() != ARC_TAG_EIDX) return REPORTED(ARCERR_VALUE);
    *base = eidx + 4;
    return ARCERR_OK;
}

// EIDX is ordered by content number, so the entry is read directly and no search is needed.
uint32_t FindEntryByNumber(HANDLE file, uint64_t nidxPosition, const ArchiveInfo& info, uint32_t number,
                           ArchiveEntryRecord* record) {
    if (number >= info.Count) return REPORTED(ARCERR_TOO_MANY);
    uint64_t base = 0;
    if (uint32_t r = SeekEidx(file, nidxPosition, info.Count, &base)) return r;
    uint32_t recordPosition = 0;
    return ReadEntry(file, base, number, info.AddrPosition, record, &recordPosition);
}

// The content number of the record at recordPosition: its place in EIDX, or -1.
uint32_t FindContentNumber(HANDLE file, uint64_t nidxPosition, uint32_t count, uint32_t recordPosition,
                           int32_t* number) {
    *number = -1;
    uint64_t base = 0;
    if (uint32_t r = SeekEidx(file, nidxPosition, count, &base)) return r;
    // The NIDX and EIDX entries of a content point to the same record, so equal positions identify
    // it. This is a linear search with one read per step, up to count of them. When nothing
    // matches, *number stays -1 and the result is still ARCERR_OK.
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t position = 0;
        if (uint32_t r = ReadIndexEntry(file, base, n, &position)) return r;
        if (position == recordPosition) {
            *number = static_cast<int32_t>(n);
            break;
        }
    }
    return ARCERR_OK;
}

// Content header at blockPosition; leaves the file at the first data byte.
uint32_t ReadContentHeader(HANDLE file, uint64_t blockPosition, uint32_t* attribute, SYSTEMTIME* time,
                           uint32_t* size) {
    if (uint32_t r = SeekTo(file, blockPosition)) return r;
    uint8_t bytes[ARC_CONTENT_HEADER_SIZE];
    if (uint32_t r = ReadExact(file, bytes, sizeof(bytes))) return r;
    CBlock block(bytes, sizeof(bytes));
    // The fields are 4 + 4 + 16 + 4 + 4 bytes plus a CRC of 2, which makes 34; the data follow at
    // once.
    if (block.U32() != ARC_TAG_FILE) return REPORTED(ARCERR_VALUE);
    *attribute = block.U32();
    // The eight words are stored in the order of SYSTEMTIME's own members, with the day of the
    // week before the day.
    time->wYear = block.U16();
    time->wMonth = block.U16();
    time->wDayOfWeek = block.U16();
    time->wDay = block.U16();
    time->wHour = block.U16();
    time->wMinute = block.U16();
    time->wSecond = block.U16();
    time->wMilliseconds = block.U16();
    *size = block.U32();
    if (*size > ARC_MAX_CONTENT_SIZE) return REPORTED(ARCERR_VALUE);
    if (block.U32() != ARC_TAG_DAEN) return REPORTED(ARCERR_VALUE);
    if (block.Residue() != 0) return REPORTED(ARCERR_CRC);
    return ARCERR_OK;
}

// Opens a volume of a split archive and checks it; gives its own content count.
uint32_t OpenVolume(const wchar_t* path, CArcHandle& file, uint32_t* count) {
    // The file object must be empty on entry. The volume's count is needed because the positions
    // stored in the index become absolute only with it.
    if (uint32_t r = OpenArchiveHandle(path, file.Out())) return r;
    uint32_t version = 0;
    if (uint32_t r = ReadHeader(file.Get(), &version)) return r;
    if (version != ARC_VERSION) return REPORTED(ARCERR_VERSION);
    ArchiveInfo info{};
    if (uint32_t r = ReadInfoBlock(file.Get(), &info)) return r;
    uint32_t layout = info.Flags & ARC_LAYOUT_MASK;
    // A known layout that is no volume gives ARCERR_TYPE, while an unknown one gives ARCERR_VALUE.
    if (layout == ARC_LAYOUT_SINGLE || layout == ARC_LAYOUT_SPLIT_INDEX) return REPORTED(ARCERR_TYPE);
    if (layout != ARC_LAYOUT_VOLUME) return REPORTED(ARCERR_VALUE);
    *count = info.Count;
    return ARCERR_OK;
}

// Shared by both entry points: name null means by number.
uint32_t OpenContent(HANDLE* out, const wchar_t* archivePath, const wchar_t* name, uint32_t number, uint32_t* count,
                     ArchiveContentInfo* info, bool wantNumber) {
    if (!out || !archivePath) return REPORTED(ARCERR_ARGUMENT);
    CArcHandle file;
    ArchiveInfo archive;
    if (uint32_t r = OpenArchiveIndex(archivePath, file, &archive)) return r;
    uint32_t layout = archive.Flags & ARC_LAYOUT_MASK;
    // A volume cannot be searched by itself; its entries are described in the split index.
    if (layout == ARC_LAYOUT_VOLUME) return REPORTED(ARCERR_TYPE);
    uint64_t nidx = 0;
    // OpenArchiveIndex leaves the file at NIDX, so its position here is the base of the lookups
    // below.
    if (uint32_t r = GetPosition(file.Get(), &nidx)) return r;

    ArchiveEntryRecord record{};
    int32_t foundNumber = -1;
    if (name) {
        wchar_t wanted[ARC_PATH_CHARS];
        // Names beyond 260 characters are cut before the search, so only the kept part is
        // compared.
        CopyCut(wanted, name);
        uint32_t recordPosition = 0;
        // A missing name is the caller's to report: the existence test does not.
        if (uint32_t r = FindEntryByName(file.Get(), nidx, archive, wanted, &record, &recordPosition)) return r;
        // The number costs a walk through EIDX, so it is looked up only when it was asked for and
        // there is an info to hold it.
        if (wantNumber && info) {
            if (uint32_t r = FindContentNumber(file.Get(), nidx, archive.Count, recordPosition, &foundNumber)) return r;
        }
    } else {
        if (uint32_t r = FindEntryByNumber(file.Get(), nidx, archive, number, &record)) return r;
        foundNumber = static_cast<int32_t>(number);
    }

    wchar_t volumePath[ARC_PATH_CHARS];
    const wchar_t* contentPath = archivePath;
    uint64_t blockPosition = record.BlockPosition;
    if (layout == ARC_LAYOUT_SPLIT_INDEX) {
        // The same object takes the volume's handle next, so the index file must be closed first.
        // What is needed from it is already in archive and record.
        file.Close();
        if (!BuildArchiveVolumePath(volumePath, ARC_PATH_CHARS, archive.VolumeBaseName, archive.VolumeExtension,
                                    archive.Digits, record.Volume, archivePath))
            return REPORTED(ARCERR_ARGUMENT);
        uint32_t volumeCount = 0;
        if (uint32_t r = OpenVolume(volumePath, file, &volumeCount)) return r;
        // Turns the stored position into an absolute one in the volume file, using the volume's
        // own count and not that of the index.
        blockPosition = ArchiveVolumeBlockPosition(record.BlockPosition, volumeCount);
        contentPath = volumePath;
    }

    uint32_t attribute = 0, size = 0;
    SYSTEMTIME time{};
    if (uint32_t r = ReadContentHeader(file.Get(), blockPosition, &attribute, &time, &size)) return r;

    // The outputs are written only from here on, after the last check, so a failed open leaves
    // count, info and *out untouched.
    if (count) *count = archive.Count;
    if (info) {
        CopyCut(info->ArchivePath, contentPath);
        info->Number = foundNumber;
        CopyCut(info->Name, record.Name);
        // Content block at 1000: the data start at 1034, where the file already stands.
        info->DataPosition = blockPosition + ARC_CONTENT_HEADER_SIZE;
        info->Size = size;
        info->Attribute = attribute;
        info->Time = time;
    }
    *out = file.Release();
    return ARCERR_OK;
}

// Logs a failure and hands the code through, so it can wrap a return value.
uint32_t ReportCode(uint32_t code) {
    if (code != ARCERR_OK) LogReport(SRC_LOC, REPORT_ERROR, L"xr=%u", code);
    return code;
}

}  // namespace

uint32_t OpenArchiveContentByName(HANDLE* file, const wchar_t* archivePath, const wchar_t* contentName,
                                  uint32_t* count, ArchiveContentInfo* info, bool wantNumber) {
    // A null name must be stopped here, because OpenContent would take it as a request by number
    // and open content 0.
    if (!contentName) return ReportCode(REPORTED(ARCERR_ARGUMENT));
    const uint32_t r = OpenContent(file, archivePath, contentName, 0, count, info, wantNumber);
    if (r == ARCERR_NOT_FOUND) REPORT_ERR();
    return ReportCode(r);
}

uint32_t OpenArchiveContentByIndex(HANDLE* file, const wchar_t* archivePath, uint32_t number, uint32_t* count,
                                   ArchiveContentInfo* info) {
    return ReportCode(OpenContent(file, archivePath, nullptr, number, count, info, false));
}

// Accepts volumes as well as both index layouts. On failure *version is left alone, but info may
// already be cleared or partly filled.
uint32_t GetArchiveInfo(const wchar_t* archivePath, uint32_t* version, ArchiveInfo* info) {
    if (!archivePath || !info) return ReportCode(REPORTED(ARCERR_ARGUMENT));
    CArcHandle file;
    uint32_t r = OpenArchiveIndex(archivePath, file, info);
    if (r == ARCERR_OK && version) *version = ARC_VERSION;
    return ReportCode(r);
}

// Goes through the full open, so ARCERR_OK also means that the content header, and for a split
// archive the volume, could be read. A missing name is returned without a report; other failures
// are reported.
uint32_t ArchiveContentExists(const wchar_t* archivePath, const wchar_t* contentName) {
    if (!archivePath || !contentName) return ReportCode(REPORTED(ARCERR_ARGUMENT));
    wchar_t wanted[ARC_PATH_CHARS];
    CopyCut(wanted, contentName);
    HANDLE file = INVALID_HANDLE_VALUE;
    uint32_t r = OpenContent(&file, archivePath, wanted, 0, nullptr, nullptr, false);
    if (r == ARCERR_OK) CloseHandle(file);
    else if (r != ARCERR_NOT_FOUND) ReportCode(r);
    return r;
}

// Judges by the header's tag and CRC alone. The version is not compared, and nothing behind the
// header is read.
uint32_t CheckArchiveFile(const wchar_t* archivePath) {
    if (!archivePath) return ReportCode(REPORTED(ARCERR_ARGUMENT));
    CArcHandle file;
    uint32_t r = OpenArchiveHandle(archivePath, file.Out());
    uint32_t version = 0;
    if (r == ARCERR_OK) r = ReadHeader(file.Get(), &version);
    return ReportCode(r);
}

// "data.arc?img\a.png" gives "data.arc" and "img\a.png". Without a mark the first copy is the
// whole text and the second is empty; further marks stay in the second.
uint32_t SplitArchiveAddress(const wchar_t* text, wchar_t** before, wchar_t** after) {
    if (!text || !before || !after) return REPORTED(ARCERR_ARGUMENT);
    const wchar_t* mark = wcschr(text, L'?');
    size_t head = mark ? static_cast<size_t>(mark - text) : wcslen(text);
    const wchar_t* tail = mark ? mark + 1 : L"";
    wchar_t* first = new (std::nothrow) wchar_t[head + 1];
    wchar_t* second = new (std::nothrow) wchar_t[wcslen(tail) + 1];
    // Either allocation may have failed alone. delete[] accepts null, so both are released, and
    // *before and *after stay unset.
    if (!first || !second) {
        delete[] first;
        delete[] second;
        return REPORTED(ARCERR_MEMORY);
    }
    wmemcpy(first, text, head);
    first[head] = 0;
    wcscpy(second, tail);
    *before = first;
    *after = second;
    return ARCERR_OK;
}

// For "C:\data\main.arc", base name "vol", extension "arc", 3 digits and volume 7 the result is
// "C:\data\vol007.arc". The digits are a minimum width: volume 1234 would still be written in
// full.
bool BuildArchiveVolumePath(wchar_t* out, size_t capacity, const wchar_t* baseName, const wchar_t* extension,
                            uint32_t digits, uint32_t volume, const wchar_t* archivePath) {
    if (!out || !baseName || !extension || !archivePath || capacity == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Ends up just behind the last separator, 8 for "C:\data\main.arc", or 0 for a bare file name,
    // which gives a path without a folder.
    size_t folder = 0;
    for (size_t i = 0; archivePath[i]; ++i)
        if (archivePath[i] == L'\\' || archivePath[i] == L'/') folder = i + 1;
    if (folder >= capacity) return false;
    wmemcpy(out, archivePath, folder);
    int n = *extension ? swprintf(out + folder, capacity - folder, L"%ls%0*u.%ls", baseName, static_cast<int>(digits),
                                  volume, extension)
                       : swprintf(out + folder, capacity - folder, L"%ls%0*u", baseName, static_cast<int>(digits), volume);
    // swprintf returns a negative value when the text does not fit. The folder part is already in
    // place by then, so the buffer is emptied rather than left with half a path.
    if (n < 0 || static_cast<size_t>(n) >= capacity - folder) {
        out[0] = 0;
        return false;
    }
    return true;
}

// The texts are indexed by the code, so their order must follow the ARCERR_ values. The assertion
// below notices a missing text but not two that are swapped. The returned text is static and must
// not be freed.
const wchar_t* GetArchiveErrorText(uint32_t code) {
    static const wchar_t* const kTexts[] = {
        L"正常に終了した",
        L"未定義のエラー",
        L"ユーザー（コールバック）によってキャンセルされた",
        L"ユーザー（コールバック）サイドでエラー発生",
        L"読み込み失敗",
        L"書き込み失敗",
        L"ファイルが開けなかった",
        L"必要なメモリが確保できなかった",
        L"無効な引数",
        L"要素が多すぎる",
        L"無効なタイプ（あるいは形式）",
        L"CRC が不正",
        L"コンテンツが見つからなかった",
        L"コンテンツ名が重複している",
        L"サイズオーバー",
        L"指定されたインデックスは範囲外",
        L"ファイルシークに失敗した",
        L"コンテンツが登録されていない",
        L"サポートしないファイルバージョン",
        L"無効な値",
        L"ファイルのアクセス権がない",
        L"ファイルが排他されている",
        L"ファイルが無い",
        L"パスが無い",
    };
    static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 24, "one text per archive error code");
    return code < 24 ? kTexts[code] : kTexts[ARCERR_UNDEFINED];
}

uint32_t ArchiveErrorFromWin32(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return ARCERR_NO_FILE;
    case ERROR_PATH_NOT_FOUND: return ARCERR_NO_PATH;
    case ERROR_ACCESS_DENIED: return ARCERR_ACCESS;
    case ERROR_SHARING_VIOLATION: return ARCERR_LOCKED;
    default: return ARCERR_OPEN;
    }
}

// --- CArchiveDirectory ---

CArchiveDirectory::CArchiveDirectory() { Clear(); }
CArchiveDirectory::~CArchiveDirectory() {}

// Ends the life of the entries and the name pool, so pointers obtained from GetEntry or Find must
// not be used afterwards. The empty path marks a directory with nothing loaded.
void CArchiveDirectory::Clear() {
    m_path[0] = 0;
    memset(&m_info, 0, sizeof(m_info));
    m_entries.clear();
    m_sorted.clear();
    m_names.clear();
}

// Either the whole index is loaded or the directory ends up empty. What was loaded before is
// dropped first, so it is lost even when the new load fails; only a null path leaves it in place.
uint32_t CArchiveDirectory::Load(const wchar_t* archivePath) {
    if (!archivePath) return REPORTED(ARCERR_ARGUMENT);
    Clear();
    uint32_t r = LoadFrom(archivePath);
    if (r != ARCERR_OK) Clear();
    return r;
}

uint32_t CArchiveDirectory::LoadFrom(const wchar_t* archivePath) {
    CArcHandle file;
    ArchiveInfo info;
    if (uint32_t r = OpenArchiveIndex(archivePath, file, &info)) return r;
    uint32_t layout = info.Flags & ARC_LAYOUT_MASK;
    if (layout == ARC_LAYOUT_VOLUME) return REPORTED(ARCERR_TYPE);
    uint64_t nidx = 0;
    if (uint32_t r = GetPosition(file.Get(), &nidx)) return r;
    // Every content takes at least its two index entries: a count the file cannot hold is damage.
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(file.Get(), &fileSize)) return REPORTED(ARCERR_READ);
    // It is refused with the read failure that reading on to the file's end would give.
    if (2 * ArchiveIndexBlockSize(info.Count) > static_cast<uint64_t>(fileSize.QuadPart)) return REPORTED(ARCERR_READ);

    std::vector<uint32_t> nameStart;
    std::vector<uint16_t> addrIndex;
    // The count has been held against the file's size above, so a damaged one is refused before it
    // can ask for a huge amount of memory.
    try {
        m_entries.resize(info.Count);
        m_sorted.resize(info.Count);
        nameStart.resize(info.Count);
        addrIndex.resize(info.Count);
    } catch (const std::bad_alloc&) {
        return REPORTED(ARCERR_MEMORY);
    }
    uint64_t eidxBase = 0;
    if (uint32_t r = SeekEidx(file.Get(), nidx, info.Count, &eidxBase)) return r;
    // Reads in EIDX order, so an entry's place in m_entries is its content number.
    for (uint32_t n = 0; n < info.Count; ++n) {
        uint32_t recordPosition = 0;
        ArchiveEntryRecord record{};
        if (uint32_t r = ReadIndexEntry(file.Get(), eidxBase, n, &recordPosition)) return r;
        if (uint32_t r = ReadEntryRecord(file.Get(), recordPosition, &record)) return r;
        m_entries[n].Volume = record.Volume;
        addrIndex[n] = record.AddrIndex;
        // An offset is kept instead of a pointer, because the pool may move while it grows. If the
        // first name is "a.png", it takes 6 characters with its terminator and the second starts
        // at 6.
        nameStart[n] = static_cast<uint32_t>(m_names.size());
        m_names.insert(m_names.end(), record.Name, record.Name + wcslen(record.Name) + 1);
    }
    for (uint32_t n = 0; n < info.Count; ++n) {
        // In a split archive this is still the stored position; it becomes absolute below, once
        // the volume's count is known.
        if (uint32_t r = ReadAddrEntry(file.Get(), info.AddrPosition, addrIndex[n], &m_entries[n].BlockPosition))
            return r;
    }
    SYSTEMTIME time;
    uint32_t attribute = 0;
    if (layout == ARC_LAYOUT_SINGLE) {
        for (uint32_t n = 0; n < info.Count; ++n) {
            if (uint32_t r = ReadContentHeader(file.Get(), m_entries[n].BlockPosition, &attribute, &time, &m_entries[n].Size))
                return r;
        }
    } else {
        // Split: each content's header lies in its volume; volumes are opened one at a time.
        file.Close();
        CArcHandle volume;
        // No 16-bit volume number equals -1, so the first entry opens its volume.
        int32_t openVolume = -1;
        uint32_t volumeCount = 0;
        for (uint32_t n = 0; n < info.Count; ++n) {
            // A volume stays open as long as consecutive entries lie in it; a return to an earlier
            // volume opens that file again.
            if (openVolume != m_entries[n].Volume) {
                volume.Close();
                wchar_t path[ARC_PATH_CHARS];
                if (!BuildArchiveVolumePath(path, ARC_PATH_CHARS, info.VolumeBaseName, info.VolumeExtension, info.Digits,
                                            m_entries[n].Volume, archivePath))
                    return REPORTED(ARCERR_ARGUMENT);
                if (uint32_t r = OpenVolume(path, volume, &volumeCount)) return r;
                openVolume = m_entries[n].Volume;
            }
            m_entries[n].BlockPosition = ArchiveVolumeBlockPosition(m_entries[n].BlockPosition, volumeCount);
            if (uint32_t r = ReadContentHeader(volume.Get(), m_entries[n].BlockPosition, &attribute, &time, &m_entries[n].Size))
                return r;
        }
    }
    // The pool and the entries have reached their final size, so pointers into both stay valid
    // until the next Clear or Load.
    for (uint32_t n = 0; n < info.Count; ++n) {
        m_entries[n].Name = m_names.data() + nameStart[n];
        m_sorted[n] = &m_entries[n];
    }
    // Equal names keep their order by content number. A failed comparison counts as "not less", so
    // its special value is not mistaken for an order.
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const SEntry* a, const SEntry* b) {
        int order = CompareArchiveNames(a->Name, b->Name);
        return order != CompareArchiveNamesFailed && order < 0;
    });
    // Set last, so the path is filled in only when everything before it has succeeded.
    m_info = info;
    CopyCut(m_path, archivePath);
    return ARCERR_OK;
}

uint32_t CArchiveDirectory::GetCount() const { return static_cast<uint32_t>(m_entries.size()); }

// The index is the content number. The entry belongs to the directory and must not be freed.
const CArchiveDirectory::SEntry* CArchiveDirectory::GetEntry(uint32_t index) const {
    if (index >= m_entries.size()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return &m_entries[index];
}

const CArchiveDirectory::SEntry* CArchiveDirectory::Find(const wchar_t* name) const {
    if (!name) return nullptr;
    // Searches the half-open range from lo up to but not including hi, in the order LoadFrom
    // sorted by. With 5 names the first probe is 2; a greater wanted name continues in 3 to 5.
    // Among equal names whichever is probed first is returned.
    size_t lo = 0, hi = m_sorted.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int order = CompareArchiveNames(name, m_sorted[mid]->Name);
        // The caller cannot tell a failed comparison from a missing name; both give null.
        if (order == CompareArchiveNamesFailed) return nullptr;
        if (order == 0) return m_sorted[mid];
        if (order < 0) hi = mid;
        else lo = mid + 1;
    }
    return nullptr;
}

uint32_t CArchiveDirectory::GetVolumePath(uint16_t volume, wchar_t* buffer, size_t length) const {
    if (!buffer || length == 0) return ARCERR_ARGUMENT;
    uint32_t layout = m_info.Flags & ARC_LAYOUT_MASK;
    // The path has to be tested because cleared flags are zero and so look like a layout of their
    // own.
    if (m_path[0] == 0) return ARCERR_UNDEFINED;
    // A single-file archive has no volumes, so the volume number is ignored and the archive's own
    // path is given.
    if (layout == ARC_LAYOUT_SINGLE) {
        if (wcslen(m_path) + 1 > length) return ARCERR_UNDEFINED;
        wcscpy(buffer, m_path);
        return ARCERR_OK;
    }
    // Volumes are looked for in the folder of the loaded archive. A path that does not fit gives
    // ARCERR_UNDEFINED.
    if (layout == ARC_LAYOUT_SPLIT_INDEX) {
        return BuildArchiveVolumePath(buffer, length, m_info.VolumeBaseName, m_info.VolumeExtension, m_info.Digits, volume,
                                      m_path)
                   ? ARCERR_OK
                   : ARCERR_UNDEFINED;
    }
    return ARCERR_UNDEFINED;
}
