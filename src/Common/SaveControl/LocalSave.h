// The local saves: one numbered file per save holding its header record, a thumbnail, the
// game's four state files and an MD5 digest (stored form in LocalSaveFormat.h). Writing goes
// through a temporary file that replaces the save only when complete; unpacking writes the
// state files as temporaries and renames them once all are written.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/SaveControl/LocalSaveFormat.h"

class IRFile;
class IRWFile;

// The header record of a save being made or just read.
struct SLocalSaveHeader {
    uint8_t Reserved[8];
    FILETIME SaveTime;  // local wall-clock time
    uint64_t PlayTimeMs;
    uint8_t Level;
    uint16_t Reserved2;
    uint32_t FlagWord;
    uint8_t Value;
    uint8_t SaveFlags;
    wchar_t Title[LOCAL_SAVE_TITLE_UNITS];
    wchar_t Comment[LOCAL_SAVE_COMMENT_UNITS];
    uint32_t Version;        // of the head read
    uint32_t Compatibility;  // the head's third number read
};

// A 32-bit picture in memory, one uint32 0x00RRGGBB per pixel, rows top to bottom.
struct SSaveThumbnailImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint32_t> Pixels;
};

// 0 for a local save version that is read, else "error" and 0x8004020A.
HRESULT CheckLocalSaveVersion(uint32_t version);

// "<folder>tavel%03u.bin"; folder ends with a backslash. False when it does not fit MAX_PATH.
bool BuildLocalSaveFileNameIn(wchar_t* buffer, const wchar_t* folder, uint32_t index);

// The thumbnail record: uint32 N, then the (0, 0)-(160, 90) part of the image as a PNG. Without
// an image a black thumbnail is written.
HRESULT WriteSaveThumbnail(IRWFile* file, const SSaveThumbnailImage* image);
// Reads N and decodes the PNG into image when one is given; the file is left exactly N bytes
// after the count whatever the decoder read. A picture that does not decode leaves image empty.
HRESULT ReadSaveThumbnail(IRFile* file, SSaveThumbnailImage* image);

// Reads and checks the head and the "HDR_" record, the thumbnail record when asked; optional
// out: the data table's offset.
HRESULT ReadLocalSaveHeader(IRFile* file, SLocalSaveHeader* header, bool readThumbnail, SSaveThumbnailImage* image,
                            uint32_t* tableOffset = nullptr);
// One state file's place in the save.
struct SLocalSaveStateEntry {
    uint32_t Offset;
    uint32_t Size;
};
// Reads the data table at its offset; each entry must lie between the table and the digest.
HRESULT ReadLocalSaveTable(IRFile* file, uint32_t tableOffset, SLocalSaveStateEntry entries[LOCAL_SAVE_STATE_COUNT]);
// From the file's position: reads the header and thumbnail, then unpacks the four state files into folder.
HRESULT ReadLocalSave(IRFile* file, SLocalSaveHeader* header, SSaveThumbnailImage* image, const wchar_t* folder);
// Checks the digest over the whole file, then the head and header.
HRESULT VerifyLocalSave(IRFile* file);
HRESULT VerifyLocalSaveFile(const wchar_t* path);

// The save with this file index in folder: built in memory with the state files 122..125 of
// folder and written in one call through a temporary file (index 0, the global save, is
// refused), and unpacked into the state files of the same folder.
// Optional out: the header and thumbnail as a reader of the new save will find them, so that a
// table of saves need not read the file back.
HRESULT WriteLocalSaveFile(const wchar_t* folder, uint32_t index, const SLocalSaveHeader& header,
                           const SSaveThumbnailImage* image, SLocalSaveHeader* storedHeader = nullptr,
                           SSaveThumbnailImage* storedThumbnail = nullptr);
// The same on any thread, with state file 122's new bytes given: they replace state file 122 of
// folder first (written as WriteLocalSaveStateFile writes it), then the save is built with them.
HRESULT WriteLocalSaveFileWithState(const wchar_t* folder, uint32_t index, const SLocalSaveHeader& header,
                                    const SSaveThumbnailImage* image, const std::vector<uint8_t>& currentState);
// The header and thumbnail a reader finds in a save written from header and image.
void DescribeStoredLocalSave(const SLocalSaveHeader& header, const SSaveThumbnailImage* image,
                             SLocalSaveHeader* storedHeader, SSaveThumbnailImage* storedThumbnail);
HRESULT UnpackLocalSaveFile(const wchar_t* folder, uint32_t index, SLocalSaveHeader* header);

// Writes a state file of folder (a working file, rewritten in place without waiting for the disk),
// after the saves still being written.
// The bytes of the state files 122..125 stay in memory with the file's size and time of
// writing, as do those a save unpacks: a save built later takes them from there instead of
// reading the file again, as long as the file on disk still has that size and time.
HRESULT WriteLocalSaveStateFile(const wchar_t* folder, uint32_t index, const std::vector<uint8_t>& bytes);
