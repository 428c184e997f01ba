// The message text object on a real device: the reveal by line, all lines together and at
// once with its timing, the count of added characters, refused start positions, the mode
// setters, character effects, drawing, and the information ticker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/TextControl/AdvText.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/Report.h"
#include "Lib/user/VekBinaryTextScript.h"
#include "text/TextTestSupport.h"

namespace {

// Either pointer may be null, and then that half is left out.
HRESULT Defaults(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults, void*) {
    if (system) *system = {0, 16, 0, 0, 0xFFFFFF, 0x202020};
    if (defaults) {
        *defaults = {};
        defaults->FontSize = 16;
        defaults->RubyFontSize = 8;
        defaults->FontWeight = 400;
        defaults->TextColor = 0xFFFFFF;
        defaults->ShadowColor = 0x202020;
        defaults->GlyphLevel = 3;
    }
    return S_OK;
}

HRESULT Attributes(STextCharAttributes* attributes, const SAdvTextSystemDefaults*, const SAdvTextDefaults*, void*) {
    InitTextCharAttributes(attributes);
    // Gives each character a shadow, so that the tests on suppressed decorations have something to
    // strip and to bring back.
    attributes->EffectFlags |= TEXT_EFFECT_SHADOW;
    return S_OK;
}

// The report hook writes through this global pointer to reach a test's local vector. While it is
// null, reports are dropped.
std::vector<std::wstring>* g_reports = nullptr;
int CollectReport(uint32_t, const wchar_t* text, uintptr_t) {
    if (g_reports) g_reports->push_back(text);
    return 0;
}

class AdvText : public CTextDeviceTest {
protected:
    void SetUp() override {
        CTextDeviceTest::SetUp();
        // The rest needs the device, and returning from the base's SetUp does not stop this one.
        if (IsSkipped() || HasFatalFailure()) return;
        RegisterStandardFonts();
        const UINT edges[2] = {512, 512};
        ASSERT_EQ(m_set.Create(&g_Graphics, 2, edges), S_OK);
        ASSERT_EQ(m_text.Init(8, false, nullptr, nullptr, 100, &m_set, Defaults, Attributes, nullptr, nullptr), S_OK);
        m_text.GetField()->SetSize(600, 300);
        m_text.SetPosition(20, 30);
    }
    void TearDown() override {
        // The text was initialised with the texture set, so it is released first, and both go
        // before the base's teardown.
        m_text.Release();
        m_set.Release();
        CTextDeviceTest::TearDown();
    }
    // Appends the text (lines split at '\n') as committed records and shows the new part.
    HRESULT Show(const char* text, uint32_t feed) {
        // Appended text continues the last record, so the new part starts at that record's present
        // length, read from its leading 4 bytes. After "ab\ncd" that is record 1, byte 2, and
        // appending "ef" makes the record "cdef" with only "ef" new. The position has to be taken
        // before the append changes it; an empty stream starts at 0, 0.
        const uint32_t startRecord = m_stream.GetRecordCount() ? m_stream.GetRecordCount() - 1 : 0;
        const uint8_t* last = m_stream.GetRecord(startRecord);
        const uint32_t startByte = last ? ByteOrder::GetU32(last) : 0;
        if (m_stream.GetRecordCount()) m_stream.Commit();
        EXPECT_EQ(m_stream.AppendText(text), S_OK);
        // The record pointer is fetched after the append, so it describes the grown stream.
        return m_text.SetText(7, m_stream.GetRecordCount(), m_stream.GetRecord(0), startRecord, startByte, feed,
                              nullptr);
    }
    void Step(uint32_t ms, int times = 1) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(m_text.Update(ms), S_OK);
    }

    CTextFieldCharTextureBuffer m_set;
    CAdvText m_text;
    CVbtsStream m_stream;
};

}  // namespace

TEST_F(AdvText, FeedingFiftyMillisecondsWithOneHundredTwentyElapsed) {
    ASSERT_EQ(Show("abcdef", 50), S_OK);
    EXPECT_TRUE(m_text.IsRevealing());
    Step(120, 2);  // the two updates of the start delay
    EXPECT_EQ(m_text.GetShownChars(), 0u);
    Step(120);
    // 120 ms at 50 ms a character show two, and the 20 ms left over are kept for the next update.
    EXPECT_EQ(m_text.GetShownChars(), 2u);
    EXPECT_EQ(m_text.GetTimeRemainder(), 20u);
    EXPECT_EQ(m_text.Draw(), S_OK);
    EXPECT_EQ(m_text.GetKey(), 7);
}

