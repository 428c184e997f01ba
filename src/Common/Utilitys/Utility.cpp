/*
 * Gathers the helpers shared by the program: log names, play time, CRC-checked buffers and blocks,
 * file dialogs, result-code mapping, worker-job wrappers and content access. Content is opened
 * from an archive in the data folder, from a loose file in a folder named after that archive, or
 * from whichever is found first, as the data source mode decides. Names are checked to stay inside
 * the data folder before they become paths. Most failures are logged with their source location
 * and returned as an HRESULT, and the content openers leave the window closed when opening fails.
 */
#include "Common/Utilitys/Utility.h"

#include <commdlg.h>
#include <ddraw.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "Common/ErrorReport.h"
#include "Common/Utilitys/StringUtility.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/user/PadVibration.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/app/CRC.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"
#include "Lib/app/File.h"

namespace {

// Four version parts of one byte each, with the major number in the highest byte.
uint32_t g_programVersion = 0;

// Logs at the caller's location and hands the code back, so a failed check can be a single return
// statement.
HRESULT ReportedError(const SSourceLocation& loc, HRESULT hr) {
    LogReport(loc, REPORT_ERROR, L"error");
    return hr;
}

bool IsFileAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// data folder + archive name ("%s%s"); false when it does not fit.
bool BuildArchivePath(wchar_t* out, size_t capacity, const wchar_t* dataFolder, const wchar_t* archiveName) {
    // The two texts are joined without a separator, so the data folder must already end in one.
    // swprintf returns a negative number when the result doesn't fit.
    int n = swprintf(out, capacity, L"%ls%ls", dataFolder, archiveName);
    return n >= 0 && static_cast<size_t>(n) < capacity;
}

using ByteOrder::PutU16;
using ByteOrder::PutU32;

}  // namespace

// --- names for logs ---

const wchar_t* GetGamePartName(uint32_t part) {
    static const wchar_t* const kNames[] = {L"Unknown", L"Initial",    L"Title",     L"Appendix",
                                            L"Adventure", L"Battle", L"Simulation", L"StaffRoll"};
    // Numbers past the table give a lower-case "unknown", which a log reader can tell from part 0,
    // "Unknown".
    return part < 8 ? kNames[part] : L"unknown";
}
const wchar_t* GetTrueFalseText(bool flag) { return flag ? L"true" : L"false"; }
const wchar_t* GetYesNoText(bool flag) { return flag ? L"yes" : L"no"; }
const wchar_t* GetOnOffText(bool flag) { return flag ? L"on" : L"off"; }
const wchar_t* GetEnableText(bool flag) { return flag ? L"enable" : L"disable"; }
const wchar_t* GetGoodBadText(bool flag) { return flag ? L"good" : L"bad"; }

// --- version and play time ---

void SetProgramVersionWord(uint32_t version) { g_programVersion = version; }

// Each output may be null. A version word of 0x01020304 gives 1, 2, 3 and 4.
void GetProgramVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision) {
    if (major) *major = (g_programVersion >> 24) & 0xFF;
    if (minor) *minor = (g_programVersion >> 16) & 0xFF;
    if (build) *build = (g_programVersion >> 8) & 0xFF;
    if (revision) *revision = g_programVersion & 0xFF;
}

uint64_t GetTotalPlayTime() { return g_LocalSaveHeader.PlayTimeMs; }

// Only the hours are not wrapped; they are bounded by the limit applied first. Below that limit,
// 3723004 ms splits into 1 hour, 2 minutes, 3 seconds and 4 milliseconds. Any output may be null.
int SplitPlayTime(uint64_t ms, uint32_t* hours, uint32_t* minutes, uint32_t* seconds, uint32_t* milliseconds) {
    if (ms > MAX_PLAY_TIME_MS) ms = MAX_PLAY_TIME_MS;
    if (hours) *hours = static_cast<uint32_t>(ms / 3600000);
    if (minutes) *minutes = static_cast<uint32_t>(ms / 60000 % 60);
    if (seconds) *seconds = static_cast<uint32_t>(ms / 1000 % 60);
    if (milliseconds) *milliseconds = static_cast<uint32_t>(ms % 1000);
    return 0;
}

int FormatPlayTime(wchar_t* buffer, size_t capacity, uint64_t ms) {
    uint32_t h, m, s;
    SplitPlayTime(ms, &h, &m, &s, nullptr);
    return swprintf(buffer, capacity, L"%u:%02u:%02u", h, m, s);
}

// Pads the hours to four places so that lines align: 3723004 ms becomes "   1:02:03.004", where
// FormatPlayTime gives "1:02:03". Both return swprintf's result, negative if the buffer is too
// small.
int FormatPlayTimeMs(wchar_t* buffer, size_t capacity, uint64_t ms) {
    uint32_t h, m, s, f;
    SplitPlayTime(ms, &h, &m, &s, &f);
    return swprintf(buffer, capacity, L"%4u:%02u:%02u.%03u", h, m, s, f);
}

// --- memory cursor with CRC-16 ---

bool WriteBufferData(uint8_t** cursor, uint32_t* remaining, const void* source, uint32_t n, uint16_t* crc) {
    // A null remaining means the caller has already made sure of the room, and a null crc leaves
    // the checksum out.
    if (!cursor || !*cursor || !source) return false;
    if (remaining) {
        // Checked before anything changes, so a write that doesn't fit leaves the cursor, the
        // count and the CRC as they were.
        if (*remaining < n) return false;
        *remaining -= n;
    }
    if (crc) UpdateCrc16(source, n, crc);
    memcpy(*cursor, source, n);
    *cursor += n;
    return true;
}

