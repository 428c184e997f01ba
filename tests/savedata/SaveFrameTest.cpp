// The frame shared by the save files: file head, CRC records, sized blocks, chunks and the
// string record, against bytes built by hand, and a mutation run over the readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/SaveControl/SaveDataUtil.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;

// A file written through the writer under test, read back whole.
class CWrittenFile {
public:
    // The handle stays open for the test to write through File; the path is kept so that All can
    // read the same file back.
    CWrittenFile() : m_path(m_folder.File(L"frame.bin")) { EXPECT_EQ(File.Open(m_path.c_str(), true, true, true), S_OK); }
    // Closes File first, so all writes must come before this call and File takes none after it.
    std::vector<uint8_t> All() {
        File.Close();
        return ReadWholeFile(m_path);
    }
    CRWFile File;

private:
    // Declared before m_path: members are initialised in declaration order, and the path is built
    // from the folder.
    CTempFolder m_folder;
    std::wstring m_path;
};

// A head built without the writer. A null tableOffset leaves that field out, as in a global head:
// 9 bytes of names, 12 of fields and 2 of CRC make 23; with the offset it is 27.
Bytes HeadBytes(uint32_t tag, uint32_t version, uint32_t third, const uint32_t* tableOffset) {
    Bytes b;
    // The two names stand before BeginCrc, so the CRC does not cover them and a reader has to
    // compare them itself. The tag then starts at byte 9, the version at 13, the third number at
    // 17 and the table offset at 21.
    b.Raw("MIST").Raw("tavel").BeginCrc().Tag(tag).U32(version).U32(third);
    if (tableOffset) b.U32(*tableOffset);
    b.EndCrc();
    return b;
}

TEST(SaveFileHead, WrittenAsBuiltByHandAndReadBack) {
    // Equal to the size of a local head, so the table would start right where this file ends.
    const uint32_t offset = 27;
    for (const SSaveFileHead head : {SSaveFileHead{SAVE_HEAD_GLOBAL, SAVE_GLOBAL_VERSION, 0},
                                     SSaveFileHead{SAVE_HEAD_LOCAL, SAVE_LOCAL_VERSION, offset}}) {
        CWrittenFile written;
        ASSERT_EQ(WriteSaveFileHead(&written.File, head), S_OK);
        const std::vector<uint8_t> bytes = written.All();
        // The third number is no member of SSaveFileHead; the writer has to supply it by itself.
        const Bytes expected = HeadBytes(head.Tag, head.Version, 0x00010000,
                                         head.Tag == SAVE_HEAD_LOCAL ? &offset : nullptr);
        EXPECT_EQ(bytes, expected.Data);
        EXPECT_EQ(bytes.size(), head.Tag == SAVE_HEAD_LOCAL ? 27u : 23u);

        CMemoryFile file(bytes);
        SSaveFileHead read{};
        ASSERT_EQ(ReadSaveFileHead(&file, &read), S_OK);
        EXPECT_EQ(read.Tag, head.Tag);
        EXPECT_EQ(read.Version, head.Version);
        // A global head stores no offset, so the 0 from the initialised struct must still be
        // there.
        EXPECT_EQ(read.TableOffset, head.TableOffset);
    }
}

