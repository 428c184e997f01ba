// The face commands' saved chunk "FAMs": its exact bytes, round trips through a file handle,
// refusals of damaged chunks, and a deterministic mutation run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"

using namespace AdvFaceWindow;

namespace {


// A scratch file whose whole contents a test replaces and reads through its handle.
class CScratch {
public:
    // The file is opened without sharing, and a failed open leaves INVALID_HANDLE_VALUE for the
    // destructor to recognise.
    CScratch() {
        m_file = CreateFileW(m_folder.File(L"fams.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // The handle is closed here, before the members are destroyed, so the file is no longer open
    // when the temporary folder goes.
    ~CScratch() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }
    HANDLE Handle() const { return m_file; }
    // Cutting the file at the write position removes what a longer chunk left behind, and the
    // rewind lets the next read begin at byte 0.
    void Put(const std::vector<uint8_t>& bytes) {
        SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
        DWORD written = 0;
        if (!bytes.empty()) WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        SetEndOfFile(m_file);
        SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
    }
    std::vector<uint8_t> All() {
        const DWORD size = GetFileSize(m_file, nullptr);
        std::vector<uint8_t> bytes(size);
        SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
        DWORD read = 0;
        if (size) ReadFile(m_file, bytes.data(), size, &read, nullptr);
        SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
        return bytes;
    }
    // Moving by 0 from the current place returns the position without changing it.
    uint32_t Position() const { return SetFilePointer(m_file, 0, nullptr, FILE_CURRENT); }

private:
    CTempFolder m_folder;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Goes through a real file handle, so the bytes returned are those that reached the disk file.
std::vector<uint8_t> Written(const CFaceSaveData& data) {
    CScratch scratch;
    scratch.Put({});
    EXPECT_EQ(data.Write(scratch.Handle()), S_OK);
    return scratch.All();
}

uint16_t Crc(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    UpdateCrc16(p, static_cast<uint32_t>(n), &crc);
    return crc;
}

// The chunk built by hand from its fields.
std::vector<uint8_t> Chunk(const std::vector<SFaceSaveRecord>& records, uint32_t count) {
    // Ten bytes of header come first: tag, count and the CRC of those eight bytes. Then follow 24
    // bytes for each record, the kind and five arguments, and the CRC of all records. The count is
    // a parameter of its own, so that it can differ from the number of records.
    std::vector<uint8_t> b = {'F', 'A', 'M', 's'};
    ByteOrder::AppendU32(b, count);
    ByteOrder::AppendCrc(b, Crc(b.data(), 8));
    for (const SFaceSaveRecord& r : records) {
        ByteOrder::AppendU32(b, static_cast<uint32_t>(r.Kind));
        for (uint32_t a : r.Args) ByteOrder::AppendU32(b, a);
    }
    ByteOrder::AppendCrc(b, Crc(b.data() + 10, b.size() - 10));
    return b;
}

// Values such as 0xFFFFFFFF, 5 << 16 and a negative float fill the high bytes of a word, where a
// lost or swapped byte would show.
std::vector<SFaceSaveRecord> SampleRecords() {
    return {
        {FACE_RECORD_SET, {2, 0, 7, 0, 0}},
        {FACE_RECORD_POSITION, {2, 500, FaceArgFromFloat(-12.5f), FaceArgFromFloat(30.0f), 0}},
        {FACE_RECORD_WAIT, {2, 300, 0, 0, 0}},
        {FACE_RECORD_OPACITY, {2, 200, 0x10080, 0, 0}},
        {FACE_RECORD_VIBRATION, {2, 1000, 0x40000, 0xFFFFFFFF, 5 << 16}},
    };
}

// Walks the list with First and Next, which keep their place in the list itself, and checks that
// the walk ends after as many records as GetCount promised.
bool SameRecords(CFaceSaveData& data, const std::vector<SFaceSaveRecord>& want) {
    if (data.GetCount() != want.size()) return false;
    size_t i = 0;
    for (const SFaceSaveRecord* r = data.First(); r; r = data.Next(), ++i)
        if (memcmp(r, &want[i], sizeof *r) != 0) return false;
    return i == want.size();
}

}  // namespace

TEST(FaceSaveData, WritesTheChunkFieldByFieldAndReadsItBack) {
    CFaceSaveData empty;
    EXPECT_EQ(empty.First(), nullptr);
    EXPECT_EQ(empty.Next(), nullptr);
    const std::vector<uint8_t> none = Written(empty);
    // An empty list still writes both CRCs: 4 + 4 + 2 bytes of header and 2 bytes for no records.
    ASSERT_EQ(none.size(), 12u);
    EXPECT_EQ(none, Chunk({}, 0));
    EXPECT_EQ(none[10], 0);  // the CRC of no records
    EXPECT_EQ(none[11], 0);

    const std::vector<SFaceSaveRecord> records = SampleRecords();
    CFaceSaveData data;
    for (const SFaceSaveRecord& r : records) ASSERT_EQ(data.AddRecord(&r), S_OK);
    const std::vector<uint8_t> bytes = Written(data);
    EXPECT_EQ(bytes, Chunk(records, 5));
    EXPECT_EQ(bytes.size(), 12u + 24u * 5);
    // A CRC taken over data together with its own stored CRC comes out as 0, which checks both
    // sums without comparing their values.
    EXPECT_EQ(Crc(bytes.data(), 10), 0);
    EXPECT_EQ(Crc(bytes.data() + 10, bytes.size() - 10), 0);

    // Read back (after something else had been in the list) and written again: the same bytes,
    // and the file left right after the chunk.
    CScratch scratch;
    std::vector<uint8_t> withTail = bytes;
    // A byte after the chunk stands for whatever follows in a larger file. Read must stop before
    // it, at position 132.
    withTail.push_back(0x5A);
    scratch.Put(withTail);
    CFaceSaveData back;
    const SFaceSaveRecord stale = {FACE_RECORD_WAIT, {9, 9, 0, 0, 0}};
    ASSERT_EQ(back.AddRecord(&stale), S_OK);
    ASSERT_EQ(back.Read(scratch.Handle()), S_OK);
    EXPECT_EQ(scratch.Position(), bytes.size());
    EXPECT_TRUE(SameRecords(back, records));
    EXPECT_EQ(Written(back), bytes);
    EXPECT_FLOAT_EQ(FaceArgToFloat(back.GetRecord(1)->Args[2]), -12.5f);

    // CopyFrom replaces the list and keeps the order.
    CFaceSaveData copy;
    ASSERT_EQ(copy.AddRecord(&stale), S_OK);
    ASSERT_EQ(copy.CopyFrom(&back), S_OK);
    EXPECT_TRUE(SameRecords(copy, records));
    EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);
    EXPECT_EQ(copy.AddRecord(nullptr), E_INVALIDARG);
    // Read takes a handle or a file object, so the cast chooses which of the two is meant.
    EXPECT_EQ(copy.Read(static_cast<IRFile*>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(copy.GetCount(), 0u);  // a refused read leaves the list empty
    EXPECT_EQ(copy.Write(static_cast<IRWFile*>(nullptr)), E_INVALIDARG);
    // The refused read emptied the list, so it is filled again to give Clear something to remove.
    copy.CopyFrom(&back);
    copy.Clear();
    EXPECT_EQ(copy.First(), nullptr);
}

TEST(FaceSaveData, RefusesDamagedChunksAndLeavesTheListEmpty) {
    SetReportHook(IgnoreReport);
    const std::vector<SFaceSaveRecord> records = SampleRecords();
    const std::vector<uint8_t> good = Chunk(records, 5);
    // Works on its own copy and renews the header CRC, so a changed tag or count is not caught by
    // that sum and has to be refused for its own sake.
    auto resealHeader = [](std::vector<uint8_t> b) {
        ByteOrder::PutCrc(b.data() + 8, Crc(b.data(), 8));
        return b;
    };
    struct SCase {
        const char* What;
        std::vector<uint8_t> Bytes;
        HRESULT Want;
    };
    std::vector<SCase> cases;
    std::vector<uint8_t> b = good;
    b[3] = 'S';  // "FAMS"
    cases.push_back({"tag case", resealHeader(b), E_DATA_DAMAGED});
    b = good;
    b[9] ^= 1;
    cases.push_back({"header CRC", b, E_DATA_DAMAGED});
    b = good;
    // The header and the first record take 34 bytes, so this is byte 5 of the second record,
    // inside its first argument.
    b[10 + 24 + 5] ^= 0x10;
    cases.push_back({"bit in a record", b, E_DATA_DAMAGED});
    b = good;
    // With four records announced, the two bytes at 106, where the fifth record begins, are taken
    // for the closing CRC.
    ByteOrder::PutU32(b.data() + 4, 4);
    cases.push_back({"count one short", resealHeader(b), E_DATA_DAMAGED});
    b = good;
    // Six records would need 12 + 144 = 156 bytes, but the file has 132.
    ByteOrder::PutU32(b.data() + 4, 6);
    cases.push_back({"count past the file", resealHeader(b), E_DATA_DAMAGED});
    b = good;
    // This count times 24 does not fit in 32 bits, so a size computed in that width would come out
    // too small.
    ByteOrder::PutU32(b.data() + 4, 0xFFFFFFFF);
    cases.push_back({"huge count", resealHeader(b), E_DATA_DAMAGED});
    b = good;
    b.resize(good.size() - 1);
    cases.push_back({"records CRC cut", b, E_DATA_DAMAGED});
    // Seven bytes end inside the count, before the header CRC.
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 7), E_FILE_END});
    cases.push_back({"nothing", {}, E_FILE_END});

