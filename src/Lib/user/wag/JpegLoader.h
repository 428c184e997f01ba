// JPEG decoder: decodes a stream delivered through the caller's read and rewind functions into
// described pixel buffers or pixel by pixel into a caller's function.
#pragma once
#include <cstdint>

#include "Lib/user/wag/PixelBuffer.h"
#include "Lib/user/wag/WagCodec.h"

class IJpegLoader {
public:
    virtual ~IJpegLoader() {}
    virtual int SetCallbacks(WagReadFn read, WagRewindFn rewind, uintptr_t reserved1, uintptr_t reserved2,
                             void* user) = 0;
    virtual int ReadHeader() = 0;
    virtual int DecodeToCallback(WagPixelFn pixel, void* user) = 0;
    virtual int Decode(SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data) = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual bool IsProgressive() = 0;
    virtual uint32_t GetColorSpace() = 0;
};

// Largest working memory one decode may use; a damaged header that asks for more fails cleanly.
constexpr long JPEG_DECODE_MEMORY_LIMIT = 256L * 1024 * 1024;
constexpr uint32_t JPEG_READ_CAPACITY = 4096;

class CJpegLoader : public IJpegLoader {
public:
    CJpegLoader() = default;
    ~CJpegLoader() override = default;
    int SetCallbacks(WagReadFn read, WagRewindFn rewind, uintptr_t reserved1, uintptr_t reserved2,
                     void* user) override;
    int ReadHeader() override;
    int DecodeToCallback(WagPixelFn pixel, void* user) override;
    int Decode(SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data) override;
    uint32_t GetWidth() override { return m_width; }
    uint32_t GetHeight() override { return m_height; }
    bool IsProgressive() override { return m_progressive != 0; }
    uint32_t GetColorSpace() override { return m_colorSpace; }

    // Used by the source manager.
    int CallRead(void* buffer, uint32_t* count) { return m_read(buffer, count, m_stage, m_user); }
    int CallRewind() { return m_rewind(m_user); }

private:
    enum EMode { MODE_HEADER, MODE_DESCS, MODE_CALLBACK };
    int Run(EMode mode, SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data, WagPixelFn pixel,
            void* pixelUser);

    WagReadFn m_read = nullptr;
    WagRewindFn m_rewind = nullptr;
    void* m_user = nullptr;
    uintptr_t m_reserved[2] = {};
    uint32_t m_stage = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_colorSpace = 0;
    uint8_t m_progressive = 0;
};

// Read and rewind functions offered with the decoder.
int JpegReadStream(void* buffer, uint32_t* count, uint32_t stage, void* user);  // user: FILE*
int JpegRewindStream(void* user);
int JpegReadFile(void* buffer, uint32_t* count, uint32_t stage, void* user);    // user: HANDLE
int JpegRewindFile(void* user);
int JpegReadFileAt(void* buffer, uint32_t* count, uint32_t stage, void* user);  // user: SFileReadPosition*
int JpegRewindFileAt(void* user);
