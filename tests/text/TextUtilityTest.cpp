// Text utilities: the automatic page wait, one-based entries, pattern replacement with a
// fixed capacity and the player's name placeholders, multibyte counts, a string drawn into
// an alpha plane, and the IME hook with no hook registered.
#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include <string>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextUtility.h"
#include "text/TextTestSupport.h"

// Runs the text helpers on ordinary and boundary input in four cases that build their own objects.
// The replacement case also writes the global player names, which outlive it, so it sets them
// again before it ends. The alpha plane case needs a display and registered fonts, and takes one
// plane through creation, filling, release and a second creation for drawing. The last case moves
// a hook control from empty through registration to cleared.
TEST(TextUtility, AutoPageWaitAndOneBasedEntries) {
    EXPECT_EQ(GetAutoPageWait(0), 2000u);
    EXPECT_EQ(GetAutoPageWait(25), 4000u);
    const int entries[3] = {10, 20, 30};
    EXPECT_EQ(GetOneBasedEntry(0u, entries), 0);
    // A null table gives 0 even for a nonzero index; nullptr carries no element type, so int is
    // spelled out.
    EXPECT_EQ(GetOneBasedEntry<int>(3u, nullptr), 0);
    EXPECT_EQ(GetOneBasedEntry(1u, entries), 10);
    EXPECT_EQ(GetOneBasedEntry(3u, entries), 30);
    // Two double-byte characters and one single byte: 5 bytes, 3 characters. The literal is split
    // because "a" would otherwise be read as another hex digit of \xA2.
    EXPECT_EQ(CountMbcsCharacters("\x82\xA0\x82\xA2" "a", 5), 3u);
    EXPECT_EQ(CountMbcsCharacters(nullptr, 3), 0u);
    EXPECT_EQ(CountMbcsCharacters("abc", -1), 0u);
}

TEST(TextUtility, PatternsAreReplacedInTextOrderWithinTheCapacity) {
    const STextReplacePair pairs[2] = {{L"\u25CF\u25CF\u25CF", L"Aki"}, {L"\u25A0\u25A0\u25A0", L"Mori"}};
    // The second pair matches first here, so the result must follow the text and not the order of
    // the pairs.
    const wchar_t* source = L"[\u25A0\u25A0\u25A0] and [\u25CF\u25CF\u25CF], [\u25A0\u25A0\u25A0]";
    struct SCase {
        // Includes the terminator: 4 leaves room for three characters, "[Mo".
        size_t Capacity;
        const wchar_t* Expected;
    } cases[] = {
        {64, L"[Mori] and [Aki], [Mori]"},
        {2, L"["},
        {4, L"[Mo"},         // the replacement cut at the capacity
        {14, L"[Mori] and [A"},
        {8, L"[Mori] "},     // the text between matches cut
    };
    for (const SCase& c : cases) {
        wchar_t out[64];
        // The filler makes a missing terminator show up in the comparison.
        wmemset(out, L'#', 64);
        ReplaceTextPatterns(out, c.Capacity, source, pairs, 2);
        EXPECT_STREQ(out, c.Expected) << c.Capacity;
        EXPECT_LT(wcslen(out), c.Capacity);
    }
    wchar_t untouched[4] = {L'x', L'y', 0, 0};
    // Capacity 1 leaves the buffer as it was, without even writing a terminator.
    ReplaceTextPatterns(untouched, 1, source, pairs, 2);
    EXPECT_STREQ(untouched, L"xy");
    wchar_t one[8];
    ReplaceTextPattern(one, 8, L"a-b-c", L"-", L"+");
    EXPECT_STREQ(one, L"a+b+c");

    SetGlobalName1(L"Aki");
    SetGlobalName2(L"Mori");
    wchar_t named[PLAYER_NAME_TEXT];
    ReplacePlayerName(named, L"\u25CF\u25CF\u25CF\u25A0\u25A0\u25A0!", 7);
    EXPECT_STREQ(named, L"AkiMor!");  // names keep 3 characters
    ReplacePlayerName(named, L"\u25CF\u25CF\u25CF\u25A0\u25A0\u25A0!", 3);  // only the first three units
    EXPECT_STREQ(named, L"Aki");
    ReplacePlayerName(named, L"text", 0);
    EXPECT_STREQ(named, L"");
    // A null source or negative count keeps the old content, unlike the count of 0 above, which
    // empties it.
    wcscpy(named, L"kept");
    ReplacePlayerName(named, nullptr, 3);
    ReplacePlayerName(named, L"text", -1);
    EXPECT_STREQ(named, L"kept");
    SetGlobalName1(L"");
    SetGlobalName2(L"");
}

TEST(TextUtility, AlphaPlaneHoldsAndDrawsItsString) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    RegisterStandardFonts();
    CTextAlpha alpha;
    EXPECT_FALSE(alpha.Fill(1));
    EXPECT_FALSE(alpha.Draw(nullptr, 0, 0, 0));
    ASSERT_TRUE(alpha.Create(30, 3));
    EXPECT_EQ(alpha.GetPitch(), 32);
    ASSERT_TRUE(alpha.Fill(7));
    EXPECT_EQ(alpha.GetAlpha(29, 2), 7);
    // Rows are 32 bytes apart for a width of 30, so byte 94 is the first padding byte of row 2.
    EXPECT_EQ(alpha.GetPlane()[2 * 32 + 30], 0);  // only the width of each row
    alpha.ClearPixels();
    EXPECT_EQ(alpha.GetAlpha(0, 0), 0);
    alpha.Release();

    ASSERT_TRUE(alpha.Create(96, 40));
    HFONT font = CreateFontFromTable(0, 24, false, 400);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(alpha.SetText(nullptr, 2));
    ASSERT_TRUE(alpha.SetTextAndDraw(L"AB!ignored", 3, font, 3, 0, 0));
    EXPECT_EQ(alpha.GetTextLength(), 3u);
    // Glyph shapes depend on the font, so only a minimum of covered pixels is asked for.
    int covered = 0;
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 96; ++x) covered += alpha.GetAlpha(x, y) > 0 ? 1 : 0;
    EXPECT_GT(covered, 20);
    EXPECT_GT(alpha.GetExtent().right, alpha.GetExtent().left);
    EXPECT_FALSE(alpha.IsVertical());
    DeleteObject(font);
    alpha.ReleaseAll();
    EXPECT_EQ(alpha.GetText(), nullptr);
    EXPECT_EQ(alpha.GetPlane(), nullptr);
}

namespace {
class CTestHook : public CIMEFook {};
}

TEST(TextUtility, ImeMessagesWithoutAHookGoOn) {
    CIMEFookControl control;
    EXPECT_FALSE(control.OnStartComposition(nullptr));
    EXPECT_FALSE(control.OnEndComposition(nullptr));
    EXPECT_FALSE(control.OnComposition(nullptr, GCS_RESULTSTR));
    {
        CTestHook hook;
        ASSERT_EQ(control.Add(&hook), S_OK);
        EXPECT_TRUE(control.Contains(&hook));
        EXPECT_EQ(control.Add(&hook), HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS));
    }  // a hook destroyed while registered takes itself out
    CTestHook other;
    EXPECT_FALSE(control.Contains(&other));
    control.Remove(&other);  // not registered: ignored
    ASSERT_EQ(control.Add(&other), S_OK);
    // Clear must also reset the hook's own pointer, or it would still refer to a control that no
    // longer lists it.
    control.Clear();
    EXPECT_EQ(other.Control, nullptr);
    EXPECT_FALSE(control.OnStartComposition(nullptr));
}
