// Binary text script: element widths, the record buffer of CVbtsStream (append, commit,
// roll-back), the "VBTS" stream form and a mutation run over damaged stream forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/user/VekBinaryTextScript.h"
#include "common/TestSupport.h"

namespace {

// The records of a stream as strings.
std::vector<std::string> Records(const CVbtsStream& s) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < s.GetRecordCount(); ++i) {
        const uint8_t* r = s.GetRecord(i);
        out.emplace_back(reinterpret_cast<const char*>(r + 4), ByteOrder::GetU32(r));
    }
    return out;
}

std::vector<uint8_t> StreamForm(const CVbtsStream& s) {
    std::vector<uint8_t> bytes(s.GetStreamFormSize());
    uint32_t written = 0;
    EXPECT_EQ(s.WriteMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
    return bytes;
}

// Recomputes both CRCs of a stream form whose fields were changed on purpose.
void Reseal(std::vector<uint8_t>& form) {
    if (form.size() < VBTS_HEADER_SIZE) return;
    uint16_t crc = 0;
    UpdateCrc16(form.data(), 16, &crc);
    ByteOrder::PutCrc(form.data() + 16, crc);
    const uint32_t length = ByteOrder::GetU32(form.data() + 4);
    if (length && form.size() >= VBTS_HEADER_SIZE + static_cast<size_t>(length) + 2) {
        crc = 0;
        UpdateCrc16(form.data() + VBTS_HEADER_SIZE, length, &crc);
        ByteOrder::PutCrc(form.data() + VBTS_HEADER_SIZE + length, crc);
    }
}

// A refused read leaves an empty stream: no records, and nothing left of the damaged form.
void ExpectEmptied(const CVbtsStream& s, const char* name) {
    EXPECT_EQ(s.GetRecordCount(), 0u) << name;
    EXPECT_EQ(s.GetRecord(0), nullptr) << name;
    EXPECT_LE(s.GetUsedLength(), 4u) << name;
    EXPECT_EQ(s.GetMarkCount(), 0u) << name;
    EXPECT_EQ(s.GetText(0, nullptr, 0), 1) << name;
}

}  // namespace

TEST(BinaryTextElements, WidthsOfElements) {
    SetBinaryTextCode3Widths(0, 0, 0);
    struct SCase {
        std::vector<uint8_t> Bytes;
        int32_t Width;
    } cases[] = {
        {{0x82, 0xA0}, 1},              // one double-byte character
        {{'A', 'B', 'C'}, 3},           // single-byte characters
        {{0x01, 0x10, 0x20}, 1},        // code 1 with its two argument bytes
        {{0x02, 1, 2, 3, 'x'}, 2},      // code 2 (three arguments), then a character
        {{0x00}, 0},                    // code 0
        {{0x03, 0x00}, 0},              // code 3, argument 0: width 0 until set
        {{0x03, 0x07}, 0},              // code 3, argument >= 3: "error", counts 0
        {{0x1F, 'a'}, 1},               // codes 4-31: no arguments, width 0
        {{'a', 0x82}, -1},              // a lead byte as the last byte runs past
        {{0x01, 0x10}, -1},             // an argument missing
    };
    for (const SCase& c : cases)
        EXPECT_EQ(GetBinaryTextWidthN(c.Bytes.data(), static_cast<uint32_t>(c.Bytes.size())), c.Width)
            << "first byte " << int(c.Bytes[0]);
    EXPECT_EQ(GetBinaryTextWidthN(nullptr, 3), 0);
    const uint8_t record[] = {2, 0, 0, 0, 0x82, 0xA0};
    EXPECT_EQ(GetBinaryTextWidth(record), 1);
    EXPECT_EQ(GetBinaryTextWidth(nullptr), 0);
    EXPECT_EQ(GetBinaryTextElementLength(record + 4), 2u);

    ASSERT_TRUE(SetBinaryTextCode3Widths(2, 3, 4));
    const uint8_t code3[] = {0x03, 0x01};
    EXPECT_EQ(GetBinaryTextWidthN(code3, 2), 3);
    SetBinaryTextCode3Widths(0, 0, 0);
}

