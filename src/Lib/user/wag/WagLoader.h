// Loader of the picture container (".wag"): opens a container from a file handle or a path,
// reports file and content information, decodes a content's picture into caller-owned pixel
// buffers, and hands out the raw data of single chunks. The layout is in WagFormat.h.
// Also the two read buffers that load a byte range of a file for the decoders.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/ThreadWorker.h"
#include "Lib/user/wag/JpegLoader.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/WagCodec.h"
#include "Lib/user/wag/WagFormat.h"

// What the loader reports about an open container; the caller sets Size first.
struct SWagFileInfo {
    uint32_t Size;        // sizeof(SWagFileInfo)
    uint32_t Version;
    uint32_t ContentCount;
    uint8_t FileHeader[WagFormat::kFileHeaderSize];
    uint32_t Reserved;
};
static_assert(sizeof(SWagFileInfo) == 80, "file information record: 80 bytes");

// One picture of a content, colour or alpha; all 0 when the content has none.
struct SWagPictureInfo {
    uint32_t DataSize;    // body size - 6: the coded data (PNG and trailer)
    uint32_t Width;
    uint32_t Height;
    uint32_t Format;      // sub-header word, bit 1 set when the PNG has an alpha channel
    uint32_t ColorType;   // PNG colour type
};
static_assert(sizeof(SWagPictureInfo) == 20, "picture information: five 32-bit values");

struct SWagChunkPlace {
    uint32_t Position;    // absolute file position of the body
    uint32_t Size;
};

// Result of scanning one content.
struct SWagChunkTable {
    SWagChunkPlace Image;
    SWagChunkPlace Alpha;
    SWagChunkPlace Mosaic;
    SWagChunkPlace Names[WagFormat::kMaxNames];
    uint32_t NameCount;
    int32_t ImageOrdinal;
    int32_t AlphaOrdinal;
    int32_t MosaicOrdinal;
    uint32_t ImageFormat;
    uint32_t AlphaFormat;
};
static_assert(sizeof(SWagChunkTable) == 72, "chunk table: eighteen 32-bit values");

struct SWagContentInfo {
    uint32_t Size;        // sizeof(SWagContentInfo)
    uint32_t Index;
    SWagPictureInfo Image;
    SWagPictureInfo Alpha;
    SWagChunkTable Chunks;
};
static_assert(sizeof(SWagContentInfo) == 120, "content information record: 120 bytes");

// Target pixel layouts.
enum : uint32_t {
    WAG_TARGET_RGBA_BYTES = 0,
    WAG_TARGET_RGB_BYTES_KEEP = 1,
    WAG_TARGET_RGB_BYTES = 2,
    WAG_TARGET_16BIT = 3,
    WAG_TARGET_16BIT_NO_ALPHA = 4,
    WAG_TARGET_GREY = 5,
    WAG_TARGET_ALPHA = 6,
    WAG_TARGET_MASKS = 7,
    WAG_TARGET_LAST = 10,
};
enum : uint32_t { WAG_TARGET_ALPHA_FROM_IMAGE = 0x1 };

// One caller-owned target buffer. Holds pointers, so its size is that of the real type.
struct SWagTargetDesc {
    uint32_t Size;        // sizeof(SWagTargetDesc)
    uint32_t Type;
    uint32_t Flags;
    int32_t Pitch;
    uint32_t Red, Green, Blue, Alpha;  // byte positions (types 0 to 2) or masks (3, 4, 7)
    uint32_t PixelSize;   // type 7: 1 to 4
    uint8_t* Pixels;
    uint8_t* Row;         // set by the loader
    uint8_t LeftShift[4];
    uint8_t RightShift[4];
};

// Fills a type-7 target description.
void InitWagTargetDesc(SWagTargetDesc* desc, uint8_t* pixels, int32_t pitch, uint32_t pixelSize, uint32_t red,
                       uint32_t green, uint32_t blue, uint32_t alpha);

class IGaf004Loader {
public:
    virtual ~IGaf004Loader() {}
    virtual int SetKey(const void* key, uint32_t length) = 0;
    virtual void ApplyKey() = 0;
    virtual int OpenFromHandle(HANDLE file, const void* key, uint32_t length) = 0;
    virtual int OpenFromFile(const wchar_t* path, const void* key, uint32_t length) = 0;
    virtual uint32_t GetContentCount() = 0;
    virtual int GetFileInfo(SWagFileInfo* info) = 0;
    virtual int GetContentInfo(uint32_t index, SWagContentInfo* info) = 0;
    virtual int Nop(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual int DecodeImage(uint32_t index, SWagTargetDesc* targets, uint32_t count, WagProgressFn progress,
                            void* user) = 0;
    virtual int DecodeImageWithAlpha(uint32_t index, SWagTargetDesc* targets, uint32_t count, WagCancelFn cancel,
                                     void* user) = 0;
    virtual void Close() = 0;
    virtual int ReadMosaicData(uint32_t index, void* buffer, uint32_t size) = 0;
    virtual int ReadImageData(uint32_t index, void* buffer, uint32_t size) = 0;
    virtual int ReadAlphaData(uint32_t index, void* buffer, uint32_t size) = 0;
    virtual int ReadName(uint32_t index, uint32_t number, void* buffer, uint32_t size) = 0;
};

class CGaf004Loader : public IGaf004Loader {
public:
    CGaf004Loader();
    ~CGaf004Loader() override;
    CGaf004Loader(const CGaf004Loader&) = delete;
    CGaf004Loader& operator=(const CGaf004Loader&) = delete;

