// A 32-bit RGBA picture in memory that loads itself from a PNG file and saves itself, whole or a
// rectangle of it, as a PNG file. Callers may watch (and change in place) every block of file data
// while it is read or written, and follow the progress row by row.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Lib/user/wag/WagCodec.h"

class CPngLoader;
class CPngWriter;

// Sees each block of file data at its offset from the picture's start; may change it in place.
using PngDataObserverFn = void (*)(uint8_t* bytes, uint32_t length, int64_t offset, void* user);

// Colour index used for saving: 0 grey, 1 grey and alpha, 2 RGB, 3 RGBA.
enum : uint32_t { PNG_INDEX_GREY = 0, PNG_INDEX_GREY_ALPHA = 1, PNG_INDEX_RGB = 2, PNG_INDEX_RGBA = 3 };

class IPng {
public:
    virtual ~IPng() {}
    virtual int SetUserWords(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
    virtual int SetColorIndex(uint32_t index) = 0;
    virtual int LoadFromFile(HANDLE file, WagProgressFn progress, void* progressUser, PngDataObserverFn observer,
                             void* observerUser, int64_t offsetBase) = 0;
    virtual int LoadFromPath(const wchar_t* path, WagProgressFn progress, void* progressUser,
                             PngDataObserverFn observer, void* observerUser) = 0;
    virtual int SaveToFile(HANDLE file, const SWagRect* rect, WagProgressFn progress, void* progressUser,
                           PngDataObserverFn observer, void* observerUser, int64_t offsetBase) = 0;
    virtual int SaveToPath(const wchar_t* path, const SWagRect* rect, WagProgressFn progress, void* progressUser,
                           PngDataObserverFn observer, void* observerUser) = 0;
    virtual int Create(uint32_t width, uint32_t height) = 0;
    virtual void Free() = 0;
    virtual uint8_t* GetPixels() = 0;
    virtual uint8_t* GetPixelsToo() = 0;
    virtual uint32_t GetPitch() = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual uint32_t GetColorIndex() = 0;
};

class CPng : public IPng {
public:
    CPng();
    ~CPng() override;
    int SetUserWords(uintptr_t a, uintptr_t b, uintptr_t c) override;
    int SetColorIndex(uint32_t index) override;
    int LoadFromFile(HANDLE file, WagProgressFn progress, void* progressUser, PngDataObserverFn observer,
                     void* observerUser, int64_t offsetBase) override;
    int LoadFromPath(const wchar_t* path, WagProgressFn progress, void* progressUser, PngDataObserverFn observer,
                     void* observerUser) override;
    int SaveToFile(HANDLE file, const SWagRect* rect, WagProgressFn progress, void* progressUser,
                   PngDataObserverFn observer, void* observerUser, int64_t offsetBase) override;
    int SaveToPath(const wchar_t* path, const SWagRect* rect, WagProgressFn progress, void* progressUser,
                   PngDataObserverFn observer, void* observerUser) override;
    int Create(uint32_t width, uint32_t height) override;
    void Free() override;
    uint8_t* GetPixels() override { return m_pixels; }
    uint8_t* GetPixelsToo() override { return m_pixels; }
    uint32_t GetPitch() override { return m_pitch; }
    uint32_t GetWidth() override { return m_width; }
    uint32_t GetHeight() override { return m_height; }
    uint32_t GetColorIndex() override { return m_colorIndex; }

private:
    static int ReadCallback(void* buffer, uint32_t* count, uint32_t stage, void* user);
    static int RewindCallback(void* user);
    static int WriteCallback(const void* bytes, uint32_t length, uint32_t stage, void* user);
    static int FlushCallback(void* user);
    static void PixelSink(const SWagPixel* pixel, void* user);
    static void PixelSource(SWagPixelRequest* request, void* user);
    void SetCallbacksOf(WagProgressFn progress, void* progressUser, PngDataObserverFn observer, void* observerUser);

    CPngLoader* m_loader;
    CPngWriter* m_writer;
    uint8_t* m_pixels = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_pitch = 0;
    uint32_t m_colorIndex = PNG_INDEX_RGBA;
    uintptr_t m_userWords[3] = {};
    WagProgressFn m_progress = nullptr;
    void* m_progressUser = nullptr;
    PngDataObserverFn m_observer = nullptr;
    void* m_observerUser = nullptr;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int64_t m_start = 0;
    int64_t m_offsetBase = 0;
    uint8_t* m_cursor = nullptr;
    uint8_t* m_scratch = nullptr;
    uint32_t m_scratchSize = 0;
};
