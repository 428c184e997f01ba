// Writes ".arc" archives: a single archive (layout 0), or a split archive made of an
// index (layout 1) and volumes (layout 2). Every layout rule comes from
// Lib/app/ArchiveFormat.h, which the reader uses too.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct SArchiveSource {
    std::wstring Name;
    std::vector<uint8_t> Data;
    uint32_t Attribute = 0;
    SYSTEMTIME Time{};
};

// Where the writer put the records of one archive file (for tests and listings).
struct SArchiveLayoutMap {
    uint64_t NidxPosition = 0;
    uint64_t EidxPosition = 0;
    uint64_t AddrPosition = 0;
    std::vector<uint64_t> RecordPositions;  // by content number
    std::vector<uint64_t> BlockPositions;   // by content number; split: relative to the volume's ADDR end
    std::vector<uint32_t> NameOrder;        // content numbers in NIDX order
};

class CArchiveWriter {
public:
    // Contents are numbered in the order they are added.
    void Add(const std::wstring& name, const std::vector<uint8_t>& data);
    void Add(const SArchiveSource& source);
    size_t GetCount() const { return m_sources.size(); }

    // A single archive in memory or in a file. False with a reason on failure.
    bool BuildSingle(std::vector<uint8_t>& bytes, SArchiveLayoutMap* map, std::wstring* error) const;
    bool WriteSingle(const std::wstring& path, std::wstring* error) const;

    // A split archive: the index at indexPath and volumes named baseName, the volume number
    // in digits places and "." extension, in the index's folder. A volume takes contents
    // until its data would pass volumeBytes (at least one content each). Volumes count from 1.
    bool WriteSplit(const std::wstring& indexPath, const std::wstring& baseName, const std::wstring& extension,
                    uint16_t digits, uint64_t volumeBytes, std::wstring* error) const;
    bool BuildSplit(const std::wstring& baseName, const std::wstring& extension, uint16_t digits, uint64_t volumeBytes,
                    std::vector<uint8_t>& index, std::vector<std::vector<uint8_t>>& volumes, SArchiveLayoutMap* map,
                    std::wstring* error) const;

private:
    bool EncodeNames(std::vector<std::string>& names, std::vector<uint32_t>& order, std::wstring* error) const;
    std::vector<SArchiveSource> m_sources;
};

bool WriteBytesToFile(const std::wstring& path, const std::vector<uint8_t>& bytes);
