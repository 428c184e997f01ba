// The page a line goes onto: names the text mode or the page position forbid, the speaker
// and its voice, the ruby moved onto the page, the back log entry, and the read flags.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "Common/BackLogControl/BackLog.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/user/SkipText.h"
#include "common/ScenarioAssembler.h"
#include "common/TestSupport.h"

namespace {

std::string Sjis(const wchar_t* text) { return WideToSjis(text); }

class TextPage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AttachLocalSaveData(&m_data), S_OK);
        m_pack = m_data.GetPrivateData()->GetTextInfoPack();
        m_history = GetTextHistory();
        ASSERT_NE(m_pack, nullptr);
        ASSERT_NE(m_history, nullptr);
        m_pack->Clear();
        m_history->Clear();
        g_ReadTextFlags[0].Clear();
    }
    void TearDown() override {
        DetachLocalSaveData();
        g_ReadTextFlags[0].Clear();
        g_systemInf.SetSkipUnreadText(false);
    }
    // A line as the reader leaves it: an optional name line, then the text lines.
    void MakeLine(int32_t textId, int32_t voice, const wchar_t* name, std::initializer_list<const wchar_t*> lines) {
        m_line.Reset();
        m_line.TextId = textId;
        m_line.VoiceId = voice;
        m_line.Flags = CVekWork_Text::FLAG_SPEAKER_BY_NAME | CVekWork_Text::FLAG_SPEAKER_BY_VOICE;
        bool first = true;
        auto add = [&](const wchar_t* text) {
            if (!first) {
                ASSERT_EQ(m_line.Text.AppendLineBreak(), S_OK);
                ASSERT_EQ(m_line.Text.Commit(), S_OK);
            }
            ASSERT_EQ(m_line.Text.AppendText(Sjis(text).c_str()), S_OK);
            ASSERT_EQ(m_line.Text.Commit(), S_OK);
            first = false;
        };
        if (name) {
            m_line.Flags |= CVekWork_Text::FLAG_NAME;
            add(name);
        }
        for (const wchar_t* text : lines) add(text);
    }
    // A ruby range over the line's first character.
    void AddLineRuby(const char* text) {
        STextRubyInfo ruby = {};
        const std::vector<uint8_t> block = MakeRubyTextBlock(text);
        ruby.BaseCount = 1;
        ruby.Text = block.data();
        ASSERT_EQ(m_line.Ruby.AddRuby(&ruby), S_OK);
    }
    HRESULT Put(STextLinePlacement* placement) {
        HRESULT hr = AddLineToPage(m_pack, m_history, &m_line, L"main", 12, 0, 1, placement);
        m_pack->UpdateTextMetrics();
        return hr;
    }

    CLocalSaveData m_data;
    CAdvTextInfoPack* m_pack = nullptr;
    CTextRecord* m_history = nullptr;
    CVekWork_Text m_line;
};

// Two helpers of the text commands that nothing calls.
TEST(TextHelpers, TheCountedCopyAndTheChoiceSkipPredicate) {
    const std::wstring longText(150, L'x');
    struct SCase {
        const wchar_t* Text;
        size_t Count;
        std::wstring Expected;
    };
    const SCase cases[] = {
        {nullptr, 5, L"???"},
        {L"abcdef", 3, L"abc"},
        {L"abc", 50, L"abc"},  // the terminator comes first
        {longText.c_str(), longText.size(), std::wstring(99, L'x')},
    };
    for (const SCase& c : cases) {
        wchar_t out[kCountedTextChars];
        wmemset(out, L'#', kCountedTextChars);
        CopyCountedText(out, c.Text, c.Count);
        EXPECT_EQ(std::wstring(out), c.Expected) << c.Count;
    }
    const bool saved = g_systemInf.IsChoiceCancelsSkip();
    for (const bool setting : {true, false}) {
        g_systemInf.SetChoiceCancelsSkip(setting);
        EXPECT_FALSE(IsSkipEndedByChoice()) << setting;
    }
    g_systemInf.SetChoiceCancelsSkip(saved);
}

