/*
 * Moves raw blocks and padded text fields between the caller's buffers and a file, or out of a
 * memory image, while m_crc gathers the plain bytes. The string writers end in WriteField and the
 * string readers in ReadField, where Take hides which source is read. A reader has to repeat the
 * writer's calls in the same order, with ResetCrc at the start of a run and the CRC check at its
 * end. LoadFile must come before the memory reads, which share one cursor. The header stays
 * outside the CRC.
 */
#include "Lib/app/CrcStringStream.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"
#include "Lib/app/File.h"

namespace {

constexpr UINT kCodePage = 932;  // text in files is Shift-JIS, both ways

bool IsValid(HANDLE file) { return file != INVALID_HANDLE_VALUE && file != nullptr; }

HRESULT LastErrorResult() {
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK, so a failure without an error code becomes E_FAIL.
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// 0x41 is stored as 0xA0 and RotateLeft brings it back; a zero byte stays zero, so the padding
// looks the same in the file.
uint8_t RotateRight(uint8_t b) { return static_cast<uint8_t>((b >> 1) | (b << 7)); }
uint8_t RotateLeft(uint8_t b) { return static_cast<uint8_t>((b << 1) | (b >> 7)); }

}  // namespace

CCrcStringStream::CCrcStringStream() : m_header{}, m_crc(0), m_imageSize(0), m_cursor(0) {}
CCrcStringStream::~CCrcStringStream() = default;

HRESULT CCrcStringStream::ReadHeader(HANDLE file) {
    DWORD done = 0;
    // ReadFile succeeds at the end of a file with fewer bytes, so the count is checked too. This
    // failure is returned without a report.
    if (!IsValid(file) || !ReadFile(file, m_header, kHeaderSize, &done, nullptr) || done != kHeaderSize) return E_FAIL;
    return S_OK;
}

HRESULT CCrcStringStream::WriteHeader(HANDLE file) {
    if (!IsValid(file)) return REPORT_HR(E_INVALIDARG);
    DWORD done = 0;
    // A short write can succeed without setting an error; clearing the old code first keeps
    // LastErrorResult from returning a stale one.
    SetLastError(0);
    if (!WriteFile(file, m_header, kHeaderSize, &done, nullptr) || done != kHeaderSize) return REPORT_HR(LastErrorResult());
    return S_OK;
}

HRESULT CCrcStringStream::WriteCrc(HANDLE file) {
    if (!IsValid(file)) return REPORT_HR(E_INVALIDARG);
    const uint8_t bytes[2] = {static_cast<uint8_t>(m_crc >> 8), static_cast<uint8_t>(m_crc)};
    // The two stored bytes bypass m_crc, which keeps its value: the next run needs its own
    // ResetCrc.
    if (!WriteFileCrc16(file, bytes, 2, nullptr)) return REPORT_HR(LastErrorResult());
    return S_OK;
}

HRESULT CCrcStringStream::CheckCrc(HANDLE file) {
    if (!IsValid(file)) return REPORT_HR(E_INVALIDARG);
    uint8_t bytes[2];
    if (!ReadFileCrc16(file, bytes, 2, nullptr)) return REPORT_HR(LastErrorResult());
    // A mismatch gives E_DATA_DAMAGED, while a failed read gives the system's error, so the caller
    // can tell them apart.
    return (bytes[0] << 8 | bytes[1]) == m_crc ? S_OK : REPORT_HR(E_DATA_DAMAGED);
}

HRESULT CCrcStringStream::CheckCrcInMemory() {
    uint8_t bytes[2];
    // Moves the cursor past the two bytes even when they turn out not to match.
    HRESULT hr = Take(true, nullptr, bytes, 2);
    if (FAILED(hr)) return hr;
    return (bytes[0] << 8 | bytes[1]) == m_crc ? S_OK : REPORT_HR(E_DATA_DAMAGED);
}

HRESULT CCrcStringStream::WriteBlock(HANDLE file, const void* data, int32_t length) {
    if (!IsValid(file) || !data) return REPORT_HR(E_INVALIDARG);
    // Also guards the cast below, where -1 would become 4294967295. A null pointer has already
    // been refused, even for length 0.
    if (length <= 0) return S_OK;
    if (!WriteFileCrc16(file, data, static_cast<uint32_t>(length), &m_crc)) return REPORT_HR(LastErrorResult());
    return S_OK;
}

HRESULT CCrcStringStream::ReadBlock(HANDLE file, void* buffer, int32_t length) {
    if (!IsValid(file) || !buffer) return REPORT_HR(E_INVALIDARG);
    if (length <= 0) return S_OK;
    if (!ReadFileCrc16(file, buffer, static_cast<uint32_t>(length), &m_crc)) return REPORT_HR(LastErrorResult());
    return S_OK;
}

HRESULT CCrcStringStream::ReadBlockFromMemory(HANDLE, void* buffer, int32_t length) {
    if (!buffer) return REPORT_HR(E_INVALIDARG);
    if (length <= 0) return S_OK;
    HRESULT hr = Take(true, nullptr, buffer, static_cast<uint32_t>(length));
    // Runs only after a full copy, so a refused read changes neither the cursor nor the CRC.
    if (SUCCEEDED(hr)) UpdateCrc16(buffer, static_cast<uint32_t>(length), &m_crc);
    return hr;
}

// count bytes from the file or from the memory image, without touching the CRC.
HRESULT CCrcStringStream::Take(bool memory, HANDLE file, void* buffer, uint32_t count) {
    if (memory) {
        // m_cursor never exceeds m_imageSize, so the subtraction cannot wrap, whereas m_cursor +
        // count could.
        if (!m_image || count > m_imageSize - m_cursor) return REPORT_HR(E_FILE_END);  // never past the image
        std::memcpy(buffer, m_image.get() + m_cursor, count);
        m_cursor += count;
        return S_OK;
    }
    if (!ReadFileCrc16(file, buffer, count, nullptr)) return REPORT_HR(LastErrorResult());
    return S_OK;
}

HRESULT CCrcStringStream::WriteField(HANDLE file, const wchar_t* text, size_t chars, uint32_t length) {
    // The whole text must fit into the field with at least one zero byte after it;
    // what does not fit is refused before anything is written.
    std::vector<char> plain(static_cast<size_t>(length) + 1, 0);
    // The conversion returns 0 for zero characters, which would look like a failure; empty text is
    // just the zero bytes already in plain.
    if (chars > 0) {
        int n = WideCharToMultiByte(kCodePage, 0, text, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
        if (n <= 0 || static_cast<uint32_t>(n) > length) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
        WideCharToMultiByte(kCodePage, 0, text, static_cast<int>(chars), plain.data(), n, nullptr, nullptr);
    }
    uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    if (!WriteFileCrc16(file, head, 4, &m_crc)) return REPORT_HR(LastErrorResult());
    // A field of length 0 is its four length bytes alone, without the extra zero byte; ReadField
    // stops at the same point.
    if (length == 0) return S_OK;
    // The CRC must see the bytes before they are rotated, hence the null CRC in the write below.
    UpdateCrc16(plain.data(), length + 1, &m_crc);
    for (char& c : plain) c = static_cast<char>(RotateRight(static_cast<uint8_t>(c)));
    if (!WriteFileCrc16(file, plain.data(), length + 1, nullptr)) return REPORT_HR(LastErrorResult());
    return S_OK;
}

HRESULT CCrcStringStream::WriteString(HANDLE file, const wchar_t* text, uint32_t sizeBytes) {
    if (!IsValid(file) || !text || sizeBytes < 2) return REPORT_HR(E_INVALIDARG);
    // A 64-byte buffer gives length 31 and a field of 4 + 32 bytes. It takes 31 single-byte
    // characters but only 15 double-byte ones.
    const uint32_t length = sizeBytes / 2 - 1;
    if (length > kMaxStringLength) return REPORT_HR(E_INVALIDARG);  // a field no reader would take
    // The search stops at the buffer's end, so unterminated text is not read past it.
    return WriteField(file, text, wcsnlen(text, sizeBytes / 2), length);
}

HRESULT CCrcStringStream::WriteStringSized(HANDLE file, const wchar_t* text) {
    if (!IsValid(file) || !text) return REPORT_HR(E_INVALIDARG);
    const size_t chars = wcslen(text);
    if (chars > kMaxStringLength / 2) return REPORT_HR(E_INVALIDARG);
    // A UTF-16 unit needs at most two bytes in Shift-JIS, so the text fits. "AB" gives length 4
    // and nine bytes in the file.
    return WriteField(file, text, chars, static_cast<uint32_t>(chars * 2));
}

HRESULT CCrcStringStream::ReadField(bool memory, HANDLE file, wchar_t* buffer, uint32_t sizeBytes) {
    const uint32_t capacity = sizeBytes / 2;
    if (capacity == 0) return REPORT_HR(E_INVALIDARG);
    // Set first, so that every failure from here on leaves the caller an empty string.
    buffer[0] = 0;
    uint8_t head[4] = {};
    HRESULT hr = Take(memory, file, head, 4);
    if (FAILED(hr)) return hr;
    UpdateCrc16(head, 4, &m_crc);
    const uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
    if (length == 0) return S_OK;
    // Checked before the allocation, so a damaged length cannot ask for gigabytes.
    if (length > kMaxStringLength) return REPORT_HR(E_DATA_DAMAGED);
    // The field is converted as a whole, so that no two-byte character is split.
    std::vector<uint8_t> plain(static_cast<size_t>(length) + 1);
    if (FAILED(hr = Take(memory, file, plain.data(), length + 1))) return hr;
    // Undoes the rotation before the CRC runs, mirroring the order in WriteField.
    for (uint8_t& b : plain) b = RotateLeft(b);
    UpdateCrc16(plain.data(), length + 1, &m_crc);
    // The text ends at its first zero byte; the limit holds the scan inside the field if there is
    // none.
    const int bytes = static_cast<int>(strnlen(reinterpret_cast<const char*>(plain.data()), length + 1));
    if (bytes == 0) return S_OK;
    int n = MultiByteToWideChar(kCodePage, 0, reinterpret_cast<const char*>(plain.data()), bytes, nullptr, 0);
    // Equality is refused too, since the terminator needs a place: 32 characters of capacity take
    // 31 of text. The field is already consumed and in the CRC by now, so the stream stands at the
    // next one.
    if (n <= 0 || static_cast<uint32_t>(n) >= capacity) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    MultiByteToWideChar(kCodePage, 0, reinterpret_cast<const char*>(plain.data()), bytes, buffer, n);
    buffer[n] = 0;
    return S_OK;
}

HRESULT CCrcStringStream::ReadString(HANDLE file, wchar_t* buffer, uint32_t sizeBytes) {
    if (!IsValid(file) || !buffer) return REPORT_HR(E_INVALIDARG);
    return ReadField(false, file, buffer, sizeBytes);
}

HRESULT CCrcStringStream::ReadStringFromMemory(HANDLE, wchar_t* buffer, uint32_t sizeBytes) {
    if (!buffer) return REPORT_HR(E_INVALIDARG);
    return ReadField(true, nullptr, buffer, sizeBytes);
}

HRESULT CCrcStringStream::LoadFile(HANDLE file) {
    if (!IsValid(file)) return REPORT_HR(E_INVALIDARG);
    // The old image goes first: after a failure or an empty file, Take finds no image and refuses
    // reads. m_crc is left as it was.
    m_image.reset();
    m_imageSize = 0;
    m_cursor = 0;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return REPORT_HR(LastErrorResult());
    // 1 is a success code, so SUCCEEDED alone does not tell an empty file from a loaded one.
    if (size.QuadPart == 0) return 1;
    if (size.QuadPart > 0x7FFFFFFF) return REPORT_HR(E_OUTOFMEMORY);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[static_cast<size_t>(size.QuadPart)]);
    if (!image) return REPORT_HR(E_OUTOFMEMORY);
    LARGE_INTEGER start{};
    // The handle may stand anywhere, so it is moved to the start; the image is kept only once all
    // of it has been read.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
        !ReadFileCrc16(file, image.get(), static_cast<uint32_t>(size.QuadPart), nullptr))
        return REPORT_HR(LastErrorResult());
    m_image = std::move(image);
    m_imageSize = static_cast<uint32_t>(size.QuadPart);
    return S_OK;
}
