// Local saves: the file against bytes built by hand, the header, thumbnail and state files read
// back, verification, refusals, writes that fail without touching the previous save, and a
// mutation run over the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Common/SaveControl/LocalSave.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"
#include "savedata/KillWhileWriting.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;

constexpr uint32_t kTableOffsetField = 9 + 12;  // T in the head record

class LocalSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_states = {{'A'}, {}, {'B', 'C', 'D'}, std::vector<uint8_t>(300)};
        for (size_t i = 0; i < m_states[3].size(); ++i) m_states[3][i] = static_cast<uint8_t>(i * 7);
        WriteStates(m_states);
        m_header = SLocalSaveHeader{};
        m_header.SaveTime = {0x11223344, 0x01D9AABB};
        m_header.PlayTimeMs = 0x0000000812345678ull;
        m_header.Level = 2;
        m_header.SaveFlags = 3;
        wcscpy(m_header.Title, L"ABCDEFGHIJKLMNOPQRST");                      // 20 characters
        wcscpy(m_header.Comment, L"0123456789abcdefghijklmnopqrstuvwxyzABCD");  // 40 characters
        m_image.Width = 200;  // wider than the thumbnail: only (0, 0)-(160, 90) is kept
        m_image.Height = 100;
        m_image.Pixels.resize(200 * 100);
        for (uint32_t y = 0; y < 100; ++y)
            for (uint32_t x = 0; x < 200; ++x) m_image.Pixels[y * 200 + x] = Pixel(x, y);
    }
    static uint32_t Pixel(uint32_t x, uint32_t y) { return ((x * 3) & 0xFF) << 16 | (y * 2) << 8 | ((x + y) & 0xFF); }

    std::wstring Folder() const { return m_folder.Path() + L"\\"; }
    std::wstring SavePath(uint32_t index) const {
        wchar_t path[MAX_PATH];
        EXPECT_TRUE(BuildLocalSaveFileNameIn(path, Folder().c_str(), index));
        return path;
    }
    void WriteStates(const std::vector<std::vector<uint8_t>>& states) {
        for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(WriteWholeFile(SavePath(122 + i), states[i]));
    }
    std::vector<std::vector<uint8_t>> ReadStates() const {
        std::vector<std::vector<uint8_t>> out;
        for (uint32_t i = 0; i < 4; ++i) out.push_back(ReadWholeFile(SavePath(122 + i)));
        return out;
    }
    std::vector<uint8_t> Save(uint32_t index = 1) {
        EXPECT_EQ(WriteLocalSaveFile(Folder().c_str(), index, m_header, &m_image), S_OK);
        return ReadWholeFile(SavePath(index));
    }

    CTempFolder m_folder;
    std::vector<std::vector<uint8_t>> m_states;
    SLocalSaveHeader m_header;
    SSaveThumbnailImage m_image;
};

// Stores the MD5 of all but the last 16 bytes in them.
void RefitDigest(std::vector<uint8_t>& data) {
    if (data.size() < 16) return;
    CMD5 md5;
    md5.Update(data.data(), static_cast<uint32_t>(data.size() - 16));
    md5.Final(data.data() + data.size() - 16);
}

TEST_F(LocalSaveTest, FileMatchesBytesBuiltByHand) {
    const std::vector<uint8_t> file = Save();
    ASSERT_GT(file.size(), 170u);
    const uint32_t n = ByteOrder::GetU32(file.data() + 166);
    const uint32_t t = 170 + n;
    ASSERT_LE(t, file.size());

    Bytes b;
    b.Raw("MISTtavel").BeginCrc().Raw("LOCL").U32(0x00010300).U32(0x00010000).U32(t).EndCrc();
    b.BeginCrc().Raw("HDR_").Zeros(8).U32(0x11223344).U32(0x01D9AABB).U32(0x12345678).U32(8);
    b.U8(2).U16(0).U32(0).U8(0).U8(3);
    b.Text(L"ABCDEFGHIJKLMNOPQRST", 36).Text(L"0123456789abcdefghijklmnopqrstuvwxyzABCD", 64).EndCrc();
    b.U32(n);
    b.Data.insert(b.Data.end(), file.begin() + 170, file.begin() + t);  // the PNG, checked by its read-back
    b.BeginCrc();
    uint32_t offset = t + 34;
    for (const auto& state : m_states) {
        b.U32(offset).U32(static_cast<uint32_t>(state.size()));
        offset += static_cast<uint32_t>(state.size());
    }
    b.EndCrc();
    for (const auto& state : m_states) b.Data.insert(b.Data.end(), state.begin(), state.end());
    b.Zeros(16);
    RefitDigest(b.Data);
    EXPECT_EQ(file, b.Data);
    // The PNG stream itself: signature and a 160 x 90 header.
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(file.data() + 170, signature, 8), 0);
    EXPECT_EQ(_byteswap_ulong(ByteOrder::GetU32(file.data() + 186)), 160u);
    EXPECT_EQ(_byteswap_ulong(ByteOrder::GetU32(file.data() + 190)), 90u);
}