TEST_F(TextPage, ANamedVoicedLineGoesOntoAnEmptyPageAndIntoTheBackLog) {
    MakeLine(5, 300021, L"遥", {L"おはよう。"});
    AddLineRuby("a");
    STextLinePlacement placement;
    ASSERT_EQ(Put(&placement), S_OK);
    EXPECT_EQ(placement.Speaker, 3);
    EXPECT_TRUE(placement.NameShown);
    EXPECT_EQ(placement.StartParagraph, 0);
    EXPECT_EQ(placement.StartByte, 0u);
    EXPECT_EQ(m_pack->TextIndex, 5u);
    EXPECT_STREQ(m_pack->ScenarioName, L"main");
    EXPECT_EQ(m_pack->RunFlags & kPackPending, kPackPending);
    ASSERT_EQ(m_pack->VoiceCount, 1u);
    EXPECT_EQ(m_pack->VoiceIds[0], 300021u);
    EXPECT_EQ(m_pack->Stream.GetRecordCount(), 2u);
    ASSERT_EQ(m_pack->DefColors.GetCount(), 1u);
    EXPECT_EQ(m_pack->DefColors.GetRecord(0)->ColorIndex, 3);
    EXPECT_EQ(m_pack->Ruby[kLineRuby].GetCount(), 1u);
    EXPECT_EQ(placement.Ruby.GetCount(), 1u);
    // The back log holds the line with its voice.
    ASSERT_GE(m_history->GetLineCount(), 1u);
    bool found = false;
    for (uint32_t i = 0; i < m_history->GetLineCount(); ++i) {
        const CTextLine* line = m_history->GetLine(i);
        if (line && std::string(line->GetText(), line->GetTextLength()).find(Sjis(L"おはよう。")) != std::string::npos) {
            found = true;
            EXPECT_EQ(line->GetVoiceCount(), 1u);
            EXPECT_EQ(line->GetVoiceId(0), 300021u);
        }
    }
    EXPECT_TRUE(found);
    // Not read until the page ends; then read, and the back log is marked.
    EXPECT_FALSE(g_ReadTextFlags[0].IsSet(L"main", 5));
    ASSERT_EQ(MarkPageRead(m_pack, m_history), S_OK);
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"main", 5));
    EXPECT_FALSE(g_ReadTextFlags[0].IsSet(L"main", 4));
    EXPECT_EQ(m_history->GetLinesSinceMark(), 0u);
}

TEST_F(TextPage, ASecondLineContinuesThePageWithoutItsName) {
    g_systemInf.SetSkipUnreadText(false);
    m_pack->SetTextMode(ADV_TEXT_MODE_NOVEL);
    MakeLine(1, 0, nullptr, {L"一行目。"});
    STextLinePlacement first;
    ASSERT_EQ(Put(&first), S_OK);
    const uint16_t width = m_pack->LastWidth;
    ASSERT_GT(width, 0);
    // A name on a page that holds text is dropped.
    MakeLine(2, 0, L"紬", {L"二行目。"});
    AddLineRuby("b");
    CReportRecorder reports;
    STextLinePlacement second;
    ASSERT_EQ(Put(&second), S_OK);
    EXPECT_TRUE(reports.Contains(L"現在のテキストモードではネームの表示はできません。"));
    EXPECT_FALSE(second.NameShown);
    EXPECT_EQ(second.StartParagraph, 0);
    EXPECT_GT(second.StartByte, 0u);
    // The ruby of the line's first paragraph moves right past the text already there.
    STextRubyInfo placed;
    ASSERT_TRUE(m_pack->Ruby[kLineRuby].GetRecord(0, &placed));
    EXPECT_EQ(placed.Offset, width);
    EXPECT_EQ(m_pack->Stream.GetRecordCount(), 2u);  // the name line stays on the page as text

    // In mode "normal" a name after text is refused for the page position.
    m_pack->Clear();
    m_pack->SetTextMode(ADV_TEXT_MODE_NORMAL);
    MakeLine(3, 0, nullptr, {L"x"});
    ASSERT_EQ(Put(&first), S_OK);
    MakeLine(4, 0, L"紬", {L"y"});
    ASSERT_EQ(Put(&second), S_OK);
    EXPECT_TRUE(reports.Contains(L"テキストクリア直後でなければネームを表示することはできません。"));
}