// Mirrors WriteBufferData: the CRC runs over the same bytes in the same order, so a reader that
// starts from the writer's initial value ends with the writer's result. Unlike the writer, it logs
// a failure.
bool ReadBufferData(const uint8_t** cursor, uint32_t* remaining, void* destination, uint32_t n, uint16_t* crc) {
    if (!cursor || !*cursor || !destination || (remaining && *remaining < n)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (remaining) *remaining -= n;
    memcpy(destination, *cursor, n);
    if (crc) UpdateCrc16(destination, n, crc);
    *cursor += n;
    return true;
}

// Stores no sizes or separators, so ReadBufferItems needs a list with the same sizes in the same
// order. A failure stops at that item; the ones before it stay written and the cursor stays moved.
bool WriteBufferItems(const SBufferItem* items, uint32_t count, uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!items && count) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!WriteBufferData(cursor, remaining, items[i].Data, items[i].Size, crc)) return false;
    return true;
}

bool ReadBufferItems(const SBufferItem* items, uint32_t count, const uint8_t** cursor, uint32_t* remaining,
                     uint16_t* crc) {
    if (!items && count) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadBufferData(cursor, remaining, items[i].Data, items[i].Size, crc)) return false;
    return true;
}

// --- sized blocks in files ---

namespace {
// Tag, payload length and header CRC.
constexpr uint32_t kSizedBlockHeader = 4 + 4 + 2;
}  // namespace

