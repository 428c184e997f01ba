// Stored forms built by hand for the save data tests, and the deterministic mutation run
// shared by their readers' tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"

namespace SaveTestBytes {

// Little-endian fields appended one by one; BeginCrc..EndCrc appends the CRC-16 of the bytes
// between them, high byte first.
struct Bytes {
    std::vector<uint8_t> Data;
    size_t CrcStart = 0;

    Bytes& U8(uint32_t v) {
        Data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Bytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Bytes& Tag(uint32_t tag) { return U32(tag); }
    Bytes& Raw(const std::string& text) {
        Data.insert(Data.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& Raw(const char* text) { return Raw(std::string(text)); }
    Bytes& Zeros(size_t n) {
        Data.insert(Data.end(), n, 0);
        return *this;
    }
    // A UTF-16 text in a field of size bytes, zero-padded (cut when longer).
    Bytes& Text(const std::wstring& text, size_t size) {
        for (size_t i = 0; i < size / 2; ++i) U16(i < text.size() ? text[i] : 0);
        return *this;
    }
    Bytes& BeginCrc() {
        CrcStart = Data.size();
        return *this;
    }
    Bytes& EndCrc() {
        const uint16_t crc = UpdateCrc16(Data.data() + CrcStart, static_cast<uint32_t>(Data.size() - CrcStart), nullptr);
        return U8(crc >> 8).U8(crc);
    }
    Bytes& Append(const Bytes& other) {
        Data.insert(Data.end(), other.Data.begin(), other.Data.end());
        return *this;
    }
    Bytes Cut(size_t size) const {
        Bytes b = *this;
        b.Data.resize(size);
        return b;
    }
};

// The bytes an object's Write(IRWFile*) leaves in a fresh file.
template <class T>
std::vector<uint8_t> Written(const T& object) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"written.bin");
    {
        CRWFile file;
        EXPECT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
        EXPECT_EQ(object.Write(&file), S_OK);
    }
    return ReadWholeFile(path);
}

// Stores the CRC of [first, first + length) right after it (when the bytes hold it).
inline void RefitCrc(std::vector<uint8_t>& data, size_t first, size_t length) {
    if (first + length + 2 > data.size()) return;
    const uint16_t crc = UpdateCrc16(data.data() + first, static_cast<uint32_t>(length), nullptr);
    data[first + length] = static_cast<uint8_t>(crc >> 8);
    data[first + length + 1] = static_cast<uint8_t>(crc);
}

// One file kept open through a mutation run: each variant replaces its content in place, so
// that thousands of variants do not create and open thousands of files.
class CVariantFile {
public:
    CVariantFile() {
        const std::wstring path = m_folder.File(L"variant.bin");
        m_open = SUCCEEDED(m_file.Open(path.c_str(), true, true, true));
    }
    // The file holding exactly bytes, at its start; null when that failed.
    CRWFile* Hold(const std::vector<uint8_t>& bytes) {
        if (!m_open || FAILED(m_file.Seek(0, FILE_BEGIN))) return nullptr;
        if (!bytes.empty() && FAILED(m_file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())))) return nullptr;
        if (!SetEndOfFile(m_file.GetHandle()) || FAILED(m_file.Seek(0, FILE_BEGIN))) return nullptr;
        return &m_file;
    }

private:
    CTempFolder m_folder;
    CRWFile m_file;
    bool m_open = false;
};

using CrcRuns = std::vector<std::pair<size_t, size_t>>;

// Runs check over deterministic variants of good until at least minimum ran: every
// truncation, every byte set to a few telling values, then seeded random changes of one to
// four bytes; each changed variant gets its CRC runs re-fitted. check answers whether the
// variant ended acceptably. Returns the number of variants run.
inline size_t RunMutations(const std::vector<uint8_t>& good, const CrcRuns& runs, size_t minimum,
                           const std::function<bool(const std::vector<uint8_t>&)>& check) {
    size_t count = 0, failures = 0;
    auto run = [&](const std::vector<uint8_t>& variant, const char* kind, size_t detail) {
        ++count;
        if (!check(variant) && ++failures <= 10) ADD_FAILURE() << kind << " variant " << detail;
    };
    auto refitted = [&](std::vector<uint8_t> variant) {
        for (const auto& r : runs) RefitCrc(variant, r.first, r.second);
        return variant;
    };
    for (size_t n = 0; n < good.size(); ++n) run(std::vector<uint8_t>(good.begin(), good.begin() + n), "cut at", n);
    const uint8_t values[] = {0x00, 0xFF, 0x01, 0x7F, 0x80, 0x0A, 0x0B};
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t value : values) {
            if (good[i] == value) continue;
            std::vector<uint8_t> variant = good;
            variant[i] = value;
            run(refitted(variant), "byte", i);
        }
        std::vector<uint8_t> flipped = good;
        flipped[i] ^= 0x01;
        run(flipped, "unfitted byte", i);
    }
    std::mt19937 random(20260);
    while (count < minimum) {
        std::vector<uint8_t> variant = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) variant[random() % variant.size()] = static_cast<uint8_t>(random());
        if (random() % 8 == 0) variant.resize(random() % variant.size());
        run(refitted(variant), "random", count);
    }
    return count;
}

}  // namespace SaveTestBytes
