/*
 * Checks the text form of definition files: tokens, statements, blocks, argument formats and the
 * messages for bad input. Short texts go through ReadRecorded in memory, and the recorded calls
 * and messages are compared with exact lists. Separate tests cover the token length limit, reading
 * through file names and handles, and FormatDefStatement, which turns arguments back into text.
 */
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "data/DefFileSupport.h"
#include "Lib/app/File.h"

namespace {


// One text with all that its read must produce. Both lists are compared whole and in order, so an
// empty list means that no message or no call may occur.
struct SCase {
    const wchar_t* Text;
    HRESULT Result;
    std::vector<std::wstring> Messages;
    std::vector<std::wstring> Calls;
};

}  // namespace

// A result, its messages and its calls are independent of each other. Too many arguments give one
// message for each extra one, yet the handler still gets them all and the read succeeds; too few
// give E_FAIL and no call. Statements handled before a failure stay in Calls, as with the group
// that is never closed.
TEST(DefFileText, StatementsAndMessagesTable) {
    const SCase cases[] = {
        {L"font 1 \"a b\";", S_OK, {}, {L"0|0:font|2:1|1:a b"}},
        {L"one 1 \"a b\";", S_OK, {L"1 行目 : one の引数が多すぎます。"}, {L"0|0:one|2:1|1:a b"}},
        {L"one 1 x y;", S_OK, {L"1 行目 : one の引数が多すぎます。", L"1 行目 : one の引数が多すぎます。"},
         {L"0|0:one|2:1|0:x|0:y"}},
        {L"three 1 \"a b\";", E_FAIL, {L"1 行目 : three の引数が足りません。"}, {}},
        {L"one 0o17; one 0b101; one 0x1F; one -5; one +; one 01;", S_OK, {},
         {L"0|0:one|2:0o17", L"0|0:one|2:0b101", L"0|0:one|2:0x1F", L"0|0:one|2:-5", L"0|0:one|2:+",
          L"0|0:one|2:01"}},
        {L"one 0o18;", E_DATA_DAMAGED, {L"1 行目 : \"0o18\" は使用できない文字を含んでいます。"}, {}},
        {L"one 012;", E_DATA_DAMAGED, {L"1 行目 : \"012\" は使用できない文字を含んでいます。"}, {}},
        {L"one 0x;", E_DATA_DAMAGED, {L"1 行目 : \"0x\" は使用できない文字を含んでいます。"}, {}},
        {L"one 1;one 2;", E_DATA_DAMAGED, {L"1 行目 : \";one\" は使用できない文字を含んでいます。"}, {}},
        {L"one 1; one 2;", S_OK, {}, {L"0|0:one|2:1", L"0|0:one|2:2"}},
        {L"one 1;\none 2;", S_OK, {}, {L"0|0:one|2:1", L"0|0:one|2:2"}},
        {L"}", E_DATA_DAMAGED, {L"対応するブロック開始がありません。"}, {}},
        {L"group a {\n flag 1;\n", E_DATA_DAMAGED, {L"3 行目 : ブロック終端がありません。予期しないファイル終端です。"},
         {L"1|0:group|0:a", L"0|0:flag|2:1"}},
        {L"group a { flag 1 x; group b { } }", S_OK, {},
         {L"1|0:group|0:a", L"0|0:flag|2:1|0:x", L"1|0:group|0:b", L"2", L"2"}},
        {L"group a { flag; }", E_FAIL, {L"1 行目 : flag の引数が足りません。"}, {L"1|0:group|0:a"}},
        {L"\n\none 1", E_DATA_DAMAGED, {L"3 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。"}, {}},
        {L"font x \"a\";", E_DATA_DAMAGED, {L"1 行目 : font : 第 1 引数は数値でなければなりません。"}, {}},
        {L"font 1 2;", E_DATA_DAMAGED, {L"1 行目 : font : 第 2 引数は文字列でなければなりません。"}, {}},
        {L"group 1 { }", E_DATA_DAMAGED, {L"1 行目 : group : 第 1 引数は識別子でなければなりません。"}, {}},
        {L"bad 1;", E_DATA_DAMAGED, {L"bad : フォーマット定義に無効な文字 x が含まれています。"}, {}},
        {L"\nnothing;", E_FAIL, {L"2 行目 : nothing は無効な識別子です。"}, {}},
        {L"one 1 {", E_DATA_DAMAGED, {L"1 行目 : 無効なブロック開始 '{' です。"}, {}},
        {L"{", E_DATA_DAMAGED, {L"1 行目 : 無効なブロック開始 '{' です。"}, {}},
        {L"group a { font 1 \"x\"; }", E_FAIL, {L"1 行目 : font は無効な識別子です。"}, {L"1|0:group|0:a"}},
        // A newline inside quotes is not counted; those skipped before the failing token are.
        {L"\n\nany \"a\nb\" # note\n;\nnothing;", E_FAIL, {L"5 行目 : nothing は無効な識別子です。"},
         {L"0|0:any|1:a\nb"}},
        {L"  # only a comment\r\n\t\n", S_OK, {}, {}},
        {L";; any;", S_OK, {}, {L"0|0:any"}},
        {L"any \"\" a\"b c\"d _x ｶﾅ 日;", E_DATA_DAMAGED, {}, {}},  // a two-byte character outside quotes
        {L"any \"\" a\"b c\" _x ｶﾅ \"日本語\";", S_OK, {}, {L"0|0:any|1:|1:ab c|0:_x|0:ｶﾅ|1:日本語"}},
        {L"any 1; stop; any 2;", E_ABORT, {}, {L"0|0:any|2:1", L"0|0:stop"}},  // the failing handler ends the read
        {L"any \"open", E_DATA_DAMAGED, {L"1 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。"}, {}},
        {L"any @;", E_DATA_DAMAGED, {L"1 行目 : \"@\" は使用できない文字を含んでいます。"}, {}},
    };
    for (const SCase& c : cases) {
        // The cases share the same three checks, so the trace is what tells which text failed.
        SCOPED_TRACE(testing::Message() << "case: " << ToSjis(c.Text));
        SDefRecord record;
        EXPECT_EQ(ReadRecorded(ToSjisBytes(c.Text), false, record), c.Result);
        EXPECT_EQ(record.Messages, c.Messages);
        EXPECT_EQ(record.Calls, c.Calls);
    }
}

