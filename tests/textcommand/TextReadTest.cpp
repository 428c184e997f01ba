// The text command's compiled form: what the reader takes from it, what it refuses, and the
// speaker a line resolves to.
#include <cstring>

#include "Common/BackLogControl/BackLog.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Lib/app/ByteOrder.h"
#include "scenario/ScenarioSupport.h"

namespace {

std::string ReadSjis(const wchar_t* text) { return WideToSjis(text); }

std::string RecordText(const CVbtsStream& stream, uint32_t index) {
    const uint8_t* record = stream.GetRecord(index);
    if (!record) return "<none>";
    return std::string(reinterpret_cast<const char*>(record + 4), ByteOrder::GetU32(record));
}

class TextRead : public ScenarioTaskTest {
protected:
    // Places the root thread on the first command of the scenario, in a file of a new name
    // each time (a thread keeps the files it loaded).
    HRESULT Load(const std::vector<uint8_t>& bytes) {
        const std::wstring name = L"t" + std::to_wstring(m_files++);
        PutContent(name + L".bin", bytes);
        return Start(name.c_str(), L"start");
    }
    HRESULT Read(const std::string& source) {
        HRESULT hr = Load(AssembleScenario(source));
        return FAILED(hr) ? hr : ReadTextCommand(&Root()->Access, &m_line);
    }

    CVekWork_Text m_line;
    uint32_t m_files = 0;
};

TEST_F(TextRead, NameLinesVoiceAndRubyComeOutOfTheCommand) {
    ASSERT_EQ(Read("label start\n"
                   "text 42 300017 name\"遥\" \"今日は晴れ。\" \"明日は雨。\" ruby 1 1 2 0 \"きょう\" ruby 3 2 1 9 \"あ\"\n"
                   "105\n"),
              S_OK);
    EXPECT_EQ(m_line.TextId, 42);
    EXPECT_EQ(m_line.VoiceId, 300017);
    EXPECT_EQ(m_line.RecordCount, 6u);  // the header, three lines, two ruby records
    EXPECT_EQ(m_line.Flags, CVekWork_Text::FLAG_NAME | CVekWork_Text::FLAG_SPEAKER_BY_NAME |
                                CVekWork_Text::FLAG_SPEAKER_BY_VOICE);
    ASSERT_EQ(m_line.Text.GetRecordCount(), 3u);
    EXPECT_EQ(RecordText(m_line.Text, 0), ReadSjis(L"遥"));
    EXPECT_EQ(RecordText(m_line.Text, 1), ReadSjis(L"今日は晴れ。"));
    EXPECT_EQ(RecordText(m_line.Text, 2), ReadSjis(L"明日は雨。"));
    ASSERT_EQ(m_line.Ruby.GetCount(), 2u);
    STextRubyInfo ruby;
    ASSERT_TRUE(m_line.Ruby.GetRecord(0, &ruby));
    EXPECT_EQ(ruby.Paragraph, 0);  // stored from 1, kept from 0
    EXPECT_EQ(ruby.Offset, 0);
    EXPECT_EQ(ruby.BaseCount, 2);
    EXPECT_EQ(ruby.Flags, 0);
    ASSERT_NE(ruby.Text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ruby.Text + 4), ByteOrder::GetU32(ruby.Text)), ReadSjis(L"きょう"));
    ASSERT_TRUE(m_line.Ruby.GetRecord(1, &ruby));
    EXPECT_EQ(ruby.Paragraph, 2);
    EXPECT_EQ(ruby.Offset, 1);
    EXPECT_EQ(ruby.Flags, 3);  // kinds beyond 2 are kind 3
    // The reader stands on the last parameter record; the thread moves past the whole command.
    ASSERT_EQ(AdvanceToNextCommand(Root(), nullptr, m_line.RecordCount), S_OK);
    EXPECT_EQ(Root()->Access.Reader().GetCode(), 105);
}

TEST_F(TextRead, ALineWithoutNameOrVoiceAndCommandSixty) {
    ASSERT_EQ(Read("label start\ntext60 7 0 \"ただの一行。\"\n"), S_OK);
    EXPECT_EQ(m_line.TextId, 7);
    EXPECT_EQ(m_line.VoiceId, 0);
    EXPECT_EQ(m_line.Flags & CVekWork_Text::FLAG_NAME, 0);
    EXPECT_EQ(m_line.Text.GetRecordCount(), 1u);
    EXPECT_EQ(m_line.Ruby.GetCount(), 0u);
    EXPECT_EQ(ResolveTextSpeaker(&m_line), -1);
}