// Writes the tag, the length with its low byte first, a CRC of those eight bytes, the payload, and
// a second CRC. A length of 300 (0x12C) is stored as 2C 01 00 00. Both CRCs are stored high byte
// first, because ReadSizedBlock runs its checksum on through them and expects to end at 0.
HRESULT WriteSizedBlock(IRWFile* file, const uint8_t tag[4], const std::vector<uint8_t>& bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    uint8_t header[kSizedBlockHeader];
    std::memcpy(header, tag, 4);
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    const uint16_t headerCrc = UpdateCrc16(header, 8, nullptr);
    header[8] = static_cast<uint8_t>(headerCrc >> 8);
    header[9] = static_cast<uint8_t>(headerCrc);
    // The second CRC starts with the tag, which ties the payload to its kind and gives even an
    // empty block a checksum over real bytes.
    uint16_t crc = UpdateCrc16(tag, 4, nullptr);
    if (n) UpdateCrc16(bytes.data(), n, &crc);
    const uint8_t trailer[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    if (!WriteFileCrc16(file, header, kSizedBlockHeader, nullptr) || (n && !WriteFileCrc16(file, bytes.data(), n, nullptr)) ||
        !WriteFileCrc16(file, trailer, 2, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

// Fills a local vector and swaps it into the caller's only after both checksums pass, so a failed
// read leaves the caller's bytes as they were. The file position has moved by then and is not put
// back.
HRESULT ReadSizedBlock(IRFile* file, const uint8_t tag[4], std::vector<uint8_t>* bytes) {
    if (!bytes) FAIL_RETURN(E_INVALIDARG);
    uint8_t header[kSizedBlockHeader];
    uint16_t crc = 0;
    if (!ReadFileCrc16(file, header, kSizedBlockHeader, &crc)) return HRESULT_FROM_WIN32(GetLastError());
    // The header's own CRC was read as part of the ten bytes, so an intact header leaves 0. This
    // has to pass before the length is used.
    if (std::memcmp(header, tag, 4) != 0 || crc != 0) FAIL_RETURN(E_DATA_DAMAGED);
    const uint32_t n = static_cast<uint32_t>(header[4]) | (static_cast<uint32_t>(header[5]) << 8) |
                       (static_cast<uint32_t>(header[6]) << 16) | (static_cast<uint32_t>(header[7]) << 24);
    uint64_t position = 0, end = 0;
    HRESULT hr = file->GetPositionU64(&position);
    if (SUCCEEDED(hr)) hr = file->GetSizeU64(&end);
    if (FAILED(hr)) return hr;
    const uint64_t left = end > position ? end - position : 0;
    // Compares the length with what the file still holds before allocating, so a false length
    // can't ask for gigabytes. The 2 is the trailing CRC; adding it in 64 bits keeps a length near
    // 0xFFFFFFFF from wrapping to a small number.
    if (static_cast<uint64_t>(n) + 2 > left) FAIL_RETURN(E_DATA_DAMAGED);
    std::vector<uint8_t> block(n);
    crc = UpdateCrc16(tag, 4, nullptr);
    uint8_t trailer[2];
    // The checksum continues from the tag through the payload and the trailer, so it ends at 0
    // when all of them match.
    if ((n && !ReadFileCrc16(file, block.data(), n, &crc)) || !ReadFileCrc16(file, trailer, 2, &crc))
        return HRESULT_FROM_WIN32(GetLastError());
    if (crc != 0) FAIL_RETURN(E_DATA_DAMAGED);
    bytes->swap(block);
    return S_OK;
}

// --- files and folders ---

bool IsExistingFile(const wchar_t* path) { return path && IsFileAttributes(GetFileAttributesW(path)); }

bool IsExistingFolder(const wchar_t* path) {
    if (!path) return false;
    DWORD attributes = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so without the first
    // test a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// path is both the starting value and the result, and must have room for MAX_PATH characters. The
// dialog works on a copy, so cancelling leaves path unchanged.
bool ChooseFile(wchar_t* path, HWND owner, const wchar_t* title, const wchar_t* filter) {
    if (!path) return false;
    wchar_t chosen[MAX_PATH];
    wcsncpy(chosen, path, MAX_PATH - 1);
    // wcsncpy adds no terminator when the source fills the whole count.
    chosen[MAX_PATH - 1] = 0;
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = chosen;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_ENABLESIZING | OFN_FILEMUSTEXIST;
    if (!ShowModalOpenFileDialog(&ofn)) return false;
    wcscpy(path, chosen);
    return true;
}

namespace {
// The start folder can be selected only once the dialog exists, hence the wait for
// BFFM_INITIALIZED. TRUE tells the dialog that data is a path string and not an item list.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED && data) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}
}  // namespace

// As in ChooseFile, path needs MAX_PATH characters and changes only on success. The folder
// returned ends in a separator, so a file name can be added to it directly.
bool ChooseFolder(wchar_t* path, HWND owner, const wchar_t* title) {
    if (!path) return false;
    // The dialog opens on the deepest folder of the path that exists.
    wchar_t start[MAX_PATH];
    wcsncpy(start, path, MAX_PATH - 1);
    start[MAX_PATH - 1] = 0;
    // Cuts one component per round: if only "C:\a" exists, "C:\a\b\c" becomes "C:\a\b" and then
    // "C:\a". Text without a separator can't be shortened and ends the loop.
    while (start[0] && !IsExistingFolder(start)) {
        wchar_t* cut = nullptr;
        for (wchar_t* p = start; *p; ++p)
            if (*p == L'\\' || *p == L'/') cut = p;
        if (!cut) break;
        *cut = 0;
    }
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(start);
    PIDLIST_ABSOLUTE chosen = ShowModalFolderBrowser(&info, start);
    if (!chosen) return false;  // cancelled: the caller's path stays as it was
    wchar_t folder[MAX_PATH];
    bool ok = SHGetPathFromIDListW(chosen, folder) != FALSE;
    // The item list belongs to this function and is freed before the result is checked, so a
    // selection without a file system path doesn't leak it.
    CoTaskMemFree(chosen);
    if (!ok) return false;
    size_t length = wcslen(folder);
    if (length > 0 && folder[length - 1] != L'\\' && folder[length - 1] != L'/') {
        // Needs room for both the separator and the terminator within MAX_PATH.
        if (length + 1 >= MAX_PATH) return false;
        wcscat(folder, L"\\");
    }
    wcscpy(path, folder);
    return path[0] != 0;
}

// --- other ---

void NotifyPartStart() {}

int GetVideoSpecText(std::wstring& text) {
    text = L"検査機能は未実装です";
    return 0;
}

// Only mode 0 has a size of its own; the others yield 0 by 0, which the caller must tell apart
// from a real size.
void GetWindowSizeForMode(SIZE* size) {
    if (!size) return;
    if (g_systemInf.GetWindowSizeMode() == 0) {
        size->cx = 1280;
        size->cy = 720;
    } else {
        size->cx = 0;
        size->cy = 0;
    }
}

void VibrateOnFocus() {
    if (g_systemInf.IsVibrateOnFocus()) g_padVibration.SetMotor(1, 32767, 200);
}

void VibrateBoth() {
    g_padVibration.SetMotor(1, 65535, 500);
    g_padVibration.SetMotor(0, 65535, 500);
}

// LineTo leaves out its end point, so one is added to reach it: a halfSize of 3 draws arms of 7
// pixels centred on the point. The lines use the pen selected in dc.
void DrawDebugCross(POINT point, int halfSize, HDC dc) {
    MoveToEx(dc, point.x, point.y - halfSize, nullptr);
    LineTo(dc, point.x, point.y + halfSize + 1);
    MoveToEx(dc, point.x - halfSize, point.y, nullptr);
    LineTo(dc, point.x + halfSize + 1, point.y);
}

// Expects 16 bits per pixel, as it copies two bytes for each. If the surface can't be locked, the
// file holds just a header with zero width and height. Returns 0 without writing if the file can't
// be opened, otherwise the result of fclose.
int SaveSurfaceAsBmp(const wchar_t* path, IDirectDrawSurface7* surface) {
    FILE* file = path ? _wfopen(path, L"wb") : nullptr;
    if (!file) return 0;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    bool locked = surface && SUCCEEDED(surface->Lock(nullptr, &desc, DDLOCK_READONLY | DDLOCK_WAIT, nullptr));
    uint32_t width = locked ? desc.dwWidth : 0, height = locked ? desc.dwHeight : 0;
    // Bitmap rows are padded to a multiple of four bytes: a width of 3 takes 6 bytes and is stored
    // as 8.
    uint32_t rowBytes = (width * 2 + 3) & ~3u;
    uint8_t header[66] = {};
    header[0] = 'B';
    header[1] = 'M';
    // The 66 bytes are a 14-byte file header, a 40-byte info header and three 4-byte colour masks.
    // The pixels start right behind them.
    PutU32(header + 2, 66 + rowBytes * height);
    PutU32(header + 10, 66);
    PutU32(header + 14, 40);
    PutU32(header + 18, width);
    PutU32(header + 22, height);
    PutU16(header + 26, 1);
    PutU16(header + 28, 16);
    // Compression type 3 is BI_BITFIELDS: readers take the red, green and blue masks from the end
    // of the header, so the surface's own 16-bit layout needs no conversion.
    PutU32(header + 30, 3);
    PutU32(header + 34, rowBytes * height);
    if (locked) {
        PutU32(header + 54, desc.ddpfPixelFormat.dwRBitMask);
        PutU32(header + 58, desc.ddpfPixelFormat.dwGBitMask);
        PutU32(header + 62, desc.ddpfPixelFormat.dwBBitMask);
    }
    fwrite(header, 1, sizeof(header), file);
    if (locked) {
        std::vector<uint8_t> row(rowBytes, 0);
        // A positive height in the header means the bottom row comes first. Testing before the
        // decrement lets the unsigned counter include row 0 and stop there.
        for (uint32_t y = height; y-- > 0;) {
            // Surface rows lie lPitch bytes apart, which can be more than the pixels need, so each
            // is copied alone into the padded row.
            memcpy(row.data(), static_cast<const uint8_t*>(desc.lpSurface) + static_cast<size_t>(y) * desc.lPitch, width * 2);
            fwrite(row.data(), 1, rowBytes, file);
        }
        surface->Unlock(nullptr);
    }
    return fclose(file);
}

// --- result-code mapping ---

HRESULT ArchiveErrorToHr(uint32_t code) {
    // Indexed directly by the archive code, so the order must follow that numbering: code 22 gives
    // 0x80070002, file not found. A code past the end becomes the general failure 0x80004005.
    static const uint32_t kTable[24] = {
        0x00000000, 0x80004005, 0x800704C7, 0x80004005, 0x8007001E, 0x8007001D, 0x8007006E, 0x8007000E,
        0x80070057, 0x80004005, 0x8007049C, 0x8007049C, 0x8007049C, 0x80004005, 0x80004005, 0x80004005,
        0x80070019, 0x80004005, 0x8007049C, 0x8007000D, 0x80070005, 0x80070020, 0x80070002, 0x80070003,
    };
    return static_cast<HRESULT>(code < 24 ? kTable[code] : 0x80004005);
}

// Code 1 maps to 1 (S_FALSE), which SUCCEEDED accepts, so a caller that must tell it from 0 has to
// compare with S_OK.
HRESULT ThreadWorkerResultToHr(uint32_t code) {
    static const uint32_t kTable[15] = {
        0x00000000, 0x00000001, 0x800704C7, 0x80004005, 0x80004001, 0x80070057, 0x80070057, 0x80070006,
        0x80004005, 0x80004005, 0x80070490, 0x8000000A, 0x80071392, 0x80004005, 0x8000000A,
    };
    return static_cast<HRESULT>(code < 15 ? kTable[code] : 0x80004005);
}

uint32_t Win32ErrorToErrorKind(DWORD error, bool writing) {
    // Follows the rule of HRESULT_FROM_WIN32: error 5 becomes 0x80070005, while 0 and values that
    // are already failure HRESULTs, negative when signed, pass unchanged.
    HRESULT hr = static_cast<int32_t>(error) <= 0 ? static_cast<HRESULT>(error)
                                                  : static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
    return HResultToErrorKind(hr, writing);
}

// --- worker-job wrappers ---

namespace {
// The wrappers reach the global worker through this table, which tests may replace.
const SThreadWorkerCalls kGlobalWorker = {
    [](uint32_t* id, IThreadJob* job, uint32_t timeLimitMs) {
        return static_cast<uint32_t>(g_ThreadWorker.PostJob(id, job, timeLimitMs));
    },
    [](uint32_t id) { return static_cast<uint32_t>(g_ThreadWorker.WaitJob(id)); },
    [](uint32_t id) { return static_cast<uint32_t>(g_ThreadWorker.CancelJob(id)); },
    [](uint32_t id, int32_t* runState, int32_t* resultValue) {
        return static_cast<uint32_t>(g_ThreadWorker.GetJobResult(id, runState, resultValue));
    },
};
// Never null, since SetThreadWorkerCallsForTest puts the global table back when given null; the
// wrappers therefore call through it unchecked. Only the pointer is kept, so a replacement table
// must outlive its use.
const SThreadWorkerCalls* g_worker = &kGlobalWorker;

uint32_t ThreadWorkerPostJob(uint32_t* id, IThreadJob* job, uint32_t timeLimitMs) {
    return g_worker->PostJob(id, job, timeLimitMs);
}
uint32_t ThreadWorkerWaitJob(uint32_t id) { return g_worker->WaitJob(id); }
uint32_t ThreadWorkerCancelJob(uint32_t id) { return g_worker->CancelJob(id); }
uint32_t ThreadWorkerGetJobResult(uint32_t id, int32_t* runState, int32_t* resultValue) {
    return g_worker->GetJobResult(id, runState, resultValue);
}

// The location comes from the wrapper, so the log names the wrapper that failed and not this
// helper.
HRESULT WorkerCodeToReportedHr(const SSourceLocation& loc, uint32_t code) {
    if (code == 0) return S_OK;
    LogReport(loc, REPORT_ERROR, L"error : twr=%u", code);
    return ThreadWorkerResultToHr(code);
}
}  // namespace

void SetThreadWorkerCallsForTest(const SThreadWorkerCalls* calls) { g_worker = calls ? calls : &kGlobalWorker; }

HRESULT PostThreadJob(uint32_t* id, IThreadJob* job, uint32_t timeLimitMs) {
    return WorkerCodeToReportedHr(SRC_LOC, ThreadWorkerPostJob(id, job, timeLimitMs));
}

HRESULT WaitThreadJob(uint32_t id) { return WorkerCodeToReportedHr(SRC_LOC, ThreadWorkerWaitJob(id)); }

HRESULT CancelThreadJob(uint32_t id) { return WorkerCodeToReportedHr(SRC_LOC, ThreadWorkerCancelJob(id)); }

// Three answers are combined: code tells whether the query worked, state how far the job got, and
// value what the job itself returned. Each is looked at only when the one before allows it.
HRESULT GetThreadJobResult(uint32_t id) {
    int32_t state = 0, value = 0;
    uint32_t code = ThreadWorkerGetJobResult(id, &state, &value);
    if (code != 0) return ReportHResult(SRC_LOC, ThreadWorkerResultToHr(code));
    switch (state) {
    case 1:  // queued or running
        // Equal to S_FALSE, so SUCCEEDED is true for an unfinished job too; a caller that polls
        // must compare with S_OK.
        return 1;
    case 0:  // done
        if (value < 0) return ReportHResult(SRC_LOC, value);
        // A positive value is logged but still counts as success; only negative ones are failures.
        if (value > 0) LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return S_OK;
    case 2:
        LogReport(SRC_LOC, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
        return E_VM_CANCELLED;
    case 13:
        // A failed job that left no failure code still failed.
        return ReportHResult(SRC_LOC, value < 0 ? value : E_FAIL);
    default:
        // Remaining states go through the same table as the call codes, so state 5 gives
        // 0x80070057.
        return ReportHResult(SRC_LOC, ThreadWorkerResultToHr(static_cast<uint32_t>(state)));
    }
}

// --- content access ---

namespace {
// A component naming a device (CON, NUL, COM1 and the like, with any extension) opens the
// device instead of a file in the folder.
bool IsDeviceName(const wchar_t* component, size_t length) {
    // The component is not terminated at its end, so comparisons go by length. Only the part
    // before the first dot counts, without trailing spaces: "nul .txt" is reduced to "nul" and
    // matches.
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    size_t base = 0;
    while (base < length && component[base] != L'.') ++base;
    while (base > 0 && component[base - 1] == L' ') --base;
    for (const wchar_t* device : kDevices)
        if (base == wcslen(device) && _wcsnicmp(component, device, base) == 0) return true;
    // Four characters exactly, so COM1 and LPT9 match while COM10 and COMA are ordinary names.
    if (base == 4 && (_wcsnicmp(component, L"COM", 3) == 0 || _wcsnicmp(component, L"LPT", 3) == 0))
        return component[3] >= L'0' && component[3] <= L'9';
    return false;
}
}  // namespace

// Judges the text alone, without touching the disk. Both kinds of separator count, and empty
// components from doubled separators are skipped.
bool IsContainedRelativeName(const wchar_t* name) {
    if (!name || !*name) return false;
    if (name[0] == L'\\' || name[0] == L'/') return false;  // rooted or a network path
    if (wcschr(name, L':')) return false;                    // drive prefix or stream name
    int depth = 0;
    const wchar_t* p = name;
    while (*p) {
        const wchar_t* end = p;
        while (*end && *end != L'\\' && *end != L'/') ++end;
        size_t length = static_cast<size_t>(end - p);
        // The system drops trailing dots and spaces of a component: "..." or ".. " would fold.
        size_t trimmed = length;
        while (trimmed > 0 && (p[trimmed - 1] == L'.' || p[trimmed - 1] == L' ')) --trimmed;
        if (length == 2 && p[0] == L'.' && p[1] == L'.') {
            // The depth may not drop below the starting folder even for a moment: "a\..\b" goes 1,
            // 0, 1 and passes, while "a\..\..\b" reaches -1 and fails.
            if (--depth < 0) return false;
        } else if (length == 1 && p[0] == L'.') {
        } else if (length > 0) {
            // Exact "." and ".." were handled above, so nothing left after trimming means a form
            // such as "..." or ".. ".
            if (trimmed == 0 || IsDeviceName(p, length)) return false;
            ++depth;
        }
        p = *end ? end + 1 : end;
    }
    return true;
}

HRESULT BuildDataFilePath(wchar_t* out, size_t capacity, const wchar_t* name) {
    if (out == nullptr || capacity == 0) return ReportedError(SRC_LOC, E_INVALIDARG);
    // Makes out an empty string first, so a refused name can't leave an old path behind.
    out[0] = 0;
    if (!IsContainedRelativeName(name)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : name leaves the data folder : \"%ls\"", name ? name : L"");
        return E_INVALIDARG;
    }
    const wchar_t* folder = GetDataFolder();
    const int n = _snwprintf(out, capacity, L"%ls%ls", folder ? folder : L"", name);
    // _snwprintf writes no terminator when the text fills the buffer or overflows it, so both
    // cases are treated as failures and the cut text is terminated here.
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        out[capacity - 1] = 0;
        return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

// The archive name without its extension becomes a folder: with data folder "D:\data\", archive
// "bg\town.arc" and content "day/a.png", the result is "D:\data\bg\town\day\a.png". Only the path
// is built; whether the file exists is left to the caller.
HRESULT BuildLooseContentPath(wchar_t* out, size_t capacity, const wchar_t* dataFolder, const wchar_t* archiveName,
                              const wchar_t* contentName) {
    if (!out || !dataFolder || !archiveName || !contentName) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (!IsContainedRelativeName(archiveName) || !IsContainedRelativeName(contentName)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : name leaves the data folder : file=\"%ls\", content=\"%ls\"",
                  archiveName, contentName);
        return E_INVALIDARG;
    }
    wchar_t folder[CONTENT_PATH_CHARS];
    // One character is held back because an archive name without an extension grows by the
    // separator added below.
    if (!BuildArchivePath(folder, CONTENT_PATH_CHARS - 1, dataFolder, archiveName)) return ReportedError(SRC_LOC, E_FAIL);
    // The archive's extension becomes the separator of its folder.
    wchar_t* extension = FindExtension(FindFileNameInPath(folder));
    wcscpy(extension, L"\\");
    wchar_t relative[CONTENT_PATH_CHARS];
    if (wcslen(contentName) >= CONTENT_PATH_CHARS) return ReportedError(SRC_LOC, E_FAIL);
    wcscpy(relative, contentName);
    // JoinPath splits only at backslashes, so a component behind a slash, ".." included, would
    // otherwise go unresolved.
    for (wchar_t* p = relative; *p; ++p)
        if (*p == L'/') *p = L'\\';
    if (JoinPath(out, capacity, folder, relative) != 0) return ReportedError(SRC_LOC, E_FAIL);
    return S_OK;
}

// The number means something only inside the archive, so the archive is opened to learn the
// content's name and closed again. It must therefore exist even when the content is then read from
// a loose file.
HRESULT BuildLooseContentPathByIndex(wchar_t* out, size_t capacity, const wchar_t* dataFolder,
                                     const wchar_t* archiveName, uint32_t number) {
    if (!out || !dataFolder || !archiveName) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (!IsContainedRelativeName(archiveName)) return ReportedError(SRC_LOC, E_INVALIDARG);
    wchar_t archivePath[CONTENT_PATH_CHARS];
    if (!BuildArchivePath(archivePath, CONTENT_PATH_CHARS, dataFolder, archiveName)) return ReportedError(SRC_LOC, E_FAIL);
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveContentInfo info;
    uint32_t code = OpenArchiveContentByIndex(&file, archivePath, number, nullptr, &info);
    if (code != ARCERR_OK) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return ArchiveErrorToHr(code);
    }
    CloseHandle(file);
    return BuildLooseContentPath(out, capacity, dataFolder, archiveName, info.Name);
}

namespace {
// Takes over the file handle and closes it whether or not Open succeeds, so callers must not use
// or close it afterwards.
HRESULT WindowOnArchiveContent(CPartialFile* window, HANDLE file, const ArchiveContentInfo& info) {
    HRESULT hr = window->Open(file, info.Size);
    CloseHandle(file);
    if (FAILED(hr)) {
        window->Close();
        return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}
}  // namespace

HRESULT OpenContentFromArchive(CPartialFile* window, const wchar_t* dataFolder, const wchar_t* archiveName,
                               const wchar_t* contentName) {
    if (!window || !dataFolder || !archiveName || !contentName) return ReportedError(SRC_LOC, E_INVALIDARG);
    // Only the archive name becomes part of a file path here; the content name is looked up inside
    // the archive and needs no such check.
    if (!IsContainedRelativeName(archiveName)) return ReportedError(SRC_LOC, E_INVALIDARG);
    wchar_t archivePath[CONTENT_PATH_CHARS];
    if (!BuildArchivePath(archivePath, CONTENT_PATH_CHARS, dataFolder, archiveName)) return ReportedError(SRC_LOC, E_FAIL);
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveContentInfo info;
    uint32_t code = OpenArchiveContentByName(&file, archivePath, contentName, nullptr, &info, false);
    if (code != ARCERR_OK) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return ArchiveErrorToHr(code);
    }
    return WindowOnArchiveContent(window, file, info);
}

HRESULT OpenContentFromArchiveByIndex(CPartialFile* window, const wchar_t* dataFolder, const wchar_t* archiveName,
                                      uint32_t number) {
    if (!window || !dataFolder || !archiveName) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (!IsContainedRelativeName(archiveName)) return ReportedError(SRC_LOC, E_INVALIDARG);
    wchar_t archivePath[CONTENT_PATH_CHARS];
    if (!BuildArchivePath(archivePath, CONTENT_PATH_CHARS, dataFolder, archiveName)) return ReportedError(SRC_LOC, E_FAIL);
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveContentInfo info;
    uint32_t code = OpenArchiveContentByIndex(&file, archivePath, number, nullptr, &info);
    if (code != ARCERR_OK) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return ArchiveErrorToHr(code);
    }
    return WindowOnArchiveContent(window, file, info);
}

HRESULT OpenLooseContentFile(CPartialFile* window, const wchar_t* path) {
    if (!window || !path) return ReportedError(SRC_LOC, E_INVALIDARG);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    int64_t size = 0;
    HRESULT hr = GetFileSize64(file, &size);
    // The size is checked against the limit while still 64 bits wide, before it is narrowed for
    // Open.
    if (SUCCEEDED(hr) && static_cast<uint64_t>(size) > MAX_LOOSE_CONTENT_SIZE) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        hr = E_DATA_DAMAGED;
    }
    if (SUCCEEDED(hr)) hr = window->Open(file, static_cast<uint32_t>(size));
    // Reached on success and failure alike, so the local handle is closed exactly once.
    CloseHandle(file);
    if (FAILED(hr)) window->Close();
    return hr;
}

// Mode 0 reads the archive, mode 1 the loose file, and mode 2 the loose file if it exists and the
// archive otherwise. Once the arguments pass, content opened earlier in the window is closed, even
// if the new open fails. fromArchive is optional and written only on success.
HRESULT OpenContent(CPartialFile* window, const wchar_t* archiveName, const wchar_t* contentName, int32_t* fromArchive) {
    if (!window || !archiveName || !contentName) return ReportedError(SRC_LOC, E_INVALIDARG);
    window->Close();
    const wchar_t* dataFolder = GetDataFolder();
    wchar_t loose[CONTENT_PATH_CHARS];
    HRESULT hr;
    int32_t flag;
    switch (GetDataSourceMode()) {
    case 0:
        flag = 1;
        hr = OpenContentFromArchive(window, dataFolder, archiveName, contentName);
        if (FAILED(hr))
            LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\", content=\"%ls\"", archiveName, contentName);
        break;
    case 1:
        flag = 0;
        hr = BuildLooseContentPath(loose, CONTENT_PATH_CHARS, dataFolder, archiveName, contentName);
        if (SUCCEEDED(hr)) hr = OpenLooseContentFile(window, loose);
        if (FAILED(hr)) LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\"", archiveName);
        break;
    case 2:
        hr = BuildLooseContentPath(loose, CONTENT_PATH_CHARS, dataFolder, archiveName, contentName);
        if (FAILED(hr)) {
            LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\", content=\"%ls\"", archiveName, contentName);
            return hr;
        }
        // Only a missing loose file leads to the archive. One that exists but can't be opened is
        // an error, so a broken replacement isn't hidden by the archived content.
        if (IsFileAttributes(GetFileAttributesW(loose))) {
            flag = 0;
            hr = OpenLooseContentFile(window, loose);
            if (FAILED(hr)) LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\". content=\"%ls\"", loose, contentName);
        } else {
            flag = 1;
            hr = OpenContentFromArchive(window, dataFolder, archiveName, contentName);
            if (FAILED(hr))
                LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\", content=\"%ls\"", archiveName, contentName);
        }
        break;
    default:
        return ReportedError(SRC_LOC, E_FAIL);
    }
    if (FAILED(hr)) {
        window->Close();
        return hr;
    }
    if (fromArchive) *fromArchive = flag;
    return S_OK;
}

