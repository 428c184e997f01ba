/*
 * Holds mosaic areas, circles or rectangles, in two forms: CMosaicArea is an editable list that is
 * saved and loaded as a checksummed block, and CUlMosaicArea is a linked list with recycled nodes
 * for use at run time. Areas pass from the first to the second through AddFromMosaicArea, which
 * drops those outside a clip rectangle or off the screen, and from there into further sets, moved
 * or transformed, or onto a device context. The free functions do the geometry, and
 * GetMosaicAreaBounds underlies both hit testing and clipping. CUlMosaicArea needs a successful
 * Create before it accepts areas.
 */
#include "Lib/app/MosaicAreaUl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"

namespace {

// One table entry in memory. Read collects all of them first, because the table's checksum must be
// verified before any position in it is used.
struct SEntry {
    uint8_t Type;
    uint32_t Position;
    uint16_t Crc;
};

using ByteOrder::GetU32;
using ByteOrder::PutCrc;
using ByteOrder::PutU32;

// The third field is a circle's vertical radius or a rectangle's width, the fourth a circle's
// horizontal radius or a rectangle's height. DecodeRecord must keep the same order, or saved areas
// would come back with their sizes exchanged. The casts to unsigned keep the bits of negative
// coordinates.
void EncodeRecord(uint8_t out[kMosaicRecordSize], const SMosaicAreaRecord& r) {
    PutU32(out, static_cast<uint32_t>(r.X));
    PutU32(out + 4, static_cast<uint32_t>(r.Y));
    PutU32(out + 8, static_cast<uint32_t>(r.RadiusYOrWidth));
    PutU32(out + 12, static_cast<uint32_t>(r.RadiusXOrHeight));
}
SMosaicAreaRecord DecodeRecord(const uint8_t in[kMosaicRecordSize]) {
    return {static_cast<int32_t>(GetU32(in)), static_cast<int32_t>(GetU32(in + 4)),
            static_cast<int32_t>(GetU32(in + 8)), static_cast<int32_t>(GetU32(in + 12))};
}

// Reading from a memory block.
struct SMemoryCursor {
    const uint8_t* Data;
    uint32_t Size;
    uint32_t Pos;
};
uint32_t MemoryRead(void* destination, uint32_t count, void* context) {
    SMemoryCursor* c = static_cast<SMemoryCursor*>(context);
    // Pos never exceeds Size: it starts at 0, MemorySeek accepts only positions below Size, and a
    // read advances by no more than what is left. So the subtraction cannot wrap, whereas Pos +
    // count could overflow with a large count.
    if (c->Size - c->Pos < count) return MOSAIC_E_READ;
    memcpy(destination, c->Data + c->Pos, count);
    c->Pos += count;
    return MOSAIC_OK;
}
uint32_t MemorySeek(uint32_t position, void* context) {
    SMemoryCursor* c = static_cast<SMemoryCursor*>(context);
    if (position >= c->Size) return MOSAIC_E_SEEK;
    c->Pos = position;
    return MOSAIC_OK;
}
uint32_t MemoryTell(uint32_t* position, void* context) {
    *position = static_cast<SMemoryCursor*>(context)->Pos;
    return MOSAIC_OK;
}

// Reading from an open file; positions count from where the block starts.
struct SFileCursor {
    HANDLE File;
    int64_t Start;
};
bool FilePosition(HANDLE file, int64_t* position) {
    LARGE_INTEGER zero = {}, now = {};
    if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) return false;
    *position = now.QuadPart;
    return true;
}
bool FileSeek(HANDLE file, int64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}
bool FileWrite(HANDLE file, const void* data, uint32_t count) {
    DWORD done = 0;
    // WriteFile can succeed with fewer bytes written, for example on a full disk, so a short write
    // counts as a failure too.
    return WriteFile(file, data, count, &done, nullptr) && done == count;
}
uint32_t HandleRead(void* destination, uint32_t count, void* context) {
    DWORD done = 0;
    if (!ReadFile(static_cast<SFileCursor*>(context)->File, destination, count, &done, nullptr) || done != count)
        return MOSAIC_E_READ;
    return MOSAIC_OK;
}
uint32_t HandleSeek(uint32_t position, void* context) {
    SFileCursor* c = static_cast<SFileCursor*>(context);
    return FileSeek(c->File, c->Start + position) ? MOSAIC_OK : MOSAIC_E_SEEK;
}
uint32_t HandleTell(uint32_t* position, void* context) {
    SFileCursor* c = static_cast<SFileCursor*>(context);
    int64_t now;
    if (!FilePosition(c->File, &now)) return MOSAIC_E_SEEK;
    *position = static_cast<uint32_t>(now - c->Start);
    return MOSAIC_OK;
}

}  // namespace

CMosaicArea::CMosaicArea() {}

