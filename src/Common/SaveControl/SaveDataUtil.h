// Framing shared by the files kept for the player: the file head of the global and local
// saves, CRC records, the sized block, the generic chunk CSaveDataChunk and the string
// record. The stored form is described in SaveFileFormat.h.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "Common/SaveControl/SaveFileFormat.h"

class CSSurface;
class IRFile;
class IRWFile;

// ---- File head
struct SSaveFileHead {
    uint32_t Tag;          // SAVE_HEAD_GLOBAL or SAVE_HEAD_LOCAL
    uint32_t Version;
    uint32_t TableOffset;  // local saves only; 0 in a global save
};
// Whether a version of a head kind is read: the global save exactly its one version, a local
// save any of the four versions up to the one written.
bool IsAcceptedSaveVersion(uint32_t headTag, uint32_t version);
HRESULT WriteSaveFileHead(IRWFile* file, const SSaveFileHead& head);
// Reads and checks a head at the file's position: a wrong magic, short name, head tag, third
// number or CRC is 0x8007049C, a version not accepted 0x8004020A. A local save's table offset
// must lie after the head and inside the file.
HRESULT ReadSaveFileHead(IRFile* file, SSaveFileHead* head);

// ---- CRC records
// Writes a finished running CRC high byte first (not through the CRC).
HRESULT WriteSaveCrc(IRWFile* file, uint16_t crc);
// Reads the two stored bytes through the running CRC; a residue other than 0 reports "error"
// and gives damaged.
HRESULT CheckSaveCrc(IRFile* file, uint16_t* crc, HRESULT damaged);
// The bytes left from the file's position to its end.
HRESULT GetRemainingBytes(IRFile* file, uint64_t* remaining);
// Refuses (with "error" and the end-of-file result) a count of bytes the file cannot hold.
HRESULT RequireRemainingBytes(IRFile* file, uint64_t needed);

// ---- Sized block (the global save): tag, uint32 n, n bytes, CRC over all.
HRESULT WriteSaveSizedBlock(IRWFile* file, uint32_t tag, const void* data, uint32_t size);
// Requires exactly the tag and the size; anything else, or a CRC residue, is 0x8007049C.
HRESULT ReadSaveSizedBlock(IRFile* file, uint32_t tag, void* data, uint32_t size);

// ---- Chunk
// A 14-byte header written after its payload: Begin leaves a placeholder, End goes back and
// writes tag, version and the payload's length, then returns to the end of the payload.
class CSaveDataChunk {
public:
    CSaveDataChunk();
    virtual ~CSaveDataChunk();
    CSaveDataChunk(const CSaveDataChunk&) = delete;
    CSaveDataChunk& operator=(const CSaveDataChunk&) = delete;

    HRESULT Begin(IRWFile* file, uint32_t tag, uint32_t version);
    HRESULT End();
    bool IsOpen() const { return m_file != nullptr; }

private:
    IRWFile* m_file;  // the file Begin wrote on, which must stay open until End
    uint64_t m_start;
    uint32_t m_tag;
    uint32_t m_version;
};

// Reads a chunk header with its CRC (residue other than 0: 0x80040205). A length above the
// largest payload or beyond the file's end is damaged too. It checks neither tag nor version.
HRESULT ReadSaveDataChunkHeader(IRFile* file, uint32_t* tag, uint32_t* version, uint32_t* length,
                                uint64_t* dataPosition = nullptr);
HRESULT ReadSaveDataChunkHeaderOnHandle(HANDLE file, uint32_t* tag, uint32_t* version, uint32_t* length,
                                        uint64_t* dataPosition = nullptr);
// The reading pattern of a block: the header, then its own tag (else 0x8007049C) and a version
// it accepts (else 0x8004020A).
HRESULT ReadSaveBlockHeader(IRFile* file, uint32_t tag, bool (*accepts)(uint32_t version), uint32_t* version);

// ---- String record
HRESULT WriteSaveDataString(IRWFile* file, const wchar_t* text);
HRESULT WriteSaveDataStringN(IRWFile* file, const wchar_t* text, int32_t length);  // negative: to the terminator
HRESULT ReadSaveDataString(IRFile* file, std::wstring* text);

// ---- Save thumbnails of the screen
// Creates the capture surface (screen size) and its mosaic-area set once, and registers them
// with the task controller, which copies the next rendered frame and its hidden areas in.
// Callers capture while the screen to be saved is still visible.
HRESULT CaptureScreenForThumbnail();
// Reduces the capture into target (or the shared thumbnail surface) at 160 x 90 with mosaic
// blocks of 5, the whole picture pixelated while a movie plays; before any capture, a black
// thumbnail. A failed thumbnail never stops a save: the result is always 0.
HRESULT MakeSaveThumbnails(CSSurface* target, bool moviePlaying);
// Whether the game records a movie as playing (the movie flag of MakeSaveThumbnails).
bool PrepareLocalSaveData();
CSSurface* GetSaveThumbnailSurface();
CSSurface* GetSaveCaptureSurface();
void ReleaseSaveThumbnailSurfaces();