// A save takes a state file this program wrote from memory, but only while the file on disk is
// still that one: a state file replaced by someone else since (with the same size or not) is
// packed as the disk holds it.
TEST_F(LocalSaveTest, AStateFileReplacedSinceTheProgramWroteItIsPackedAsOnDisk) {
    const auto packedState = [&](uint32_t slot) {
        CRWFile file;
        EXPECT_EQ(file.Open(SavePath(1).c_str(), true, false, false), S_OK);
        SLocalSaveHeader header{};
        uint32_t table = 0;
        SLocalSaveStateEntry entries[LOCAL_SAVE_STATE_COUNT];
        EXPECT_EQ(ReadLocalSaveHeader(&file, &header, false, nullptr, &table), S_OK);
        EXPECT_EQ(ReadLocalSaveTable(&file, table, entries), S_OK);
        const std::vector<uint8_t> bytes = ReadWholeFile(SavePath(1));
        return std::vector<uint8_t>(bytes.begin() + entries[slot].Offset,
                                    bytes.begin() + entries[slot].Offset + entries[slot].Size);
    };
    const std::vector<uint8_t> written = {'W', 'X', 'Y', 'Z'};
    ASSERT_EQ(WriteLocalSaveStateFile(Folder().c_str(), 122, written), S_OK);
    ASSERT_EQ(WriteLocalSaveStateFile(Folder().c_str(), 125, written), S_OK);
    EXPECT_EQ(ReadWholeFile(SavePath(122)), written);
    Save();
    EXPECT_EQ(packedState(0), written);
    EXPECT_EQ(packedState(3), written);
    EXPECT_EQ(packedState(1), m_states[1]);
    const std::vector<uint8_t> sameSize = {'a', 'b', 'c', 'd'}, longer = {'l', 'o', 'n', 'g', 'e', 'r'};
    ASSERT_TRUE(WriteWholeFile(SavePath(122), sameSize));
    ASSERT_TRUE(WriteWholeFile(SavePath(125), longer));
    Save();
    EXPECT_EQ(packedState(0), sameSize);
    EXPECT_EQ(packedState(3), longer);
    // The state files of another folder are not this folder's.
    CTempFolder other;
    ASSERT_EQ(WriteLocalSaveStateFile((other.Path() + L"\\").c_str(), 122, longer), S_OK);
    Save();
    EXPECT_EQ(packedState(0), sameSize);
}