CMosaicArea::~CMosaicArea() { Clear(); }

void CMosaicArea::Clear() { m_areas.clear(); }

uint32_t CMosaicArea::AddArea(uint8_t type, const SMosaicAreaRecord* record) {
    if (type > MOSAIC_RECT || !record) return MOSAIC_E_ARGUMENT;
    if (m_areas.size() >= kMosaicMaxAreas) return MOSAIC_E_FULL;
    // Both sizes must be at least 1, so every stored area has a box that is not empty. X and Y may
    // be negative.
    if (record->RadiusYOrWidth <= 0 || record->RadiusXOrHeight <= 0) return MOSAIC_E_ARGUMENT;
    try {
        m_areas.push_back(SMosaicArea{type, *record});
    } catch (const std::bad_alloc&) {
        return MOSAIC_E_MEMORY;
    }
    return MOSAIC_OK;
}

uint32_t CMosaicArea::AddAreas(const CMosaicArea* other) {
    if (!other) return MOSAIC_E_ARGUMENT;
    // Appending to the vector while iterating over it would invalidate the loop's iterators, so a
    // set added to itself goes through a copy: 3 areas become 6.
    if (other == this) {
        CMosaicArea copy;
        copy.m_areas = m_areas;
        return AddAreas(&copy);
    }
    for (const SMosaicArea& area : other->m_areas) {
        uint32_t code = AddArea(area.Type, &area.Record);
        // Areas added before the failure stay in the list; with room for 2 and 5 to add, the first
        // 2 remain and MOSAIC_E_FULL is returned.
        if (code != MOSAIC_OK) return code;
    }
    return MOSAIC_OK;
}

bool CMosaicArea::RemoveArea(uint32_t index) {
    if (index >= m_areas.size()) return false;
    m_areas.erase(m_areas.begin() + index);
    return true;
}

const SMosaicArea* CMosaicArea::GetArea(uint32_t index) const {
    return index < m_areas.size() ? &m_areas[index] : nullptr;
}
SMosaicArea* CMosaicArea::GetArea(uint32_t index) { return index < m_areas.size() ? &m_areas[index] : nullptr; }

int CMosaicArea::HitTest(int x, int y) const {
    // Runs from the last area to the first, so where areas overlap the one added later wins.
    // Circles are tested by their bounding box: one at (10, 10) with both radii 5 is hit from 5 up
    // to 14, corners included.
    for (size_t i = m_areas.size(); i-- > 0;) {
        RECT r;
        GetMosaicAreaBounds(&r, &m_areas[i], nullptr);
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return static_cast<int>(i);
    }
    return -1;
}

uint32_t CMosaicArea::Read(MosaicReadFn read, MosaicSeekFn seek, MosaicTellFn tell, void* context) {
    if (!read || !seek || !tell) return MOSAIC_E_ARGUMENT;
    // The old areas go before anything is read, so a failed read leaves an empty list and not the
    // previous content.
    Clear();
    uint32_t code = MOSAIC_OK;
    uint16_t crc = 0;
    uint8_t header[kMosaicHeaderSize];
    std::vector<SEntry> entries;
    if (read(header, 4, context) != MOSAIC_OK) return MOSAIC_E_READ;
    UpdateCrc16(header, 4, &crc);
    if (memcmp(header, kMosaicMagic, 4) != 0) return MOSAIC_E_MAGIC;
    if (read(header + 4, 4, context) != MOSAIC_OK) return MOSAIC_E_READ;
    UpdateCrc16(header + 4, 4, &crc);
    const uint32_t count = GetU32(header + 4);
    // Checked before the resize, so that a damaged count cannot ask for a huge table.
    if (count > kMosaicMaxAreas) return MOSAIC_E_DAMAGED;
    try {
        entries.resize(count);
    } catch (const std::bad_alloc&) {
        return MOSAIC_E_MEMORY;
    }
    for (SEntry& entry : entries) {
        uint8_t raw[kMosaicEntrySize];
        if ((code = read(raw, 1, context)) != MOSAIC_OK) return code;
        if (raw[0] > MOSAIC_RECT) return MOSAIC_E_DAMAGED;
        if ((code = read(raw + 1, 4, context)) != MOSAIC_OK) return code;
        if ((code = read(raw + 5, 2, context)) != MOSAIC_OK) return code;
        UpdateCrc16(raw, kMosaicEntrySize, &crc);
        entry.Type = raw[0];
        entry.Position = GetU32(raw + 1);
        // The checksum is stored high byte first: the bytes 0x12 0x34 give 0x1234.
        entry.Crc = static_cast<uint16_t>((raw[5] << 8) | raw[6]);
    }
    uint8_t stored[2];
    if (read(stored, 2, context) != MOSAIC_OK) return MOSAIC_E_READ;
    // Running the checksum on over its own stored bytes leaves 0 when header and table are intact,
    // so no separate comparison is needed. With a count of 0 these two bytes directly follow the
    // header.
    if (UpdateCrc16(stored, 2, &crc) != 0) return MOSAIC_E_DAMAGED;
    for (const SEntry& entry : entries) {
        uint8_t raw[kMosaicRecordSize];
        if ((code = seek(entry.Position, context)) != MOSAIC_OK) break;
        if (read(raw, kMosaicRecordSize, context) != MOSAIC_OK) {
            code = MOSAIC_E_READ;
            break;
        }
        // Each record has a checksum of its own in its table entry, since the one above covers
        // only the header and the table.
        if (UpdateCrc16(raw, kMosaicRecordSize, nullptr) != entry.Crc) {
            code = MOSAIC_E_DAMAGED;
            break;
        }
        const SMosaicAreaRecord record = DecodeRecord(raw);
        code = AddArea(entry.Type, &record);
        // The type was checked while reading the table, so here AddArea can object only to a size
        // below 1. That value came from the data, not from the caller, hence the change of code.
        if (code == MOSAIC_E_ARGUMENT) code = MOSAIC_E_DAMAGED;
        if (code != MOSAIC_OK) break;
    }
    // Records loaded before the failure are dropped again: the caller gets all areas or none.
    if (code != MOSAIC_OK) Clear();
    return code;
}