TEST_F(TextRead, TheSpeakerComesFromTheNameLineThenTheVoice) {
    struct SCase {
        const char* Source;
        int32_t Speaker;
    } cases[] = {
        {"text 1 0 name\"紬\" \"a\"", 4},
        {"text 1 300001 name\"紬\" \"a\"", 4},         // the name wins over the voice
        {"text 1 300001 name\"だれか\" \"a\"", 3},     // an unknown name: the voice's character
        {"text 1 0 name\"だれか\" \"a\"", -1},
        {"text 1 200005 \"紬\"", 2},                   // without the name flag the first line is text
        {"text 1 0 \"紬\"", -1},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(Read(std::string("label start\n") + c.Source + "\n"), S_OK) << c.Source;
        EXPECT_EQ(ResolveTextSpeaker(&m_line), c.Speaker) << c.Source;
    }
}

// Ruby records whose fields the page cannot hold are damaged data.
TEST_F(TextRead, RubyRecordsOutsideTheirRangesAreDamaged) {
    const char* cases[] = {"ruby 0 1 1 0 \"a\"", "ruby 1 0 1 0 \"a\"", "ruby 1 1 0 0 \"a\"", "ruby 1 1 1 0 \"\""};
    for (const char* ruby : cases) {
        CReportRecorder reports;
        EXPECT_EQ(Read(std::string("label start\ntext 1 0 \"abc\" ") + ruby + "\n"), static_cast<HRESULT>(0x8007049C))
            << ruby;
    }
    std::vector<uint8_t> block;
    STextRubyInfo record;
    uint8_t bytes[kTextRubyFixedBytes + 1025] = {1, 0, 1, 0, 1, 0, 0, 0};
    ByteOrder::PutU32(bytes + 8, 1025 ^ kTextRubyLengthMask);
    EXPECT_EQ(ReadRubyRecord(&record, &block, bytes, bytes + sizeof(bytes), nullptr), static_cast<HRESULT>(0x8007049C));
    ByteOrder::PutU32(bytes + 8, 1024 ^ kTextRubyLengthMask);
    uint32_t used = 0;
    EXPECT_EQ(ReadRubyRecord(&record, &block, bytes, bytes + sizeof(bytes), &used), S_OK);
    EXPECT_EQ(used, 1024u + kTextRubyFixedBytes);
    EXPECT_EQ(ReadRubyRecord(&record, &block, bytes, bytes + sizeof(bytes) - 2, nullptr),
              static_cast<HRESULT>(0x8007049C));  // the text runs past the data block
    EXPECT_EQ(ReadRubyRecord(&record, &block, nullptr, bytes, nullptr), E_FAIL);
    EXPECT_EQ(ReadRubyRecord(nullptr, &block, bytes, bytes, nullptr), E_INVALIDARG);
}

// Every byte of the command's records and of its data, damaged in turn: the reader answers a
// failure or the line as it now stands, never reads outside the file.
TEST_F(TextRead, DamagedCommandsEndInACodeOrTheirContent) {
    CScenarioAssembler assembler;
    SScenarioImage image;
    std::string error;
    ASSERT_TRUE(assembler.Assemble("label start\n"
                                   "text 42 300017 name\"遥\" \"今日は晴れ。\" ruby 2 1 2 1 \"きょう\"\n"
                                   "105\n",
                                   image, &error))
        << error;
    const uint32_t commandBytes = static_cast<uint32_t>(image.Code.size()) - kScenarioRecordSize;
    CReportRecorder reports;
    uint32_t read = 0, refused = 0;
    for (int block = 0; block < 2; ++block) {
        std::vector<uint8_t>& bytes = block == 0 ? image.Code : image.Data;
        const uint32_t n = block == 0 ? commandBytes : static_cast<uint32_t>(bytes.size());
        for (uint32_t at = 0; at < n; ++at) {
            for (uint8_t change : {0x01, 0x80, 0xFF}) {
                bytes[at] ^= change;
                HRESULT hr = Load(BuildScenarioFile(image));
                if (SUCCEEDED(hr)) {
                    const int32_t counts = Root()->Access.Reader().GetLongValue();
                    hr = ReadTextCommand(&Root()->Access, &m_line);
                    if (SUCCEEDED(hr)) {
                        // What was read is what the command says it holds, each ruby whole.
                        EXPECT_EQ(m_line.Text.GetRecordCount(), TextLineCount(counts));
                        ASSERT_EQ(m_line.Ruby.GetCount(), TextRubyCount(counts));
                        for (uint32_t i = 0; i < m_line.Ruby.GetCount(); ++i) {
                            STextRubyInfo ruby;
                            ASSERT_TRUE(m_line.Ruby.GetRecord(i, &ruby));
                            EXPECT_GE(ruby.BaseCount, 1);
                            ASSERT_NE(ruby.Text, nullptr);
                            EXPECT_GE(ByteOrder::GetU32(ruby.Text), 1u);
                            EXPECT_LE(ByteOrder::GetU32(ruby.Text), kTextRubyMaxBytes);
                        }
                        ++read;
                    } else {
                        ++refused;
                    }
                }
                bytes[at] ^= change;
            }
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
}

}  // namespace
