// Ogg Vorbis from a C runtime file: a sound shorter than 2 seconds is played whole from one
// buffer (looped by DirectSound), a longer one is streamed through a 2-second ring of ten
// chunks that the object's thread decodes ahead. Also converts an indexed sound to a wave file.
#pragma once
#include "Lib/dx/Wave2.h"

class COV : public CWave2 {
public:
    COV();
    ~COV() override;

    // The whole file.
    HRESULT OpenFile(const wchar_t* path);
    // Entry n of a short index, a loop index or a sound archive.
    HRESULT OpenIndexed(const wchar_t* indexPath, OvIndex::EKind kind, uint32_t n);
    // A disk file from its current position; size 0 means up to its end. The handle is
    // duplicated: the caller keeps its own.
    HRESULT OpenHandle(HANDLE file, uint32_t size);
    // Notifications, the thread, then Play: a stream loops its ring, a whole sound loops
    // when the loop request is set.
    HRESULT Play();
    void Release() override;

    // Decodes entry n whole and writes it as a RIFF WAVE file.
    static HRESULT ConvertToWave(const wchar_t* indexPath, OvIndex::EKind kind, uint32_t n, const wchar_t* wavePath);

    bool IsWhole() const { return m_whole; }
    bool HasEnded() const { return m_ended; }
    uint32_t GetChunksPlayed() const { return m_chunksPlayed; }
    // The window the decoder reads (tests).
    const SOvWindow& GetWindow() const { return m_window.Window; }
    HRESULT DuplicateFrom(COV& source);

protected:
    void ReleaseSound() override;
    bool ChunkPlayed() override;

private:
    struct SCrtWindow {
        FILE* File = nullptr;
        SOvWindow Window;
    };
    static const ov_callbacks kCallbacks;

    HRESULT OpenWindow(FILE* file, const SOvWindow& window);
    HRESULT OpenDecoder();
    // Fills the first chunk bytes of the decode buffer; answers the bytes of sound in it (the
    // rest is silence).
    uint32_t DecodeChunk();
    HRESULT DecodeAndWrite(uint32_t bytes);

    SCrtWindow m_window;
    OggVorbis_File m_vf = {};
    bool m_vfOpen = false;
    int m_fd = -1;
    uint8_t* m_decodeBuffer = nullptr;
    uint32_t m_carry = 0;
    uint32_t m_chunkFill = 0;
    bool m_ended = false;
    bool m_whole = false;
    // Chunks written that hold sound, and chunks played since the start.
    uint32_t m_soundChunks = 0;
    std::atomic<uint32_t> m_chunksPlayed{0};
};
