// The engine's front door to the local saves: save files named, opened, checked, deleted,
// written and loaded by file index in the save folder; the game's local save data registered
// with the engine; the live members of the save header (play time, level, title) kept up to
// date. File indices: 0 the global save (never a local save), 1..100 the save screen's slots,
// 101..110 the auto saves, 111..120 the quick saves, 122..125 the game's state files.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/SaveControl/LocalSave.h"
#include "Common/SaveControl/LocalSaveData.h"

class CRWFile;
class CSSurface;

constexpr uint32_t kCurrentStateFileIndex = LOCAL_SAVE_STATE_FIRST;  // 122
constexpr int32_t kNoSaveSlot = -1;  // ShowSaveWriteError without a file line

// The header record of the save being made or just loaded.
extern SLocalSaveHeader g_LocalSaveHeader;

// ---- Files by index
// "<save folder>tavel%03u.bin" into a buffer of MAX_PATH units; false for a null buffer or a
// path that does not fit.
bool BuildLocalSaveFileName(wchar_t* buffer, uint32_t index);
// Opens the file read-only.
HRESULT OpenLocalSaveFile(CRWFile* file, uint32_t index);
// True when the path exists and is not a folder.
bool LocalSaveFileExists(uint32_t index);
// The file system's attribute word of the path; INVALID_FILE_ATTRIBUTES when missing.
DWORD GetLocalSaveFileAttributes(uint32_t index);
// The digest over the whole file, then the head and header.
HRESULT VerifyLocalSaveByIndex(uint32_t index);
// Deletes the file; the settings' last written save index is forgotten first when it is this
// one. Index 0 is refused.
bool DeleteLocalSaveFile(uint32_t index);

// ---- Making and loading a save
// The game writes its current state (state file 122), then the save is written from the
// header record, the thumbnail (the surface, else the registered set's thumbnail) and the four
// state files, through a temporary file: a failure leaves the previous save as it was.
// Optional out: the header and thumbnail as they now stand in the file.
HRESULT SaveLocalFile(uint32_t index, CSSurface* thumbnail, SLocalSaveHeader* storedHeader = nullptr,
                      SSaveThumbnailImage* storedThumbnail = nullptr);
// The same in two halves, for a save written on another thread. On the main thread: the game's
// state (state file 122's bytes; a game without them writes the file now), the save time and
// live header members handed to the game's data, the header record and the thumbnail's
// picture, gathered into a snapshot. On any thread: the snapshot written (state file 122 first).
struct SLocalSaveSnapshot {
    std::wstring Folder;
    uint32_t Index = 0;
    SLocalSaveHeader Header{};
    bool HasPicture = false;  // else a black thumbnail
    SSaveThumbnailImage Picture;
    bool HasState = false;  // state file 122's new bytes are State (else the file holds them)
    std::vector<uint8_t> State;
};
HRESULT GatherLocalSave(uint32_t index, CSSurface* thumbnail, SLocalSaveSnapshot* snapshot);
HRESULT WriteLocalSaveSnapshot(const SLocalSaveSnapshot& snapshot);
// The header and thumbnail as the written snapshot's file holds them.
void DescribeStoredSnapshot(const SLocalSaveSnapshot& snapshot, SLocalSaveHeader* storedHeader,
                            SSaveThumbnailImage* storedThumbnail);
// Unpacks the save into the state files and the header record, then the game reads state 122.
HRESULT LoadLocalFile(uint32_t index);
HRESULT SaveLocalSaveByIndex(uint32_t index, CSSurface* thumbnail, SLocalSaveHeader* storedHeader = nullptr,
                             SSaveThumbnailImage* storedThumbnail = nullptr);
HRESULT LoadLocalSaveByIndex(uint32_t index);
// A save with a black thumbnail and the scene's save title.
HRESULT SaveWithBlankThumbnail(uint32_t index);
// The same, asking the player whether to try again after each failure.
HRESULT SaveWithRetry(uint32_t index);
// The save screen's sequence: title (below 72 characters) and comment, the thumbnail of the
// capture, the save, then the settings file and the global save. 0 saved, 1 failed (the
// player was told), a failure code for a refused call.
HRESULT SaveFromSaveScreen(const wchar_t* title, const wchar_t* comment, uint32_t index);
// The error box of a failed save; the file line shows the file index as given, none for -1.
void ShowSaveWriteError(HRESULT hr, int32_t fileIndex);

// ---- The game's local save data
// Initialises the object and registers it, keeping its local variables and text state as the
// current ones, then starts it (its failure is returned; the object stays registered);
// E_INVALIDARG when the object or a part the engine works on is missing.
HRESULT AttachLocalSaveData(ILocalSaveData* data);
void DetachLocalSaveData();
ILocalSaveData* GetAttachedLocalSaveData();
// The private data of the registered object (its set's when it has one); null when none.
ILocalSavePrivateData* GetAttachedPrivateData();
// A new game's play state: local variables 0, text state cleared (skin "Normal"), header zeroed.
void ResetLocalPlayState();

// ---- Live header members
// Adds to the play time, which stops at 35,999,999,999 ms.
void AddPlayTime(uint32_t milliseconds);
// Levels above 3 are stored as 3.
void SetSaveLevel(uint32_t level);
uint32_t GetSaveLevel();
// The scene's save title (at most 36 characters) into the header.
void CopySaveTitleToHeader();
// Bit (n mod 32) of the header's flag word.
void SetSaveHeaderFlag(uint32_t bit);
bool IsSaveHeaderFlagSet(uint32_t bit);
// Hands the header's live members to the registered local save data (0x80040203 without one).
HRESULT HandLiveHeaderToLocalSaveData();

// While set, the frame adds its time to the play time (set by the adventure part).
void SetAdventurePartRunning(bool running);
bool IsAdventurePartRunning();
