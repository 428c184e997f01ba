// Ogg Vorbis decoded whole into one DirectSound buffer, from a path, from an open Win32 file
// or from an entry of a sound archive. It has no thread of its own.
#pragma once
#include "Lib/dx/Wave2.h"

class COVStatic : public CWave2 {
public:
    COVStatic();
    ~COVStatic() override;

    // The whole file.
    HRESULT OpenFile(const wchar_t* path);
    // size bytes from the file's current position (0: up to its end); the handle is kept
    // with the sound (and closed by Release) or closed once the sound is decoded.
    HRESULT OpenHandle(HANDLE file, uint32_t size, bool keepHandle);
    // Entry n of a sound archive of version 1.
    HRESULT OpenArchiveEntry(const wchar_t* path, uint32_t n);
    HRESULT Play(bool loop);

private:
    struct SWin32Window {
        HANDLE File = INVALID_HANDLE_VALUE;
        SOvWindow Window;
    };

    HRESULT Decode(HANDLE file, const SOvWindow& window);

    SWin32Window m_window;
    OggVorbis_File m_vf = {};
    uint8_t* m_decodeBuffer = nullptr;
};
