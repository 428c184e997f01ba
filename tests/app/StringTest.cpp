/*
 * Feeds literal inputs to the wide-string helpers and compares the results exactly, covering bad
 * input as well as good. Most tests run a table of rows through one function, and several loops
 * stream the input into the failure message so that the failing row can be found. Each test has
 * its own buffers, so the tests depend on no order. Refusal looks different by family: JoinPath
 * returns 1, ParseNumberList returns false and the numeric parsers return 0.
 */
#include <gtest/gtest.h>

#include "Common/Utilitys/StringConvert.h"
#include "Common/Utilitys/StringUtility.h"

TEST(JoinPath, ResolvesAndRefuses) {
    // A result of 0 means joined and 1 means refused; a refused row has no text to compare. Two
    // dots drop one folder, so data goes and x.bin lands directly under the drive, while a bare
    // drive root has no folder left to drop and is refused.
    struct { const wchar_t* base; const wchar_t* rel; int result; const wchar_t* out; } cases[] = {
        {L"C:\\data\\", L"..\\x.bin", 0, L"C:\\x.bin"},
        {L"data\\", L"..\\x", 0, L"x"},
        {L"C:\\data\\", L"D:\\y\\", 0, L"D:\\y\\"},
        {L"C:\\data", L".\\a\\.\\b", 0, L"C:\\data\\a\\b"},
        {L"\\\\server\\share\\", L"x\\", 0, L"\\\\server\\share\\x\\"},
        {L"C:\\", L"..", 1, nullptr},
        {L"C:\\data\\", L"...\\x", 1, nullptr},
        {L"C:\\data\\", L"a\\\\b", 1, nullptr},
        {L"\\\\server", L"x", 1, nullptr},
    };
    for (const auto& c : cases) {
        wchar_t out[520] = L"untouched";
        EXPECT_EQ(JoinPath(out, 520, c.base, c.rel), c.result) << c.base << L" + " << c.rel;
        if (c.out) {
            EXPECT_STREQ(out, c.out);
        }
    }
    wchar_t tiny[4];
    EXPECT_EQ(JoinPath(tiny, 4, L"C:\\data\\", L"x"), 1);
}

TEST(PathParts, FileNameExtensionAndSeparators) {
    EXPECT_STREQ(FindFileNameInPath(L"a\\b/c.txt"), L"c.txt");
    EXPECT_STREQ(FindFileNameInPath(L"plain"), L"plain");
    const wchar_t* noExt = L"a.b\\c";
    // The dot belongs to the folder, so the result points at the terminator of the five-character
    // text and is not null.
    EXPECT_EQ(FindExtension(noExt), noExt + 5);
    EXPECT_STREQ(FindExtension(L"x.tar.gz"), L".gz");
    EXPECT_STREQ(FindExtension(L"dir\\.profile"), L".profile");
    EXPECT_EQ(FindExtension(static_cast<const wchar_t*>(nullptr)), nullptr);

    wchar_t path[32] = L"dir\\pic.png";
    ReplaceExtension(path, L"wag");
    EXPECT_STREQ(path, L"dir\\pic.wag");
    wchar_t folder[32] = L"C:\\x";
    EXPECT_TRUE(AppendPathSeparator(folder));
    EXPECT_TRUE(AppendPathSeparator(folder));
    EXPECT_STREQ(folder, L"C:\\x\\");
    EXPECT_TRUE(RemovePathSeparator(folder));
    EXPECT_STREQ(folder, L"C:\\x");
    wchar_t empty[4] = L"";
    EXPECT_FALSE(AppendPathSeparator(empty));
    EXPECT_FALSE(RemovePathSeparator(empty));
}

TEST(TextTests, DigitsHexAndCase) {
    EXPECT_TRUE(IsAllDigits(L""));
    EXPECT_TRUE(IsAllDigits(L"0123"));
    EXPECT_FALSE(IsAllDigits(L"12a"));
    EXPECT_TRUE(IsHexText(L"09afAF"));
    EXPECT_FALSE(IsHexText(L"0g"));
    EXPECT_EQ(ParseHexText(L"DEADbeef"), 0xDEADBEEFu);
    EXPECT_EQ(ParseHexText(L"12z"), 0u);
    // Blanks are skipped but the x ends the number: 1, 0, 1 gives 5, where reading on would give
    // 23.
    EXPECT_EQ(ParseBinaryText(L" 1 01x11"), 5u);
    EXPECT_EQ(ParseBinaryText(L""), 0u);
    wchar_t text[] = L"abcXYZ";
    ToUpperInPlace(text);
    EXPECT_STREQ(text, L"ABCXYZ");
    ToLowerInPlace(text);
    EXPECT_STREQ(text, L"abcxyz");
    EXPECT_STREQ(EmptyIfNull(nullptr), L"");
}

