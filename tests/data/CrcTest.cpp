/*
 * Checks the CRC-16 and MD5 routines against published values, against a slow reference
 * calculation and in their file-based and piecewise forms. BitwiseCrc16 serves as the reference
 * for UpdateCrc16, which takes its starting value from the pointer it is given and writes the new
 * value back. The MD5 tests feed the same input whole, in pieces and as one buffer, and expect one
 * digest from the three.
 */
#include <gtest/gtest.h>

#include "Lib/app/CRC.h"
#include "common/TestSupport.h"

// A null CRC pointer means a start of 0 with the result only returned. An empty run gives back the
// starting value, even when the data pointer is null.
TEST(Crc16, CheckValueAndEmptyRun) {
    EXPECT_EQ(UpdateCrc16("123456789", 9, nullptr), 0x31C3);
    uint16_t crc = 0x1234;
    EXPECT_EQ(UpdateCrc16("x", 0, &crc), 0x1234);
    EXPECT_EQ(UpdateCrc16(nullptr, 0, nullptr), 0);
}

// The bit-by-bit rule the table-driven CRC must match, for every length, alignment and
// starting value.
static uint16_t BitwiseCrc16(const uint8_t* bytes, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i) {
        // The byte enters at the top of the register. From 0, the byte 0x01 gives 0x0100; seven
        // shifts bring it to 0x8000, and the eighth pushes the top bit out and leaves 0x1021.
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

TEST(Crc16, MatchesTheBitwiseRuleForEveryLengthAndStart) {
    uint8_t bytes[300];
    uint32_t seed = 12345;
    // A fixed seed makes a failure repeatable. The byte is taken from bits 16 to 23 because the
    // low bits of such a generator repeat after short periods.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    for (uint32_t offset = 0; offset < 4; ++offset)
        for (uint32_t length = 0; length <= 260; length += (length < 20 ? 1 : 37))
            for (uint16_t start : {0x0000, 0xFFFF, 0x1D0F}) {
                // A fresh copy each time, because UpdateCrc16 overwrites it; start is still needed
                // for the reference. Offset and length stay within 3 + 260 bytes, inside the
                // buffer of 300.
                uint16_t crc = start;
                ASSERT_EQ(BitwiseCrc16(bytes + offset, length, start), UpdateCrc16(bytes + offset, length, &crc))
                    << offset << " " << length << " " << start;
                EXPECT_EQ(BitwiseCrc16(bytes + offset, length, start), crc);
            }
}

TEST(Crc16, StoredBigEndianLeavesZeroResidueAndEveryBitFlipIsSeen) {
    uint8_t run[8] = {1, 2, 3, 0xFE, 0x80, 0x7F};
    uint16_t crc = UpdateCrc16(run, 6, nullptr);
    // High byte first is what brings the CRC over data and stored CRC to zero, so a reader can
    // check a record by running over both.
    run[6] = static_cast<uint8_t>(crc >> 8);
    run[7] = static_cast<uint8_t>(crc);
    EXPECT_EQ(UpdateCrc16(run, 8, nullptr), 0);
    for (int bit = 0; bit < 64; ++bit) {
        // Bit 13, for example, is bit 5 of byte 1. The 64 flips include the stored CRC itself, and
        // each is undone below so that only one bit is wrong at a time.
        run[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_NE(UpdateCrc16(run, 8, nullptr), 0) << "bit " << bit;
        run[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    }
}

TEST(Crc16, FileReadAndWriteKeepTheRunningValue) {
    CTempFolder dir;
    std::wstring path = dir.File(L"crc.bin");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    uint16_t crc = 0;
    ASSERT_TRUE(WriteFileCrc16(file, "123456789", 9, &crc));
    EXPECT_EQ(crc, 0x31C3);

    // The write left the file pointer at 9, so it goes back to the start before reading.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[16];
    uint16_t readCrc = 0;
    ASSERT_TRUE(ReadFileCrc16(file, buffer, 9, &readCrc));
    EXPECT_EQ(readCrc, 0x31C3);

    // A short read fails, keeps the CRC and leaves ERROR_HANDLE_EOF behind.
    SetFilePointer(file, 5, nullptr, FILE_BEGIN);
    // From position 5 only 4 of the 9 requested bytes remain. The last error is read straight
    // afterwards, before another API call can replace it.
    EXPECT_FALSE(ReadFileCrc16(file, buffer, 9, &readCrc));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    EXPECT_EQ(readCrc, 0x31C3);
    CloseHandle(file);
}

static std::wstring Md5Of(const std::string& text) {
    CMD5 md5;
    md5.Init();
    // EXPECT, not ASSERT: the latter returns without a value and does not compile in a function
    // that returns a string.
    EXPECT_TRUE(md5.Update(text.data(), static_cast<uint32_t>(text.size())));
    return md5.GetText();
}

TEST(Md5, Rfc1321Suite) {
    // The lengths run from 0 to 80. At 62 bytes the padding and length no longer fit the first
    // 64-byte block, and at 80 the data itself needs a second one.
    struct { const char* input; const wchar_t* digest; } cases[] = {
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Of(c.input), c.digest) << c.input;
        // The same digest when fed in pieces that straddle block boundaries.
        CMD5 md5;
        md5.Init();
        std::string input = c.input;
        // Nine pieces of 7 make 63 bytes, so for the longest input the tenth piece crosses the
        // block end at 64. The last piece is then 80 - 77 = 3 bytes.
        for (size_t i = 0; i < input.size(); i += 7)
            md5.Update(input.data() + i, static_cast<uint32_t>(std::min<size_t>(7, input.size() - i)));
        EXPECT_EQ(std::wstring(md5.GetText()), c.digest) << c.input;
        // The one-pass form over a heap block.
        uint8_t* block = static_cast<uint8_t*>(malloc(input.size() + 1));
        memcpy(block, input.data(), input.size());
        uint32_t state[4];
        ASSERT_TRUE(CalcMD5OfBuffer(&block, static_cast<uint32_t>(input.size()), state));
        uint8_t digest[16];
        // MD5 writes its four words low byte first, which is how they lie in memory on Windows, so
        // a plain copy gives the digest bytes.
        memcpy(digest, state, 16);
        wchar_t text[33];
        FormatMD5Text(text, digest);
        EXPECT_EQ(std::wstring(text), c.digest) << c.input;
        free(block);
    }
}

TEST(Md5, FinalTwiceAndContinuing) {
    CMD5 md5;
    md5.Init();
    md5.Update("ab", 2);
    uint8_t first[16], second[16];
    ASSERT_TRUE(md5.Final(first));
    // Final does not use up the context: a second call gives the same digest, and a later Update
    // continues from "ab" to the digest of "abc".
    ASSERT_TRUE(md5.Final(second));
    EXPECT_EQ(0, memcmp(first, second, 16));
    md5.Update("c", 1);
    EXPECT_EQ(std::wstring(md5.GetText()), L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(md5.Final(nullptr));
    EXPECT_FALSE(md5.Update(nullptr, 1));
}

TEST(Md5, RefusesATotalBeyondFourGigabytesAndKeepsItsContext) {
    CMD5 md5;
    md5.Init();
    ASSERT_TRUE(md5.Update("a", 1));
    // The length is checked before any byte is read: 1 + 0xFFFFFFFF does not fit the 32-bit total.
    static const uint8_t probe[1] = {0};
    EXPECT_FALSE(md5.Update(probe, 0xFFFFFFFFu));
    // Still the digest of a single "a": the refused call changed neither the count nor the state.
    EXPECT_EQ(std::wstring(md5.GetText()), L"0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, ParseText) {
    uint8_t digest[16];
    // Upper and lower case digits are accepted, while FormatMD5Text writes lower case only.
    ASSERT_EQ(ParseMD5Text(digest, L"D41D8CD98F00B204E9800998ecf8427e"), S_OK);
    wchar_t text[33];
    FormatMD5Text(text, digest);
    EXPECT_STREQ(text, L"d41d8cd98f00b204e9800998ecf8427e");
    // The first digit, the low digit of byte 8 and the very last digit, so a bad character is
    // noticed wherever it stands in a pair.
    for (int pos : {0, 17, 31}) {
        std::wstring bad = L"d41d8cd98f00b204e9800998ecf8427e";
        bad[pos] = L'g';
        EXPECT_EQ(ParseMD5Text(digest, bad.c_str()), static_cast<HRESULT>(0x8007000D)) << pos;
    }
    EXPECT_EQ(ParseMD5Text(nullptr, L"00"), E_INVALIDARG);
}
