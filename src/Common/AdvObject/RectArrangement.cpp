/*
 * Keeps a cell table, a list of placements and a set of used ids in step, so that rectangles can
 * be given a page and position, found again by id and freed. Nothing can be placed until
 * Initialize has sized the table. Allocate searches for a free area, may let MakeRoom shift one
 * picture, and then goes through Place, which claims the id and records the picture in all three;
 * AllocateAt goes to Place without a search. Sizes live only in the cell table, so a lookup goes
 * from a placement to its top-left cell and reads id and size there.
 */
#include "Common/AdvObject/RectArrangement.h"

#include <algorithm>
#include <new>

#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

constexpr HRESULT kNoMoreItems = static_cast<HRESULT>(0x80070103);   // no id or no room left
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);      // no such place or id
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x80071392); // id or cell taken
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000D);   // source not initialised

// Used while no callback is set, so that MakeRoom can call m_callback without a null check; every
// move then counts as accepted.
HRESULT DefaultCallback(uint32_t, const SRectMove*, void*) { return S_OK; }

}  // namespace

CRectArrangement::CRectArrangement()
    : m_pages(0), m_columns(0), m_rows(0), m_idUsed{}, m_callback(DefaultCallback), m_context(nullptr) {}

CRectArrangement::~CRectArrangement() { Release(); }