TEST(DefFileText, TokenLengthLimitAndLeadByteAtEnd) {
    SDefRecord record;
    std::wstring longest(260, L'a');
    EXPECT_EQ(ReadRecorded(ToSjisBytes(L"any " + longest + L";"), false, record), S_OK);
    ASSERT_EQ(record.Calls.size(), 1u);
    EXPECT_EQ(record.Calls[0], L"0|0:any|0:" + longest);
    EXPECT_EQ(ReadRecorded(ToSjisBytes(L"any " + longest + L"a;"), false, record), E_DATA_DAMAGED);
    // The limit holds inside quotes as well: 260 letters plus one make 261 bytes, with the quotes
    // themselves not counted.
    EXPECT_EQ(ReadRecorded(ToSjisBytes(L"any \"" + longest + L"a\";"), false, record), E_DATA_DAMAGED);
    // ReadRecorded clears the record at each call, so this looks at the last read only: a token
    // that is too long gives a failure code without a message.
    EXPECT_TRUE(record.Messages.empty());
    std::vector<uint8_t> bytes = ToSjisBytes(L"any \"x");
    // The read now ends in the middle of a two-byte character. That fails without a message,
    // whereas an open string that ends after a whole character is reported as a missing semicolon.
    bytes.push_back(0x88);  // a lead byte as the last byte
    EXPECT_EQ(ReadRecorded(bytes, false, record), E_DATA_DAMAGED);
    EXPECT_TRUE(record.Messages.empty());
}

