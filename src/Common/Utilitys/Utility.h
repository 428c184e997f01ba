// General utilities of the engine: names for logs, version and play time, the memory
// cursor with CRC-16, file and folder tests and pick dialogs; result-code mapping and the
// worker-job wrappers; and the content access that opens a content by archive and name
// from an archive or a loose file below the data folder.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Lib/app/File.h"
#include "Lib/app/TeskArc.h"

struct IDirectDrawSurface7;
class IThreadJob;

// --- names for logs ---
const wchar_t* GetGamePartName(uint32_t part);
const wchar_t* GetTrueFalseText(bool flag);
const wchar_t* GetYesNoText(bool flag);
const wchar_t* GetOnOffText(bool flag);
const wchar_t* GetEnableText(bool flag);
const wchar_t* GetGoodBadText(bool flag);

// --- version and play time ---
// Version word: major in the top byte, then minor, build, revision. Set once at start-up.
void SetProgramVersionWord(uint32_t version);
void GetProgramVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision);
uint64_t GetTotalPlayTime();
constexpr uint64_t MAX_PLAY_TIME_MS = 35999999999ull;  // 9999:59:59.999
int SplitPlayTime(uint64_t ms, uint32_t* hours, uint32_t* minutes, uint32_t* seconds, uint32_t* milliseconds);
int FormatPlayTime(wchar_t* buffer, size_t capacity, uint64_t ms);
int FormatPlayTimeMs(wchar_t* buffer, size_t capacity, uint64_t ms);

// --- memory cursor with CRC-16 ---
struct SBufferItem {
    void* Data;
    uint32_t Size;
};
bool WriteBufferData(uint8_t** cursor, uint32_t* remaining, const void* source, uint32_t n, uint16_t* crc);
bool ReadBufferData(const uint8_t** cursor, uint32_t* remaining, void* destination, uint32_t n, uint16_t* crc);
bool WriteBufferItems(const SBufferItem* items, uint32_t count, uint8_t** cursor, uint32_t* remaining, uint16_t* crc);
bool ReadBufferItems(const SBufferItem* items, uint32_t count, const uint8_t** cursor, uint32_t* remaining,
                     uint16_t* crc);

// --- sized blocks in files ---
// A block at the file's position: tag, byte count n (uint32), CRC-16 over both; the n bytes;
// CRC-16 over the tag followed by the n bytes. The reader bounds n by the rest of the file
// before it allocates; a wrong tag, a CRC that is not 0 or a count beyond the file is damage
// (0x8007049C), a failed read or write the HRESULT of the last Win32 error.
HRESULT WriteSizedBlock(IRWFile* file, const uint8_t tag[4], const std::vector<uint8_t>& bytes);
HRESULT ReadSizedBlock(IRFile* file, const uint8_t tag[4], std::vector<uint8_t>* bytes);

// --- files and folders ---
bool IsExistingFile(const wchar_t* path);
bool IsExistingFolder(const wchar_t* path);
// Both take a path buffer of at least 260 characters holding at most 259.
bool ChooseFile(wchar_t* path, HWND owner, const wchar_t* title, const wchar_t* filter);
bool ChooseFolder(wchar_t* path, HWND owner, const wchar_t* title);

// --- other ---
void NotifyPartStart();
int GetVideoSpecText(std::wstring& text);
void GetWindowSizeForMode(SIZE* size);
void VibrateOnFocus();
void VibrateBoth();
void DrawDebugCross(POINT point, int halfSize, HDC dc);
int SaveSurfaceAsBmp(const wchar_t* path, IDirectDrawSurface7* surface);

