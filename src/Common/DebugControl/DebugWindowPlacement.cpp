/*
 * Carries a debug window's rectangle and column layout between a list view, a byte record and a
 * file. Saving builds the record, writes it to a temporary file and renames that over the real
 * one; loading reads the file and passes the bytes to the parser, which mirrors the builder field
 * by field. The column functions read widths and order from the list view and put them back. The
 * builder and parser must change together, since offsets are fixed by position.
 */
#include "Common/DebugControl/DebugWindowPlacement.h"

#include <commctrl.h>

#include <cstring>
#include <cwchar>

#include "Common/main.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Report.h"

namespace {

// Reported when the bytes end too early, either inside the head or inside the column arrays; wrong
// content gives E_VM_DAMAGED instead.
constexpr HRESULT kShortRecord = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
// A placement file is a few hundred bytes; anything far larger is not one.
constexpr DWORD kMaxPlacementFileBytes = 64 * 1024;

// The cast brings back the sign: a Left of -8 is stored as 0xFFFFFFF8 and read as -8 again.
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(ByteOrder::GetU32(p)); }

}  // namespace

// Writes the magic, five head values, all widths, all order entries and the CRC. Three columns
// take 24 + 12 + 12 + 2 = 50 bytes. Only the width count is stored, so Order must have as many
// entries as Widths, or the parser looks for the CRC in the wrong place.
std::vector<uint8_t> BuildDebugWindowPlacement(const SDebugWindowPlacement& placement) {
    std::vector<uint8_t> bytes(kDebugPlacementMagic, kDebugPlacementMagic + 4);
    const int32_t head[] = {placement.Left, placement.Top, placement.Width, placement.Height,
                            static_cast<int32_t>(placement.Widths.size())};
    for (int32_t value : head) ByteOrder::AppendU32(bytes, static_cast<uint32_t>(value));
    for (int32_t width : placement.Widths) ByteOrder::AppendU32(bytes, static_cast<uint32_t>(width));
    for (int32_t index : placement.Order) ByteOrder::AppendU32(bytes, static_cast<uint32_t>(index));
    ByteOrder::AppendCrc(bytes, UpdateCrc16(bytes.data(), kDebugPlacementCheckedBytes, nullptr));
    return bytes;
}

HRESULT ParseDebugWindowPlacement(const uint8_t* bytes, size_t size, int32_t maxColumns, SDebugWindowPlacement* out) {
    if (!bytes || !out) FAIL_RETURN(E_INVALIDARG);
    // Checked before anything is read, and it also keeps the unsigned subtraction further down
    // from wrapping.
    if (size < kDebugPlacementCheckedBytes) FAIL_RETURN(kShortRecord);
    if (memcmp(bytes, kDebugPlacementMagic, 4) != 0) FAIL_RETURN(E_VM_DAMAGED);
    const int32_t n = GetI32(bytes + 20);
    // The count must be bounded before it is used for sizes; a negative one would turn into a huge
    // size_t.
    if (n < 0 || n > maxColumns) FAIL_RETURN(E_VM_DAMAGED);
    const size_t columnBytes = static_cast<size_t>(n) * 4;
    // Two arrays and the CRC must follow the head: 3 columns need 2 * 12 + 2 = 26 bytes. Extra
    // bytes at the end are tolerated.
    if (size - kDebugPlacementCheckedBytes < 2 * columnBytes + 2) FAIL_RETURN(kShortRecord);
    uint16_t crc = UpdateCrc16(bytes, kDebugPlacementCheckedBytes, nullptr);
    // Running the stored CRC through the same calculation leaves 0 when it matches the head. The
    // column arrays between them are skipped, as in the builder.
    UpdateCrc16(bytes + kDebugPlacementCheckedBytes + 2 * columnBytes, 2, &crc);
    if (crc != 0) FAIL_RETURN(E_VM_DAMAGED);
    // Filled locally and moved out at the end, so a rejected record leaves the caller's placement
    // untouched.
    SDebugWindowPlacement placement;
    placement.Left = GetI32(bytes + 4);
    placement.Top = GetI32(bytes + 8);
    placement.Width = GetI32(bytes + 12);
    placement.Height = GetI32(bytes + 16);
    const uint8_t* at = bytes + kDebugPlacementCheckedBytes;
    for (int32_t i = 0; i < n; ++i) placement.Widths.push_back(GetI32(at + 4 * i));
    at += columnBytes;
    for (int32_t i = 0; i < n; ++i) placement.Order.push_back(GetI32(at + 4 * i));
    *out = std::move(placement);
    return S_OK;
}

bool FormatDebugPlacementPath(wchar_t* out, const wchar_t* windowName) {
    if (!out || !windowName) FAIL_RETURN(false);
    // A window named Log gets dbw-Log.ini. No separator is inserted, so the folder text has to end
    // with its own.
    const int written = swprintf(out, kDebugPlacementPathChars, L"%lsdbw-%ls.ini", GetSaveFolder(), windowName);
    if (written < 0 || static_cast<size_t>(written) >= kDebugPlacementPathChars) {
        // Leaves an empty string rather than a cut-off path that could name some other file.
        out[0] = 0;
        FAIL_RETURN(false);
    }
    return true;
}