uint32_t CMosaicArea::ReadFromMemory(const void* data, uint32_t size) {
    if (!data) return MOSAIC_E_ARGUMENT;
    SMemoryCursor cursor = {static_cast<const uint8_t*>(data), size, 0};
    return Read(MemoryRead, MemorySeek, MemoryTell, &cursor);
}

uint32_t CMosaicArea::ReadFromHandle(HANDLE file) {
    if (!file || file == INVALID_HANDLE_VALUE) return MOSAIC_E_ARGUMENT;
    SFileCursor cursor = {file, 0};
    // The current file position becomes the start of the block, so the caller must place the
    // pointer there before the call.
    if (!FilePosition(file, &cursor.Start)) return MOSAIC_E_SEEK;
    return Read(HandleRead, HandleSeek, HandleTell, &cursor);
}

uint32_t CMosaicArea::ReadFromFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return MOSAIC_E_OPEN;
    const uint32_t code = ReadFromHandle(file);
    CloseHandle(file);
    return code;
}

// The table stands before the records but needs their positions and checksums, so it is written
// twice: first as zeros to reserve the room, then for real after the records. The file must
// therefore be seekable. With 2 areas in a new file the header takes bytes 0 to 7, the table 8 to
// 21 and its checksum 22 to 23; the records start at 24 and 40, and the end is 56.
uint32_t CMosaicArea::Write(HANDLE file) const {
    if (!file || file == INVALID_HANDLE_VALUE) return MOSAIC_E_ARGUMENT;
    const uint32_t count = GetCount();
    uint16_t crc = 0;
    uint8_t header[kMosaicHeaderSize];
    memcpy(header, kMosaicMagic, 4);
    PutU32(header + 4, count);
    UpdateCrc16(header, kMosaicHeaderSize, &crc);
    if (!FileWrite(file, header, kMosaicHeaderSize)) return MOSAIC_E_WRITE;
    int64_t endPosition = 0;
    if (count > 0) {
        std::vector<uint8_t> table;
        try {
            // The 2 extra bytes reserve room for the checksum behind the table; without them the
            // first record would be overwritten by it.
            table.assign(static_cast<size_t>(count) * kMosaicEntrySize + 2, 0);
        } catch (const std::bad_alloc&) {
            return MOSAIC_E_MEMORY;
        }
        int64_t tablePosition;
        if (!FilePosition(file, &tablePosition)) return MOSAIC_E_SEEK;
        if (!FileWrite(file, table.data(), static_cast<uint32_t>(table.size()))) return MOSAIC_E_WRITE;
        for (uint32_t i = 0; i < count; ++i) {
            int64_t recordPosition;
            if (!FilePosition(file, &recordPosition)) return MOSAIC_E_SEEK;
            uint8_t raw[kMosaicRecordSize];
            EncodeRecord(raw, m_areas[i].Record);
            if (!FileWrite(file, raw, kMosaicRecordSize)) return MOSAIC_E_WRITE;
            uint8_t* entry = &table[static_cast<size_t>(i) * kMosaicEntrySize];
            entry[0] = m_areas[i].Type;
            PutU32(entry + 1, static_cast<uint32_t>(recordPosition));
            PutCrc(entry + 5, UpdateCrc16(raw, kMosaicRecordSize, nullptr));
        }
        if (!FilePosition(file, &endPosition)) return MOSAIC_E_SEEK;
        if (!FileSeek(file, tablePosition)) return MOSAIC_E_SEEK;
        const uint32_t tableBytes = count * kMosaicEntrySize;
        // Continues the checksum begun over the header, in the same order in which Read takes the
        // bytes.
        UpdateCrc16(table.data(), tableBytes, &crc);
        if (!FileWrite(file, table.data(), tableBytes)) return MOSAIC_E_WRITE;
    }
    uint8_t crcBytes[2];
    PutCrc(crcBytes, crc);
    if (!FileWrite(file, crcBytes, 2)) return MOSAIC_E_WRITE;
    // Puts the pointer behind the last record again. Without this it would stay right after the
    // checksum, and whatever the caller writes next would overwrite the records.
    if (count > 0 && !FileSeek(file, endPosition)) return MOSAIC_E_SEEK;
    return MOSAIC_OK;
}

