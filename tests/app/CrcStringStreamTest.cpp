/*
 * Checks a stream that stores strings as fields of a four-byte length and encoded text, with a
 * running CRC that is written after them. A file is written and its bytes are inspected; then it
 * is read back both through the file handle and from an image loaded into memory, and both ways
 * must give the same texts and CRC. Further tests feed it texts that don't fit, damaged lengths, a
 * wrong CRC and an empty file. Reads must follow the order of the writes, since a field carries no
 * name or type.
 */
#include <gtest/gtest.h>

#include "Lib/app/CRC.h"
#include "Lib/app/CrcStringStream.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"

namespace {

HANDLE OpenForWrite(const std::wstring& path) {
    // Share mode 0 keeps others out while the handle is open, so a test must close it before
    // reading the file back. CREATE_ALWAYS empties an existing file.
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}
HANDLE OpenForRead(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

TEST(CrcStringStream, FieldLayoutAndShiftJisRoundTrip) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"s.bin");
    HANDLE file = OpenForWrite(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CCrcStringStream writer;
    std::memcpy(writer.Header(), "HEADER-OF-32-BYTES..............", 32);
    EXPECT_EQ(writer.WriteHeader(file), S_OK);
    wchar_t field[10] = L"日本語";
    // Sizes are passed in bytes: the 10 wide characters are 20 bytes and give L = 9, although the
    // text itself takes only 6 bytes in code page 932.
    EXPECT_EQ(writer.WriteString(file, field, sizeof(field)), S_OK);
    // The four characters are stored with L = 8, which is room for two bytes each, though this
    // text needs only 6.
    EXPECT_EQ(writer.WriteStringSized(file, L"かなAB"), S_OK);
    EXPECT_EQ(writer.WriteString(file, L"", 2), S_OK);  // L = 0: the length alone
    const uint16_t crc = writer.GetCrc();
    EXPECT_EQ(writer.WriteCrc(file), S_OK);
    CloseHandle(file);

    // 32 header bytes; L = 9 and 10 bytes; L = 8 and 9 bytes; L = 0; the CRC.
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    // The sum is 65. The first length is at 32 with its text at 36 to 45, the second length at 46
    // with its text at 50 to 58, the empty field's length at 59, and the CRC at 63 and 64.
    ASSERT_EQ(bytes.size(), 32u + 4 + 10 + 4 + 9 + 4 + 2);
    EXPECT_EQ(bytes[32], 9);
    EXPECT_EQ(bytes[33] | bytes[34] | bytes[35], 0);
    // The text is stored as code page 932 bytes rotated right by one bit: 日 is 0x93 0xFA.
    EXPECT_EQ(bytes[36], ((0x93 >> 1) | (0x93 << 7)) & 0xFF);
    // The low bit moves to the top: 0x93 became 0xC9 above, while 0xFA has a clear low bit and
    // becomes 0x7D.
    EXPECT_EQ(bytes[37], ((0xFA >> 1) | (0xFA << 7)) & 0xFF);
    // The text's 6 bytes end at offset 41, so this is the first unused byte of the field.
    EXPECT_EQ(bytes[42], 0);  // padding
    EXPECT_EQ(bytes[46], 8);
    // The CRC is stored with its high byte first, so the file ends with the low byte.
    EXPECT_EQ(bytes.back(), crc & 0xFF);

    for (int memory = 0; memory < 2; ++memory) {
        SCOPED_TRACE(memory ? "from memory" : "from the file");
        file = OpenForRead(path);
        CCrcStringStream reader;
        wchar_t text[10] = L"x";
        if (memory) {
            EXPECT_EQ(reader.LoadFile(file), S_OK);
            EXPECT_EQ(reader.ReadBlockFromMemory(nullptr, reader.Header(), 32), S_OK);
            // The stored CRC leaves out the 32 header bytes, so the sum must start afresh after
            // them. On the file path ReadHeader needs no such reset.
            reader.ResetCrc();
            EXPECT_EQ(reader.ReadStringFromMemory(nullptr, text, sizeof(text)), S_OK);
            EXPECT_STREQ(text, L"日本語");
            EXPECT_EQ(reader.ReadStringFromMemory(nullptr, text, sizeof(text)), S_OK);
            EXPECT_STREQ(text, L"かなAB");
            EXPECT_EQ(reader.ReadStringFromMemory(nullptr, text, sizeof(text)), S_OK);
            EXPECT_STREQ(text, L"");
            EXPECT_EQ(reader.CheckCrcInMemory(), S_OK);
            EXPECT_EQ(reader.CheckCrcInMemory(), static_cast<HRESULT>(0x80070026));  // never past the image
        } else {
            EXPECT_EQ(reader.ReadHeader(file), S_OK);
            EXPECT_EQ(std::memcmp(reader.Header(), "HEADER", 6), 0);
            EXPECT_EQ(reader.ReadString(file, text, sizeof(text)), S_OK);
            EXPECT_STREQ(text, L"日本語");
            EXPECT_EQ(reader.ReadString(file, text, sizeof(text)), S_OK);
            EXPECT_STREQ(text, L"かなAB");
            EXPECT_EQ(reader.ReadString(file, text, sizeof(text)), S_OK);
            EXPECT_STREQ(text, L"");
            EXPECT_EQ(reader.CheckCrc(file), S_OK);
        }
        EXPECT_EQ(reader.GetCrc(), crc);
        CloseHandle(file);
    }
}

TEST(CrcStringStream, TextThatDoesNotFitIsRefused) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"s.bin");
    HANDLE file = OpenForWrite(path);
    CCrcStringStream writer;
    // Nine two-byte characters need 18 bytes; a field for 10 wide characters holds 9 and a zero.
    wchar_t field[10] = L"漢字漢字漢字漢字漢";
    EXPECT_EQ(writer.WriteString(file, field, sizeof(field)), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(writer.GetCrc(), 0);  // nothing was written
    wchar_t exact[10] = L"漢字漢字a";  // 9 bytes
    // Four two-byte characters and one single byte make exactly L = 9, the longest text this field
    // accepts.
    EXPECT_EQ(writer.WriteString(file, exact, sizeof(exact)), S_OK);
    // One byte can't hold even a single wide character.
    EXPECT_EQ(writer.WriteString(file, field, 1), E_INVALIDARG);
    EXPECT_EQ(writer.WriteString(INVALID_HANDLE_VALUE, field, sizeof(field)), E_INVALIDARG);
    CloseHandle(file);
    // Only the 9-byte text reached the file, as 4 length bytes and a 10-byte field. The refused
    // calls added nothing.
    EXPECT_EQ(ReadWholeFile(path).size(), 4u + 10);

    // Reading into a buffer too small for the text is refused as well.
    file = OpenForRead(path);
    CCrcStringStream reader;
    wchar_t small[5] = L"zz";
    // The text has five characters and needs a sixth place for the terminator. On failure the
    // buffer is emptied, so the old "zz" can't be taken for a result.
    EXPECT_EQ(reader.ReadString(file, small, sizeof(small)), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(small, L"");
    CloseHandle(file);
}

TEST(CrcStringStream, DamagedFields) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"s.bin");
    // A stored length of 30001 is refused before any text is read.
    std::vector<uint8_t> bytes = {0x31, 0x75, 0x00, 0x00, 'a', 'b'};
    // The length is stored low byte first: 0x31 0x75 is 0x7531, or 30001.
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    HANDLE file = OpenForRead(path);
    CCrcStringStream reader;
    wchar_t text[16];
    EXPECT_EQ(reader.ReadString(file, text, sizeof(text)), static_cast<HRESULT>(0x8007049C));
    LARGE_INTEGER zero{}, at{};
    // Moving by zero from the current position only reports it. The value 4 shows that the length
    // alone was consumed.
    SetFilePointerEx(file, zero, &at, FILE_CURRENT);
    EXPECT_EQ(at.QuadPart, 4);
    CloseHandle(file);

    // A field longer than the image, and a wrong CRC.
    bytes = {0x05, 0x00, 0x00, 0x00, 'a'};
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    file = OpenForRead(path);
    EXPECT_EQ(reader.LoadFile(file), S_OK);
    // The length asks for 5 text bytes but the image has only one left.
    EXPECT_EQ(reader.ReadStringFromMemory(nullptr, text, sizeof(text)), static_cast<HRESULT>(0x80070026));
    CloseHandle(file);
    ASSERT_TRUE(WriteWholeFile(path, {0x12, 0x34}));
    file = OpenForRead(path);
    // The reader has already been used above, so its running CRC must be cleared before this
    // check.
    reader.ResetCrc();
    EXPECT_EQ(reader.CheckCrc(file), static_cast<HRESULT>(0x8007049C));
    CloseHandle(file);
    ASSERT_TRUE(WriteWholeFile(path, {}));
    file = OpenForRead(path);
    // The result 1 is a success code, so a caller that tests only for failure won't notice that
    // the file was empty.
    EXPECT_EQ(reader.LoadFile(file), 1);
    EXPECT_EQ(reader.ReadHeader(file), E_FAIL);
    CloseHandle(file);
}
