// PNG decoder: decodes a stream delivered through the caller's read and rewind functions into
// described pixel buffers, into a caller's pixel function, or as a stack of equally tall pictures.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Lib/user/wag/PixelBuffer.h"
#include "Lib/user/wag/WagCodec.h"

struct png_struct_def;
struct png_info_def;

// The largest chunk the library may hold whole. The pixel data is read in pieces, and the decoder
// keeps no other chunk but the palette and transparency, which are far smaller.
constexpr size_t PNG_CHUNK_MEMORY_LIMIT = 1024 * 1024;
// What one operation may hold of the library's memory at once: a few rows of the widest picture
// (128 KiB each at 16 bits per sample with alpha), the inflate state and small chunks.
constexpr size_t PNG_DECODE_MEMORY_LIMIT = 16 * 1024 * 1024;

class IPngLoader {
public:
    virtual ~IPngLoader() {}
    virtual int SetCallbacks(WagReadFn read, WagRewindFn rewind, uintptr_t reserved1, uintptr_t reserved2,
                             void* user) = 0;
    virtual int ReadHeader() = 0;
    virtual int DecodeToCallback(WagPixelFn pixel, void* user) = 0;
    virtual int Decode(SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data) = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual uint32_t GetBitDepth() = 0;
    virtual uint32_t GetColorType() = 0;
    virtual uint32_t GetInterlaceType() = 0;
    virtual uint32_t GetCompressionType() = 0;
    virtual uint32_t GetFilterType() = 0;
    virtual uint32_t HasAlpha() = 0;
};

class CPngLoader : public IPngLoader {
public:
    CPngLoader() = default;
    ~CPngLoader() override;
    int SetCallbacks(WagReadFn read, WagRewindFn rewind, uintptr_t reserved1, uintptr_t reserved2,
                     void* user) override;
    int ReadHeader() override;
    int DecodeToCallback(WagPixelFn pixel, void* user) override;
    int Decode(SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data) override;
    uint32_t GetWidth() override { return m_width; }
    uint32_t GetHeight() override { return m_height; }
    uint32_t GetBitDepth() override { return m_bitDepth; }
    uint32_t GetColorType() override { return m_colorType; }
    uint32_t GetInterlaceType() override { return m_interlace; }
    uint32_t GetCompressionType() override { return m_compression; }
    uint32_t GetFilterType() override { return m_filter; }
    uint32_t HasAlpha() override { return m_colorType & 4; }
    // The picture is a vertical stack of count pictures of rowsPerPicture rows; description i
    // receives picture i, and descriptions without pixels are skipped.
    int DecodeStrip(SPixelBufferDesc* descs, uint32_t count, uint32_t rowsPerPicture, WagCancelFn cancel,
                    void* data);

    // Used by the library handlers.
    int CallRead(void* buffer, uint32_t* count) { return m_read(buffer, count, m_stage, m_user); }
    void SetErrorCode(int code) { m_errorCode = code; }
    // The library's memory: every block is counted; null past PNG_DECODE_MEMORY_LIMIT.
    void* AllocateLibraryMemory(size_t size);
    void FreeLibraryMemory(void* block);
    // The most the library held at once during the last operation.
    size_t GetLibraryMemoryPeak() const { return m_libraryPeak; }

private:
    enum EMode { MODE_HEADER, MODE_DESCS, MODE_STRIP, MODE_CALLBACK };
    struct SRequest {
        EMode Mode;
        SPixelBufferDesc* Descs;
        uint32_t Count;
        uint32_t RowsPerPicture;
        WagCancelFn Cancel;
        void* CancelData;
        WagPixelFn Pixel;
        void* PixelUser;
    };
    int Create();
    void Destroy();
    int Run(const SRequest& request);
    int Cancelled(const SRequest& request);

    png_struct_def* m_png = nullptr;
    png_info_def* m_info = nullptr;
    WagReadFn m_read = nullptr;
    WagRewindFn m_rewind = nullptr;
    void* m_user = nullptr;
    uintptr_t m_reserved[2] = {};
    uint32_t m_stage = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bitDepth = 0;
    uint32_t m_colorType = 0;
    uint32_t m_interlace = 0;
    uint32_t m_compression = 0;
    uint32_t m_filter = 0;
    int m_errorCode = 0;
    uint8_t* m_row = nullptr;
    size_t m_libraryHeld = 0;
    size_t m_libraryPeak = 0;
};

// Read and rewind functions offered with the decoder; reads deliver exactly the count asked for.
int PngReadStream(void* buffer, uint32_t* count, uint32_t stage, void* user);  // user: FILE*
int PngRewindStream(void* user);
int PngReadFile(void* buffer, uint32_t* count, uint32_t stage, void* user);    // user: HANDLE
int PngRewindFile(void* user);
int PngReadFileAt(void* buffer, uint32_t* count, uint32_t stage, void* user);  // user: SFileReadPosition*
int PngRewindFileAt(void* user);

// Pixel function that splits pixels into an RGB buffer and an optional alpha buffer.
struct SPngSplitTarget {
    uint8_t* ColorBase;
    uint8_t* AlphaBase;  // may be null
    int32_t ColorPitch;
    int32_t AlphaPitch;
    uint8_t* ColorCursor;
    uint8_t* AlphaCursor;
};
void PngSplitRgbAlpha(const SWagPixel* pixel, void* user);  // user: SPngSplitTarget*

// Maps a library error message to a result code (9, 10, 11, or 18 when nothing matches).
int PngErrorMessageToCode(const char* message);
