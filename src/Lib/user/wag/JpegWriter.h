// JPEG encoder: encodes a rectangle of pixels supplied by a caller's function into a stream
// written through the caller's write and flush functions.
#pragma once
#include <cstdint>

#include "Lib/user/wag/WagCodec.h"

// Colour types of IJpegWriter::Write.
enum : uint32_t { JPEG_WRITE_GREY = 1, JPEG_WRITE_RGB = 2 };
constexpr uint32_t JPEG_WRITE_BUFFER = 4096;

class IJpegWriter {
public:
    virtual ~IJpegWriter() {}
    virtual int SetCallbacks(WagWriteFn write, WagFlushFn flush, void* user, uintptr_t reserved1,
                             uintptr_t reserved2, uintptr_t reserved3) = 0;
    virtual int Write(const SWagRect* rect, WagPixelRequestFn pixel, void* pixelUser, uint32_t colorType,
                      int quality) = 0;
};

class CJpegWriter : public IJpegWriter {
public:
    CJpegWriter() = default;
    ~CJpegWriter() override = default;
    int SetCallbacks(WagWriteFn write, WagFlushFn flush, void* user, uintptr_t reserved1, uintptr_t reserved2,
                     uintptr_t reserved3) override;
    int Write(const SWagRect* rect, WagPixelRequestFn pixel, void* pixelUser, uint32_t colorType,
              int quality) override;

    // Used by the destination manager.
    int CallWrite(const void* bytes, uint32_t length) { return m_write(bytes, length, m_stage, m_user); }
    int CallFlush() { return m_flush(m_user); }

private:
    WagWriteFn m_write = nullptr;
    WagFlushFn m_flush = nullptr;
    void* m_user = nullptr;
    uintptr_t m_reserved[3] = {};
    uint32_t m_stage = 0;
};

// Write and flush functions offered with the encoder; user is a Win32 file handle.
int JpegWriteFile(const void* bytes, uint32_t length, uint32_t stage, void* user);
int JpegFlushFile(void* user);