    int SetKey(const void* key, uint32_t length) override;
    void ApplyKey() override {}
    int OpenFromHandle(HANDLE file, const void* key, uint32_t length) override;
    int OpenFromFile(const wchar_t* path, const void* key, uint32_t length) override;
    uint32_t GetContentCount() override;
    int GetFileInfo(SWagFileInfo* info) override;
    int GetContentInfo(uint32_t index, SWagContentInfo* info) override;
    int Nop(uint32_t, uint32_t, uint32_t) override { return WAG_OK; }
    int DecodeImage(uint32_t index, SWagTargetDesc* targets, uint32_t count, WagProgressFn progress,
                    void* user) override;
    int DecodeImageWithAlpha(uint32_t index, SWagTargetDesc* targets, uint32_t count, WagCancelFn cancel,
                             void* user) override;
    void Close() override;
    int ReadMosaicData(uint32_t index, void* buffer, uint32_t size) override;
    int ReadImageData(uint32_t index, void* buffer, uint32_t size) override;
    int ReadAlphaData(uint32_t index, void* buffer, uint32_t size) override;
    int ReadName(uint32_t index, uint32_t number, void* buffer, uint32_t size) override;

    int SeekTo(int64_t position);
    int ReadAndUnscramble(void* buffer, uint32_t count, uint16_t* storedCrc, uint16_t* plainCrc);
    int FindChunk(const char (&tag)[4], uint32_t* chunksLeft, int64_t* found);
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    // Holds the next opened containers to length bytes from their base (a container inside an
    // archive ends where its content ends); 0 leaves only the file's own end. Kept across Close.
    void SetLengthLimit(uint64_t length) { m_lengthLimit = length; }

    static int ReadCodecData(void* buffer, uint32_t* count, uint32_t stage, void* context);
    static int RewindCodecData(void* context);

private:
    int ReadHeader();
    int ReadExact(void* buffer, uint32_t count, uint16_t* crc);
    int ScanContent(uint32_t index, SWagChunkTable* table);
    int GetPictureInfo(const SWagChunkPlace& place, SWagPictureInfo* info);
    int ReadPictureHeader(const SWagChunkPlace& place, uint32_t* format, uint32_t* width, uint32_t* height);
    int DecodeToBuffers(uint32_t format, SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* user);
    int ReadRaw(uint32_t index, int which, void* buffer, uint32_t size);
    int ReadChunkHeader(uint8_t tag[4], uint32_t* size);
    int OpenAtCurrentPosition();
    void SetCodedRange(const SWagChunkPlace& place);
    static void ConvertPixel(const SWagPixel* pixel, void* context);

    HANDLE m_file;
    bool m_ownsFile;
    int64_t m_base;
    SWagFileInfo m_info;
    uint32_t m_index;
    SWagTargetDesc* m_targets;
    uint32_t m_targetCount;
    WagProgressFn m_progress;
    void* m_progressUser;
    int64_t m_codedStart;
    int64_t m_codedEnd;      // end of the picture body being decoded: the decoder reads no further
    int64_t m_end;           // end of the open container's bytes
    uint64_t m_lengthLimit;  // 0: none
    CPngLoader m_png;
    CJpegLoader m_jpeg;
};

int CreateGaf004Loader(uint32_t version, IGaf004Loader** out);
void ReleaseGaf004Loader(IGaf004Loader* loader);

uint8_t Luma(uint32_t red, uint32_t green, uint32_t blue);

// A PNG stream of codedBytes bytes holds at most this many pixels per byte: 1-bit pixels, and
// deflate packs at best 1032 bytes into one. Sizes beyond it come from a damaged header.
constexpr uint64_t kWagMaxPixelsPerCodedByte = 8 * 1032;
inline bool WagPictureFitsData(uint32_t width, uint32_t height, uint32_t codedBytes) {
    return static_cast<uint64_t>(width) * height <= static_cast<uint64_t>(codedBytes) * kWagMaxPixelsPerCodedByte;
}

// A byte range of a file loaded into memory at once.
class CGaf004ReadBuffer {
public:
    CGaf004ReadBuffer() = default;
    virtual ~CGaf004ReadBuffer();
    HRESULT Load(HANDLE file, int64_t offset, uint32_t length);
    HRESULT Read(void* destination, uint32_t capacity, uint32_t* count);
    void Rewind() { m_cursor = 0; }
    void Clear();
    uint32_t GetSize() const { return m_size; }

private:
    uint8_t* m_block = nullptr;
    uint32_t m_size = 0;
    uint32_t m_cursor = 0;
};

// A byte range of a file read by a thread of its own in blocks of 64 KiB, so that a consumer can
// start on the first bytes while the rest arrives.
class CGaf004ReadBufferAs : public CUlThread {
public:
    CGaf004ReadBufferAs() = default;
    ~CGaf004ReadBufferAs() override;
    HRESULT Start(HANDLE file, int64_t offset, uint32_t length);
    HRESULT Run() override;
    HRESULT Read(void* destination, uint32_t capacity, uint32_t* count);
    void Rewind() { m_cursor = 0; }
    void Clear();

private:
    uint8_t* m_block = nullptr;
    uint32_t m_size = 0;
    uint32_t m_cursor = 0;
    uint32_t m_filled = 0;
    bool m_finished = false;  // the reading thread has ended (under the lock)
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int64_t m_offset = 0;
};
