// PNG encoder: encodes a rectangle of pixels supplied by a caller's function into a stream written
// through the caller's write and flush functions.
#pragma once
#include <cstdint>

#include "Lib/user/wag/WagCodec.h"

struct png_struct_def;
struct png_info_def;

class IPngWriter {
public:
    virtual ~IPngWriter() {}
    virtual int SetCallbacks(WagWriteFn write, WagFlushFn flush, uintptr_t reserved1, uintptr_t reserved2,
                             void* user) = 0;
    // Colour types 0 (grey), 2 (RGB), 4 (grey and alpha) and 6 (RGBA).
    virtual int Write(const SWagRect* rect, WagPixelRequestFn pixel, void* pixelUser, uint32_t colorType) = 0;
};

class CPngWriter : public IPngWriter {
public:
    CPngWriter() = default;
    ~CPngWriter() override;
    int SetCallbacks(WagWriteFn write, WagFlushFn flush, uintptr_t reserved1, uintptr_t reserved2,
                     void* user) override;
    int Write(const SWagRect* rect, WagPixelRequestFn pixel, void* pixelUser, uint32_t colorType) override;
    // Faster, larger pictures: deflate at its fastest level and every row with the "up" filter.
    // The picture reads the same; only its bytes differ.
    void SetFastCompression(bool fast) { m_fast = fast; }

    // Used by the library handlers.
    int CallWrite(const void* bytes, uint32_t length) { return m_write(bytes, length, m_stage, m_user); }
    int CallFlush() { return m_flush(m_user); }
    void SetErrorCode(int code) { m_errorCode = code; }

private:
    void Destroy();

    png_struct_def* m_png = nullptr;
    png_info_def* m_info = nullptr;
    WagWriteFn m_write = nullptr;
    WagFlushFn m_flush = nullptr;
    void* m_user = nullptr;
    uintptr_t m_reserved[2] = {};
    uint32_t m_stage = 0;
    int m_errorCode = 0;
    uint8_t* m_row = nullptr;
    bool m_fast = false;
};