// Uses the same modes as OpenContent but finds content by number. Modes 1 and 2 need the archive
// to turn the number into a name, so mode 2 fails without trying further if that lookup fails.
HRESULT OpenContentByIndex(CPartialFile* window, const wchar_t* archiveName, uint32_t number, int32_t* fromArchive) {
    if (!window || !archiveName) return ReportedError(SRC_LOC, E_INVALIDARG);
    window->Close();
    const wchar_t* dataFolder = GetDataFolder();
    wchar_t loose[CONTENT_PATH_CHARS];
    HRESULT hr;
    int32_t flag;
    switch (GetDataSourceMode()) {
    case 0:
        flag = 1;
        hr = OpenContentFromArchiveByIndex(window, dataFolder, archiveName, number);
        break;
    case 1:
        flag = 0;
        hr = BuildLooseContentPathByIndex(loose, CONTENT_PATH_CHARS, dataFolder, archiveName, number);
        if (SUCCEEDED(hr)) {
            hr = OpenLooseContentFile(window, loose);
            if (FAILED(hr)) LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\"", loose);
        }
        break;
    case 2:
        hr = BuildLooseContentPathByIndex(loose, CONTENT_PATH_CHARS, dataFolder, archiveName, number);
        if (SUCCEEDED(hr)) {
            if (IsFileAttributes(GetFileAttributesW(loose))) {
                flag = 0;
                hr = OpenLooseContentFile(window, loose);
                if (FAILED(hr)) LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\"", loose);
            } else {
                flag = 1;
                hr = OpenContentFromArchiveByIndex(window, dataFolder, archiveName, number);
            }
        }
        break;
    default:
        return ReportedError(SRC_LOC, E_FAIL);
    }
    if (FAILED(hr)) {
        // Records the archive and number for every failed open; the messages above add the loose
        // path where one was built.
        LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\", content=%u", archiveName, number);
        window->Close();
        return hr;
    }
    if (fromArchive) *fromArchive = flag;
    return S_OK;
}