TEST_F(AdvText, RevealTimingInEachMode) {
    struct SCase {
        uint32_t Mode;
        int LastShownAfter;  // updates of 10 ms after the delay until every character shows
        int DoneAfter;
        uint32_t ShownAtEnd;
    } cases[] = {{ADV_REVEAL_LINES, 5, 6, 2}, {ADV_REVEAL_TOGETHER, 3, 4, 0xFFFFFFFFu}};
    for (const SCase& c : cases) {
        // Both have to be cleared: with old records left in the stream, Show would continue them
        // and not start at 0, 0.
        m_text.Clear();
        m_stream.Clear();
        ASSERT_EQ(m_text.SetRevealMode(c.Mode), S_OK);
        ASSERT_EQ(Show("abc\nde", 10), S_OK);
        ASSERT_EQ(m_text.GetLineCount(), 2u);
        ASSERT_EQ(m_text.GetLineLength(0), 3u);
        ASSERT_EQ(m_text.GetLineLength(1), 2u);
        // Uses up the start delay, so that i below counts updates that reveal.
        Step(10, 2);
        for (int i = 1; i <= c.DoneAfter; ++i) {
            Step(10);
            if (c.Mode == ADV_REVEAL_LINES && i == 4) {  // the step past the first line's end
                EXPECT_EQ(m_text.GetCurrentLine(), 1u);
                EXPECT_EQ(m_text.GetShownChars(), 1u);
            }
            if (i == c.LastShownAfter) {
                // Showing the last character does not end the reveal yet; that takes the next
                // update.
                EXPECT_TRUE(m_text.IsRevealing()) << c.Mode;
                EXPECT_EQ(m_text.GetShownChars(), c.Mode == ADV_REVEAL_LINES ? 2u : 3u);
            }
        }
        EXPECT_FALSE(m_text.IsRevealing()) << c.Mode;
        EXPECT_EQ(m_text.GetShownChars(), c.ShownAtEnd) << c.Mode;
        EXPECT_EQ(m_text.Draw(), S_OK);
    }

    // At once: the first update finishes, without the delay.
    m_text.Clear();
    m_stream.Clear();
    ASSERT_EQ(m_text.SetRevealMode(ADV_REVEAL_AT_ONCE), S_OK);
    ASSERT_EQ(Show("abc\nde", 10), S_OK);
    Step(1);
    EXPECT_FALSE(m_text.IsRevealing());
    EXPECT_EQ(m_text.GetCurrentLine(), 1u);
    // Returns 1 since the reveal was already over; ending one that still runs returns 0.
    EXPECT_EQ(m_text.Finish(), 1);

    // Feed time 0: complete at once, every line shown.
    m_text.Clear();
    m_stream.Clear();
    ASSERT_EQ(m_text.SetRevealMode(ADV_REVEAL_LINES), S_OK);
    ASSERT_EQ(Show("abc\nde", 0), S_OK);
    EXPECT_FALSE(m_text.IsRevealing());
    EXPECT_EQ(m_text.GetCurrentLine(), 2u);
    EXPECT_EQ(m_text.Draw(), S_OK);
    RECT end;
    ASSERT_EQ(m_text.GetEndRect(&end), S_OK);
    // The rectangle includes the text's position of 20, 30 from SetUp.
    EXPECT_GE(end.left, 20);
    EXPECT_GE(end.top, 30);
    EXPECT_GT(end.right, end.left);
    EXPECT_EQ(m_text.GetEndRect(nullptr), E_INVALIDARG);
}