// --- result-code mapping and worker-job wrappers ---
HRESULT ArchiveErrorToHr(uint32_t code);
HRESULT ThreadWorkerResultToHr(uint32_t code);
uint32_t Win32ErrorToErrorKind(DWORD error, bool writing);
// The calls the wrappers make on the global worker; tests may script them (null: the worker).
struct SThreadWorkerCalls {
    uint32_t (*PostJob)(uint32_t* id, IThreadJob* job, uint32_t timeLimitMs);
    uint32_t (*WaitJob)(uint32_t id);
    uint32_t (*CancelJob)(uint32_t id);
    uint32_t (*GetJobResult)(uint32_t id, int32_t* runState, int32_t* resultValue);
};
void SetThreadWorkerCallsForTest(const SThreadWorkerCalls* calls);
HRESULT PostThreadJob(uint32_t* id, IThreadJob* job, uint32_t timeLimitMs);
HRESULT WaitThreadJob(uint32_t id);  // 0xFFFFFFFF waits for all
HRESULT CancelThreadJob(uint32_t id);
HRESULT GetThreadJobResult(uint32_t id);

// --- content lookups ---
constexpr HRESULT E_CONTENT_NOT_FOUND = static_cast<HRESULT>(0x80070490);  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
HRESULT ArchiveContentExists(const wchar_t* dataFolder, const wchar_t* archiveName, const wchar_t* contentName);
HRESULT ContentExists(const wchar_t* archiveName, const wchar_t* contentName, bool* inArchive);
HRESULT FindDefContent(const wchar_t* archiveName, wchar_t* path, size_t capacity, const wchar_t* baseName,
                       bool* compiled);

// --- content access ---
constexpr size_t CONTENT_PATH_CHARS = 520;
constexpr uint64_t MAX_LOOSE_CONTENT_SIZE = 0x0FFFFFFF;

// A content of an archive: a window on the archive file.
class CArchiveReader : public CPartialFile {
public:
    HRESULT DuplicateFileHandle(HANDLE* file);
};

// True when a name (an archive name or a content name) stays below the folder it is
// joined to: not rooted, no drive or stream prefix, and no ".." that climbs out.
bool IsContainedRelativeName(const wchar_t* name);

// The path of a loose data file: the data folder followed by the name ("%s%s"). Every loader
// builds its paths here: a name that leaves the data folder gives E_INVALIDARG, a path that does
// not fit the capacity STRSAFE_E_INSUFFICIENT_BUFFER; both are reported.
HRESULT BuildDataFilePath(wchar_t* out, size_t capacity, const wchar_t* name);

HRESULT OpenContent(CPartialFile* window, const wchar_t* archiveName, const wchar_t* contentName, int32_t* fromArchive);
HRESULT OpenContentByIndex(CPartialFile* window, const wchar_t* archiveName, uint32_t number, int32_t* fromArchive);
HRESULT FindDefFile(wchar_t* path, size_t capacity, const wchar_t* basePath, int32_t* binary);
HRESULT GetContentNumber(int32_t* number, const wchar_t* archiveName, const wchar_t* contentName);

HRESULT BuildLooseContentPath(wchar_t* out, size_t capacity, const wchar_t* dataFolder, const wchar_t* archiveName,
                              const wchar_t* contentName);
HRESULT BuildLooseContentPathByIndex(wchar_t* out, size_t capacity, const wchar_t* dataFolder,
                                     const wchar_t* archiveName, uint32_t number);
HRESULT OpenContentFromArchive(CPartialFile* window, const wchar_t* dataFolder, const wchar_t* archiveName,
                               const wchar_t* contentName);
HRESULT OpenContentFromArchiveByIndex(CPartialFile* window, const wchar_t* dataFolder, const wchar_t* archiveName,
                                      uint32_t number);
HRESULT OpenLooseContentFile(CPartialFile* window, const wchar_t* path);

// The smallest power of two, from 1 up to 2^31, not below the larger of a and b;
// 0xFFFFFFFF when the larger value exceeds 2^31.
uint32_t RoundUpToPowerOfTwo(uint32_t a, uint32_t b);

// Where contents come from: 0 archives only, 1 loose files only, 2 a loose file when it
// exists, else the archive. Fixed at build time (2); tests may choose another.
constexpr int32_t kDataSourceMode = 2;
int32_t GetDataSourceMode();
void SetDataSourceModeForTest(int32_t mode);
