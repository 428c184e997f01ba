// The placement file of a debug window, "dbw-<name>.ini" in the save folder. Binary despite
// its extension, little-endian:
//   "DBLW", left, top, width, height, column count n   (int32 each; these 24 bytes are checked)
//   n column widths, n column order entries             (int32 each; not checked)
//   CRC-16 over the first 24 bytes, high byte first
// One reader and one writer, shared by every debug window.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

constexpr uint8_t kDebugPlacementMagic[4] = {'D', 'B', 'L', 'W'};
constexpr uint32_t kDebugPlacementCheckedBytes = 24;
constexpr size_t kDebugPlacementPathChars = 260;
constexpr size_t kDebugWindowNameChars = 65;  // 64 characters and the terminator

struct SDebugWindowPlacement {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<int32_t> Widths;  // by column index
    std::vector<int32_t> Order;   // display position to column index
};

std::vector<uint8_t> BuildDebugWindowPlacement(const SDebugWindowPlacement& placement);
// Reads a record: a wrong magic, a column count below 0 or above maxColumns, or a CRC residue
// other than 0 is E_VM_DAMAGED; a record cut short is HRESULT_FROM_WIN32(ERROR_HANDLE_EOF).
// Bytes after the record are not looked at. Each refusal reports "error".
HRESULT ParseDebugWindowPlacement(const uint8_t* bytes, size_t size, int32_t maxColumns, SDebugWindowPlacement* out);

// "%sdbw-%s.ini" of the save folder and the window name; false (with "error") when the
// path would not fit in kDebugPlacementPathChars: a cut path would name another file.
bool FormatDebugPlacementPath(wchar_t* out, const wchar_t* windowName);
// Copies a window name; false (with "error") for null, "" or a name over 64 characters.
bool CopyDebugWindowName(wchar_t* out, const wchar_t* name);

// Loads the file: an open failure is a warning "ini file open failed. : %s : code=%u", any
// other failure reports "ini file load failed. : %s"; false in both cases.
bool LoadDebugPlacementFile(const wchar_t* path, int32_t maxColumns, SDebugWindowPlacement* out);
// Writes the file anew through a temporary beside it, so a failed write leaves the old file
// as it was; failures report "ini file save failed.".
bool SaveDebugPlacementFile(const wchar_t* path, const SDebugWindowPlacement& placement);
// Columns of a report-view list: widths (a negative width is a failure) and display order.
bool ReadListColumnLayout(HWND list, std::vector<int32_t>* widths, std::vector<int32_t>* order);
// Whether the entries are each column index exactly once.
bool IsColumnOrder(const std::vector<int32_t>& order);
// Applies widths (low 16 bits of each) and the order to a list whose header has as many
// columns; false without a change when the counts differ. An order that is not a
// permutation of the columns is left out (with a warning).
bool ApplyListColumnLayout(HWND list, const std::vector<int32_t>& widths, const std::vector<int32_t>& order);
// The list's header column count, 0 when it has none.
int32_t GetListColumnCount(HWND list);