TEST(BinaryTextStream, AppendCommitAndRollBack) {
    using Lines = std::vector<std::string>;
    {
        CVbtsStream s;
        ASSERT_EQ(s.AppendText("abc"), S_OK);
        EXPECT_EQ(Records(s), Lines({"abc"}));
    }
    {
        CVbtsStream s;  // a text starting with a newline: an empty record, then the rest
        ASSERT_EQ(s.AppendText("\nxy"), S_OK);
        EXPECT_EQ(Records(s), Lines({"", "xy"}));
    }
    {
        CVbtsStream s;  // two texts with Commit between them join in one record
        ASSERT_EQ(s.AppendText("ab"), S_OK);
        ASSERT_EQ(s.Commit(), S_OK);
        ASSERT_EQ(s.AppendText("cd"), S_OK);
        EXPECT_EQ(Records(s), Lines({"abcd"}));
        // Appending again without Commit replaces the uncommitted text.
        ASSERT_EQ(s.AppendText("EF"), S_OK);
        EXPECT_EQ(Records(s), Lines({"abEF"}));
    }
    {
        CVbtsStream s;  // the adventure mode's order: line break and commit between parameters
        ASSERT_EQ(s.AppendText("one"), S_OK);
        ASSERT_EQ(s.Commit(), S_OK);
        ASSERT_EQ(s.AppendLineBreak(), S_OK);
        ASSERT_EQ(s.Commit(), S_OK);
        ASSERT_EQ(s.AppendText("two\nthree"), S_OK);
        ASSERT_EQ(s.Commit(), S_OK);
        EXPECT_EQ(Records(s), Lines({"one", "two", "three"}));
        EXPECT_EQ(s.GetUsedLength(), 4u + 7 + 7 + 9);
        // A double-byte character whose second byte is 0x0A is not a newline.
        ASSERT_EQ(s.AppendText("\x83\x0A!"), S_OK);
        EXPECT_EQ(Records(s).back(), std::string("three\x83\x0A!"));
        ASSERT_EQ(s.DiscardUncommitted(), S_OK);
        EXPECT_EQ(Records(s), Lines({"one", "two", "three"}));
    }
    {
        CVbtsStream s;  // 1024 bytes are accepted, 1025 refused without change
        const std::string limit(1024, 'x'), over(1025, 'y');
        EXPECT_EQ(s.AppendText(limit.c_str()), S_OK);
        EXPECT_EQ(s.AppendText(over.c_str()), E_INVALIDARG);
        EXPECT_EQ(Records(s), Lines({limit}));
        EXPECT_EQ(s.AppendText(nullptr), E_INVALIDARG);
        EXPECT_EQ(s.GetCapacity() % 256, 0u);
    }
    {
        CVbtsStream s(4);  // the record limit refuses a longer line but keeps its bytes
        EXPECT_EQ(s.AppendText("12345"), E_INVALIDARG);
        EXPECT_EQ(Records(s), Lines({"12345"}));
    }
    {
        CVbtsStream s;
        EXPECT_EQ(s.Commit(), S_OK);  // without buffer: a warning only
        EXPECT_EQ(s.Resize(3), E_INVALIDARG);
        ASSERT_EQ(s.AppendText("abcdef"), S_OK);
        EXPECT_EQ(s.Resize(6), E_INVALIDARG);  // below the used length
        const uint8_t records[] = {1, 0, 0, 0, 'g', 2, 0, 0, 0, 'h', 'i'};
        ASSERT_EQ(s.AppendRecords(2, records), S_OK);
        EXPECT_EQ(Records(s), Lines({"g", "hi"}));  // the uncommitted text was discarded first
        s.Clear();
        EXPECT_EQ(s.GetRecordCount(), 0u);
        EXPECT_EQ(s.GetUsedLength(), 4u);
        s.FreeBuffer();
        EXPECT_EQ(s.GetCapacity(), 0u);
    }
}

TEST(BinaryTextStream, ReadBack) {
    CVbtsStream s;
    ASSERT_EQ(s.AppendText("ab\ncd"), S_OK);
    ASSERT_EQ(s.Commit(), S_OK);
    ASSERT_EQ(s.AppendText("ef\ngh"), S_OK);
    char text[64];
    EXPECT_EQ(s.GetText(0, nullptr, 0), 11);
    EXPECT_EQ(s.GetText(0, text, sizeof(text)), 10);
    EXPECT_STREQ(text, "ab\ncdef\ngh");
    EXPECT_EQ(s.GetText(1, text, sizeof(text)), 5);
    EXPECT_STREQ(text, "ef\ngh");
    EXPECT_EQ(s.GetText(0, text, 5), -1);
    EXPECT_EQ(s.GetText(2, text, sizeof(text)), -1);
    EXPECT_EQ(s.GetLine(0, 1, text, sizeof(text)), 4);
    EXPECT_STREQ(text, "cdef");
    EXPECT_EQ(s.GetLine(1, 0, text, sizeof(text)), 2);
    EXPECT_STREQ(text, "ef");
    EXPECT_EQ(s.GetLine(0, 3, text, sizeof(text)), -1);
    uint32_t lineBytes = 0, tailBytes = 0;
    EXPECT_EQ(s.GetUncommittedSize(&lineBytes, &tailBytes), 2u);
    EXPECT_EQ(lineBytes, 2u);
    EXPECT_EQ(tailBytes, 8u);
}