TEST(DefFileText, FilesThroughHandles) {
    CTempFolder folder;
    SDefRecord record;
    // An empty file is refused; a file of white space reads without a call.
    ASSERT_TRUE(WriteWholeFile(folder.File(L"empty.dtax"), {}));
    EXPECT_EQ(ReadDefFileByName(folder.File(L"empty.dtax").c_str(), false, g_testDefTable, RecordDefMessage, &record),
              E_INVALIDARG);
    EXPECT_EQ(ReadDefFileByName(folder.File(L"missing.dtax").c_str(), false, g_testDefTable, RecordDefMessage, &record),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // A file longer than the read-ahead buffer, read whole and with a budget past its end.
    std::wstring text;
    // Each line takes 17 bytes plus the digits of its number, 11890 bytes in all. The text
    // therefore runs past the 8192 bytes checked below, and statements have to be read correctly
    // across a refill of the buffer.
    for (int i = 0; i < 600; ++i) text += L"any " + std::to_wstring(i) + L" \"テキスト\";\n";
    const std::vector<uint8_t> bytes = ToSjisBytes(text);
    ASSERT_GT(bytes.size(), 8192u);
    ASSERT_TRUE(WriteWholeFile(folder.File(L"long.dtax"), bytes));
    EXPECT_EQ(ReadDefFileByName(folder.File(L"long.dtax").c_str(), false, g_testDefTable, RecordDefMessage, &record),
              S_OK);
    // The record was not cleared after the two refused files, so exactly 600 also shows that
    // neither of them made a call.
    EXPECT_EQ(record.Calls.size(), 600u);
    EXPECT_EQ(record.Calls[599], L"0|0:any|2:599|1:テキスト");

    HANDLE file = CreateFileW(folder.File(L"long.dtax").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    record.Clear();
    // The budget promises ten bytes more than the file has. Running out of file before the budget
    // is used up is an error, even though the text itself ends cleanly after a statement.
    EXPECT_EQ(ReadDefFile(file, static_cast<uint32_t>(bytes.size()) + 10, false, g_testDefTable, RecordDefMessage,
                          &record),
              static_cast<HRESULT>(0x80070026));
    EXPECT_EQ(record.Calls.size(), 600u);  // every whole statement before the short read was handled
    // Each of these three calls has one unusable argument: a budget of zero, an invalid handle,
    // then a missing table. They are refused with E_INVALIDARG, not with an end-of-data result.
    EXPECT_EQ(ReadDefFile(file, 0, false, g_testDefTable, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(ReadDefFile(INVALID_HANDLE_VALUE, 10, false, g_testDefTable, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(ReadDefFile(file, 10, false, nullptr, nullptr, nullptr), E_INVALIDARG);
    CloseHandle(file);
}

TEST(DefFileText, FormatStatement) {
    // The zeroed array leaves args[0] with kind 0, the kind recorded for identifiers, so its text
    // is written without quotes.
    DefArgument args[3] = {};
    wcscpy(args[0].Text, L"font");
    args[1].Kind = DEF_KIND_NUMBER;
    wcscpy(args[1].Text, L"1");
    args[2].Kind = DEF_KIND_STRING;
    wcscpy(args[2].Text, L"a b");
    wchar_t buffer[DEF_FORMAT_CHARS];
    EXPECT_TRUE(FormatDefStatement(buffer, args, args + 3, DEF_STATEMENT));
    // Only the string argument gets quotes back, and a space stands before the semicolon.
    EXPECT_STREQ(buffer, L"font 1 \"a b\" ;\n");
    EXPECT_TRUE(FormatDefStatement(buffer, args, args + 1, DEF_BLOCK_BEGIN));
    EXPECT_STREQ(buffer, L"font {\n");
    // An empty range is valid for a block end, which has no keyword or arguments to print.
    EXPECT_TRUE(FormatDefStatement(buffer, args, args, DEF_BLOCK_END));
    EXPECT_STREQ(buffer, L"}\n");

    std::vector<DefArgument> many(10);
    for (DefArgument& a : many) {
        std::fill(a.Text, a.Text + DEF_ARGUMENT_CHARS, L'z');
        // The text array has room for DEF_ARGUMENT_CHARS characters plus this terminator, so these
        // are the longest texts an argument can hold.
        a.Text[DEF_ARGUMENT_CHARS] = 0;
    }
    EXPECT_FALSE(FormatDefStatement(buffer, many.data(), many.data() + many.size(), DEF_STATEMENT));
    // On overflow the buffer is filled to its last character and still terminated. The return
    // value is what tells a cut statement from a whole one.
    EXPECT_EQ(wcslen(buffer), DEF_FORMAT_CHARS - 1);
}