TEST(SaveFileHead, RefusesWhatItDoesNotAccept) {
    // All three are measured against a local head of 27 bytes with nothing after it: 27 equals the
    // file size and is still accepted, 28 is past the end, and 20 falls among the head's own
    // fields.
    const uint32_t atEnd = 27, beyond = 28, inside = 20;
    // Apart from the short one, each case carries a right CRC, so the code returned comes from the
    // check on that value. The short case loses the last of its 23 bytes, the second half of the
    // CRC.
    struct SCase {
        const char* Name;
        Bytes File;
        HRESULT Expected;
    } cases[] = {
        {"global", HeadBytes(SAVE_HEAD_GLOBAL, 0x00010000, 0x00010000, nullptr), S_OK},
        {"local 1.0", HeadBytes(SAVE_HEAD_LOCAL, 0x00010000, 0x00010000, &atEnd), S_OK},
        {"local 1.1", HeadBytes(SAVE_HEAD_LOCAL, 0x00010100, 0x00010000, &atEnd), S_OK},
        {"local 1.2", HeadBytes(SAVE_HEAD_LOCAL, 0x00010200, 0x00010000, &atEnd), S_OK},
        {"local 1.4", HeadBytes(SAVE_HEAD_LOCAL, 0x00010400, 0x00010000, &atEnd), E_SAVE_VERSION},
        {"local 1.0.1", HeadBytes(SAVE_HEAD_LOCAL, 0x00010001, 0x00010000, &atEnd), E_SAVE_VERSION},
        {"global 1.3", HeadBytes(SAVE_HEAD_GLOBAL, 0x00010300, 0x00010000, nullptr), E_SAVE_VERSION},
        {"third number", HeadBytes(SAVE_HEAD_GLOBAL, 0x00010000, 0x00020000, nullptr), E_SAVE_DATA_DAMAGED},
        {"head tag", HeadBytes(MakeSaveTag('G', 'L', 'B', 'X'), 0x00010000, 0x00010000, nullptr), E_SAVE_DATA_DAMAGED},
        {"table beyond the file", HeadBytes(SAVE_HEAD_LOCAL, 0x00010300, 0x00010000, &beyond), E_SAVE_DATA_DAMAGED},
        {"table inside the head", HeadBytes(SAVE_HEAD_LOCAL, 0x00010300, 0x00010000, &inside), E_SAVE_DATA_DAMAGED},
        {"short", HeadBytes(SAVE_HEAD_GLOBAL, 0x00010000, 0x00010000, nullptr).Cut(22), E_FILE_END},
    };
    Bytes magic = HeadBytes(SAVE_HEAD_GLOBAL, 0x00010000, 0x00010000, nullptr);
    // Last letter of the first name; byte 8 below is the last letter of the second. Neither is
    // under the CRC.
    magic.Data[3] = 'X';
    Bytes name = HeadBytes(SAVE_HEAD_GLOBAL, 0x00010000, 0x00010000, nullptr);
    name.Data[8] = 'X';
    Bytes crc = HeadBytes(SAVE_HEAD_GLOBAL, 0x00010000, 0x00010000, nullptr);
    // A version byte changed without a new CRC. The result must be the damage code and not
    // E_SAVE_VERSION, which shows that the CRC is checked before the version is judged.
    crc.Data[14] ^= 1;
    for (const SCase& c : cases) {
        CMemoryFile file(c.File.Data);
        SSaveFileHead head{};
        EXPECT_EQ(ReadSaveFileHead(&file, &head), c.Expected) << c.Name;
    }
    for (const Bytes* b : {&magic, &name, &crc}) {
        CMemoryFile file(b->Data);
        SSaveFileHead head{};
        EXPECT_EQ(ReadSaveFileHead(&file, &head), E_SAVE_DATA_DAMAGED);
    }
}

TEST(SaveSizedBlock, ExactTagAndSize) {
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    CWrittenFile written;
    ASSERT_EQ(WriteSaveSizedBlock(&written.File, MakeSaveTag('G', 'F', 'L', 'G'), data, 5), S_OK);
    const std::vector<uint8_t> bytes = written.All();
    Bytes expected;
    // One CRC covers tag, size and data together, unlike a chunk, whose header has a CRC of its
    // own.
    expected.BeginCrc().Raw("GFLG").U32(5).Raw(std::string(data, data + 5)).EndCrc();
    EXPECT_EQ(bytes, expected.Data);

    uint8_t back[5] = {};
    CMemoryFile good(bytes);
    ASSERT_EQ(ReadSaveSizedBlock(&good, MakeSaveTag('G', 'F', 'L', 'G'), back, 5), S_OK);
    EXPECT_EQ(memcmp(back, data, 5), 0);
    // Each read moves the position of its file, so each refusal gets a fresh one.
    CMemoryFile wrongTag(bytes), wrongSize(bytes);
    EXPECT_EQ(ReadSaveSizedBlock(&wrongTag, MakeSaveTag('G', 'F', 'L', 'H'), back, 5), E_SAVE_DATA_DAMAGED);
    // The size has to match exactly: asking for 4 of the 5 stored bytes is refused, not cut short.
    EXPECT_EQ(ReadSaveSizedBlock(&wrongSize, MakeSaveTag('G', 'F', 'L', 'G'), back, 4), E_SAVE_DATA_DAMAGED);
}