TEST(BinaryTextStream, StreamFormRoundTripsAndKeepsOnlyCommittedText) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"text.vbts");
    CVbtsStream source;
    ASSERT_EQ(source.AppendText("committed"), S_OK);
    ASSERT_EQ(source.Commit(), S_OK);
    ASSERT_EQ(source.AppendText(" more\nand a line"), S_OK);  // not committed
    ASSERT_EQ(source.WriteToFile(path.c_str()), S_OK);
    EXPECT_EQ(ReadWholeFile(path).size(), source.GetStreamFormSize());

    // Loading into a used stream holding more text than the file.
    CVbtsStream target;
    ASSERT_EQ(target.AppendText(std::string(900, 'z').c_str()), S_OK);
    ASSERT_EQ(target.Commit(), S_OK);
    ASSERT_EQ(target.ReadFromFile(path.c_str()), S_OK);
    EXPECT_EQ(Records(target), std::vector<std::string>({"committed"}));

    // CopyFrom into a used stream as well.
    CVbtsStream copy;
    ASSERT_EQ(copy.AppendText(std::string(1000, 'q').c_str()), S_OK);
    ASSERT_EQ(copy.CopyFrom(&source), S_OK);
    EXPECT_EQ(Records(copy), Records(source));
    EXPECT_EQ(copy.CopyFrom(&copy), E_INVALIDARG);
    EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);

    // A stream without buffer: data length 0, no data block, reads back empty.
    CVbtsStream empty;
    const std::vector<uint8_t> form = StreamForm(empty);
    ASSERT_EQ(form.size(), VBTS_HEADER_SIZE);
    EXPECT_EQ(ByteOrder::GetU32(form.data() + 4), 0u);
    ASSERT_EQ(target.ReadMemory(form.data(), static_cast<uint32_t>(form.size()), nullptr), S_OK);
    EXPECT_EQ(target.GetRecordCount(), 0u);
}

TEST(BinaryTextStream, DamagedStreamFormsAreRefused) {
    CVbtsStream source;
    ASSERT_EQ(source.AppendText("ab\ncd"), S_OK);
    ASSERT_EQ(source.Commit(), S_OK);
    const std::vector<uint8_t> good = StreamForm(source);
    struct SCase {
        const char* Name;
        void (*Change)(std::vector<uint8_t>&);
    } cases[] = {
        {"header byte", [](std::vector<uint8_t>& f) { f[10] ^= 1; }},
        {"data byte", [](std::vector<uint8_t>& f) { f[VBTS_HEADER_SIZE + 5] ^= 0x40; }},
        {"magic", [](std::vector<uint8_t>& f) { f[0] = 'X'; Reseal(f); }},
        {"record longer than the data", [](std::vector<uint8_t>& f) {
             ByteOrder::PutU32(f.data() + VBTS_HEADER_SIZE + 4, 200); Reseal(f); }},
        {"records short of the data", [](std::vector<uint8_t>& f) {
             ByteOrder::PutU32(f.data() + VBTS_HEADER_SIZE, 1); Reseal(f); }},
        {"record count past the data", [](std::vector<uint8_t>& f) {
             ByteOrder::PutU32(f.data() + VBTS_HEADER_SIZE, 0x40000000); Reseal(f); }},
        {"mark count above the records", [](std::vector<uint8_t>& f) { ByteOrder::PutU32(f.data() + 8, 3); Reseal(f); }},
        {"mark length without count", [](std::vector<uint8_t>& f) {
             ByteOrder::PutU32(f.data() + 8, 0); ByteOrder::PutU32(f.data() + 12, 1); Reseal(f); }},
        {"mark length beyond its record", [](std::vector<uint8_t>& f) { ByteOrder::PutU32(f.data() + 12, 3); Reseal(f); }},
        {"data length below 4", [](std::vector<uint8_t>& f) {
             ByteOrder::PutU32(f.data() + 4, 2); f.resize(VBTS_HEADER_SIZE + 4); Reseal(f); }},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> form = good;
        c.Change(form);
        CVbtsStream s;
        ASSERT_EQ(s.AppendText("held before"), S_OK);
        EXPECT_EQ(s.ReadMemory(form.data(), static_cast<uint32_t>(form.size()), nullptr), E_VBTS_DAMAGED) << c.Name;
        ExpectEmptied(s, c.Name);
    }
    // Cut short anywhere (in the header, the data or its CRC): the read's own failure.
    for (const size_t size : {size_t{2}, size_t{VBTS_HEADER_SIZE - 1}, size_t{VBTS_HEADER_SIZE + 3},
                              good.size() - 3, good.size() - 1}) {
        CVbtsStream s;
        ASSERT_EQ(s.AppendText("held before"), S_OK);
        EXPECT_EQ(s.ReadMemory(good.data(), static_cast<uint32_t>(size), nullptr), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF))
            << size;
        ExpectEmptied(s, "cut short");
    }
    // The same through a file handle.
    CTempFolder folder;
    const std::wstring path = folder.File(L"cut.vbts");
    WriteWholeFile(path, std::vector<uint8_t>(good.begin(), good.end() - 5));
    CVbtsStream s;
    EXPECT_EQ(s.ReadFromFile(path.c_str()), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    ExpectEmptied(s, "cut file");
}

