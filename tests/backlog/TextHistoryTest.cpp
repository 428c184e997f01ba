// The text history: wrapping, separators, the line limit, marks, the "TREC" block and its
// damaged forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Common/BackLogControl/TextHistory.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"

namespace {

// Length-prefixed binary text records.
std::vector<uint8_t> Records(const std::vector<std::string>& lines) {
    std::vector<uint8_t> out;
    for (const std::string& line : lines) {
        const uint32_t n = static_cast<uint32_t>(line.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

HRESULT AddMessage(CTextRecord& history, const std::vector<std::string>& lines, std::vector<uint32_t> voices = {},
                   uint32_t nameFlag = 0, const CTextRubyInfoBuffer* ruby = nullptr, uint32_t firstLine = 0,
                   uint32_t firstColumn = 0) {
    const std::vector<uint8_t> records = Records(lines);
    HRESULT hr = history.AddBlankLines(0);
    if (FAILED(hr)) return hr;
    return history.Add(records.data(), static_cast<uint32_t>(lines.size()), static_cast<uint32_t>(voices.size()),
                       voices.data(), 7, 9, nameFlag, ruby, firstLine, firstColumn);
}

std::string LineText(const CTextRecord& history, uint32_t index) {
    const CTextLine* line = history.GetLine(index);
    return line ? std::string(line->GetText(), static_cast<size_t>(line->GetTextLength())) : "<none>";
}

// A ruby record over two base characters; its text block lives as long as the test program.
STextRubyInfo Ruby(uint16_t paragraph, uint16_t offset, const char* text, uint32_t key = 1) {
    static std::deque<std::vector<uint8_t>> blocks;
    blocks.push_back(MakeRubyTextBlock(text));
    return {key, paragraph, offset, 2, 0, blocks.back().data(), 0};
}

std::string RubyText(const STextRubyInfo& r) {
    uint32_t n = 0;
    std::memcpy(&n, r.Text, 4);
    return std::string(reinterpret_cast<const char*>(r.Text) + 4, n);
}

// A file in a temporary folder that tests write and read through one handle.
class CScratchFile {
public:
    CScratchFile() {
        m_handle = CreateFileW(m_folder.File(L"history.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~CScratchFile() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    // Its reader and writer: a duplicate of the handle, sharing the file position.
    CRWFile* File() {
        if (m_rw.GetHandle() == INVALID_HANDLE_VALUE) m_rw.OpenFromHandle(m_handle);
        return &m_rw;
    }
    void Rewind() { SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN); }
    void Reset(const std::vector<uint8_t>& bytes) {
        Rewind();
        DWORD written = 0;
        if (!bytes.empty()) WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        SetEndOfFile(m_handle);
        Rewind();
    }
    std::vector<uint8_t> Bytes() {
        const DWORD size = GetFileSize(m_handle, nullptr);
        std::vector<uint8_t> bytes(size);
        Rewind();
        DWORD read = 0;
        if (size) ReadFile(m_handle, bytes.data(), size, &read, nullptr);
        return bytes;
    }

private:
    CTempFolder m_folder;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    CRWFile m_rw;
};

std::vector<uint8_t> WriteHistory(CTextRecord& history, CScratchFile& file) {
    file.Reset({});
    EXPECT_EQ(history.Write(file.File()), S_OK);
    return file.Bytes();
}

CTextRecord* MakeGameHistory() {
    CTextRecord* history = new CTextRecord;
    history->SetMaxLines(500);
    history->SetWrapWidth(72);
    return history;
}

}  // namespace

TEST(TextHistory, WrapsRecordsByBytesAndDoubleByteCharacters) {
    // 0x82 0xA0 is a double-byte character.
    const std::string dbcs = "\x82\xA0";
    struct SCase {
        const char* Name;
        std::string Record;
        std::vector<size_t> Pieces;
    } cases[] = {
        {"100 single bytes", std::string(100, 'a'), {72, 28}},
        {"lead byte at byte 72", std::string(71, 'a') + dbcs + std::string(27, 'b'), {71, 29}},
        {"trail byte at byte 72", std::string(70, 'a') + dbcs + std::string(28, 'b'), {72, 28}},
        {"exactly the width", std::string(72, 'a'), {72}},
        {"three lines", std::string(150, 'a'), {72, 72, 6}},
        {"empty record", std::string(), {0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<CTextRecord> history(MakeGameHistory());
        ASSERT_EQ(AddMessage(*history, {c.Record}, {100001, 200002}), S_OK);
        ASSERT_EQ(history->GetLineCount(), c.Pieces.size());
        size_t at = 0;
        for (uint32_t i = 0; i < c.Pieces.size(); ++i) {
            const CTextLine* line = history->GetLine(i);
            EXPECT_EQ(LineText(*history, i), c.Record.substr(at, c.Pieces[i]));
            EXPECT_EQ(line->GetKind(), i == 0 ? kTextLineFirst : kTextLineFurther);
            EXPECT_EQ(line->GetNumber(), 2u);
            EXPECT_EQ(line->GetFont(), 7u);
            ASSERT_EQ(line->GetVoiceCount(), 2u);
            EXPECT_EQ(line->GetVoiceId(1), 200002u);
            at += c.Pieces[i];
        }
    }
}

TEST(TextHistory, NameLineSeparatorsAndRubyOfTheMessageLine) {
    std::unique_ptr<CTextRecord> history(MakeGameHistory());
    ASSERT_EQ(AddMessage(*history, {"first"}), S_OK);
    EXPECT_EQ(history->GetLineCount(), 1u);  // no separator before the first message
    CTextRubyInfoBuffer ruby;
    const STextRubyInfo onLine = Ruby(3, 6, "ab");   // message line 3 = the text record (L = 3)
    const STextRubyInfo onNext = Ruby(4, 1, "cd");   // the next line: not this message's text
    const STextRubyInfo onCut = Ruby(3, 75, "ef");   // over the wrap: columns 71 and 72
    const STextRubyInfo onRest = Ruby(3, 78, "gh");  // in the continuation, at its column 2
    const STextRubyInfo beforeAdd = Ruby(3, 1, "ij"); // before the first column: not this text
    for (const STextRubyInfo* r : {&onLine, &onNext, &onCut, &onRest, &beforeAdd}) ASSERT_EQ(ruby.AddRuby(r), S_OK);
    ASSERT_EQ(AddMessage(*history, {"Name", std::string(80, 'x')}, {}, 1, &ruby, 3, 4), S_OK);
    ASSERT_EQ(history->GetLineCount(), 5u);  // separator, name, 72 + 8
    EXPECT_EQ(history->GetLine(1)->GetKind(), kTextLineSeparator);
    EXPECT_EQ(history->GetLine(1)->GetNumber(), 0u);
    EXPECT_EQ(history->GetLine(2)->GetFont(), 9u);  // the name font
    EXPECT_EQ(history->GetLine(2)->GetRuby().GetCount(), 0u);
    // Each piece of the wrapped record carries the ruby that starts in it, at its own
    // columns (the record's column less the first column 4, less the piece's start).
    struct SExpected {
        const char* Text;
        uint16_t Offset, BaseCount;
    };
    const std::vector<std::vector<SExpected>> expected = {
        {{"ab", 2, 2}, {"ef", 71, 1}},  // the ruby over the wrap is cut at the piece's end
        {{"gh", 2, 2}},
    };
    for (uint32_t piece = 0; piece < 2; ++piece) {
        const CTextLine* line = history->GetLine(3 + piece);
        EXPECT_EQ(line->GetFont(), 7u);
        ASSERT_EQ(line->GetRuby().GetCount(), expected[piece].size()) << piece;
        for (uint32_t k = 0; k < expected[piece].size(); ++k) {
            STextRubyInfo r;
            ASSERT_TRUE(line->GetRuby().GetRecord(k, &r));
            EXPECT_EQ(r.Paragraph, 0u);
            EXPECT_EQ(RubyText(r), expected[piece][k].Text) << piece;
            EXPECT_EQ(r.Offset, expected[piece][k].Offset) << RubyText(r);
            EXPECT_EQ(r.BaseCount, expected[piece][k].BaseCount) << RubyText(r);
        }
    }
}

TEST(TextHistory, LimitsMessageNumbersAndMarks) {
    std::unique_ptr<CTextRecord> history(MakeGameHistory());
    for (int i = 0; i < 400; ++i) ASSERT_EQ(AddMessage(*history, {"one"}), S_OK);
    EXPECT_EQ(history->GetLineCount(), 499u);  // the limit of 500 keeps 499
    EXPECT_EQ(history->GetLine(0)->GetKind(), kTextLineFirst);
    EXPECT_EQ(history->SetMaxLines(2), S_OK);
    EXPECT_EQ(history->GetMaxLines(), 4u);
    EXPECT_EQ(history->GetLineCount(), 4u);
    EXPECT_EQ(history->SetWrapWidth(0), E_INVALIDARG);

    history->Clear();
    history->SetMessageNumberForTest(0xFFFF);
    ASSERT_EQ(AddMessage(*history, {"wraps"}), S_OK);
    EXPECT_EQ(history->GetLine(0)->GetNumber(), 1u);

    // A message added after the mark is left out of the save, separator included.
    CScratchFile file;
    history.reset(MakeGameHistory());
    ASSERT_EQ(AddMessage(*history, {"kept"}), S_OK);
    history->SetMark();
    ASSERT_EQ(AddMessage(*history, {"in progress", "more"}), S_OK);
    EXPECT_EQ(history->GetLinesSinceMark(), 3u);
    WriteHistory(*history, file);
    CTextRecord read;
    file.Rewind();
    ASSERT_EQ(read.Read(file.File()), S_OK);
    ASSERT_EQ(read.GetLineCount(), 1u);
    EXPECT_EQ(LineText(read, 0), "kept");
    EXPECT_EQ(read.GetMarkMessageNumber(), 2u);
    EXPECT_EQ(read.GetMessageNumber(), 2u);
    EXPECT_EQ(read.GetLinesSinceMark(), 0u);
}

TEST(TextHistory, SaveBlockRoundTripsByteForByte) {
    std::unique_ptr<CTextRecord> history(MakeGameHistory());
    CTextRubyInfoBuffer ruby;
    const STextRubyInfo r = Ruby(1, 3, "\x82\xE6\x82\xDD");
    ASSERT_EQ(ruby.AddRuby(&r), S_OK);
    ASSERT_EQ(AddMessage(*history, {"Speaker", "\x8A\xBF\x8E\x9A text " + std::string(90, 'z')}, {300015}, 1, &ruby,
                         1, 0),
              S_OK);
    ASSERT_EQ(AddMessage(*history, {"plain"}, {1, 2, 3, 4, 5, 6}), S_OK);
    history->SetMark();
    CScratchFile file;
    const std::vector<uint8_t> first = WriteHistory(*history, file);
    ASSERT_GE(first.size(), kTextRecordHeaderSize);
    EXPECT_EQ(0, memcmp(first.data(), "TREC", 4));
    EXPECT_EQ(first[10], history->GetLineCount());  // the line count, low byte

    CTextRecord read;
    read.SetMaxLines(500);
    file.Rewind();
    ASSERT_EQ(read.Read(file.File()), S_OK);
    ASSERT_EQ(read.GetLineCount(), history->GetLineCount());
    // The ruby of the stored lines survives the save, on the piece it stands over.
    EXPECT_EQ(read.GetLine(1)->GetRuby().GetCount(), 1u);
    EXPECT_EQ(read.GetLine(2)->GetRuby().GetCount(), 0u);
    EXPECT_EQ(WriteHistory(read, file), first);

    CTextRecord copy;
    copy.SetMaxLines(500);
    ASSERT_EQ(copy.CopyFrom(&read), S_OK);
    EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);
    ASSERT_EQ(copy.GetLineCount(), read.GetLineCount());
    EXPECT_EQ(LineText(copy, 3), LineText(read, 3));
    EXPECT_EQ(copy.GetMarkMessageNumber(), 1u);  // only lines are copied
    EXPECT_EQ(copy.CopyFrom(&copy), S_OK);       // onto itself: nothing is lost
    EXPECT_EQ(copy.GetLineCount(), read.GetLineCount());
}

TEST(TextHistory, RefusesDamagedLines) {
    // One line whose voice count and text length fields are rewritten (CRCs made right again
    // so that only the limits speak).
    auto build = [](uint32_t voices, uint32_t textLength) {
        CScratchFile file;
        std::unique_ptr<CTextRecord> history(MakeGameHistory());
        std::vector<uint32_t> ids(std::min<uint32_t>(voices, 6), 5);
        EXPECT_EQ(AddMessage(*history, {std::string(std::min<uint32_t>(textLength, 1024), 'q')}, ids), S_OK);
        history->SetMark();
        return WriteHistory(*history, file);
    };
    CScratchFile file;
    // A text of exactly 1024 bytes is accepted (wrapping off to keep it one line).
    {
        CTextRecord history;
        history.SetMaxLines(500);
        const std::vector<uint8_t> records = Records({std::string(1024, 'w')});
        ASSERT_EQ(history.Add(records.data(), 1, 0, nullptr, 0, 0, 0, nullptr, 0, 0), S_OK);
        history.SetMark();
        WriteHistory(history, file);
        CTextRecord read;
        file.Rewind();
        ASSERT_EQ(read.Read(file.File()), S_OK);
        EXPECT_EQ(read.GetLine(0)->GetTextLength(), 1024);
        const std::vector<uint8_t> longer = Records({std::string(1025, 'w')});
        EXPECT_EQ(history.Add(longer.data(), 1, 0, nullptr, 0, 0, 0, nullptr, 0, 0), E_INVALIDARG);
    }
    // 7 voice ids or a text length of 1025 in a stored line: damaged.
    std::vector<uint8_t> bytes = build(1, 10);
    const size_t body = kTextRecordHeaderSize + DATA_CHUNK_HEADER_SIZE;  // "TLIN" of the first line
    ASSERT_EQ(0, memcmp(&bytes[body], "TLIN", 4));
    auto fixCrc = [&](size_t from, size_t to) {
        uint16_t crc = 0;
        UpdateCrc16(&bytes[from], static_cast<uint32_t>(to - from), &crc);
        bytes[to] = static_cast<uint8_t>(crc >> 8), bytes[to + 1] = static_cast<uint8_t>(crc);
    };
    std::vector<uint8_t> sevenIds = bytes;
    {
        bytes = sevenIds;
        bytes[body + 4] = 7;
        fixCrc(body, body + 4 + 4 + 4 + 4 + 2 + 2 + 4 + 4);
        file.Reset(bytes);
        CTextRecord read;
        EXPECT_EQ(read.Read(file.File()), static_cast<HRESULT>(0x8007049C));
    }
    {
        bytes = sevenIds;
        const size_t lengthAt = body + 4 + 4 + 4 + 4 + 2 + 2 + 4;
        bytes[lengthAt] = 0x01, bytes[lengthAt + 1] = 0x04;  // 1025
        fixCrc(body, lengthAt + 4);
        file.Reset(bytes);
        CTextRecord read;
        EXPECT_EQ(read.Read(file.File()), static_cast<HRESULT>(0x8007049C));
    }
    {
        bytes = sevenIds;
        bytes[0] = 'X';
        file.Reset(bytes);
        CTextRecord read;
        EXPECT_EQ(read.Read(file.File()), static_cast<HRESULT>(0x8007049C));
    }
}

// Each variant of a valid block, flipped, cut or with random bytes, ends with a result code
// or a correct history; the history's invariant holds after every read.
TEST(TextHistory, MutatedBlocksEndWithACodeOrAHistory) {
    std::unique_ptr<CTextRecord> history(MakeGameHistory());
    CTextRubyInfoBuffer ruby;
    const STextRubyInfo r = Ruby(1, 0, "ru");
    ruby.AddRuby(&r);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(AddMessage(*history, {"Name", "line of text " + std::to_string(i)}, {100000u + i}, 1, &ruby, 1, 0),
                  S_OK);
    history->SetMark();
    CScratchFile file;
    const std::vector<uint8_t> valid = WriteHistory(*history, file);
    std::mt19937 random(20261214);
    int accepted = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = valid;
        switch (variant % 4) {
        case 0: bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: bytes.resize(random() % bytes.size()); break;
        case 2:
            for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            break;
        default: {
            // A count or length field set to an extreme value.
            const size_t at = random() % (bytes.size() - 4);
            const uint32_t values[] = {0xFFFFFFFF, 0x7FFFFFFF, 1025, 7, 0};
            const uint32_t v = values[random() % 5];
            memcpy(&bytes[at], &v, 4);
        }
        }
        file.Reset(bytes);
        CTextRecord read;
        read.SetMaxLines(500);
        const HRESULT hr = read.Read(file.File());
        if (SUCCEEDED(hr)) ++accepted;
        if (read.GetLineCount() > 0) {
            ASSERT_EQ(read.GetLine(0)->GetKind(), kTextLineFirst) << variant;
        }
        ASSERT_LE(read.GetLineCount(), 499u) << variant;
    }
    EXPECT_GT(accepted, 0);
}

TEST(TextHistory, CountLowBits) {
    EXPECT_EQ(CountLowBits(0xFF, 4), 4u);
    EXPECT_EQ(CountLowBits(0xFFFFFFFF, 0), 32u);
    EXPECT_EQ(CountLowBits(0xFFFFFFFF, 40), 32u);
    EXPECT_EQ(CountLowBits(0, 8), 0u);
}