// Tries the ".dtax" form before ".bin", so the first wins when both exist; binary then receives 0
// or 1. Neither output is touched on failure, and finding no file is returned without a log entry.
HRESULT FindDefFile(wchar_t* path, size_t capacity, const wchar_t* basePath, int32_t* binary) {
    if (!path || !basePath || !binary || wcslen(basePath) > 260) return ReportedError(SRC_LOC, E_INVALIDARG);
    static const wchar_t* const kExtensions[2] = {L".dtax", L".bin"};
    for (int32_t form = 0; form < 2; ++form) {
        wchar_t candidate[CONTENT_PATH_CHARS];
        swprintf(candidate, CONTENT_PATH_CHARS, L"%ls%ls", basePath, kExtensions[form]);
        if (!IsExistingFile(candidate)) continue;
        if (wcslen(candidate) >= capacity) return ReportedError(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
        wcscpy(path, candidate);
        *binary = form;
        return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// Opens the content only to read its number from the archive's information, then closes the handle
// again.
HRESULT GetContentNumber(int32_t* number, const wchar_t* archiveName, const wchar_t* contentName) {
    if (!number || !archiveName || !contentName) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (!IsContainedRelativeName(archiveName)) return ReportedError(SRC_LOC, E_INVALIDARG);
    wchar_t archivePath[CONTENT_PATH_CHARS];
    if (!BuildArchivePath(archivePath, CONTENT_PATH_CHARS, GetDataFolder(), archiveName))
        return ReportedError(SRC_LOC, E_FAIL);
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveContentInfo info;
    uint32_t code = OpenArchiveContentByName(&file, archivePath, contentName, nullptr, &info, true);
    if (code != ARCERR_OK) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : xr=%u", code);
        return ArchiveErrorToHr(code);
    }
    CloseHandle(file);
    *number = info.Number;
    return S_OK;
}

// --- content lookups ---

HRESULT ArchiveContentExists(const wchar_t* dataFolder, const wchar_t* archiveName, const wchar_t* contentName) {
    if (!dataFolder || !archiveName || !contentName) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (!IsContainedRelativeName(archiveName)) return ReportedError(SRC_LOC, E_INVALIDARG);
    wchar_t archivePath[CONTENT_PATH_CHARS];
    if (!BuildArchivePath(archivePath, CONTENT_PATH_CHARS, dataFolder, archiveName)) return ReportedError(SRC_LOC, E_FAIL);
    // A missing archive counts as missing content, not as an error, and isn't logged.
    if (!IsExistingFile(archivePath)) return E_CONTENT_NOT_FOUND;
    // Calls the two-argument overload, which takes the full archive path and returns an archive
    // code, so this isn't recursion.
    uint32_t code = ArchiveContentExists(archivePath, contentName);
    if (code == ARCERR_OK) return S_OK;
    if (code == ARCERR_NOT_FOUND) return E_CONTENT_NOT_FOUND;
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return ArchiveErrorToHr(code);
}

// Answers S_OK or E_CONTENT_NOT_FOUND for a completed search; other codes mean the search itself
// failed. It follows the same mode order as OpenContent.
HRESULT ContentExists(const wchar_t* archiveName, const wchar_t* contentName, bool* inArchive) {
    if (!archiveName || !contentName) return ReportedError(SRC_LOC, E_INVALIDARG);
    const wchar_t* dataFolder = GetDataFolder();
    int32_t mode = GetDataSourceMode();
    if (mode == 1 || mode == 2) {
        wchar_t loose[CONTENT_PATH_CHARS];
        HRESULT hr = BuildLooseContentPath(loose, CONTENT_PATH_CHARS, dataFolder, archiveName, contentName);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        bool exists = IsExistingFile(loose);
        // In mode 1 the loose folder has the last word. In mode 2 only a file that is there ends
        // the search.
        if (mode == 1 || exists) {
            if (inArchive) *inArchive = false;
            return exists ? S_OK : E_CONTENT_NOT_FOUND;
        }
    } else if (mode != 0) {
        return ReportedError(SRC_LOC, E_FAIL);
    }
    HRESULT hr = ArchiveContentExists(dataFolder, archiveName, contentName);
    if (SUCCEEDED(hr) || hr == E_CONTENT_NOT_FOUND) {
        // Set for a miss as well: it names the place searched last, not proof that the content is
        // there.
        if (inArchive) *inArchive = true;
        return hr;
    }
    return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"file=\"%ls\", content=\"%ls\"", archiveName, contentName);
}

// Works like FindDefFile, but a non-null archiveName searches through ContentExists; null treats
// baseName as a plain file path. The path returned for an archive is the content name with its
// extension.
HRESULT FindDefContent(const wchar_t* archiveName, wchar_t* path, size_t capacity, const wchar_t* baseName,
                       bool* compiled) {
    if (!path || !baseName || !compiled || wcslen(baseName) > 260) return ReportedError(SRC_LOC, E_INVALIDARG);
    static const wchar_t* const kExtensions[2] = {L".dtax", L".bin"};
    for (int form = 0; form < 2; ++form) {
        wchar_t candidate[CONTENT_PATH_CHARS];
        swprintf(candidate, CONTENT_PATH_CHARS, L"%ls%ls", baseName, kExtensions[form]);
        // Any failure of ContentExists, not just a miss, moves on to the next extension.
        bool found = archiveName ? SUCCEEDED(ContentExists(archiveName, candidate, nullptr)) : IsExistingFile(candidate);
        if (!found) continue;
        if (wcslen(candidate) >= capacity) return ReportedError(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
        wcscpy(path, candidate);
        *compiled = form == 1;
        return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// --- CArchiveReader ---

HRESULT CArchiveReader::DuplicateFileHandle(HANDLE* file) {
    if (!file) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    HANDLE process = GetCurrentProcess();
    // The caller owns the new handle and must close it. Both handles refer to one open file and
    // share its position, so seeking through one moves the other. TRUE makes the copy inheritable
    // by child processes.
    if (!DuplicateHandle(process, m_file, process, file, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return ReportHResult(SRC_LOC, HResultFromLastError());
    return S_OK;
}

// Gives the smallest power of two that is at least as large as both values: 100 and 64 give 128,
// and 0 and 0 give 1.
uint32_t RoundUpToPowerOfTwo(uint32_t a, uint32_t b) {
    const uint32_t larger = a > b ? a : b;
    // No larger power fits 32 bits; the shift below would reach 0 and the loop would never end.
    if (larger > 0x80000000u) return 0xFFFFFFFFu;
    uint32_t edge = 1;
    while (edge < larger) edge <<= 1;
    return edge;
}

namespace {
// Read again at each open or lookup, so a change applies from the next call on and leaves open
// windows alone.
int32_t g_dataSourceMode = kDataSourceMode;
}

int32_t GetDataSourceMode() { return g_dataSourceMode; }
void SetDataSourceModeForTest(int32_t mode) { g_dataSourceMode = mode; }