uint32_t CMosaicArea::WriteToFile(const wchar_t* path) const {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return MOSAIC_E_OPEN;
    const uint32_t code = Write(file);
    CloseHandle(file);
    return code;
}

void CopyMosaicArea(SMosaicArea* destination, const SMosaicArea* source) {
    destination->Type = source->Type;
    // For an unknown type only the type is copied, and the destination keeps its old record.
    if (source->Type <= MOSAIC_RECT) destination->Record = source->Record;
}

void GetMosaicAreaPosition(const SMosaicArea* area, POINT* point) {
    point->x = area->Record.X;
    point->y = area->Record.Y;
}

void SetMosaicAreaPosition(SMosaicArea* area, const POINT* point) {
    area->Record.X = point->x;
    area->Record.Y = point->y;
}

namespace {
// One rectangle edge moved: size = new size; a size below 1 flips past the opposite edge.
void ResizeSpan(int32_t sourceStart, int32_t newSize, int32_t* start, int32_t* size) {
    // With start 10 and new size -3 the result is start 7 and size 4, covering 7 to 10: the pixel
    // at the fixed edge stays inside. A new size of 0 gives start 10 and size 1, so the size never
    // drops below 1.
    if (newSize < 1) {
        *start = sourceStart + newSize;
        *size = 1 - newSize;
    } else {
        *start = sourceStart;
        *size = newSize;
    }
}
// The start edge moved by d.
void DragStartEdge(int32_t sourceStart, int32_t sourceSize, int32_t d, int32_t* start, int32_t* size) {
    // The far edge stays put. A span with start 10 and size 5 covers 10 to 14; moving its start by
    // 2 gives start 12 and size 3. Moving it by 7 passes the far edge: newSize is -2, so the span
    // becomes start 14 and size 3, covering 14 to 16.
    const int32_t newSize = sourceSize - d;
    if (newSize > 0) {
        *start = sourceStart + d;
        *size = newSize;
    } else {
        *start = sourceStart + sourceSize - 1;
        *size = 1 - newSize;
    }
}
}  // namespace

// Destination and source may be the same area, because each source value is read before it is
// overwritten. For a circle only the radii are written, so the destination must already hold the
// right centre.
void ResizeMosaicArea(SMosaicArea* destination, const SMosaicArea* source, int dw, int dh) {
    const SMosaicAreaRecord& s = source->Record;
    SMosaicAreaRecord& d = destination->Record;
    if (source->Type == MOSAIC_CIRCLE) {
        // A radius pulled past the centre grows again on the other side: 5 with dw -8 gives 3.
        // Exactly 0 is raised to 1, as AddArea refuses anything smaller.
        d.RadiusXOrHeight = std::max(1, std::abs(s.RadiusXOrHeight + dw));
        d.RadiusYOrWidth = std::max(1, std::abs(s.RadiusYOrWidth + dh));
    } else if (source->Type == MOSAIC_RECT) {
        ResizeSpan(s.X, s.RadiusYOrWidth + dw, &d.X, &d.RadiusYOrWidth);
        ResizeSpan(s.Y, s.RadiusXOrHeight + dh, &d.Y, &d.RadiusXOrHeight);
    }
    destination->Type = source->Type;
}

void DragMosaicAreaEdge(SMosaicArea* destination, const SMosaicArea* source, int dx, int dy, int, int,
                        uint32_t flags) {
    const SMosaicAreaRecord& s = source->Record;
    SMosaicAreaRecord& d = destination->Record;
    if (source->Type == MOSAIC_RECT) {
        // Bit 0 of flags says that the right edge moves, otherwise the left one; bit 1 says the
        // bottom edge, otherwise the top one. A corner is dragged by passing both dx and dy, and
        // an edge alone by passing 0 for the other direction.
        if (flags & 1)
            ResizeSpan(s.X, s.RadiusYOrWidth + dx, &d.X, &d.RadiusYOrWidth);
        else
            DragStartEdge(s.X, s.RadiusYOrWidth, dx, &d.X, &d.RadiusYOrWidth);
        if (flags & 2)
            ResizeSpan(s.Y, s.RadiusXOrHeight + dy, &d.Y, &d.RadiusXOrHeight);
        else
            DragStartEdge(s.Y, s.RadiusXOrHeight, dy, &d.Y, &d.RadiusXOrHeight);
        destination->Type = source->Type;
    } else if (source->Type == MOSAIC_CIRCLE) {
        // Dragging the left or top edge outwards gives a negative distance, so the sign is turned
        // to make the radius grow: dx -3 on the left edge adds 3. The centre does not move.
        ResizeMosaicArea(destination, source, (flags & 1) ? dx : -dx, (flags & 2) ? dy : -dy);
    }
}

