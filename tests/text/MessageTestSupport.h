// A scratch file behind a Win32 handle for the save-block tests of the message text: the
// writers write into it, its bytes are read back, and damaged bytes are put in for the readers.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lib/app/File.h"
#include "common/TestSupport.h"

class CScratchHandle {
public:
    explicit CScratchHandle(const wchar_t* name) {
        m_handle = CreateFileW(m_folder.File(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~CScratchHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    CScratchHandle(const CScratchHandle&) = delete;
    CScratchHandle& operator=(const CScratchHandle&) = delete;

    // Empties the file and rewinds; the file is ready for a writer.
    CRWFile* Empty() { return Put({}); }
    // Replaces the content and rewinds; the file is ready for a reader.
    CRWFile* Put(const std::vector<uint8_t>& bytes) {
        Rewind();
        DWORD done = 0;
        if (!bytes.empty()) WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        SetEndOfFile(m_handle);
        Rewind();
        if (m_rw.GetHandle() == INVALID_HANDLE_VALUE) m_rw.OpenFromHandle(m_handle);  // shares the position
        return &m_rw;
    }
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> bytes(GetFileSize(m_handle, nullptr));
        Rewind();
        DWORD done = 0;
        if (!bytes.empty()) ReadFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        Rewind();
        return bytes;
    }
    // The file position (how far a reader got).
    uint32_t Position() const { return SetFilePointer(m_handle, 0, nullptr, FILE_CURRENT); }
    void Rewind() const { SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN); }
    HANDLE Handle() const { return m_handle; }

private:
    CTempFolder m_folder;
    HANDLE m_handle;
    CRWFile m_rw;
};

// The program's CRC-16 of a byte run (as stored: high byte first).
inline uint16_t Crc16Of(const uint8_t* bytes, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}