TEST(ParseNumberList, Fields) {
    uint32_t v[4] = {};
    EXPECT_TRUE(ParseNumberList(L"1, 2.3,4", 4, v));
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[1], 2u);
    EXPECT_EQ(v[2], 3u);
    EXPECT_EQ(v[3], 4u);
    // n is the exact field count: for 3, both two and four fields fail, and so does a trailing
    // dot. 4294967295 is the largest value that fits 32 bits.
    struct { const wchar_t* text; uint32_t n; bool ok; } cases[] = {
        {L"1.2.3.", 3, false}, {L"1.2.3", 3, true}, {L"1.2", 3, false}, {L"1.2.3.4", 3, false},
        {L"4294967295", 1, true}, {L"4294967296", 1, false}, {L"12345678901", 1, false}, {L"1;2", 2, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseNumberList(c.text, c.n, v), c.ok) << c.text;
}

TEST(FormatByteSize, Units) {
    struct { uint64_t bytes; const wchar_t* text; } cases[] = {
        {1536, L"1.50K"}, {1023, L"1023.00"}, {0, L"0.00"}, {3ull << 20, L"3.00M"}, {1ull << 62, L"4.00E"}};
    for (const auto& c : cases) {
        wchar_t text[32];
        EXPECT_TRUE(FormatByteSize(text, c.bytes));
        EXPECT_STREQ(text, c.text);
    }
}

TEST(SFormatText, FormatsAndCuts) {
    SFormatText text;
    EXPECT_STREQ(text.Text, L"");
    EXPECT_STREQ(text.Format(L"%ls-%d", L"背景", 7), L"背景-7");
    EXPECT_STREQ(text.Format(nullptr), L"");
    std::wstring longer(3000, L'y');
    text.Format(L"%ls", longer.c_str());
    EXPECT_EQ(wcslen(text.Text), 1023u);
}

TEST(WideStrToInt, Radixes) {
    // After 0r, hex byte pairs are taken lowest first, so 0102 becomes 0x0201, and pairs past the
    // fourth are ignored. A digit outside the radix makes the whole value 0.
    struct { const wchar_t* text; int32_t value; } cases[] = {
        {L"42", 42}, {L"-7", -7}, {L"0", 0}, {L"0x", 0}, {L"0x1F", 31}, {L"0XfF", 255}, {L"0b101", 5},
        {L"0o17", 15}, {L"0o8", 0}, {L"0xG1", 0}, {L"0r0102", 0x0201}, {L"0r11223344", 0x44332211},
        {L"0r11223344556677", 0x44332211}, {L"0rFF", 0xFF}, {L"010", 0}, {L"007", 0}, {L"0b102", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WideStrToInt(c.text), c.value) << c.text;
}

TEST(SjisToWide, ConvertsIntoAZeroFilledBuffer) {
    wchar_t buffer[SJIS_WIDE_CHARS];
    // Filled with x first, so the loop below proves that the whole buffer is zeroed and not just
    // its first character.
    wmemset(buffer, L'x', SJIS_WIDE_CHARS);
    SjisToWide(buffer, "");
    for (wchar_t c : buffer) ASSERT_EQ(c, 0);
    // "背景" in code page 932.
    SjisToWide(buffer, "\x94\x77\x8c\x69");
    EXPECT_STREQ(buffer, L"背景");
    std::string tooLong(2000, 'a');
    SjisToWide(buffer, tooLong.c_str());
    EXPECT_EQ(buffer[SJIS_WIDE_CHARS - 1], 0);
    EXPECT_TRUE(IsNullOrEmpty(nullptr));
    EXPECT_TRUE(IsNullOrEmpty(L""));
    EXPECT_FALSE(IsNullOrEmpty(L" "));
}