// For a circle X and Y are the centre, for a rectangle the left top corner. A circle at (50, 40)
// with horizontal radius 10 and vertical radius 5 gives 40, 35, 60, 45; a rectangle there with
// width 10 and height 5 gives 50, 40, 60, 45. A null offset means no shift, and an unknown type
// gives an all-zero box.
void GetMosaicAreaBounds(RECT* out, const SMosaicArea* area, const POINT* offset) {
    const SMosaicAreaRecord& r = area->Record;
    const LONG dx = offset ? offset->x : 0, dy = offset ? offset->y : 0;
    if (area->Type == MOSAIC_CIRCLE)
        *out = {r.X - r.RadiusXOrHeight + dx, r.Y - r.RadiusYOrWidth + dy, r.X + r.RadiusXOrHeight + dx,
                r.Y + r.RadiusYOrWidth + dy};
    else if (area->Type == MOSAIC_RECT)
        *out = {r.X + dx, r.Y + dy, r.X + r.RadiusYOrWidth + dx, r.Y + r.RadiusXOrHeight + dy};
    else
        *out = {0, 0, 0, 0};
}

const wchar_t* MosaicAreaTypeName(uint8_t type) {
    return type == MOSAIC_CIRCLE ? L"circle" : type == MOSAIC_RECT ? L"rect" : L"unknown";
}

// Both forms print the horizontal size before the vertical one, which is why the two fields change
// places between them. The result is the number of characters without the terminator, or negative
// if the text does not fit. An unknown type gives -1 and leaves out unwritten.
int FormatMosaicArea(wchar_t* out, size_t capacity, const SMosaicArea* area) {
    const SMosaicAreaRecord& r = area->Record;
    if (area->Type == MOSAIC_CIRCLE)
        return swprintf(out, capacity, L"x:%d  y:%d  hr:%d  vr:%d", r.X, r.Y, r.RadiusXOrHeight, r.RadiusYOrWidth);
    if (area->Type == MOSAIC_RECT)
        return swprintf(out, capacity, L"x:%d  y:%d  w:%d  h:%d", r.X, r.Y, r.RadiusYOrWidth, r.RadiusXOrHeight);
    return -1;
}

// ---- Run-time mosaic area set

namespace {

SMosaicArea AreaOf(const SMosaicAreaNode* node) {
    SMosaicArea area;
    area.Type = node->Type;
    area.Record = node->Record;
    return area;
}

// The bounds come from type and record alone; the node's Angle has no influence on them, and so
// none on clipping.
void NodeBounds(RECT* out, const SMosaicAreaNode* node) {
    const SMosaicArea area = AreaOf(node);
    GetMosaicAreaBounds(out, &area, nullptr);
}

// Where a transform moves a point, without the final offset.
void TransformPoint(float x, float y, float centreX, float centreY, float scaleX, float scaleY, float angle,
                    int32_t* outX, int32_t* outY) {
    // Scales the distance from the centre first, then turns it by angle in radians, clockwise on a
    // screen whose y grows downwards. With centre (0, 0), both scales 2 and a quarter turn, (10,
    // 0) becomes (0, 20). The turned distance and the centre are cut to whole numbers separately:
    // 2.6 and 10.9 give 12, not 13.
    const float u = (x - centreX) * scaleX;
    const float v = (y - centreY) * scaleY;
    const float s = sinf(-angle);
    const float c = cosf(-angle);
    *outX = static_cast<int32_t>(s * v + c * u) + static_cast<int32_t>(centreX);
    *outY = static_cast<int32_t>(c * v - s * u) + static_cast<int32_t>(centreY);
}

}  // namespace

CUlMosaicArea::CUlMosaicArea()
    : m_head(nullptr), m_pool(nullptr), m_spareCount(0), m_capacity(0), m_width(0), m_height(0) {}

CUlMosaicArea::~CUlMosaicArea() { Release(); }

