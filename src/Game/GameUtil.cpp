#include "Game/GameUtil.h"

#include <cstring>

#include "Lib/app/Report.h"

const wchar_t kTestPlayMailslotName[] = L"\\\\.\\mailslot\\UlraTestPlayCommand";

// --- read buffer ---

HRESULT SGcReadBuffer::Resize(uint32_t size) {
    if (size > Capacity) {
        uint8_t* block = new uint8_t[size];
        delete[] Data;
        Data = block;
        Capacity = size;
        Size = 0;
    }
    Size = size;
    Position = 0;
    return S_OK;
}

void SGcReadBuffer::Free() {
    delete[] Data;
    Data = nullptr;
    Size = Capacity = Position = 0;
}

HRESULT SGcReadBuffer::ReadBytes(void* destination, uint32_t count) {
    if (Size - Position < count) return E_FAIL;
    if (count) std::memcpy(destination, Data + Position, count);
    Position += count;
    return S_OK;
}

HRESULT SGcReadBuffer::ReadWideString(wchar_t* destination, uint32_t capacity) {
    if (Size - Position < 4) return E_FAIL;
    const uint8_t* p = Data + Position;
    int32_t length = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    // The length comes from outside: it must be even, not negative, fit the destination
    // with its terminator, and not run past the bytes that remain.
    if (length < 0 || (length & 1) != 0) return E_FAIL;
    uint32_t chars = static_cast<uint32_t>(length) / 2;
    if (!destination || chars + 1 > capacity) return E_FAIL;
    if (Size - Position - 4 < static_cast<uint32_t>(length)) return E_FAIL;
    Position += 4;
    ReadBytes(destination, static_cast<uint32_t>(length));
    destination[chars] = 0;
    return S_OK;
}

// --- test-play receiver ---

CUlraGFEReceiver::CUlraGFEReceiver() : m_mailslot(INVALID_HANDLE_VALUE) { std::memset(m_fields, 0, sizeof(m_fields)); }

CUlraGFEReceiver::~CUlraGFEReceiver() {
    Close();
    m_buffer.Free();
}

HRESULT CUlraGFEReceiver::Open() {
    Close();
    m_mailslot = CreateMailslotW(kTestPlayMailslotName, 0, MAILSLOT_WAIT_FOREVER, nullptr);
    return m_mailslot == INVALID_HANDLE_VALUE ? E_FAIL : S_OK;
}

void CUlraGFEReceiver::Close() {
    if (m_mailslot != INVALID_HANDLE_VALUE) CloseHandle(m_mailslot);
    m_mailslot = INVALID_HANDLE_VALUE;
}

HRESULT CUlraGFEReceiver::Poll() {
    if (m_mailslot == INVALID_HANDLE_VALUE) return E_PENDING;
    std::memset(m_fields, 0, sizeof(m_fields));
    DWORD nextSize = 0, count = 0;
    if (!GetMailslotInfo(m_mailslot, nullptr, &nextSize, &count, nullptr) || nextSize == MAILSLOT_NO_MESSAGE)
        return 1;
    m_buffer.Resize(nextSize);
    DWORD read = 0;
    if (!ReadFile(m_mailslot, m_buffer.GetData(), nextSize, &read, nullptr))
        return ReportHResult(SRC_LOC, HRESULT_FROM_WIN32(GetLastError()));
    if (read == 0) return 1;
    // NUL-separated UTF-16 strings; the first five fill the fields, each cut to 259 characters.
    const wchar_t* text = reinterpret_cast<const wchar_t*>(m_buffer.GetData());
    uint32_t chars = read / sizeof(wchar_t), pos = 0;
    for (int field = 0; field < kFieldCount && pos < chars; ++field) {
        uint32_t start = pos;
        while (pos < chars && text[pos] != 0) ++pos;
        uint32_t length = std::min<uint32_t>(pos - start, kFieldChars - 1);
        std::memcpy(m_fields[field], text + start, length * sizeof(wchar_t));
        m_fields[field][length] = 0;
        ++pos;  // past the separator
    }
    return S_OK;
}
