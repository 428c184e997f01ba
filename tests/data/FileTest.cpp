/*
 * Checks CRWFile, CPartialFile, CMemoryRWFile and CDataChunk, along with the handle helpers
 * beneath them, against real files in temporary folders. A window is a range of a file that starts
 * where the source's pointer stands when it is opened, and it goes on sharing that pointer, so
 * seeks on the source have to come first. The disk and memory files are driven through IRWFile
 * with the same calls and must end up with equal bytes. The chunk test writes frames, walks them
 * with the header reader, then damages copies. Failures are compared as exact HRESULTs, because
 * the kinds of file report some errors differently.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"

namespace {

// Byte i holds (i * 7 + 3) mod 256, so the values start 3, 10, 17. As 7 is odd, no value repeats
// within 256 bytes, and data read from a slightly wrong offset shows up in a comparison.
std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// A 1,000-byte file positioned at `at`, as the source of a window.
struct WindowTest : testing::Test {
    // Members are initialised in the order of their declaration, so the folder has to come before
    // the path made from it.
    CTempFolder temp;
    std::wstring path = temp.File(L"data.bin");
    std::vector<uint8_t> bytes = Counting(1000);
    CRWFile source;
    void SetUp() override {
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        ASSERT_EQ(source.Open(path.c_str(), true, false, false), S_OK);
    }
    // The window starts wherever the source's pointer stands, hence the seek before the open. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    HRESULT OpenWindow(CPartialFile& window, int64_t at, uint32_t length) {
        EXPECT_EQ(source.Seek(at, FILE_BEGIN), S_OK);
        return window.Open(source.GetHandle(), length);
    }
};

TEST_F(WindowTest, OpensOnlyWithinTheFile) {
    CPartialFile window;
    // 100 + 901 = 1001 passes the end of the 1,000-byte file by one, while 100 + 900 below ends
    // exactly on it and is accepted.
    EXPECT_EQ(OpenWindow(window, 100, 901), E_INVALIDARG);
    EXPECT_EQ(window.GetHandle(), INVALID_HANDLE_VALUE);
    ASSERT_EQ(OpenWindow(window, 100, 900), S_OK);
    uint32_t size = 0;
    EXPECT_EQ(window.GetSize(&size), S_OK);
    EXPECT_EQ(size, 900u);
    EXPECT_EQ(window.Open(INVALID_HANDLE_VALUE, 1), E_INVALIDARG);
}

TEST_F(WindowTest, ReadsAndSeeksStayInsideTheWindow) {
    CPartialFile window;
    ASSERT_EQ(OpenWindow(window, 100, 10), S_OK);
    uint8_t buffer[16] = {};
    // More than the window holds: nothing is read although the file holds more.
    EXPECT_EQ(window.Read(buffer, 11), E_FILE_END);
    // Starts at a value other than the expected one, so the 0 below proves that the call wrote it
    // and that the refused read moved nothing.
    uint32_t position = 99;
    EXPECT_EQ(window.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0u);
    ASSERT_EQ(window.Read(buffer, 10), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), std::vector<uint8_t>(bytes.begin() + 100, bytes.begin() + 110));

    // Offset 10 is one past the last byte and a valid place to stand, but nothing can be read
    // there. Offset 11 below is already refused.
    int64_t distance = 10;
    EXPECT_EQ(window.Seek64(&distance, FILE_BEGIN), S_OK);
    EXPECT_EQ(window.Read(buffer, 1), E_FILE_END);
    distance = -1;
    EXPECT_EQ(window.Seek64(&distance, FILE_BEGIN), E_FILE_NEGATIVE_SEEK);
    distance = 11;
    EXPECT_EQ(window.Seek64(&distance, FILE_BEGIN), E_FILE_END);
    // Counted from the window's end: 10 - 3 = 7, which is byte 100 + 7 = 107 of the source. The
    // file's own end plays no part.
    distance = -3;
    EXPECT_EQ(window.Seek64(&distance, FILE_END), S_OK);
    EXPECT_EQ(window.Read(buffer, 3), S_OK);
    EXPECT_EQ(buffer[0], bytes[107]);
    // 7 is none of the move methods FILE_BEGIN, FILE_CURRENT and FILE_END, which are 0, 1 and 2.
    EXPECT_EQ(window.Seek(0, 7), E_INVALIDARG);
    EXPECT_EQ(window.Seek64(nullptr, FILE_BEGIN), E_INVALIDARG);
    EXPECT_EQ(window.Read(nullptr, 1), E_INVALIDARG);

    // The source shares the file pointer: moving it before the window shows through.
    ASSERT_EQ(source.Seek(50, FILE_BEGIN), S_OK);
    // The source now stands at 50 and the window begins at 100, so the relative position would be
    // -50. It is reported as an error and not as a negative number.
    int64_t where = 0;
    EXPECT_EQ(window.GetPosition64(&where), E_FILE_NEGATIVE_SEEK);

    uint8_t digest[16], expected[16];
    // The shared pointer is still outside the window here, so the digest must find the window's
    // start by itself. It covers the 10 bytes from offset 100.
    ASSERT_EQ(window.CalcMD5(digest), S_OK);
    CMD5 md5;
    md5.Init();
    md5.Update(bytes.data() + 100, 10);
    md5.Final(expected);
    EXPECT_EQ(memcmp(digest, expected, 16), 0);

    window.Close();
    EXPECT_EQ(window.Read(buffer, 1), E_HANDLE);
    // The null argument decides the result even though the window is closed, so arguments are
    // checked ahead of the handle.
    EXPECT_EQ(window.GetSize(nullptr), E_INVALIDARG);
}

TEST(RWFile, SizesPositionsAndTransfers) {
    CTempFolder temp;
    std::wstring path = temp.File(L"rw.bin");
    CRWFile file;
    // The file is not open yet: a null buffer gives E_INVALIDARG, and only a good buffer gets as
    // far as E_HANDLE.
    EXPECT_EQ(file.Read(nullptr, 1), E_INVALIDARG);
    uint8_t byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), E_HANDLE);
    ASSERT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
    std::vector<uint8_t> bytes = Counting(64);
    uint16_t crc = 0;
    ASSERT_EQ(file.WriteWithCrc16(bytes.data(), 64, &crc), S_OK);
    EXPECT_EQ(crc, UpdateCrc16(bytes.data(), 64, nullptr));
    EXPECT_EQ(file.Write(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(file.Seek64(nullptr, FILE_BEGIN), E_INVALIDARG);

    ASSERT_EQ(file.Seek(0, FILE_BEGIN), S_OK);
    // One byte larger than the file, so that the read below can ask for more than the 64 bytes
    // present.
    std::vector<uint8_t> back(65);
    EXPECT_EQ(file.Read(back.data(), 65), E_FILE_END);  // short read
    uint64_t size = 0;
    EXPECT_EQ(file.GetSizeU64(&size), S_OK);
    EXPECT_EQ(size, 64u);

    // Positions of 2^31 and more cannot be given as 32 bits.
    ASSERT_EQ(file.Seek(0x80000000ll, FILE_BEGIN), S_OK);
    uint32_t position = 0;
    EXPECT_EQ(file.GetPosition(&position), E_OUTOFMEMORY);
    int64_t position64 = 0;
    EXPECT_EQ(file.GetPosition64(&position64), S_OK);
    EXPECT_EQ(position64, 0x80000000ll);
    // A disk file passes on the Win32 error as an HRESULT, where the window and the memory file
    // answer E_FILE_NEGATIVE_SEEK.
    EXPECT_EQ(file.Seek(-1, FILE_BEGIN), HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));

    CRWFile copy(file.GetHandle());  // a duplicate of the handle
    EXPECT_NE(copy.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_NE(copy.GetHandle(), file.GetHandle());
    CRWFile none(INVALID_HANDLE_VALUE);
    EXPECT_EQ(none.GetHandle(), INVALID_HANDLE_VALUE);
}

TEST(RWFile, OpenFileHandleModesAndSharing) {
    CTempFolder temp;
    std::wstring path = temp.File(L"held.bin");
    HANDLE handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(OpenFileHandle(nullptr, path.c_str(), true, false, false), E_INVALIDARG);
    // These flags open only what exists, and the missing file is not created.
    EXPECT_EQ(OpenFileHandle(&handle, path.c_str(), true, false, false), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(OpenFileHandle(&handle, path.c_str(), false, true, false), S_OK);  // OPEN_ALWAYS creates
    // Held without sharing: every attempt meets the sharing violation.
    HANDLE second = INVALID_HANDLE_VALUE;
    EXPECT_EQ(OpenFileHandle(&second, path.c_str(), true, false, false), static_cast<HRESULT>(0x80070020));
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    // The holder has to be closed before the next call, or that call would fail for the sharing
    // violation whatever its flags.
    CloseHandle(handle);
    // With all three flags false the open fails. Any failure code will do, as failed HRESULTs are
    // negative.
    EXPECT_LT(OpenFileHandle(&second, path.c_str(), false, false, false), 0);
}

// The same calls on a disk file and a memory file leave the same bytes: writes that grow the
// file, a back-patch at the start, a seek past the end that leaves a gap of zeros.
TEST(MemoryRWFile, EndsWithTheBytesADiskFileGets) {
    CTempFolder temp;
    std::wstring path = temp.File(L"same.bin");
    CRWFile disk;
    ASSERT_EQ(disk.Open(path.c_str(), true, true, true), S_OK);
    CMemoryRWFile memory;
    const std::vector<uint8_t> bytes = Counting(40);
    for (IRWFile* file : {static_cast<IRWFile*>(&disk), static_cast<IRWFile*>(&memory)}) {
        uint16_t crc = 0;
        ASSERT_EQ(file->WriteWithCrc16(bytes.data(), 30, &crc), S_OK);
        EXPECT_EQ(crc, UpdateCrc16(bytes.data(), 30, nullptr));
        // Overwrites bytes 4 to 13 of the 30 written, so the position becomes 4 + 10 = 14 and the
        // size stays 30.
        ASSERT_EQ(file->Seek(4, FILE_BEGIN), S_OK);
        ASSERT_EQ(file->Write(bytes.data() + 30, 10), S_OK);
        uint64_t at = 0;
        ASSERT_EQ(file->GetPositionU64(&at), S_OK);
        EXPECT_EQ(at, 14u);
        // 30 + 5 = 35, so the three bytes that follow land on 35 to 37 and the size becomes 38.
        // Bytes 30 to 34 were never written and must read as zeros in both files.
        ASSERT_EQ(file->Seek(5, FILE_END), S_OK);
        ASSERT_EQ(file->Write(bytes.data(), 3), S_OK);
        ASSERT_EQ(file->Seek(-3, FILE_CURRENT), S_OK);
        uint8_t back[3] = {};
        ASSERT_EQ(file->Read(back, 3), S_OK);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3));
    }
    // Closed so that the path can be opened again for the comparison.
    disk.Close();
    EXPECT_EQ(memory.Bytes().size(), 38u);
    EXPECT_EQ(memory.Bytes(), ReadWholeFile(path));
    // The digest read through the file is the buffer's.
    uint8_t digest[16], direct[16];
    ASSERT_EQ(memory.CalcMD5(digest), S_OK);
    CMD5 md5;
    ASSERT_TRUE(md5.Update(memory.Bytes().data(), 38) && md5.Final(direct));
    EXPECT_EQ(0, memcmp(digest, direct, 16));
}

TEST(MemoryRWFile, RefusesReadsPastTheEndAndSeeksBeforeTheStart) {
    CMemoryRWFile file;
    const std::vector<uint8_t> bytes = Counting(8);
    ASSERT_EQ(file.Write(bytes.data(), 8), S_OK);
    ASSERT_EQ(file.Seek(2, FILE_BEGIN), S_OK);
    uint8_t back[8] = {};
    // 2 + 7 = 9 is one more than the 8 bytes held. The read is refused as a whole.
    EXPECT_EQ(file.Read(back, 7), E_FILE_END);
    int64_t at = 0;
    ASSERT_EQ(file.GetPosition64(&at), S_OK);
    EXPECT_EQ(at, 2);  // a refused read moves nothing
    EXPECT_EQ(file.Seek(-3, FILE_CURRENT), E_FILE_NEGATIVE_SEEK);
    // Seeking past the end is allowed and does not grow the file: the size checked below is still
    // 8.
    ASSERT_EQ(file.Seek(20, FILE_BEGIN), S_OK);
    EXPECT_EQ(file.Read(back, 1), E_FILE_END);
    EXPECT_EQ(file.Write(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(file.GetHandle(), INVALID_HANDLE_VALUE);
    uint32_t size = 0;
    ASSERT_EQ(file.GetSize(&size), S_OK);
    EXPECT_EQ(size, 8u);
}

TEST(DataChunk, FramesChunksWithTheirSizes) {
    CTempFolder temp;
    std::wstring path = temp.File(L"chunks.bin");
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
    CDataChunk chunk;
    // Ending a chunk that was never begun is harmless and told apart from success by S_FALSE. The
    // same holds for a second End.
    EXPECT_EQ(chunk.End(), S_FALSE);
    EXPECT_EQ(chunk.Begin(nullptr), E_INVALIDARG);
    CRWFile closed;
    EXPECT_EQ(chunk.Begin(&closed), E_INVALIDARG);
    // Begin is given no size. The length of a chunk is known only once it ends, by End or by the
    // next Begin.
    ASSERT_EQ(chunk.Begin(&file), S_OK);
    ASSERT_EQ(file.Write("abcde", 5), S_OK);
    ASSERT_EQ(chunk.Begin(&file), S_OK);  // ends the first chunk
    ASSERT_EQ(file.Write("xyz", 3), S_OK);
    ASSERT_EQ(chunk.End(), S_OK);
    EXPECT_EQ(chunk.End(), S_FALSE);
    file.Close();

    std::vector<uint8_t> bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.size(), 8u + 5u + 8u + 3u);
    EXPECT_EQ(bytes[0], 0xFA);
    EXPECT_EQ(bytes[1], 0xDA);
    // Running the CRC over data followed by its own CRC gives 0, so a reader can check all 8
    // header bytes in one pass.
    EXPECT_EQ(UpdateCrc16(bytes.data(), 8, nullptr), 0);  // header and its CRC

    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
    uint32_t size = 0;
    ASSERT_EQ(ReadDataChunkHeader(&file, &size), S_OK);
    EXPECT_EQ(size, 5u);
    // The header reader leaves the pointer at the data: 8 + 5 = 13 is the second header, and 13 +
    // 8 + 3 = 24 is the end of the file.
    ASSERT_EQ(file.Seek(5, FILE_CURRENT), S_OK);
    ASSERT_EQ(ReadDataChunkHeader(&file, &size), S_OK);
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(file.Seek(3, FILE_CURRENT), S_OK);
    // A clean end between chunks has its own code, so a loop over chunks can tell it from a
    // damaged header.
    EXPECT_EQ(ReadDataChunkHeader(&file, &size), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    uint16_t crc = 0;
    uint8_t header[8];
    ASSERT_EQ(file.Seek(0, FILE_BEGIN), S_OK);
    ASSERT_EQ(file.ReadWithCrc16(header, 8, &crc), S_OK);
    EXPECT_EQ(crc, 0);
    file.Close();

    // Swapped marker bytes, and a damaged size, are refused.
    for (int at : {0, 3}) {
        std::vector<uint8_t> damaged = bytes;
        if (at == 0) std::swap(damaged[0], damaged[1]);
        else damaged[at] ^= 0x01;
        ASSERT_TRUE(WriteWholeFile(path, damaged));
        ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        EXPECT_EQ(ReadDataChunkHeader(&file, &size), E_DATA_DAMAGED) << at;
        file.Close();
    }
}

TEST(FileHelpers, LastErrorAsHResult) {
    SetLastError(ERROR_ACCESS_DENIED);
    // The HRESULT is 0x80070000 with the Win32 code 5 in the low word.
    EXPECT_EQ(HResultFromLastError(), static_cast<HRESULT>(0x80070005));
    SetLastError(0);
    // Without a last error the result is S_OK, so a caller must not take the return value as proof
    // of a failure.
    EXPECT_EQ(HResultFromLastError(), 0);
    EXPECT_EQ(GetFileSize64(INVALID_HANDLE_VALUE, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetFilePosition64(INVALID_HANDLE_VALUE, nullptr), E_INVALIDARG);
    EXPECT_EQ(SetFilePosition64(INVALID_HANDLE_VALUE, nullptr, FILE_BEGIN), E_INVALIDARG);
}

}  // namespace
