// A record stream of fixed-size string fields with a running CRC-16. A string field
// is a 32-bit length L and L + 1 bytes: the Shift-JIS text with every byte rotated
// right by one bit, then zero bytes. The CRC covers the length bytes and the plain
// (unrotated) text and padding bytes; a stored CRC is two bytes, high byte first.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

class CCrcStringStream {
public:
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kMaxStringLength = 30000;  // the largest L a reader accepts

    CCrcStringStream();
    ~CCrcStringStream();

    uint8_t* Header() { return m_header; }
    HRESULT ReadHeader(HANDLE file);
    HRESULT WriteHeader(HANDLE file);

    void ResetCrc() { m_crc = 0; }
    uint16_t GetCrc() const { return m_crc; }
    HRESULT WriteCrc(HANDLE file);
    HRESULT CheckCrc(HANDLE file);
    HRESULT CheckCrcInMemory();

    HRESULT WriteBlock(HANDLE file, const void* data, int32_t length);
    HRESULT ReadBlock(HANDLE file, void* buffer, int32_t length);
    HRESULT ReadBlockFromMemory(HANDLE ignored, void* buffer, int32_t length);

    // sizeBytes is the byte size of the caller's wide buffer: L = sizeBytes / 2 - 1.
    HRESULT WriteString(HANDLE file, const wchar_t* text, uint32_t sizeBytes);
    // L = twice the number of characters of the text.
    HRESULT WriteStringSized(HANDLE file, const wchar_t* text);
    HRESULT ReadString(HANDLE file, wchar_t* buffer, uint32_t sizeBytes);
    HRESULT ReadStringFromMemory(HANDLE ignored, wchar_t* buffer, uint32_t sizeBytes);

    // Reads the whole file into memory and puts the read cursor at its start: 0, 1 for
    // an empty file, or a failure.
    HRESULT LoadFile(HANDLE file);

private:
    HRESULT Take(bool memory, HANDLE file, void* buffer, uint32_t count);
    HRESULT WriteField(HANDLE file, const wchar_t* text, size_t chars, uint32_t length);
    HRESULT ReadField(bool memory, HANDLE file, wchar_t* buffer, uint32_t sizeBytes);

    uint8_t m_header[kHeaderSize];
    uint16_t m_crc;
    std::unique_ptr<uint8_t[]> m_image;
    uint32_t m_imageSize;
    uint32_t m_cursor;
};
