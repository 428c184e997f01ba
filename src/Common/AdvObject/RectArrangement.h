// An allocator that packs pictures of 1 or 2 cells in width and 2 cells in height
// into pages of a 2 x 2 cell grid, each page standing for a texture holding several
// pictures side by side. It hands out ids 0..99, remembers where each picture lies and,
// when a 2 x 2 picture finds no room, moves a 1 x 2 picture to a later page and tells
// its owner through a callback so that the owner can move the pixels.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

namespace AdvObject {

// Cell value: low byte width in cells, next byte height in cells, high 16 bits the id.
// The top-left cell of a picture carries its size; the other cells it covers carry size 0.
constexpr uint32_t kFreeCell = 0xFFFF0000u;
constexpr uint32_t kRectMaxIds = 100;
inline uint32_t MakeRectCell(uint32_t width, uint32_t height, uint32_t id) {
    return (width & 0xFF) | ((height & 0xFF) << 8) | (id << 16);
}
inline uint32_t RectCellWidth(uint32_t cell) { return cell & 0xFF; }
inline uint32_t RectCellHeight(uint32_t cell) { return (cell >> 8) & 0xFF; }
inline uint32_t RectCellId(uint32_t cell) { return cell >> 16; }

// Handed to the callback with code 1 when a picture was moved.
struct SRectMove {
    uint32_t Width;
    uint32_t Height;
    uint32_t NewPage;
    uint32_t NewColumn;
    uint32_t NewRow;
    uint32_t OldPage;
    uint32_t OldColumn;
    uint32_t OldRow;
    uintptr_t Owner;
};

using RectArrangementCallback = HRESULT (*)(uint32_t code, const SRectMove* move, void* context);

class CRectArrangement {
public:
    CRectArrangement();
    ~CRectArrangement();
    CRectArrangement(const CRectArrangement&) = delete;
    CRectArrangement& operator=(const CRectArrangement&) = delete;

    HRESULT Initialize(uint32_t pages, uint32_t columns, uint32_t rows);
    void Release();
    void Clear();
    void SetCallback(RectArrangementCallback callback, void* context);

    HRESULT Place(uint32_t cell, uint32_t page, uint32_t column, uint32_t row, uintptr_t owner);
    HRESULT Allocate(uint32_t width, uint32_t height, uintptr_t owner, uint32_t* id);
    HRESULT AllocateAt(uint32_t page, uint32_t column, uint32_t row, uint32_t width, uint32_t height, uintptr_t owner,
                       uint32_t* id);
    HRESULT Free(uint32_t id);
    HRESULT GetPlacement(uint32_t id, uint32_t* cell, uint32_t* page, uint32_t* column, uint32_t* row) const;
    uint32_t FindFreeId() const;
    HRESULT MakeDefaultEntry(uint32_t* cell) const;
    HRESULT CopyFrom(const CRectArrangement& other);

    uint32_t GetPageCount() const { return m_pages; }
    uint32_t GetCell(uint32_t page, uint32_t column, uint32_t row) const;
    size_t GetPlacementCount() const { return m_placements.size(); }

private:
    struct SPlacement {
        size_t Cell;  // index of the top-left cell in the table
        uint32_t Page;
        uint32_t Column;
        uint32_t Row;
        uintptr_t Owner;
    };

    size_t CellIndex(uint32_t page, uint32_t column, uint32_t row) const {
        return (static_cast<size_t>(page) * m_rows + row) * m_columns + column;
    }
    bool IsAreaFree(uint32_t page, uint32_t column, uint32_t row, uint32_t width, uint32_t height) const;
    void WriteArea(uint32_t page, uint32_t column, uint32_t row, uint32_t cell);
    void FreeArea(uint32_t page, uint32_t column, uint32_t row, uint32_t width, uint32_t height);
    HRESULT FindPlace(uint32_t width, uint32_t height, bool backward, uint32_t* page, uint32_t* column,
                      uint32_t* row) const;
    HRESULT MakeRoom();
    SPlacement* FindPlacement(uint32_t id);
    const SPlacement* FindPlacement(uint32_t id) const;

    std::vector<uint32_t> m_cells;
    uint32_t m_pages;
    uint32_t m_columns;
    uint32_t m_rows;
    std::vector<SPlacement> m_placements;  // insertion order
    bool m_idUsed[kRectMaxIds];
    RectArrangementCallback m_callback;
    void* m_context;
};

}  // namespace AdvObject
