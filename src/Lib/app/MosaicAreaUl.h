// Mosaic areas of one picture (circles and rectangles in picture pixels) and their
// "MOZ0" block, stored in the picture container's "MOZA" chunk.
//
// Block layout (integers little-endian, CRC-16 values high byte first):
//   0        4       magic "MOZ0"
//   4        4       count n (at most 1024)
//   8        7 x n   entries: type (1), record position from the block start (4),
//                    CRC-16 of the 16 record bytes (2)
//   8 + 7n   2       CRC-16 over bytes 0 .. 7 + 7n
//   10 + 7n  16 x n  records (four signed 32-bit values each)
// A reader goes by the positions only.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

constexpr uint32_t kMosaicMaxAreas = 1024;
constexpr uint32_t kMosaicHeaderSize = 8;  // magic and count
constexpr uint32_t kMosaicEntrySize = 7;
constexpr uint32_t kMosaicRecordSize = 16;
constexpr char kMosaicMagic[4] = {'M', 'O', 'Z', '0'};

enum : uint8_t {
    MOSAIC_CIRCLE = 0,
    MOSAIC_RECT = 1,
};

// Result codes of the mosaic area functions (0 is success).
enum : uint32_t {
    MOSAIC_OK = 0,
    MOSAIC_E_MEMORY = 2,
    MOSAIC_E_ARGUMENT = 3,
    MOSAIC_E_OPEN = 4,
    MOSAIC_E_MAGIC = 5,
    MOSAIC_E_DAMAGED = 6,
    MOSAIC_E_READ = 7,
    MOSAIC_E_WRITE = 8,
    MOSAIC_E_NOT_CREATED = 11,
    MOSAIC_E_SEEK = 12,
    MOSAIC_E_FULL = 15,
};

// One area's record. Circle: centre x, centre y, vertical radius, horizontal radius.
// Rectangle: left, top, width, height. The last two values are above 0.
struct SMosaicAreaRecord {
    int32_t X;
    int32_t Y;
    int32_t RadiusYOrWidth;
    int32_t RadiusXOrHeight;
};
static_assert(sizeof(SMosaicAreaRecord) == kMosaicRecordSize, "mosaic record layout");

struct SMosaicArea {
    uint8_t Type;
    SMosaicAreaRecord Record;
};

using MosaicReadFn = uint32_t (*)(void* destination, uint32_t count, void* context);
using MosaicSeekFn = uint32_t (*)(uint32_t position, void* context);
using MosaicTellFn = uint32_t (*)(uint32_t* position, void* context);

class CMosaicArea {
public:
    CMosaicArea();
    virtual ~CMosaicArea();

    uint32_t Read(MosaicReadFn read, MosaicSeekFn seek, MosaicTellFn tell, void* context);
    uint32_t ReadFromMemory(const void* data, uint32_t size);
    uint32_t ReadFromHandle(HANDLE file);
    uint32_t ReadFromFile(const wchar_t* path);
    uint32_t Write(HANDLE file) const;
    uint32_t WriteToFile(const wchar_t* path) const;

    uint32_t AddArea(uint8_t type, const SMosaicAreaRecord* record);
    uint32_t AddAreas(const CMosaicArea* other);
    bool RemoveArea(uint32_t index);
    void Clear();
    uint32_t GetCount() const { return static_cast<uint32_t>(m_areas.size()); }
    const SMosaicArea* GetArea(uint32_t index) const;
    SMosaicArea* GetArea(uint32_t index);
    int HitTest(int x, int y) const;

private:
    std::vector<SMosaicArea> m_areas;
};

void CopyMosaicArea(SMosaicArea* destination, const SMosaicArea* source);
void GetMosaicAreaPosition(const SMosaicArea* area, POINT* point);
void SetMosaicAreaPosition(SMosaicArea* area, const POINT* point);
void ResizeMosaicArea(SMosaicArea* destination, const SMosaicArea* source, int dw, int dh);
void DragMosaicAreaEdge(SMosaicArea* destination, const SMosaicArea* source, int dx, int dy, int unused1,
                        int unused2, uint32_t flags);
void GetMosaicAreaBounds(RECT* out, const SMosaicArea* area, const POINT* offset);
const wchar_t* MosaicAreaTypeName(uint8_t type);
// Length written, or -1 (nothing written) for an unknown type.
int FormatMosaicArea(wchar_t* out, size_t capacity, const SMosaicArea* area);
