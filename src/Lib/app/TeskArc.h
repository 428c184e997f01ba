// Archive reader: opens a content of an ".arc" archive by name or number, checks every
// record it touches against its CRC-16 and hands back the archive's handle positioned at
// the content's first data byte. Results are archive error codes (0 = success).
// The file layout is described in ArchiveFormat.h.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Lib/app/ArchiveFormat.h"

// Archive error codes.
enum : uint32_t {
    ARCERR_OK = 0,
    ARCERR_UNDEFINED = 1,
    ARCERR_CANCELLED = 2,
    ARCERR_CALLBACK = 3,
    ARCERR_READ = 4,
    ARCERR_WRITE = 5,
    ARCERR_OPEN = 6,
    ARCERR_MEMORY = 7,
    ARCERR_ARGUMENT = 8,
    ARCERR_TOO_MANY = 9,
    ARCERR_TYPE = 10,
    ARCERR_CRC = 11,
    ARCERR_NOT_FOUND = 12,
    ARCERR_DUPLICATE = 13,
    ARCERR_SIZE_OVER = 14,
    ARCERR_OUT_OF_RANGE = 15,
    ARCERR_SEEK = 16,
    ARCERR_NOT_REGISTERED = 17,
    ARCERR_VERSION = 18,
    ARCERR_VALUE = 19,
    ARCERR_ACCESS = 20,
    ARCERR_LOCKED = 21,
    ARCERR_NO_FILE = 22,
    ARCERR_NO_PATH = 23,
};

constexpr uint32_t ARC_PATH_CHARS = 261;  // 260 characters plus terminator

// The decoded information block (and name block).
struct ArchiveInfo {
    uint32_t Flags;
    uint32_t Count;
    uint64_t AddrPosition;  // layout 0: from the name block; layout 2: 42; layout 1: after EIDX
    wchar_t VolumeBaseName[ARC_PATH_CHARS];
    wchar_t VolumeExtension[ARC_PATH_CHARS];
    uint16_t Digits;
};

struct ArchiveEntryRecord {
    uint32_t Number;
    wchar_t Name[ARC_PATH_CHARS];
    uint16_t Volume;
    uint16_t AddrIndex;
    uint64_t BlockPosition;
};

// What a successful open tells about the content.
struct ArchiveContentInfo {
    wchar_t ArchivePath[ARC_PATH_CHARS];  // for a split archive the volume's path
    int32_t Number;                       // -1 when not determined
    wchar_t Name[ARC_PATH_CHARS];
    uint64_t DataPosition;                // absolute, content block + 34
    uint32_t Size;
    uint32_t Attribute;                   // the content header's word after "FILE"
    SYSTEMTIME Time;
};

uint32_t OpenArchiveContentByName(HANDLE* file, const wchar_t* archivePath, const wchar_t* contentName,
                                  uint32_t* count, ArchiveContentInfo* info, bool wantNumber);
uint32_t OpenArchiveContentByIndex(HANDLE* file, const wchar_t* archivePath, uint32_t number, uint32_t* count,
                                   ArchiveContentInfo* info);
uint32_t GetArchiveInfo(const wchar_t* archivePath, uint32_t* version, ArchiveInfo* info);
uint32_t ArchiveContentExists(const wchar_t* archivePath, const wchar_t* contentName);
uint32_t CheckArchiveFile(const wchar_t* archivePath);

// Splits at the first '?'; *before and *after are new[] copies the caller deletes.
uint32_t SplitArchiveAddress(const wchar_t* text, wchar_t** before, wchar_t** after);
// Folder of archivePath + "%s%0*u.%s" (or "%s%0*u" without extension); false when a pointer
// is null or the result does not fit in capacity characters.
bool BuildArchiveVolumePath(wchar_t* out, size_t capacity, const wchar_t* baseName, const wchar_t* extension,
                            uint32_t digits, uint32_t volume, const wchar_t* archivePath);

const wchar_t* GetArchiveErrorText(uint32_t code);
uint32_t ArchiveErrorFromWin32(DWORD error);

// A whole archive index in memory.
class CArchiveDirectory {
public:
    struct SEntry {
        uint16_t Volume;
        const wchar_t* Name;  // into the name pool
        uint64_t BlockPosition;  // absolute in the archive or, split, in the volume
        uint32_t Size;
    };

    CArchiveDirectory();
    virtual ~CArchiveDirectory();
    uint32_t Load(const wchar_t* archivePath);
    void Clear();
    uint32_t GetCount() const;
    const SEntry* GetEntry(uint32_t index) const;
    const SEntry* Find(const wchar_t* name) const;
    uint32_t GetVolumePath(uint16_t volume, wchar_t* buffer, size_t length) const;

private:
    uint32_t LoadFrom(const wchar_t* archivePath);
    wchar_t m_path[ARC_PATH_CHARS];
    ArchiveInfo m_info;
    std::vector<SEntry> m_entries;
    std::vector<const SEntry*> m_sorted;
    std::vector<wchar_t> m_names;
};
