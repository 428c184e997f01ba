// The slot tables of the auto and quick saves: a fixed range of local save files reused in
// rotation, an empty (or unusable) file first, else the oldest save. Every slot keeps the
// header and thumbnail read from its file; the used slots are ordered by save time, newest
// first, the empty ones by file index. Main thread only.
#pragma once
#include <windows.h>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/LocalSave.h"
#include "Lib/app/Hierarchy.h"

class IRFile;
struct SLocalSaveSnapshot;

// One slot of a table: its file index, and the header and thumbnail read from that file.
class CLocalSaveInfo : public CDebugHierarchy {
public:
    CLocalSaveInfo();
    ~CLocalSaveInfo() override;
    CLocalSaveInfo(const CLocalSaveInfo&) = delete;
    CLocalSaveInfo& operator=(const CLocalSaveInfo&) = delete;

    // File index 0, header zeroed, a new black thumbnail.
    HRESULT Reset();
    // File index 0, header zeroed, thumbnail released.
    void Clear();
    // Header and thumbnail of the slot's own file, of another file, or of an open file.
    HRESULT ReadHeader();
    HRESULT ReadHeaderOf(uint32_t fileIndex);
    HRESULT ReadHeaderFrom(IRFile* file);
    // The header and thumbnail of a save just written, as they stand in its file.
    HRESULT Take(const SLocalSaveHeader& header, const SSaveThumbnailImage& thumbnail);

    uint32_t FileIndex;
    SLocalSaveHeader Header;
    CSSurface Thumbnail;
};

// True when the slot's file exists, passes the digest check and its header and thumbnail read
// (into the slot).
bool IsUsableLocalSave(CLocalSaveInfo* slot);

class CLocalSaveDeque : public CDebugHierarchy {
public:
    static constexpr uint32_t kMaxSlots = 10000;

    CLocalSaveDeque() = default;
    ~CLocalSaveDeque() override = default;
    CLocalSaveDeque(const CLocalSaveDeque&) = delete;
    CLocalSaveDeque& operator=(const CLocalSaveDeque&) = delete;

    // Builds the table of count slots from file index first from the files there. A count of
    // 0 or above 10000, or a first index of 0 or not below 10000 - count, is refused and
    // leaves the table as it was.
    HRESULT Init(uint32_t count, uint32_t first);
    void Release();
    // Saves the current game into the next slot of the rotation; the file index used goes to
    // *fileIndex. A failure leaves the table as it was. Once the file is written the save has
    // succeeded: a slot that cannot take the save's picture is only logged.
    HRESULT SaveToNextSlot(uint32_t* fileIndex = nullptr);
    // The same with the file written by the save writer: the game is gathered now, and the
    // table takes the slot once the file is written (a failed write leaves the table as it
    // was and is handed to failed with the file index). *ticket names the write; its result
    // is the write's.
    HRESULT SaveToNextSlotInBackground(std::function<void(HRESULT hr, uint32_t fileIndex)> failed,
                                       uint32_t* fileIndex = nullptr, uint64_t* ticket = nullptr);
    uint32_t GetSaveCount() const { return static_cast<uint32_t>(m_used.size()); }
    // The used slot at a position (0 the newest); -1 and null beyond the used slots.
    int32_t GetFileIndexAt(uint32_t position) const;
    CLocalSaveInfo* GetSaveInfoAt(uint32_t position) const;

    uint32_t GetSlotCount() const { return m_count; }
    uint32_t GetFirstFileIndex() const { return m_first; }

private:
    CLocalSaveInfo* NextSlot() const { return m_empty.empty() ? m_used.back() : m_empty.front(); }
    // The slot of fileIndex, written from the snapshot, becomes the newest (also when its
    // picture cannot be taken, which is logged).
    void TakeWrittenSave(uint32_t fileIndex, const SLocalSaveSnapshot& snapshot);
    void MakeNewest(CLocalSaveInfo* slot, const SLocalSaveHeader& header, const SSaveThumbnailImage& thumbnail);

    // What a background write finds of its table when it has ended: nothing once the table is gone.
    std::shared_ptr<CLocalSaveDeque*> m_self = std::make_shared<CLocalSaveDeque*>(this);
    uint32_t m_count = 0;
    uint32_t m_first = 0;
    std::unique_ptr<CLocalSaveInfo[]> m_slots;
    std::deque<CLocalSaveInfo*> m_used;   // newest first
    std::deque<CLocalSaveInfo*> m_empty;  // by file index
};

// The two tables of the run: the auto saves (10 from 101) and the quick saves (10 from 111).
constexpr uint32_t kAutoSaveFirstIndex = 101;
constexpr uint32_t kQuickSaveFirstIndex = 111;
constexpr uint32_t kSaveTableSlots = 10;
extern CLocalSaveDeque g_AutoSaveDeque;
extern CLocalSaveDeque g_QuickSaveDeque;

// Nothing to prepare before the tables are set up; always 0.
HRESULT InitLocalSaveSystem();
// Sets up both tables (start-up) and releases them (shutdown).
HRESULT InitLocalSaveTables();
void ReleaseLocalSaveTables();