// Builds an empty ring whose head node holds no area, and fills the pool with spareNodes ready
// nodes. A negative size is refused before Release, so an existing set survives that error; later
// failures leave the set not created.
uint32_t CUlMosaicArea::Create(uint32_t spareNodes, int width, int height) {
    if (width < 0 || height < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    Release();
    m_head = new (std::nothrow) SMosaicAreaNode();
    if (spareNodes) m_pool = new (std::nothrow) SMosaicAreaNode*[spareNodes];
    if (!m_head || (spareNodes && !m_pool)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        Release();
        return MOSAIC_E_MEMORY;
    }
    // An empty ring points to itself in both directions, so inserting and unlinking need no
    // special case for the first or last node.
    m_head->Previous = m_head;
    m_head->Next = m_head;
    for (uint32_t i = 0; i < spareNodes; ++i) {
        m_pool[i] = new (std::nothrow) SMosaicAreaNode();
        if (!m_pool[i]) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            // Only the first i pool slots hold nodes, and Release deletes as many as m_spareCount
            // says.
            m_spareCount = i;
            Release();
            return MOSAIC_E_MEMORY;
        }
    }
    m_capacity = spareNodes;
    m_spareCount = spareNodes;
    m_width = width;
    m_height = height;
    return MOSAIC_OK;
}

void CUlMosaicArea::Release() {
    // Must come first: Clear hands nodes back to the pool, so the array has to exist still, and
    // the nodes returned are then deleted by the loop below.
    if (m_head) Clear();
    for (uint32_t i = 0; i < m_spareCount; ++i) delete m_pool[i];
    delete[] m_pool;
    delete m_head;
    m_pool = nullptr;
    m_head = nullptr;
    m_spareCount = 0;
    m_capacity = 0;
    m_width = 0;
    m_height = 0;
}

uint32_t CUlMosaicArea::SetSize(int width, int height) {
    if (width < 0 || height < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    // Areas already in the set are not checked again; the new size counts only for those added
    // later.
    m_width = width;
    m_height = height;
    return MOSAIC_OK;
}

uint32_t CUlMosaicArea::SetSize(const SIZE* size) {
    if (!size) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    return SetSize(size->cx, size->cy);
}

uint32_t CUlMosaicArea::GetSize(SIZE* size) const {
    if (!size) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    size->cx = m_width;
    size->cy = m_height;
    return MOSAIC_OK;
}

// The pool is used as a stack, and the heap serves only when it is empty. A node from the pool
// still holds its former values, so the caller must set every field.
SMosaicAreaNode* CUlMosaicArea::TakeNode() {
    if (m_spareCount) return m_pool[--m_spareCount];
    return new (std::nothrow) SMosaicAreaNode();
}

void CUlMosaicArea::GiveBack(SMosaicAreaNode* node) {
    // Nodes made beyond the pool's capacity find no free slot and are deleted. With capacity 2 and
    // 3 areas in use, Clear returns two nodes to the pool and frees the third.
    if (m_spareCount < m_capacity)
        m_pool[m_spareCount++] = node;
    else
        delete node;
}

// Returns the following node, because the erased one may be freed and its Next must not be read
// afterwards. Null and the head give the head, which ends a walk over the ring.
SMosaicAreaNode* CUlMosaicArea::EraseNode(SMosaicAreaNode* node) {
    if (!node || node == m_head) return m_head;
    SMosaicAreaNode* next = node->Next;
    node->Previous->Next = next;
    next->Previous = node->Previous;
    GiveBack(node);
    return next;
}

void CUlMosaicArea::Clear() {
    // Head and pool are kept, so the set stays created and can be filled again without new
    // allocations up to the pool's capacity.
    if (!m_head) return;
    for (SMosaicAreaNode* node = m_head->Next; node != m_head;) node = EraseNode(node);
}

int CUlMosaicArea::GetCount() const {
    if (!m_head) return 0;
    int count = 0;
    for (const SMosaicAreaNode* node = m_head->Next; node != m_head; node = node->Next) ++count;
    return count;
}

bool CUlMosaicArea::IsOffScreen(uint8_t type, const SMosaicAreaRecord* record) const {
    if (!record) return true;
    SMosaicArea area;
    area.Type = type;
    area.Record = *record;
    RECT box;
    GetMosaicAreaBounds(&box, &area, nullptr);
    // A box that only touches the left or top border is off the screen, while one that starts
    // exactly at the width or height is not. With width 640, a circle at x 650 is kept with
    // horizontal radius 10 (left 640) and dropped with 9 (left 641).
    return box.right <= 0 || box.left > m_width || box.bottom <= 0 || box.top > m_height;
}

uint32_t CUlMosaicArea::AddArea(const SMosaicAreaNode* node) {
    if (!node) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    if (!m_head) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_NOT_CREATED;
    }
    // An area off the screen is skipped but still reported as success, so the count may not grow
    // after MOSAIC_OK.
    if (IsOffScreen(node->Type, &node->Record)) return MOSAIC_OK;
    SMosaicAreaNode* added = TakeNode();
    if (!added) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_MEMORY;
    }
    added->Type = node->Type;
    added->Record = node->Record;
    added->Angle = node->Angle;
    // Links the copy in before the head, which is the end of the ring, so areas keep the order
    // they were added in. The old last node is reached through m_head->Previous, so that pointer
    // may be changed only in the last step.
    added->Previous = m_head->Previous;
    added->Next = m_head;
    m_head->Previous->Next = added;
    m_head->Previous = added;
    return MOSAIC_OK;
}