HRESULT CRectArrangement::Initialize(uint32_t pages, uint32_t columns, uint32_t rows) {
    if (pages < 1 || pages > 100 || columns < 1 || columns > 100 || rows < 1 || rows > 100) FAIL_RETURN(E_INVALIDARG);
    // Narrows the accepted grid to 2 x 2 cells, so only the page count really varies, from 1 to
    // 100. MakeRoom relies on this: moving a 1 x 2 picture away from a free column empties the
    // whole page only in such a grid.
    if (columns != 2 || rows != 2) FAIL_RETURN(E_INVALIDARG);
    // The old contents go first and the dimensions are set only once the table exists. If the
    // allocation fails, the arrangement is left with 0 pages, which Place and Allocate refuse, and
    // not with sizes that have no cells behind them.
    Release();
    try {
        m_cells.assign(static_cast<size_t>(pages) * columns * rows, kFreeCell);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    m_pages = pages;
    m_columns = columns;
    m_rows = rows;
    return S_OK;
}

// The callback and its context survive, so the arrangement can be initialised again without
// another SetCallback.
void CRectArrangement::Release() {
    m_placements.clear();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_pages = m_columns = m_rows = 0;
    std::fill(std::begin(m_idUsed), std::end(m_idUsed), false);
}

// Keeps the dimensions, so the grid can be filled again at once. Owners are not told that their
// pictures are gone.
void CRectArrangement::Clear() {
    std::fill(m_cells.begin(), m_cells.end(), kFreeCell);
    std::fill(std::begin(m_idUsed), std::end(m_idUsed), false);
    m_placements.clear();
}

void CRectArrangement::SetCallback(RectArrangementCallback callback, void* context) {
    m_callback = callback ? callback : DefaultCallback;
    m_context = callback ? context : nullptr;
}

// A position outside the grid reads as free, so the result alone does not show that something may
// be placed there.
uint32_t CRectArrangement::GetCell(uint32_t page, uint32_t column, uint32_t row) const {
    if (page >= m_pages || column >= m_columns || row >= m_rows) return kFreeCell;
    return m_cells[CellIndex(page, column, row)];
}

// Does no range check: the area must lie inside the grid, which Place, FindPlace and MakeRoom
// ensure before they call.
bool CRectArrangement::IsAreaFree(uint32_t page, uint32_t column, uint32_t row, uint32_t width,
                                  uint32_t height) const {
    for (uint32_t c = column; c < column + width; ++c)
        for (uint32_t r = row; r < row + height; ++r)
            if (m_cells[CellIndex(page, c, r)] != kFreeCell) return false;
    return true;
}

void CRectArrangement::WriteArea(uint32_t page, uint32_t column, uint32_t row, uint32_t cell) {
    const uint32_t width = RectCellWidth(cell), height = RectCellHeight(cell);
    // Covered cells keep the id but have size 0, which lets a scan of the table meet each picture
    // once. A 2 x 2 picture with id 5 puts 0x00050202 in its top-left cell and 0x00050000 in the
    // other three. The top-left cell is written last because the loop covers it too.
    const uint32_t covered = MakeRectCell(0, 0, RectCellId(cell));
    for (uint32_t c = column; c < column + width; ++c)
        for (uint32_t r = row; r < row + height; ++r) m_cells[CellIndex(page, c, r)] = covered;
    m_cells[CellIndex(page, column, row)] = cell;
}

void CRectArrangement::FreeArea(uint32_t page, uint32_t column, uint32_t row, uint32_t width, uint32_t height) {
    for (uint32_t c = column; c < column + width; ++c)
        for (uint32_t r = row; r < row + height; ++r) m_cells[CellIndex(page, c, r)] = kFreeCell;
}

HRESULT CRectArrangement::Place(uint32_t cell, uint32_t page, uint32_t column, uint32_t row, uintptr_t owner) {
    const uint32_t width = RectCellWidth(cell), height = RectCellHeight(cell), id = RectCellId(cell);
    if (page >= m_pages || id >= kRectMaxIds || width == 0 || height == 0 || column + width > m_columns ||
        row + height > m_rows)
        FAIL_RETURN(E_INVALIDARG);
    // Both tests come before any change, so a refused call leaves table, ids and placements as
    // they were.
    if (m_idUsed[id] || !IsAreaFree(page, column, row, width, height)) FAIL_RETURN(kAlreadyExists);
    m_idUsed[id] = true;
    WriteArea(page, column, row, cell);
    m_placements.push_back(SPlacement{CellIndex(page, column, row), page, column, row, owner});
    return S_OK;
}

// The backward flag reverses the page order only; within a page the leftmost free column still
// wins. Allocate searches forward to fill early pages first, MakeRoom backward to reach the last
// page with room.
HRESULT CRectArrangement::FindPlace(uint32_t width, uint32_t height, bool backward, uint32_t* page,
                                    uint32_t* column, uint32_t* row) const {
    if (width <= m_columns && height <= m_rows) {
        for (uint32_t i = 0; i < m_pages; ++i) {
            const uint32_t p = backward ? m_pages - 1 - i : i;
            for (uint32_t c = 0; c + width <= m_columns; ++c)
                for (uint32_t r = 0; r + height <= m_rows; ++r)
                    if (IsAreaFree(p, c, r, width, height)) {
                        *page = p;
                        *column = c;
                        *row = r;
                        return S_OK;
                    }
        }
    }
    LogReport(SRC_LOC, REPORT_INFO, L"report");
    return kNotFound;
}

// Frees a whole page for a 2 x 2 picture by moving a 1 x 2 picture that has a free
// column beside it to a free 1 x 2 place on a later page.
HRESULT CRectArrangement::MakeRoom() {
    // Pictures on page 0 stay put. Example: one 1 x 2 picture stands in column 0 of page 1 and
    // another in column 1 of page 2, the last page. The first moves to column 0 of page 2, and
    // page 1 is free.
    for (uint32_t p = 1; p < m_pages; ++p) {
        for (uint32_t c = 0; c < m_columns; ++c) {
            for (uint32_t r = 0; r < m_rows; ++r) {
                const uint32_t cell = m_cells[CellIndex(p, c, r)];
                if (cell == kFreeCell || RectCellWidth(cell) != 1 || RectCellHeight(cell) != 2 || r + 2 > m_rows)
                    continue;
                const bool freeLeft = c > 0 && IsAreaFree(p, c - 1, r, 1, 2);
                const bool freeRight = c + 1 < m_columns && IsAreaFree(p, c + 1, r, 1, 2);
                if (!freeLeft && !freeRight) continue;

                uint32_t np = 0, nc = 0, nr = 0;
                // Page p has a free column itself, so the backward search finds at least that one.
                // Getting p back means that no later page has room, so no later candidate could
                // move on either and the scan can end.
                if (FAILED(FindPlace(1, 2, true, &np, &nc, &nr)) || np <= p) return kNotFound;
                const uint32_t id = RectCellId(cell);
                // Must come before FreeArea: FindPlacement reads the id from the cell the
                // placement points to, and that cell is about to be freed.
                SPlacement* placement = FindPlacement(id);
                FreeArea(p, c, r, 1, 2);
                WriteArea(np, nc, nr, cell);
                SRectMove move{1, 2, np, nc, nr, p, c, r, placement ? placement->Owner : 0};
                if (placement) {
                    placement->Cell = CellIndex(np, nc, nr);
                    placement->Page = np;
                    placement->Column = nc;
                    placement->Row = nr;
                }
                // Table and placement already hold the new position here, so a GetPlacement made
                // from the callback returns the new place.
                const HRESULT hr = m_callback(1, &move, m_context);
                if (FAILED(hr)) return REPORT_HR(hr);
                return S_OK;
            }
        }
    }
    return kNotFound;
}

HRESULT CRectArrangement::Allocate(uint32_t width, uint32_t height, uintptr_t owner, uint32_t* id) {
    if ((width != 1 && width != 2) || height != 2) FAIL_RETURN(E_NOTIMPL);
    if (m_pages == 0) FAIL_RETURN(E_INVALIDARG);
    const uint32_t newId = FindFreeId();
    if (newId == 0xFFFF) FAIL_RETURN(kNoMoreItems);
    uint32_t page = 0, column = 0, row = 0;
    if (FAILED(FindPlace(width, height, false, &page, &column, &row))) {
        // When a 1 x 2 picture finds no place, no page has a free column, so moving pictures could
        // not help it.
        if (width != 2) FAIL_RETURN(kNoMoreItems);
        const HRESULT hr = MakeRoom();
        // kNotFound only means that nothing could be moved; the search below then fails and yields
        // kNoMoreItems. Other failures come from the callback and end the call.
        if (FAILED(hr) && hr != kNotFound) return hr;
        if (FAILED(FindPlace(width, height, false, &page, &column, &row))) FAIL_RETURN(kNoMoreItems);
    }
    const HRESULT hr = Place(MakeRectCell(width, height, newId), page, column, row, owner);
    if (FAILED(hr)) return hr;
    if (id) *id = newId;
    return S_OK;
}

HRESULT CRectArrangement::AllocateAt(uint32_t page, uint32_t column, uint32_t row, uint32_t width, uint32_t height,
                                     uintptr_t owner, uint32_t* id) {
    if ((width != 1 && width != 2) || height != 2) FAIL_RETURN(E_NOTIMPL);
    const uint32_t newId = FindFreeId();
    if (newId == 0xFFFF) FAIL_RETURN(kNoMoreItems);
    const HRESULT hr = Place(MakeRectCell(width, height, newId), page, column, row, owner);
    if (FAILED(hr)) return hr;
    if (id) *id = newId;
    return S_OK;
}

CRectArrangement::SPlacement* CRectArrangement::FindPlacement(uint32_t id) {
    for (SPlacement& p : m_placements)
        if (RectCellId(m_cells[p.Cell]) == id) return &p;
    return nullptr;
}

const CRectArrangement::SPlacement* CRectArrangement::FindPlacement(uint32_t id) const {
    return const_cast<CRectArrangement*>(this)->FindPlacement(id);
}

HRESULT CRectArrangement::Free(uint32_t id) {
    for (auto it = m_placements.begin(); it != m_placements.end(); ++it) {
        const uint32_t cell = m_cells[it->Cell];
        if (RectCellId(cell) != id) continue;
        FreeArea(it->Page, it->Column, it->Row, RectCellWidth(cell), RectCellHeight(cell));
        m_placements.erase(it);
        if (id < kRectMaxIds) m_idUsed[id] = false;
        return S_OK;
    }
    // Freeing an unknown id is no error, as S_FALSE passes SUCCEEDED.
    return S_FALSE;
}

HRESULT CRectArrangement::GetPlacement(uint32_t id, uint32_t* cell, uint32_t* page, uint32_t* column,
                                       uint32_t* row) const {
    const SPlacement* p = FindPlacement(id);
    if (!p) FAIL_RETURN(kNotFound);
    if (cell) *cell = m_cells[p->Cell];
    if (page) *page = p->Page;
    if (column) *column = p->Column;
    if (row) *row = p->Row;
    return S_OK;
}

// Returns the lowest unused id, so a freed id may soon name another picture.
uint32_t CRectArrangement::FindFreeId() const {
    for (uint32_t id = 0; id < kRectMaxIds; ++id)
        if (!m_idUsed[id]) return id;
    REPORT_ERR();
    return 0xFFFF;
}

// Only proposes a cell value: the id stays unclaimed until the value goes to Place, so two calls
// in a row give the same id.
HRESULT CRectArrangement::MakeDefaultEntry(uint32_t* cell) const {
    const uint32_t id = FindFreeId();
    if (id == 0xFFFF) return E_FAIL;
    if (cell) *cell = MakeRectCell(2, 2, id);
    return S_OK;
}

HRESULT CRectArrangement::CopyFrom(const CRectArrangement& other) {
    if (other.m_pages != m_pages || other.m_columns != m_columns || other.m_rows != m_rows)
        FAIL_RETURN(E_INVALIDARG);
    if (other.m_cells.empty()) FAIL_RETURN(kInvalidData);
    std::copy(std::begin(other.m_idUsed), std::end(other.m_idUsed), std::begin(m_idUsed));
    m_cells = other.m_cells;
    // The placements are rebuilt by a scan and so follow page, column and row order, not the
    // insertion order of the source. Owners come from the source; the callback and its context are
    // not copied.
    m_placements.clear();
    for (uint32_t p = 0; p < m_pages; ++p)
        for (uint32_t c = 0; c < m_columns; ++c)
            for (uint32_t r = 0; r < m_rows; ++r) {
                const size_t index = CellIndex(p, c, r);
                const uint32_t cell = m_cells[index];
                if (cell != kFreeCell && RectCellWidth(cell) != 0) {
                    const SPlacement* theirs = other.FindPlacement(RectCellId(cell));
                    m_placements.push_back(SPlacement{index, p, c, r, theirs ? theirs->Owner : 0});
                }
            }
    return S_OK;
}

}  // namespace AdvObject