bool CopyDebugWindowName(wchar_t* out, const wchar_t* name) {
    // A name of exactly kDebugWindowNameChars characters is refused too, because the terminator
    // needs the last place; out must hold that many characters.
    if (!out || !name || !name[0] || wcslen(name) >= kDebugWindowNameChars) FAIL_RETURN(false);
    wcscpy(out, name);
    return true;
}

bool LoadDebugPlacementFile(const wchar_t* path, int32_t maxColumns, SDebugWindowPlacement* out) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A file that cannot be opened is only a warning, while one that opens but cannot be read
        // or parsed is logged as an error.
        LogReport(SRC_LOC, REPORT_WARNING, L"ini file open failed. : %ls : code=%u", path,
                  static_cast<unsigned>(GetLastError()));
        return false;
    }
    std::vector<uint8_t> bytes;
    LARGE_INTEGER size{};
    DWORD read = 0;
    bool ok = GetFileSizeEx(file, &size) != FALSE;
    if (!ok) REPORT_ERR();
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart < kMaxPlacementFileBytes ? size.QuadPart : kMaxPlacementFileBytes));
        // An empty file skips the read and is turned down by the parser. A read that delivers
        // fewer bytes than asked counts as a failure.
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                               read == bytes.size());
        if (!ok) REPORT_ERR();
    }
    CloseHandle(file);
    if (ok) ok = SUCCEEDED(ParseDebugWindowPlacement(bytes.data(), bytes.size(), maxColumns, out));
    if (!ok) LogReport(SRC_LOC, REPORT_ERROR, L"ini file load failed. : %ls", path);
    return ok;
}

bool SaveDebugPlacementFile(const wchar_t* path, const SDebugWindowPlacement& placement) {
    // The four extra characters hold ".tmp"; the terminator is already counted in
    // kDebugPlacementPathChars.
    wchar_t temporary[kDebugPlacementPathChars + 4];
    swprintf(temporary, kDebugPlacementPathChars + 4, L"%ls.tmp", path);
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ini file open failed. : code=%u", static_cast<unsigned>(GetLastError()));
        return false;
    }
    const std::vector<uint8_t> bytes = BuildDebugWindowPlacement(placement);
    DWORD written = 0;
    // The flush comes before the rename so that the real name never points to data that has not
    // been written out.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    if (!ok) REPORT_ERR();
    // The file was opened without sharing, so the rename below would fail while this handle is
    // open.
    CloseHandle(file);
    if (ok) {
        ok = MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!ok) REPORT_ERR();
    }
    if (!ok) {
        // Removes the half-made temporary file; an earlier placement file stays as it was.
        DeleteFileW(temporary);
        LogReport(SRC_LOC, REPORT_ERROR, L"ini file save failed.");
    }
    return ok;
}

int32_t GetListColumnCount(HWND list) {
    HWND header = list ? reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)) : nullptr;
    const LRESULT count = header ? SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    // A missing list, a missing header and the header's -1 on error all become 0, so callers can
    // loop and size arrays without further checks.
    return count > 0 ? static_cast<int32_t>(count) : 0;
}

// Widths are indexed by column, order by screen position: order[0] is the column shown leftmost.
// After false the vectors may hold zeros or partial values and must not be used.
bool ReadListColumnLayout(HWND list, std::vector<int32_t>* widths, std::vector<int32_t>* order) {
    const int32_t n = GetListColumnCount(list);
    widths->assign(n, 0);
    order->assign(n, 0);
    for (int32_t i = 0; i < n; ++i) {
        const LRESULT width = SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0);
        if (width < 0) FAIL_RETURN(false);
        (*widths)[i] = static_cast<int32_t>(width);
    }
    if (n > 0 && !SendMessageW(list, LVM_GETCOLUMNORDERARRAY, n, reinterpret_cast<LPARAM>(order->data())))
        FAIL_RETURN(false);
    return true;
}

// With as many entries as columns, each in range and none repeated, every column must occur once.
// {2, 0, 1} passes, {0, 0, 1} fails at the second 0, and an empty order passes.
bool IsColumnOrder(const std::vector<int32_t>& order) {
    std::vector<bool> seen(order.size(), false);
    for (int32_t index : order) {
        if (index < 0 || static_cast<size_t>(index) >= order.size() || seen[index]) return false;
        seen[index] = true;
    }
    return true;
}

bool ApplyListColumnLayout(HWND list, const std::vector<int32_t>& widths, const std::vector<int32_t>& order) {
    const int32_t n = GetListColumnCount(list);
    // A layout saved for a different number of columns is refused before anything is changed.
    if (static_cast<size_t>(n) != widths.size() || widths.size() != order.size()) return false;
    for (int32_t i = 0; i < n; ++i) SendMessageW(list, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(widths[i] & 0xFFFF, 0));
    // The order is not covered by the file's CRC: only a true permutation of the columns is applied.
    if (!IsColumnOrder(order)) {
        // The widths set above stay in force and the result is still true; only the order is
        // dropped.
        LogReport(SRC_LOC, REPORT_WARNING, L"column order ignored.");
    } else if (n > 0) {
        SendMessageW(list, LVM_SETCOLUMNORDERARRAY, n, reinterpret_cast<LPARAM>(order.data()));
    }
    return true;
}
