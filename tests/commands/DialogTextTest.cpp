// The dialog texts of the scenario: escapes, and the message formatter that takes its values
// only from what the command supplied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/AdvPart/ScriptHandlers/DialogText.h"

namespace {

TEST(DialogText, EscapesAndRefusals) {
    struct SCase {
        const wchar_t* Source;
        const wchar_t* Expected;
    };
    const SCase cases[] = {
        {L"a\\nb", L"a\nb"},     {L"\\qx\\q", L"\"x\""}, {L"a\\\\b", L"a\\b"},
        {L"a\\zb", L"ab"},       {L"end\\", L"end"},     {L"", L""},
        {L"あ\\nい", L"あ\nい"},
    };
    for (const SCase& c : cases) {
        wchar_t out[32];
        wmemset(out, L'#', 32);
        ASSERT_EQ(ExpandDialogEscapes(out, 32, c.Source), S_OK) << c.Source;
        EXPECT_STREQ(out, c.Expected) << c.Source;
    }
    wchar_t out[8];
    EXPECT_EQ(ExpandDialogEscapes(nullptr, 8, L"x"), E_INVALIDARG);
    EXPECT_EQ(ExpandDialogEscapes(out, 8, nullptr), E_INVALIDARG);
    EXPECT_EQ(ExpandDialogEscapes(out, 0, L"x"), E_INVALIDARG);
    out[0] = 0;
    EXPECT_EQ(ExpandDialogEscapes(out, 8, out), E_INVALIDARG);
    // Too long: cut and terminated within the buffer.
    wmemset(out, L'#', 8);
    EXPECT_EQ(ExpandDialogEscapes(out, 4, L"abcdef"), E_FAIL);
    EXPECT_STREQ(out, L"abc");
    EXPECT_EQ(out[4], L'#');
}

SDialogValue Int(int32_t v) { return {true, v, nullptr}; }
SDialogValue Text(const wchar_t* t) { return {false, 0, t}; }

TEST(DialogText, FormatsOnlyWithTheSuppliedValues) {
    struct SCase {
        const wchar_t* Format;
        std::vector<SDialogValue> Values;
        HRESULT Result;
        const wchar_t* Expected;  // what the buffer holds afterwards
    };
    const SCase cases[] = {
        {L"%d人と%sの%5.3d|%-4x|%X|%o|%u|%c", {Int(3), Text(L"猫"), Int(7), Int(255), Int(255), Int(8), Int(-1),
                                                Int(L'あ')}, S_OK, L"3人と猫の  007|ff  |FF|10|4294967295|あ"},
        {L"100%% %ls %S %hd %lld", {Text(L"a"), Text(nullptr), Int(5), Int(6)}, S_OK, L"100% a  5 6"},
        {L"%+05d|%.2s", {Int(42), Text(L"abc")}, S_OK, L"+0042|ab"},
        {L"extra values are left", {Int(1), Text(L"x")}, S_OK, L"extra values are left"},
        // Hostile formats: too few values, a text where an integer goes and the other way
        // round, writes through %n, arguments by '*', floats, pointers, a cut conversion, a
        // huge width.
        {L"a%d%d", {Int(1)}, E_INVALIDARG, L"a1"},
        {L"%s", {Int(1)}, E_INVALIDARG, L""},
        {L"x%d", {Text(L"t")}, E_INVALIDARG, L"x"},
        {L"%n", {Int(0)}, E_INVALIDARG, L""},
        {L"%ln%s", {Int(0), Text(L"t")}, E_INVALIDARG, L""},
        {L"%*d", {Int(5), Int(1)}, E_INVALIDARG, L""},
        {L"%.*s", {Int(5), Text(L"t")}, E_INVALIDARG, L""},
        {L"%f", {Int(1)}, E_INVALIDARG, L""},
        {L"%p", {Int(1)}, E_INVALIDARG, L""},
        {L"%I64d", {Int(1)}, E_INVALIDARG, L""},
        {L"ok%", {}, E_INVALIDARG, L"ok"},
        {L"%99999d", {Int(1)}, E_INVALIDARG, L""},
        {L"%d", {}, E_INVALIDARG, L""},
    };
    for (const SCase& c : cases) {
        wchar_t out[64];
        wmemset(out, L'#', 64);
        EXPECT_EQ(FormatDialogMessage(out, 64, c.Format, c.Values.data(), c.Values.size()), c.Result) << c.Format;
        EXPECT_STREQ(out, c.Expected) << c.Format;
    }
}

TEST(DialogText, FormattedTextIsCutToItsBuffer) {
    const SDialogValue values[] = {Int(123456), Text(L"abcdefgh")};
    wchar_t out[8];
    wmemset(out, L'#', 8);
    EXPECT_EQ(FormatDialogMessage(out, 6, L"%d%s", values, 2), E_FAIL);
    EXPECT_STREQ(out, L"12345");
    EXPECT_EQ(out[6], L'#');
    // A wide field is cut as well, never written past the buffer.
    wmemset(out, L'#', 8);
    EXPECT_EQ(FormatDialogMessage(out, 6, L"%1000d", values, 1), E_FAIL);
    EXPECT_STREQ(out, L"     ");
    EXPECT_EQ(out[6], L'#');
    EXPECT_EQ(FormatDialogMessage(nullptr, 6, L"x", values, 1), E_INVALIDARG);
    EXPECT_EQ(FormatDialogMessage(out, 6, L"x", nullptr, 1), E_INVALIDARG);
}

}  // namespace