// Every mutated stream form ends with a result code or a stream that is whole: its records
// fill its used length, and it writes and reads back to the same records.
TEST(BinaryTextStream, MutatedStreamFormsEndWithACodeOrAWholeStream) {
    std::mt19937 random(20261214);
    int accepted = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        CVbtsStream source;
        const int parts = 1 + static_cast<int>(random() % 4);
        for (int p = 0; p < parts; ++p) {
            std::string text;
            const int length = static_cast<int>(random() % 12);
            for (int i = 0; i < length; ++i) text += static_cast<char>(random() % 3 == 0 ? '\n' : 'a' + random() % 26);
            source.AppendText(text.c_str());
            if (random() % 2) source.Commit();
        }
        std::vector<uint8_t> form = StreamForm(source);
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            switch (random() % 5) {
            case 0: form[random() % form.size()] ^= static_cast<uint8_t>(1 + random() % 255); break;
            case 1: form.resize(random() % (form.size() + 1)); if (form.empty()) form.push_back(0); break;
            case 2: form.insert(form.begin() + static_cast<long>(random() % form.size()), static_cast<uint8_t>(random())); break;
            default: {  // a field changed and the CRCs made right again
                const size_t at = 4 + (random() % (form.size() > 8 ? form.size() - 8 : 1));
                if (at + 4 <= form.size()) ByteOrder::PutU32(form.data() + at, random() % 64);
                Reseal(form);
            }
            }
        }
        CVbtsStream target;
        target.AppendText("previous text\nin the stream");
        const HRESULT hr = target.ReadMemory(form.data(), static_cast<uint32_t>(form.size()), nullptr);
        if (FAILED(hr)) {
            ASSERT_TRUE(hr == E_VBTS_DAMAGED || hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) << variant;
            ASSERT_EQ(target.GetRecordCount(), 0u) << variant;
            ASSERT_LE(target.GetUsedLength(), 4u) << variant;
            continue;
        }
        ++accepted;
        uint32_t offset = target.GetUsedLength() ? 4 : 0;
        for (uint32_t i = 0; i < target.GetRecordCount(); ++i) {
            ASSERT_LE(offset + 4, target.GetUsedLength()) << variant;
            offset += 4 + ByteOrder::GetU32(target.GetBuffer() + offset);
        }
        ASSERT_EQ(offset, target.GetUsedLength()) << variant;
        ASSERT_LE(target.GetMarkCount(), target.GetRecordCount()) << variant;
        std::vector<char> text(static_cast<size_t>(target.GetText(0, nullptr, 0)) + 1);
        ASSERT_GE(target.GetText(0, text.data(), static_cast<uint32_t>(text.size())), 0) << variant;
        CVbtsStream again;
        const std::vector<uint8_t> rewritten = StreamForm(target);
        ASSERT_EQ(again.ReadMemory(rewritten.data(), static_cast<uint32_t>(rewritten.size()), nullptr), S_OK);
        ASSERT_EQ(Records(again), Records(target)) << variant;
    }
    EXPECT_GT(accepted, 0);
}
