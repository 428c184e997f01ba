// Archive fixtures for the data tests, built with the tools' archive writer.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lib/app/ArchiveFormat.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/TeskArc.h"
#include "common/ArchiveWriter.h"

// Deterministic content bytes for a content number.
inline std::vector<uint8_t> FixtureData(uint32_t number, uint32_t size) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(number * 37 + i * 11 + 5);
    return data;
}

struct SFixtureContent {
    std::wstring Name;
    std::vector<uint8_t> Data;
};

// A writer holding the given names with FixtureData of sizes 10 + 7 x number.
inline CArchiveWriter FixtureWriter(const std::vector<std::wstring>& names) {
    CArchiveWriter writer;
    for (size_t i = 0; i < names.size(); ++i)
        writer.Add(names[i], FixtureData(static_cast<uint32_t>(i), static_cast<uint32_t>(10 + 7 * i)));
    return writer;
}

// Rewrites the CRC-16 of the block [start, start + length) stored right after it.
inline void FixBlockCrc(std::vector<uint8_t>& bytes, uint64_t start, uint32_t length) {
    uint16_t crc = UpdateCrc16(bytes.data() + start, length, nullptr);
    bytes[start + length] = static_cast<uint8_t>(crc >> 8);
    bytes[start + length + 1] = static_cast<uint8_t>(crc & 0xFF);
}

inline void PutLE(std::vector<uint8_t>& bytes, uint64_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Opens a content by name or number and reads it whole through a window; the archive code.
inline uint32_t ReadArchiveContent(const std::wstring& path, const wchar_t* name, uint32_t number,
                                   std::vector<uint8_t>& data, ArchiveContentInfo* info = nullptr,
                                   bool wantNumber = false) {
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveContentInfo local;
    ArchiveContentInfo* out = info ? info : &local;
    uint32_t code = name ? OpenArchiveContentByName(&file, path.c_str(), name, nullptr, out, wantNumber)
                         : OpenArchiveContentByIndex(&file, path.c_str(), number, nullptr, out);
    if (code != ARCERR_OK) return code;
    CPartialFile window;
    HRESULT hr = window.Open(file, out->Size);
    CloseHandle(file);
    if (FAILED(hr)) return 0xFFFF;
    data.resize(out->Size);
    if (out->Size && FAILED(window.Read(data.data(), out->Size))) return 0xFFFE;
    return ARCERR_OK;
}