uint32_t CUlMosaicArea::SetFromMosaicArea(const CMosaicArea* source, const RECT* clip) {
    // Clearing comes before the source is checked, so a null source also leaves the set empty.
    Clear();
    return AddFromMosaicArea(source, clip);
}

uint32_t CUlMosaicArea::AddFromMosaicArea(const CMosaicArea* source, const RECT* clip) {
    if (!source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    if (!m_head) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_NOT_CREATED;
    }
    for (uint32_t i = 0; i < source->GetCount(); ++i) {
        const SMosaicArea* area = source->GetArea(i);
        SMosaicAreaNode node = {};
        node.Type = area->Type;
        node.Record = area->Record;
        // Areas of a CMosaicArea carry no angle, so a node made from one starts unturned.
        node.Angle = 0.0f;
        if (clip && IsMosaicAreaOutside(&node, clip)) continue;
        const uint32_t code = AddArea(&node);
        if (code != MOSAIC_OK) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return code;
        }
    }
    return MOSAIC_OK;
}

uint32_t CUlMosaicArea::CopyFrom(const CUlMosaicArea* source, const RECT* clip) {
    // Tested before Clear, which would otherwise empty the very set to be copied.
    if (source == this) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    Clear();
    return AddFrom(source, clip);
}

uint32_t CUlMosaicArea::AddFrom(const CUlMosaicArea* source, const RECT* clip) {
    // Adding a set to itself would append nodes ahead of the loop, which then would not reach the
    // end.
    if (!source || source == this) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_ARGUMENT;
    }
    if (!source->m_head) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return MOSAIC_E_NOT_CREATED;
    }
    for (const SMosaicAreaNode* node = source->First(); node != source->End(); node = node->Next) {
        if (clip && IsMosaicAreaOutside(node, clip)) continue;
        const uint32_t code = AddArea(node);
        if (code != MOSAIC_OK) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return code;
        }
    }
    return MOSAIC_OK;
}

void CUlMosaicArea::RemoveInside(const RECT* rect) {
    if (!rect) {
        Clear();
        return;
    }
    if (!m_head) return;
    // Only areas wholly within the rectangle go; one that crosses its border stays. The next node
    // comes either from EraseNode or from the node itself, never from a node already given back.
    for (SMosaicAreaNode* node = m_head->Next; node != m_head;)
        node = IsMosaicAreaInside(node, rect) ? EraseNode(node) : node->Next;
}

bool CUlMosaicArea::Swap(CUlMosaicArea* other) {
    if (!other) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Only the pointers and numbers change owner and no node is copied, so a node pointer taken
    // earlier now belongs to the other set. Pool and capacity must move together with the nodes
    // for GiveBack to stay within its array.
    std::swap(m_head, other->m_head);
    std::swap(m_pool, other->m_pool);
    std::swap(m_spareCount, other->m_spareCount);
    std::swap(m_capacity, other->m_capacity);
    std::swap(m_width, other->m_width);
    std::swap(m_height, other->m_height);
    return true;
}

bool IsMosaicAreaOutside(const SMosaicAreaNode* node, const RECT* rect) {
    if (!node) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (!rect) return false;
    RECT box;
    NodeBounds(&box, node);
    // With a rectangle from 100 to 200, a box from 200 to 220 is outside, but one from 80 to 100
    // still counts as touching it. A null rectangle means no limit, so nothing is outside and, in
    // IsMosaicAreaInside, everything is inside.
    return box.left >= rect->right || box.right < rect->left || box.top >= rect->bottom || box.bottom < rect->top;
}

bool IsMosaicAreaInside(const SMosaicAreaNode* node, const RECT* rect) {
    if (!node) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (!rect) return true;
    RECT box;
    NodeBounds(&box, node);
    return box.left >= rect->left && box.right <= rect->right && box.top >= rect->top && box.bottom <= rect->bottom;
}