// An outer chunk with a field record, an empty inner chunk and a field-less chunk after it.
std::vector<uint8_t> WriteNestedChunks() {
    CWrittenFile written;
    CSaveDataChunk outer, inner, empty;
    // The length is not known yet; End fills it in once the content has been written.
    EXPECT_EQ(outer.Begin(&written.File, MakeSaveTag('O', 'U', 'T', 'R'), 3), S_OK);
    uint16_t crc = 0;
    const uint8_t fields[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // The fields go straight to the file, not through the chunk. The CRC is gathered in crc, which
    // starts at 0, and is stored by the next call.
    EXPECT_EQ(written.File.WriteWithCrc16(fields, 6, &crc), S_OK);
    EXPECT_EQ(WriteSaveCrc(&written.File, crc), S_OK);
    EXPECT_EQ(inner.Begin(&written.File, MakeSaveTag('I', 'N'), 0), S_OK);
    // Ended before the outer chunk, so that the inner header counts towards the outer length.
    EXPECT_EQ(inner.End(), S_OK);
    EXPECT_EQ(outer.End(), S_OK);
    EXPECT_EQ(outer.End(), E_SAVE_NOT_OPEN);  // End twice
    EXPECT_EQ(empty.Begin(&written.File, MakeSaveTag('E', 'M', 'T', 'Y'), 7), S_OK);
    EXPECT_EQ(empty.End(), S_OK);
    return written.All();
}

Bytes NestedChunksByHand() {
    Bytes b;
    // The length leaves out the chunk's own 14-byte header: 6 field bytes and their CRC make 8,
    // and the empty inner chunk adds its header of 14, giving 22.
    b.BeginCrc().Raw("OUTR").U32(3).U32(8 + 14).EndCrc();
    b.BeginCrc().Raw(std::string("\x11\x22\x33\x44\x55\x66")).EndCrc();
    // The explicit length 4 keeps the two zero bytes of the tag; a plain literal would end at the
    // first of them.
    b.BeginCrc().Raw(std::string("IN\0\0", 4)).U32(0).U32(0).EndCrc();
    b.BeginCrc().Raw("EMTY").U32(7).U32(0).EndCrc();
    return b;
}

// Version check handed to ReadSaveBlockHeader. Where null is passed instead, versions 0 and 7 are
// both read without refusal.
bool AcceptsThree(uint32_t version) { return version == 3; }

// Reads what WriteNestedChunks wrote; the fields come back through fields.
HRESULT ReadNestedChunks(IRFile* file, uint8_t fields[6]) {
    HRESULT hr = ReadSaveBlockHeader(file, MakeSaveTag('O', 'U', 'T', 'R'), AcceptsThree, nullptr);
    if (FAILED(hr)) return hr;
    uint16_t crc = 0;
    hr = file->ReadWithCrc16(fields, 6, &crc);
    if (FAILED(hr)) return hr;
    // Compares the gathered CRC with the stored one; the last argument is the code returned when
    // they differ.
    hr = CheckSaveCrc(file, &crc, E_SAVE_BLOCK_DAMAGED);
    if (FAILED(hr)) return hr;
    uint32_t version = 0;
    hr = ReadSaveBlockHeader(file, MakeSaveTag('I', 'N'), nullptr, &version);
    if (FAILED(hr)) return hr;
    // Succeeds only if the earlier reads stopped exactly at the end of the outer chunk.
    return ReadSaveBlockHeader(file, MakeSaveTag('E', 'M', 'T', 'Y'), nullptr, &version);
}

TEST(SaveDataChunk, NestedChunksGetTheirLengthsAtEnd) {
    const std::vector<uint8_t> bytes = WriteNestedChunks();
    EXPECT_EQ(bytes, NestedChunksByHand().Data);

    uint32_t tag = 0, version = 0, length = 0;
    uint64_t data = 0;
    CMemoryFile file(bytes);
    ASSERT_EQ(ReadSaveDataChunkHeader(&file, &tag, &version, &length, &data), S_OK);
    EXPECT_EQ(tag, MakeSaveTag('O', 'U', 'T', 'R'));
    EXPECT_EQ(version, 3u);
    EXPECT_EQ(length, 22u);
    // Position of the content, just past the header of 4 + 4 + 4 + 2 bytes.
    EXPECT_EQ(data, 14u);

    CSaveDataChunk never;
    EXPECT_EQ(never.End(), E_SAVE_NOT_OPEN);
    CRWFile closed;
    // The tag is 1 here so that the null file is the bad argument; the next call passes a file and
    // a tag of 0.
    EXPECT_EQ(never.Begin(nullptr, 1, 0), E_INVALIDARG);
    EXPECT_EQ(never.Begin(&closed, 0, 0), E_INVALIDARG);
}

TEST(SaveDataChunk, DamageEndsWithItsCode) {
    const std::vector<uint8_t> good = WriteNestedChunks();
    uint8_t fields[6];
    {
        CMemoryFile file(good);
        ASSERT_EQ(ReadNestedChunks(&file, fields), S_OK);
        EXPECT_EQ(fields[5], 0x66);
    }
    // Any header byte: the header's own CRC fails before tag or version are looked at.
    for (size_t i = 0; i < 14; ++i) {
        std::vector<uint8_t> bad = good;
        // Bytes 12 and 13 are the stored CRC itself; changing them gives the same mismatch.
        bad[i] ^= 0x40;
        CMemoryFile file(bad);
        EXPECT_EQ(ReadNestedChunks(&file, fields), E_SAVE_BLOCK_DAMAGED) << i;
    }
    // A field byte: the block's CRC.
    std::vector<uint8_t> field = good;
    // Third field byte: 14 bytes of header, then index 2, so 0x33 becomes 0x32.
    field[16] ^= 1;
    CMemoryFile fieldFile(field);
    EXPECT_EQ(ReadNestedChunks(&fieldFile, fields), E_SAVE_BLOCK_DAMAGED);

    // A tag or version re-fitted with a good CRC: the block's own checks.
    Bytes tag = NestedChunksByHand(), version = NestedChunksByHand(), length = NestedChunksByHand();
    tag.Data[0] = 'X';
    version.Data[4] = 4;
    // A length far beyond the end of the file. With its CRC re-fitted, only a comparison with the
    // file's size can refuse it.
    ByteOrder::PutU32(length.Data.data() + 8, 0x7FFFFFFF);
    for (Bytes* b : {&tag, &version, &length}) SaveTestBytes::RefitCrc(b->Data, 0, 12);
    CMemoryFile tagFile(tag.Data), versionFile(version.Data), lengthFile(length.Data);
    EXPECT_EQ(ReadNestedChunks(&tagFile, fields), E_SAVE_DATA_DAMAGED);
    EXPECT_EQ(ReadNestedChunks(&versionFile, fields), E_SAVE_VERSION);
    EXPECT_EQ(ReadNestedChunks(&lengthFile, fields), E_SAVE_BLOCK_DAMAGED);
}

TEST(SaveDataString, RoundTripAndEmptyRecord) {
    CWrittenFile written;
    ASSERT_EQ(WriteSaveDataString(&written.File, L"\u3042B"), S_OK);
    // The count decides, not the text: this writes an empty record, and the next call stores just
    // "ab".
    ASSERT_EQ(WriteSaveDataStringN(&written.File, L"ignored", 0), S_OK);
    ASSERT_EQ(WriteSaveDataStringN(&written.File, L"abcdef", 2), S_OK);
    const std::vector<uint8_t> bytes = written.All();
    const uint8_t m = SAVE_STRING_MASK;
    Bytes expected;
    expected.BeginCrc().U16(0xFCFB).U16(2).EndCrc();
    // Each UTF-16 unit is stored low byte first with every byte masked, zero high bytes included.
    // The CRC is taken over the masked bytes, as they stand in the file.
    expected.BeginCrc().U8(0x42 ^ m).U8(0x30 ^ m).U8('B' ^ m).U8(0 ^ m).EndCrc();
    expected.BeginCrc().U16(0xFCFB).U16(0).EndCrc().U8(0).U8(0);  // the CRC of no bytes
    expected.BeginCrc().U16(0xFCFB).U16(2).EndCrc();
    expected.BeginCrc().U8('a' ^ m).U8(m).U8('b' ^ m).U8(m).EndCrc();
    EXPECT_EQ(bytes, expected.Data);

    CMemoryFile file(bytes);
    std::wstring text;
    ASSERT_EQ(ReadSaveDataString(&file, &text), S_OK);
    EXPECT_EQ(text, L"\u3042B");
    // text still holds the first string, so this also shows that an empty record clears it. Its
    // two CRC bytes must be consumed too, or the third read would start in the wrong place.
    ASSERT_EQ(ReadSaveDataString(&file, &text), S_OK);
    EXPECT_EQ(text, L"");
    ASSERT_EQ(ReadSaveDataString(&file, &text), S_OK);
    EXPECT_EQ(text, L"ab");

    CWrittenFile refused;
    // The count is stored in 16 bits, where 65536 would become 0. The text has a single character,
    // so the refusal must come before the text is read that far.
    EXPECT_EQ(WriteSaveDataStringN(&refused.File, L"x", 65536), E_INVALIDARG);
    EXPECT_EQ(WriteSaveDataString(&refused.File, nullptr), E_INVALIDARG);
}

// Every reader of the frame over a local head, nested chunks and a string record, with each
// variant's CRCs re-fitted so that the readers' own checks are reached.
TEST(SaveFrameMutation, EveryVariantEndsWithACodeOrTheBytesItHolds) {
    const uint32_t tableOffset = 27;
    Bytes good = HeadBytes(SAVE_HEAD_LOCAL, SAVE_LOCAL_VERSION, 0x00010000, &tableOffset);
    // 27, the table offset stored above; the chunks take 50 bytes, so the string record starts at
    // 77 and the whole is 91 bytes.
    const size_t chunkStart = good.Data.size();
    good.Append(NestedChunksByHand());
    const size_t stringStart = good.Data.size();
    good.BeginCrc().U16(0xFCFB).U16(3).EndCrc().BeginCrc().U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).EndCrc();
    // CRC runs as (first, length) of the protected bytes, each followed by its stored CRC.
    const std::vector<std::pair<size_t, size_t>> runs = {
        {9, 16}, {chunkStart, 12}, {chunkStart + 14, 6}, {chunkStart + 22, 12}, {chunkStart + 36, 12},
        {stringStart, 4}, {stringStart + 6, 6}};

    // Reads the parts in file order and returns the first failure. On success it compares the
    // results with the variant's own bytes, since a changed value under a re-fitted CRC may
    // rightly be accepted.
    auto read = [&](const std::vector<uint8_t>& bytes) {
        CMemoryFile file(bytes);
        SSaveFileHead head{};
        HRESULT hr = ReadSaveFileHead(&file, &head);
        uint8_t fields[6] = {};
        if (SUCCEEDED(hr)) hr = ReadNestedChunks(&file, fields);
        std::wstring text;
        if (SUCCEEDED(hr)) hr = ReadSaveDataString(&file, &text);
        if (FAILED(hr)) return hr;
        // What was read is what the bytes hold.
        EXPECT_TRUE(IsAcceptedSaveVersion(head.Tag, head.Version));
        // Byte 13 is the version: 9 bytes of names, then the 4-byte tag.
        EXPECT_EQ(head.Version, ByteOrder::GetU32(bytes.data() + 13));
        EXPECT_EQ(memcmp(fields, bytes.data() + chunkStart + 14, 6), 0);
        // A changed count moves the place where the text's CRC is looked for, while the re-fitted
        // one stays after six bytes. A count of 1 would take the bytes 3 and 4 as its CRC and
        // fail.
        EXPECT_EQ(text.size(), 3u);
        // EXPECT does not stop the run, so the index below needs its own guard.
        if (text.size() == 3) {
            // Low byte of the third character: 6 bytes of record header, then two characters of 2
            // bytes each, give offset 10.
            EXPECT_EQ(static_cast<uint8_t>(text[2] ^ SAVE_STRING_MASK), bytes[stringStart + 10]);
        }
        return S_OK;
    };
    // The unchanged bytes must read well first; otherwise every variant could fail with a listed
    // code and the run would prove nothing.
    ASSERT_EQ(read(good.Data), S_OK);

    const std::vector<HRESULT> codes = {E_SAVE_DATA_DAMAGED, E_SAVE_BLOCK_DAMAGED, E_SAVE_VERSION, E_FILE_END};
    // Cuts and single-byte changes give at most 91 + 91 * 8 = 819 variants here; seeded random
    // ones fill up to 10000, so a failure can be repeated.
    const size_t variants = SaveTestBytes::RunMutations(good.Data, runs, 10000, [&](const std::vector<uint8_t>& v) {
        const HRESULT hr = read(v);
        // Any other code counts as a failed variant, as does one that RunMutations reports by its
        // kind and position.
        return hr == S_OK || std::find(codes.begin(), codes.end(), hr) != codes.end();
    });
    EXPECT_GE(variants, 10000u);
}

}  // namespace