// A page holding only a name line: the next line's ranges start at paragraph 0, not at a
// paragraph counted below it.
TEST_F(TextPage, ALineAfterANameAloneStartsAtTheFirstParagraph) {
    MakeLine(1, 0, L"遥", {});
    STextLinePlacement placement;
    ASSERT_EQ(Put(&placement), S_OK);
    ASSERT_EQ(m_pack->Stream.GetRecordCount(), 1u);
    MakeLine(2, 0, nullptr, {L"b"});
    AddLineRuby("r");
    ASSERT_EQ(Put(&placement), S_OK);
    EXPECT_EQ(placement.StartParagraph, 0);
    ASSERT_EQ(m_pack->DefColors.GetCount(), 2u);
    EXPECT_EQ(m_pack->DefColors.GetRecord(1)->Paragraph, 0);
    STextRubyInfo ruby;
    ASSERT_TRUE(m_pack->Ruby[kLineRuby].GetRecord(0, &ruby));
    EXPECT_EQ(ruby.Paragraph, 0);
}

TEST_F(TextPage, VoicesGatherOnThePageAndFollowTheSpeakerOverride) {
    m_pack->SetTextMode(ADV_TEXT_MODE_NOVEL);
    MakeLine(1, 300001, nullptr, {L"a"});
    STextLinePlacement placement;
    ASSERT_EQ(Put(&placement), S_OK);
    MakeLine(2, 300002, nullptr, {L"b"});
    ASSERT_EQ(Put(&placement), S_OK);
    MakeLine(3, 300001, nullptr, {L"c"});  // listed once
    ASSERT_EQ(Put(&placement), S_OK);
    ASSERT_EQ(m_pack->VoiceCount, 2u);
    EXPECT_EQ(m_pack->VoiceIds[1], 300002u);
    // The speaker override colours the line and retargets its voice.
    m_pack->DefColorIndex = 4;
    MakeLine(4, 300009, nullptr, {L"d"});
    ASSERT_EQ(Put(&placement), S_OK);
    EXPECT_EQ(placement.Speaker, 4);
    EXPECT_EQ(m_pack->VoiceIds[2], 400009u);
    // A line without voice after voices: logged, nothing added.
    CReportRecorder reports;
    MakeLine(5, 0, nullptr, {L"e"});
    ASSERT_EQ(Put(&placement), S_OK);
    EXPECT_TRUE(reports.Contains(L"音声の指定が無いので MultiSpeak で設定した音声を破棄します。"));
    EXPECT_EQ(m_pack->VoiceCount, 3u);
    // Six voices fill the list; a seventh is logged and dropped.
    for (int32_t i = 0; i < 4; ++i) {
        MakeLine(6 + i, 300100 + i, nullptr, {L"f"});
        ASSERT_EQ(Put(&placement), S_OK);
    }
    EXPECT_EQ(m_pack->VoiceCount, 6u);
    EXPECT_TRUE(reports.Contains(L"これ以上音声を追加することはできません。"));
}

TEST_F(TextPage, SkippableLinesAreReadOnesOrAllWithTheSetting) {
    EXPECT_FALSE(IsLineSkippable(L"main", 9));
    ASSERT_EQ(g_ReadTextFlags[0].SetBit(L"main", 9), S_OK);
    EXPECT_TRUE(IsLineSkippable(L"main", 9));
    EXPECT_FALSE(IsLineSkippable(L"other", 9));
    g_systemInf.SetSkipUnreadText(true);
    EXPECT_TRUE(IsLineSkippable(L"other", 9));
}

TEST_F(TextPage, MissingPartsAreRefused) {
    CReportRecorder reports;
    STextLinePlacement placement;
    EXPECT_EQ(AddLineToPage(m_pack, nullptr, &m_line, L"main", 0, 0, 0, &placement), static_cast<HRESULT>(0x8000000A));
    EXPECT_EQ(AddLineToPage(nullptr, m_history, &m_line, L"main", 0, 0, 0, &placement), E_INVALIDARG);
    EXPECT_EQ(MarkPageRead(nullptr, m_history), E_FAIL);
    EXPECT_EQ(MarkPageRead(m_pack, nullptr), static_cast<HRESULT>(0x8000000A));
    EXPECT_EQ(ResolveTextSpeaker(nullptr), -1);
}

}  // namespace