// Copies only circles; rectangles are passed over without an error. Destination must be a
// different set from source, since new nodes go to the end the loop is heading for. A source not
// yet created counts as empty and gives true.
bool AddMovedMosaicAreas(CUlMosaicArea* destination, const CUlMosaicArea* source, const RECT* clip, int dx, int dy) {
    if (!destination || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (!source->IsCreated()) return true;
    for (const SMosaicAreaNode* node = source->First(); node != source->End(); node = node->Next) {
        if (node->Type != MOSAIC_CIRCLE) continue;
        SMosaicAreaNode moved = *node;
        moved.Record.X += dx;
        moved.Record.Y += dy;
        if (clip && IsMosaicAreaOutside(&moved, clip)) continue;
        if (destination->AddArea(&moved) != MOSAIC_OK) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return false;
        }
    }
    return true;
}

bool AddTransformedMosaicAreas(CUlMosaicArea* destination, const CUlMosaicArea* source, const RECT* clip, int dx,
                               int dy, float centreX, float centreY, float scaleX, float scaleY, float angle) {
    if (!destination || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (!source->IsCreated()) return true;
    // Both radii grow by the larger scale, so a circle keeps its proportions under unequal
    // scaling: with scales 1 and 1.5 a radius of 10 becomes 15 in both directions.
    const float larger = scaleX > scaleY ? scaleX : scaleY;
    for (const SMosaicAreaNode* node = source->First(); node != source->End(); node = node->Next) {
        if (node->Type != MOSAIC_CIRCLE) continue;
        SMosaicAreaNode moved = *node;
        TransformPoint(static_cast<float>(node->Record.X), static_cast<float>(node->Record.Y), centreX, centreY,
                       scaleX, scaleY, angle, &moved.Record.X, &moved.Record.Y);
        // The shift is added after scaling and turning, so dx and dy are in destination pixels.
        // Clipping follows later, on the final position and size.
        moved.Record.X += dx;
        moved.Record.Y += dy;
        moved.Record.RadiusYOrWidth = static_cast<int32_t>(node->Record.RadiusYOrWidth * larger);
        moved.Record.RadiusXOrHeight = static_cast<int32_t>(node->Record.RadiusXOrHeight * larger);
        // Angles add up when an already transformed set is transformed again.
        moved.Angle = node->Angle + angle;
        if (clip && IsMosaicAreaOutside(&moved, clip)) continue;
        if (destination->AddArea(&moved) != MOSAIC_OK) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return false;
        }
    }
    return true;
}

bool RotateMosaicPoint(POINT* out, const POINT* in, float centreX, float centreY, float scaleX, float scaleY,
                       float angle) {
    if (!out || !in) return false;
    // The results go through locals, so out and in may be the same point.
    int32_t x, y;
    TransformPoint(static_cast<float>(in->x), static_cast<float>(in->y), centreX, centreY, scaleX, scaleY, angle, &x,
                   &y);
    out->x = x;
    out->y = y;
    return true;
}

void DrawMosaicCross(HDC dc, int x, int y) {
    MoveToEx(dc, x - 4, y, nullptr);
    // LineTo leaves out its end point, so x + 5 draws up to x + 4: nine pixels with x in the
    // middle.
    LineTo(dc, x + 5, y);
    MoveToEx(dc, x, y - 4, nullptr);
    LineTo(dc, x, y + 5);
}

void DrawMosaicCircle(HDC dc, const SMosaicAreaRecord* record, const POINT* offset) {
    if (!record) return;
    const int x = record->X + (offset ? offset->x : 0);
    const int y = record->Y + (offset ? offset->y : 0);
    // Uses the pen and brush selected in dc; the caller chooses colour and filling.
    Ellipse(dc, x - record->RadiusXOrHeight, y - record->RadiusYOrWidth, x + record->RadiusXOrHeight,
            y + record->RadiusYOrWidth);
    DrawMosaicCross(dc, x, y);
}

bool DrawMosaicAreas(HDC dc, const CUlMosaicArea* set, int dx, int dy, float centreX, float centreY, float scaleX,
                     float scaleY, float angle) {
    if (!set || !set->IsCreated()) return false;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The empty brush keeps the picture visible inside the circles. It is a stock object and need
    // not be deleted.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const float larger = scaleX > scaleY ? scaleX : scaleY;
    for (const SMosaicAreaNode* node = set->First(); node != set->End(); node = node->Next) {
        if (node->Type != MOSAIC_CIRCLE) continue;
        SMosaicAreaRecord record = node->Record;
        TransformPoint(static_cast<float>(node->Record.X), static_cast<float>(node->Record.Y), centreX, centreY,
                       scaleX, scaleY, angle, &record.X, &record.Y);
        // Unlike in AddTransformedMosaicAreas, the shift is scaled here: dx 10 with a larger scale
        // of 2 moves the circle by 20.
        const POINT offset = {static_cast<LONG>(dx * larger), static_cast<LONG>(dy * larger)};
        DrawMosaicCircle(dc, &record, &offset);
    }
    SelectObject(dc, oldBrush);
    // The old pen must be back in dc before DeleteObject, because a pen still selected in a device
    // context cannot be deleted properly.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    return true;
}
