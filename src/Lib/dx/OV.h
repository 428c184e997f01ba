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

    bool IsWhole() const { return m_sound && OvSound()->Whole; }
    bool HasEnded() const { return m_sound && OvSound()->Ended; }
    uint32_t GetChunksPlayed() const { return m_sound ? OvSound()->ChunksPlayed.load() : 0; }
    // The window the decoder reads (tests).
    const SOvWindow& GetWindow() const;
    HRESULT DuplicateFrom(COV& source);

protected:
    struct SCrtWindow {
        FILE* File = nullptr;
        SOvWindow Window;
    };
    // A C runtime file's window and the decoder that reads it.
    struct SCrtDecoder {
        SCrtDecoder() = default;
        ~SCrtDecoder() { Close(); }
        SCrtDecoder(const SCrtDecoder&) = delete;
        SCrtDecoder& operator=(const SCrtDecoder&) = delete;
        HRESULT Open();
        // Clears the decoder and closes the file (and with it a duplicated handle).
        void Close();

        SCrtWindow Window;
        OggVorbis_File Vf = {};
        bool VfOpen = false;
    };
    // The sound of an Ogg Vorbis stream: with the ring, the decoder and its chunk state, which
    // the thread uses as it refills the ring.
    struct SOvSound : SSound {
        ~SOvSound() override;
        bool ChunkPlayed() override;
        void ReleaseSound() override;
        // Fills the first chunk bytes of the decode buffer; answers the bytes of sound in it
        // (the rest is silence).
        uint32_t DecodeChunk();
        HRESULT DecodeAndWrite(uint32_t bytes);

        SCrtDecoder Decoder;
        int Fd = -1;
        uint8_t* DecodeBuffer = nullptr;
        uint32_t Carry = 0;
        uint32_t ChunkFill = 0;
        std::atomic<bool> Ended{false};
        bool Whole = false;
        // Chunks written that hold sound, and chunks played since the start.
        uint32_t SoundChunks = 0;
        std::atomic<uint32_t> ChunksPlayed{0};
    };

    SOvSound* NewSound() override;
    SOvSound* OvSound() const { return static_cast<SOvSound*>(m_sound); }

private:
    static const ov_callbacks kCallbacks;

    HRESULT OpenWindow(FILE* file, const SOvWindow& window, int fd);
    HRESULT OpenDecoder();
};