    CScratch scratch;
    for (const SCase& c : cases) {
        scratch.Put(c.Bytes);
        CFaceSaveData data;
        const SFaceSaveRecord stale = {FACE_RECORD_SET, {1, 0, 1, 0, 0}};
        // The list starts with a record in it, so an empty list afterwards shows that the refused
        // read removed it.
        data.AddRecord(&stale);
        const HRESULT hr = data.Read(scratch.Handle());
        EXPECT_TRUE(FAILED(hr)) << c.What;
        // Damaged chunks must give this very code; for a file that ends in the header any failure
        // is accepted.
        if (c.Want == E_DATA_DAMAGED) {
            EXPECT_EQ(hr, E_DATA_DAMAGED) << c.What;
        }
        EXPECT_EQ(data.GetCount(), 0u) << c.What;
        EXPECT_EQ(data.First(), nullptr) << c.What;
    }
    SetReportHook(nullptr);
}

TEST(FaceSaveData, MutatedChunksEndInACodeOrTheirOwnBytes) {
    SetReportHook(IgnoreReport);
    const std::vector<uint8_t> good = Chunk(SampleRecords(), 5);
    // The fixed seed gives the same variants in each run, so the variant number in a message is
    // enough to find a failing one again.
    std::mt19937 random(0xFA35);
    int accepted = 0, refused = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> b = good;
        switch (variant % 5) {
            case 0:  // flipped bits
                for (int k = 1 + random() % 3; k > 0; --k) b[random() % b.size()] ^= 1u << (random() % 8);
                break;
            case 1:  // cut short or lengthened
                // The new length is between 0 and 171. From 132 on the chunk is whole and has at
                // most 39 bytes of filler behind it, which a reader has to ignore.
                b.resize(random() % (b.size() + 40), 0xA5);
                break;
            case 2: {  // a count of any size with a sound header CRC
                // One time in three the count is any 32-bit number, otherwise 0 to 8. A count of 5
                // gives back the good chunk.
                const uint32_t count = random() % 3 == 0 ? static_cast<uint32_t>(random()) : random() % 9;
                ByteOrder::PutU32(b.data() + 4, count);
                ByteOrder::PutCrc(b.data() + 8, Crc(b.data(), 8));
                break;
            }
            case 3: {  // other record words, both CRCs made sound again
                // Picks one of the 120 record bytes, at 10 to 129; the last two bytes of the chunk
                // hold their CRC.
                const size_t at = 10 + random() % (24 * 5);
                b[at] = static_cast<uint8_t>(random());
                ByteOrder::PutCrc(b.data() + b.size() - 2, Crc(b.data() + 10, b.size() - 12));
                break;
            }
            default:  // random bytes after a sound header
                // Each byte after the header, the closing CRC included, has one chance in four of
                // being replaced.
                for (size_t i = 10; i < b.size(); ++i)
                    if (random() % 4 == 0) b[i] = static_cast<uint8_t>(random());
                break;
        }
        CMemoryFile file(b);
        CFaceSaveData data;
        const HRESULT hr = data.Read(&file);
        // For the full 132 bytes this allows 3 + 5 = 8 reads, so a huge count cannot keep the
        // reader going past what the file holds.
        ASSERT_LE(file.Reads, 3u + b.size() / 24) << variant;  // no more records than the bytes hold
        if (SUCCEEDED(hr)) {
            // Accepted: the records are exactly what the chunk's bytes say.
            ASSERT_EQ(hr, S_OK) << variant;
            std::vector<SFaceSaveRecord> got;
            for (const SFaceSaveRecord* r = data.First(); r; r = data.Next()) got.push_back(*r);
            // Building the chunk again from the records must give the start of the input. The
            // comparison covers the rebuilt length alone, because a lengthened file may have a
            // tail.
            const std::vector<uint8_t> again = Chunk(got, static_cast<uint32_t>(got.size()));
            ASSERT_LE(again.size(), b.size()) << variant;
            ASSERT_TRUE(std::equal(again.begin(), again.end(), b.begin())) << variant;
            ++accepted;
        } else {
            ASSERT_EQ(data.GetCount(), 0u) << variant;
            ++refused;
        }
    }
    SetReportHook(nullptr);
    // Each of the five kinds of change gets 2000 variants. These lower bounds make sure that the
    // run really reaches both outcomes.
    EXPECT_GT(accepted, 100);  // the resealed record changes and lengthened files
    EXPECT_GT(refused, 5000);
}