// A state file is rewritten in place: a shorter one leaves nothing of the longer before it,
// and a read-only one is refused and kept.
TEST_F(LocalSaveTest, AStateFileIsRewrittenWholeAndAReadOnlyOneIsRefused) {
    const std::vector<uint8_t> longer(5000, 'L'), shorter = {'s', 'h', 'o', 'r', 't'};
    ASSERT_EQ(WriteLocalSaveStateFile(Folder().c_str(), 123, longer), S_OK);
    ASSERT_EQ(WriteLocalSaveStateFile(Folder().c_str(), 123, shorter), S_OK);
    EXPECT_EQ(ReadWholeFile(SavePath(123)), shorter);
    ASSERT_TRUE(SetFileAttributesW(SavePath(123).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(WriteLocalSaveStateFile(Folder().c_str(), 123, longer), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadWholeFile(SavePath(123)), shorter);
    ASSERT_TRUE(SetFileAttributesW(SavePath(123).c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(LocalSaveTest, SavedSlotVerifiesAndUnpacksHeaderThumbnailAndStates) {
    Save(1);
    EXPECT_EQ(VerifyLocalSaveFile(SavePath(1).c_str()), S_OK);

    CRWFile file;
    ASSERT_EQ(file.Open(SavePath(1).c_str(), true, false, false), S_OK);
    SLocalSaveHeader read{};
    SSaveThumbnailImage image;
    ASSERT_EQ(ReadLocalSaveHeader(&file, &read, true, &image), S_OK);
    EXPECT_STREQ(read.Title, L"ABCDEFGHIJKLMNOPQR");                  // the first 18
    EXPECT_STREQ(read.Comment, L"0123456789abcdefghijklmnopqrstuv");  // the first 32
    EXPECT_EQ(read.PlayTimeMs, m_header.PlayTimeMs);
    EXPECT_EQ(read.SaveTime.dwHighDateTime, m_header.SaveTime.dwHighDateTime);
    EXPECT_EQ(read.Level, 2);
    EXPECT_EQ(read.SaveFlags, 3);
    EXPECT_EQ(read.Version, 0x00010300u);
    ASSERT_EQ(image.Width, 160u);
    ASSERT_EQ(image.Height, 90u);
    for (uint32_t y : {0u, 45u, 89u})
        for (uint32_t x : {0u, 80u, 159u}) EXPECT_EQ(image.Pixels[y * 160 + x], Pixel(x, y)) << x << "," << y;
    file.Close();

    // The state files are replaced by the save's copies; no temporary file stays.
    WriteStates({{'x'}, {'y'}, {'z'}, {'w'}});
    SLocalSaveHeader unpacked{};
    ASSERT_EQ(UnpackLocalSaveFile(Folder().c_str(), 1, &unpacked), S_OK);
    EXPECT_EQ(ReadStates(), m_states);
    EXPECT_STREQ(unpacked.Title, L"ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(GetFileAttributesW((SavePath(122) + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LocalSaveTest, DamageAndVersionsAreRefused) {
    const std::vector<uint8_t> good = Save(1);
    const uint32_t t = ByteOrder::GetU32(good.data() + kTableOffsetField);
    auto verify = [&](const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(WriteWholeFile(SavePath(2), bytes));
        return VerifyLocalSaveFile(SavePath(2).c_str());
    };
    auto readHeader = [&](const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(WriteWholeFile(SavePath(2), bytes));
        CRWFile file;
        EXPECT_EQ(file.Open(SavePath(2).c_str(), true, false, false), S_OK);
        SLocalSaveHeader header{};
        return ReadLocalSaveHeader(&file, &header, true, nullptr);
    };
    // A flipped state byte: the header still reads, verification fails.
    std::vector<uint8_t> flipped = good;
    flipped[t + 34 + 2] ^= 0x40;
    EXPECT_EQ(readHeader(flipped), S_OK);
    EXPECT_EQ(verify(flipped), E_SAVE_DATA_DAMAGED);
    EXPECT_EQ(verify(std::vector<uint8_t>(good.begin(), good.begin() + 15)), E_SAVE_DATA_DAMAGED);

    // Head versions: the older ones read alike, a newer one is refused.
    struct {
        uint32_t Version;
        HRESULT Expected;
    } versions[] = {{0x00010000, S_OK}, {0x00010100, S_OK}, {0x00010200, S_OK}, {0x00010400, E_SAVE_VERSION},
                    {0x00010150, E_SAVE_VERSION}};
    for (const auto& v : versions) {
        std::vector<uint8_t> bytes = good;
        ByteOrder::PutU32(bytes.data() + 13, v.Version);
        SaveTestBytes::RefitCrc(bytes, 9, 16);
        RefitDigest(bytes);
        EXPECT_EQ(verify(bytes), v.Expected) << std::hex << v.Version;
        EXPECT_EQ(CheckLocalSaveVersion(v.Version), v.Expected);
    }
    // A table entry reaching into the digest is damage, and unpacking leaves the state files alone.
    std::vector<uint8_t> longEntry = good;
    ByteOrder::PutU32(longEntry.data() + t + 28, 300 + 1);
    SaveTestBytes::RefitCrc(longEntry, t, 32);
    RefitDigest(longEntry);
    ASSERT_TRUE(WriteWholeFile(SavePath(3), longEntry));
    WriteStates({{'x'}, {'y'}, {'z'}, {'w'}});
    SLocalSaveHeader header{};
    EXPECT_EQ(UnpackLocalSaveFile(Folder().c_str(), 3, &header), E_SAVE_DATA_DAMAGED);
    EXPECT_EQ(ReadStates(), (std::vector<std::vector<uint8_t>>{{'x'}, {'y'}, {'z'}, {'w'}}));
}

TEST_F(LocalSaveTest, FailedWriteLeavesThePreviousSave) {
    const std::vector<uint8_t> before = Save(1);
    m_header.Level = 1;
    // A state file missing: the save fails and the old file stays as it was.
    ASSERT_TRUE(DeleteFileW(SavePath(124).c_str()));
    EXPECT_TRUE(FAILED(WriteLocalSaveFile(Folder().c_str(), 1, m_header, &m_image)));
    EXPECT_EQ(ReadWholeFile(SavePath(1)), before);
    EXPECT_EQ(GetFileAttributesW((SavePath(1) + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    // A read-only save is refused before anything is written.
    WriteStates(m_states);
    ASSERT_TRUE(SetFileAttributesW(SavePath(1).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(WriteLocalSaveFile(Folder().c_str(), 1, m_header, &m_image), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    SetFileAttributesW(SavePath(1).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadWholeFile(SavePath(1)), before);
    // File index 0 is the global save: nothing is written.
    EXPECT_EQ(WriteLocalSaveFile(Folder().c_str(), 0, m_header, &m_image), E_INVALIDARG);
    EXPECT_EQ(GetFileAttributesW(SavePath(0).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LocalSaveTest, EmptyStateFileAndNoThumbnail) {
    m_states = {{}, {}, {'Q'}, {}};
    WriteStates(m_states);
    ASSERT_EQ(WriteLocalSaveFile(Folder().c_str(), 5, m_header, nullptr), S_OK);
    const std::vector<uint8_t> file = ReadWholeFile(SavePath(5));
    const uint32_t t = ByteOrder::GetU32(file.data() + kTableOffsetField);
    EXPECT_EQ(ByteOrder::GetU32(file.data() + t), t + 34);
    EXPECT_EQ(ByteOrder::GetU32(file.data() + t + 8), t + 34);  // size 0: the next starts at the same offset
    EXPECT_EQ(ByteOrder::GetU32(file.data() + t + 16), t + 34);
    EXPECT_EQ(ByteOrder::GetU32(file.data() + t + 24), t + 35);
    CRWFile reader;
    ASSERT_EQ(reader.Open(SavePath(5).c_str(), true, false, false), S_OK);
    SLocalSaveHeader header{};
    SSaveThumbnailImage image;
    ASSERT_EQ(ReadLocalSaveHeader(&reader, &header, true, &image), S_OK);
    ASSERT_EQ(image.Pixels.size(), 160u * 90u);
    EXPECT_EQ(image.Pixels[45 * 160 + 80], 0u);  // black
    WriteStates({{'x'}, {'y'}, {'z'}, {'w'}});
    ASSERT_EQ(reader.Seek(0, FILE_BEGIN), S_OK);
    EXPECT_EQ(ReadLocalSave(&reader, &header, nullptr, Folder().c_str()), S_OK);
    EXPECT_EQ(ReadStates(), m_states);
}

// Every variant, with its CRCs and digest re-fitted, ends with a code or with what its bytes
// hold: the state files unpacked are the table's slices and the texts are terminated.
TEST_F(LocalSaveTest, MutatedFilesEndWithACodeOrTheirContent) {
    m_states = {{'A', 'B'}, {'C'}, {}, {'D', 'E', 'F'}};
    WriteStates(m_states);
    SSaveThumbnailImage small;
    small.Width = 4;
    small.Height = 2;
    small.Pixels.assign(8, 0x123456);
    ASSERT_EQ(WriteLocalSaveFile(Folder().c_str(), 1, m_header, &small), S_OK);
    const std::vector<uint8_t> good = ReadWholeFile(SavePath(1));
    const uint32_t t = ByteOrder::GetU32(good.data() + kTableOffsetField);
    const SaveTestBytes::CrcRuns runs = {{9, 16}, {27, 137}, {t, 32}};
    CReportRecorder reports;  // the refusals are expected; kept off the log
    const std::vector<HRESULT> codes = {E_SAVE_DATA_DAMAGED, E_SAVE_VERSION, E_FILE_END};
    auto isCode = [&](HRESULT hr) { return std::find(codes.begin(), codes.end(), hr) != codes.end(); };
    size_t accepted = 0;
    const size_t count = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& variant) {
        std::vector<uint8_t> bytes = variant;
        RefitDigest(bytes);
        CMemoryFile file(bytes);
        const HRESULT verified = VerifyLocalSave(&file);
        if (FAILED(verified) && !isCode(verified)) return false;
        SLocalSaveHeader header{};
        SSaveThumbnailImage image;
        uint32_t table = 0;
        SLocalSaveStateEntry entries[4];
        if (FAILED(file.Seek(0, FILE_BEGIN))) return false;
        HRESULT hr = ReadLocalSaveHeader(&file, &header, true, &image, &table);
        if (SUCCEEDED(hr)) hr = ReadLocalSaveTable(&file, table, entries);
        if (FAILED(hr)) return isCode(hr);
        if (FAILED(verified)) return false;  // the header reads, so the digest and head must have passed
        if (header.Title[LOCAL_SAVE_TITLE_UNITS - 1] || header.Comment[LOCAL_SAVE_COMMENT_UNITS - 1]) return false;
        if (image.Width > LOCAL_SAVE_THUMBNAIL_MAX_SIDE || image.Pixels.size() != size_t(image.Width) * image.Height)
            return false;
        // Every 16th accepted variant is unpacked to disk: the state files are the table's slices.
        if (accepted++ % 16) return true;
        if (FAILED(file.Seek(0, FILE_BEGIN)) || FAILED(ReadLocalSave(&file, &header, nullptr, Folder().c_str())))
            return false;
        const auto states = ReadStates();
        for (uint32_t i = 0; i < 4; ++i)
            if (states[i] != std::vector<uint8_t>(bytes.begin() + entries[i].Offset,
                                                  bytes.begin() + entries[i].Offset + entries[i].Size))
                return false;
        return true;
    });
    EXPECT_GE(count, 10000u);
    EXPECT_GT(accepted, 0u);
}

}  // namespace

// The child: started by the test below, it saves slot 1 over and over, each time with the play
// time counting the saves, until it is killed.
TEST(LocalSaveChild, SavesUntilKilled) {
    std::wstring folder;
    if (!GetKillChildFolder(&folder)) GTEST_SKIP() << "started only by KilledWhileSavingLeavesAWholeSave";
    volatile LONG* counter = GetKillChildCounter();
    ASSERT_NE(counter, nullptr);
    SLocalSaveHeader header{};
    for (LONG i = 1;; ++i) {
        header.PlayTimeMs = static_cast<uint64_t>(i);
        ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), 1, header, nullptr), S_OK);
        InterlockedExchange(counter, i);
    }
}

// The process saving is killed at many points; the save left behind always verifies, with the
// play time of a save the child completed (or of the one it was replacing the file with).
TEST_F(LocalSaveTest, KilledWhileSavingLeavesAWholeSave) {
    Save(1);
    KillWhileWriting(L"LocalSaveChild.SavesUntilKilled", Folder(), 12, [&](int kill, LONG completed) {
        ASSERT_EQ(VerifyLocalSaveFile(SavePath(1).c_str()), S_OK) << "kill " << kill;
        CRWFile file;
        ASSERT_EQ(file.Open(SavePath(1).c_str(), true, false, false), S_OK);
        SLocalSaveHeader header{};
        ASSERT_EQ(ReadLocalSaveHeader(&file, &header, false, nullptr), S_OK);
        EXPECT_TRUE(header.PlayTimeMs == static_cast<uint64_t>(completed) ||
                    header.PlayTimeMs == static_cast<uint64_t>(completed) + 1)
            << "kill " << kill << ": " << header.PlayTimeMs << " after " << completed;
    });
}