TEST_F(AdvText, AddedCharactersAndRefusedStarts) {
    ASSERT_EQ(Show("ab\ncd", 10), S_OK);
    EXPECT_EQ(m_text.GetAddedCount(), 5u);  // the line feed between them counts
    ASSERT_EQ(Show("ef", 10), S_OK);        // the reveal still runs: the count grows
    EXPECT_EQ(m_text.GetAddedCount(), 7u);
    EXPECT_EQ(m_text.Finish(), 0);
    ASSERT_EQ(Show("\ngh", 10), S_OK);      // after a completed reveal it starts again
    // The line feed and two letters: the completed reveal set the count back, so the earlier 7 are
    // not included.
    EXPECT_EQ(m_text.GetAddedCount(), 3u);
    EXPECT_EQ(m_text.GetField()->GetParagraphs().size(), 3u);

    std::vector<std::wstring> reports;
    g_reports = &reports;
    SetReportHook(CollectReport);
    const uint32_t n = m_stream.GetRecordCount();
    // The stream has 3 records, so start record 4 lies past the end, and the report names both
    // numbers.
    EXPECT_EQ(m_text.SetText(0, n, m_stream.GetRecord(0), n + 1, 0, 10, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_text.SetText(0, n, m_stream.GetRecord(0), 0, 3, 10, nullptr), E_FAIL);  // "ab" has 2 bytes
    // Taken out before the vector goes away, as the hook would otherwise still write to it.
    SetReportHook(nullptr);
    g_reports = nullptr;
    auto has = [&](const wchar_t* part) {
        for (const std::wstring& r : reports)
            if (r.find(part) != std::wstring::npos) return true;
        return false;
    };
    EXPECT_TRUE(has(L"line=3, offset=4"));
    EXPECT_TRUE(has(L"char=2, offset=3"));
    EXPECT_EQ(m_text.SetText(0, 0, m_stream.GetRecord(0), 0, 0, 10, nullptr), E_INVALIDARG);

    // A zero byte (control code 0) ends what its record contributes.
    m_text.Clear();
    // The first 4 bytes give the length 5, so all of "xy", the zero and "zw" belong to the record,
    // yet only "xy" is added.
    const uint8_t records[] = {5, 0, 0, 0, 'x', 'y', 0, 'z', 'w'};
    ASSERT_EQ(m_text.SetText(0, 1, records, 0, 0, 0, nullptr), S_OK);
    EXPECT_EQ(m_text.GetField()->GetCharCount(), 2u);
    EXPECT_EQ(m_text.GetAddedCount(), 2u);

    // A record converting to more than 1024 code units keeps the first 1024 and is reported.
    ASSERT_EQ(m_text.Init(64, false, nullptr, nullptr, 100, &m_set, Defaults, Attributes, nullptr, nullptr), S_OK);
    m_text.GetField()->SetSize(600, 2000);
    std::vector<uint8_t> longRecord(4);
    for (int i = 0; i < 1000; ++i) longRecord.push_back('k');
    // 1000 single bytes and 50 pairs make 1100 bytes but 1050 code units. The limit counts code
    // units, so 24 kana are kept and 26 are cut.
    for (int i = 0; i < 50; ++i) longRecord.insert(longRecord.end(), {0x82, 0xA0});  // a kana each
    ByteOrder::PutU32(longRecord.data(), static_cast<uint32_t>(longRecord.size() - 4));
    // Emptied so that the search below cannot match a report of the earlier calls.
    reports.clear();
    g_reports = &reports;
    SetReportHook(CollectReport);
    EXPECT_EQ(m_text.SetText(0, 1, longRecord.data(), 0, 0, 0, nullptr), S_OK);
    SetReportHook(nullptr);
    g_reports = nullptr;
    EXPECT_EQ(m_text.GetField()->GetCharCount(), 1024u);
    EXPECT_EQ(m_text.GetAddedCount(), 1024u);
    EXPECT_TRUE(has(L"cut at 1024"));
}

TEST_F(AdvText, SettersEffectsAndDecorations) {
    EXPECT_EQ(m_text.SetLayoutMask(64), E_INVALIDARG);
    EXPECT_EQ(m_text.SetLayoutMask(1), S_OK);
    EXPECT_EQ(m_text.SetRevealMode(3), E_INVALIDARG);
    m_text.SetOpacity(300);
    // Opacity above the top value is clamped to 256, whereas a bad mask or mode is refused.
    EXPECT_EQ(m_text.GetOpacity(), 256u);
    POINT p = {};
    ASSERT_EQ(m_text.GetPosition(&p), S_OK);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(m_text.SetPositionPoint(nullptr), E_INVALIDARG);

    EXPECT_EQ(CreateCharEffect(0), nullptr);
    EXPECT_EQ(CreateCharEffect(7), nullptr);
    // Numbers 1 to 6 give an effect that the caller owns and deletes; those on either side give
    // null.
    for (uint32_t n = 1; n <= 6; ++n) {
        CTextFieldCharaEffect* effect = CreateCharEffect(n);
        EXPECT_NE(effect, nullptr) << n;
        delete effect;
    }
    ASSERT_EQ(Show("ab", 10), S_OK);
    EXPECT_EQ(m_text.SetCharEffect(3), S_OK);
    // 0 is accepted here although CreateCharEffect(0) gives null: it takes the effect away.
    EXPECT_EQ(m_text.SetCharEffect(0), S_OK);
    EXPECT_EQ(m_text.SetCharEffect(7), E_INVALIDARG);

    // Suppressed decorations strip shadow and glyph level from what is added and refreshed.
    EXPECT_EQ(m_text.GetField()->GetChar(0)->Attributes().EffectFlags & TEXT_EFFECT_SHADOW, TEXT_EFFECT_SHADOW);
    m_text.SetDecorationsSuppressed(true);
    // The setter alone changes nothing that is already there. This getter tells what the last
    // refresh applied, so it follows only after RefreshAttributes.
    EXPECT_FALSE(m_text.WereDecorationsSuppressed());
    ASSERT_EQ(m_text.RefreshAttributes(false), S_OK);
    EXPECT_TRUE(m_text.WereDecorationsSuppressed());
    EXPECT_EQ(m_text.GetField()->GetChar(0)->Attributes().EffectFlags & TEXT_EFFECT_SHADOW, 0u);
    EXPECT_EQ(m_text.GetField()->GetChar(1)->Attributes().GlyphLevel, 0);
    ASSERT_EQ(Show("c", 10), S_OK);
    // Characters added while decorations are suppressed come in without the shadow, with no
    // further refresh.
    EXPECT_EQ(m_text.GetField()->GetChar(2)->Attributes().EffectFlags & TEXT_EFFECT_SHADOW, 0u);
    m_text.SetDecorationsSuppressed(false);
    ASSERT_EQ(m_text.RefreshAttributes(true), S_OK);
    EXPECT_FALSE(m_text.WereDecorationsSuppressed());
    EXPECT_EQ(m_text.GetField()->GetChar(0)->Attributes().EffectFlags & TEXT_EFFECT_SHADOW, TEXT_EFFECT_SHADOW);

    // Reveal position, counted from 1.
    EXPECT_EQ(m_text.SetRevealPosition(0, 1), E_INVALIDARG);
    ASSERT_EQ(m_text.SetRevealPosition(1, 9), S_OK);
    EXPECT_EQ(m_text.GetShownChars(), 3u);
    m_text.Finish();
    // With the reveal finished there is no position to move, so even valid numbers are refused.
    EXPECT_EQ(m_text.SetRevealPosition(1, 1), E_VM_WRONG_THREAD);
}

TEST_F(AdvText, RangesReachTheFieldFromTheStartPosition) {
    CTextRubyInfoBuffer ruby;
    const std::vector<uint8_t> block = MakeRubyTextBlock("\x82\xA0");
    // The two ranges differ in their start byte, 0 and 2, which decides below which of them is
    // passed on.
    const STextRubyInfo early = {1, 0, 0, 1, 0, block.data(), 0}, late = {2, 0, 2, 1, 0, block.data(), 0};
    ruby.AddRuby(&early);
    ruby.AddRuby(&late);
    CTextCharDefColorInfoBuffer colors;
    const STextDefColorInfo c = {0, 2, 5, 0};
    colors.Add(&c);
    SAdvTextRanges ranges = {nullptr, &ruby, nullptr, nullptr, &colors};
    m_stream.AppendText("ab");
    m_stream.Commit();
    ASSERT_EQ(m_text.SetText(0, 1, m_stream.GetRecord(0), 0, 0, 0, &ranges), S_OK);
    // Starting at 0, 0 takes both ranges, even the one at byte 2, where no text exists yet.
    EXPECT_EQ(m_text.GetField()->GetRubyEntries().size(), 2u);
    m_stream.AppendText("cd");  // continues record 0 from byte 2: only ranges from (0, 2) on
    ASSERT_EQ(m_text.SetText(0, 1, m_stream.GetRecord(0), 0, 2, 0, &ranges), S_OK);
    // The second call adds just the range at byte 2, giving 2 + 1. Passing on both again would
    // give 4.
    EXPECT_EQ(m_text.GetField()->GetRubyEntries().size(), 3u);
    EXPECT_EQ(m_text.GetField()->GetCharCount(), 4u);
}

TEST_F(AdvText, TickerScrollsAfterItsDelay) {
    CScrollInfoText ticker;
    ASSERT_EQ(ticker.Create(), S_OK);
    ASSERT_EQ(ticker.SetText(L"news"), S_OK);
    EXPECT_EQ(ticker.GetPeriod(), 1280u);
    EXPECT_EQ(ticker.GetStartDelay(), 500);
    ticker.Update(400);
    // 400 ms is still within the 500 ms delay.
    EXPECT_EQ(ticker.GetOffset(), 0.0f);
    ticker.Update(100);
    ticker.Update(1000);
    // The update that completes the delay already scrolls for its whole 100 ms, so 10 pixels come
    // from it and 100 from the second that follows.
    EXPECT_NEAR(ticker.GetOffset(), 110.0f, 0.5f);  // 100 pixels a second once the delay is over
    ticker.Show();
    EXPECT_TRUE(ticker.IsVisible());
    // State 3 fades the ticker out: after the updates below its alpha is 0 and it no longer counts
    // as visible.
    ASSERT_EQ(ticker.SetState(3), S_OK);
    ticker.Update(16);
    ticker.Update(400);
    ticker.Update(16);
    EXPECT_EQ(ticker.GetAlpha(), 0);
    EXPECT_FALSE(ticker.IsVisible());
    EXPECT_EQ(ticker.SetState(5), E_INVALIDARG);
    // Drawing while invisible is not an error.
    EXPECT_EQ(ticker.Draw(255), S_OK);
}
