/*
 * Checks the compiled binary form of definition files: what the compiler writes, what the reader
 * makes of it and which damage it refuses. The reading tests compile text with CompileText, then
 * pass the bytes to ReadRecorded, which fills an SDefRecord with handler calls and messages for
 * comparison. Damage tests copy a good file and change bytes in it, with record offsets from
 * MapDefRecords where needed. FixRecordCrc must follow such a change when the field itself is
 * under test, because a stale CRC would end the read first.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Lib/app/CRC.h"
#include "common/TestSupport.h"
#include "data/DefFileSupport.h"
#include "Lib/app/File.h"

namespace {

// The result expected when the data stops before a record is complete: after six bytes of the
// header, or where the end record should begin.
constexpr HRESULT kEndOfData = static_cast<HRESULT>(0x80070026);

// Mixes the three argument kinds with nested blocks, an empty string and two-byte text. The token
// a"b" counts as one string, ab, since quotes may open in the middle of a token.
const wchar_t kSample[] =
    L"# sample definition\n"
    L"font 1 \"ＭＳ ゴシック\";\n"
    L"any 0x1F 0b101 0o17 -3 + ident _under ｶﾅ \"文字列 with space\" \"\" a\"b\";\n"
    L"group outer {\n"
    L"  flag 1 2 3;\n"
    L"  group inner {\n"
    L"    flag \"x\";\n"
    L"  }\n"
    L"  flag last;\n"
    L"}\n"
    L"one 42;\n"
    L"three 7 \"a\" \"b\";\n";

std::vector<uint8_t> SampleText() {
    // Also a token of the longest length and a string of 130 two-byte characters (260 bytes).
    return ToSjisBytes(std::wstring(kSample) + L"any " + std::wstring(260, L'q') + L" \"" + std::wstring(130, L'漢') +
                       L"\";\n");
}

}  // namespace

TEST(DefFileBinary, CompiledFormYieldsTheSameStatements) {
    CTempFolder folder;
    HRESULT hr;
    const std::vector<uint8_t> text = SampleText();
    const std::vector<uint8_t> binary = CompileText(folder, text, &hr);
    ASSERT_EQ(hr, S_OK);
    SDefRecord fromText, fromBinary;
    ASSERT_EQ(ReadRecorded(text, false, fromText), S_OK);
    ASSERT_EQ(ReadRecorded(binary, true, fromBinary), S_OK);
    // The sample makes eleven calls, two of them for closing braces, and the appended "any"
    // statement makes the twelfth. The fixed count keeps two equally empty records from passing
    // the comparison below. The end record makes no call.
    EXPECT_EQ(fromText.Calls.size(), 12u);
    EXPECT_EQ(fromBinary.Calls, fromText.Calls);
    EXPECT_TRUE(fromBinary.Messages.empty());

    // Read through a handle as well, and with bytes after the end record.
    std::vector<uint8_t> tail = binary;
    tail.insert(tail.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    ASSERT_TRUE(WriteWholeFile(folder.File(L"tail.bin"), tail));
    SDefRecord fromFile;
    EXPECT_EQ(ReadDefFileByName(folder.File(L"tail.bin").c_str(), true, g_testDefTable, RecordDefMessage, &fromFile),
              S_OK);
    EXPECT_EQ(fromFile.Calls, fromText.Calls);

    // Compiling over a longer existing file keeps its tail, which the reader never reaches.
    std::vector<uint8_t> shortText = ToSjisBytes(L"one 1;");
    const std::vector<uint8_t> shortBinary = CompileText(folder, shortText, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(WriteWholeFile(folder.File(L"short.dtax"), shortText));
    ASSERT_TRUE(WriteWholeFile(folder.File(L"over.bin"), binary));
    // CompileDefFile is called directly here because CompileText deletes its output file first,
    // which would leave no longer file to write over.
    ASSERT_EQ(CompileDefFile(folder.File(L"over.bin").c_str(), folder.File(L"short.dtax").c_str(), nullptr, nullptr),
              S_OK);
    SDefRecord over;
    EXPECT_EQ(ReadDefFileByName(folder.File(L"over.bin").c_str(), true, g_testDefTable, RecordDefMessage, &over), S_OK);
    EXPECT_EQ(over.Calls, std::vector<std::wstring>{L"0|0:one|2:1"});
    // An unchanged size shows that the old tail is still there, so the single call above proves
    // that the reader stops at the new end record.
    EXPECT_EQ(ReadWholeFile(folder.File(L"over.bin")).size(), binary.size());
}

TEST(DefFileBinary, HeaderChecks) {
    CTempFolder folder;
    HRESULT hr;
    const std::vector<uint8_t> good = CompileText(folder, ToSjisBytes(L"one 1;"), &hr);
    ASSERT_EQ(hr, S_OK);
    SDefRecord record;

    std::vector<uint8_t> bytes = good;
    bytes[4] = 0x01;  // version 0x00020001 with a correct CRC
    // The header takes ten bytes: the CRC in bytes 8 and 9 covers the eight before it. Without
    // this call the read would end with the CRC message of the next case and never reach the
    // version check.
    FixRecordCrc(bytes, 0, 10);
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"未対応のファイルバージョンです。"});

    bytes = good;
    bytes[4] ^= 0x01;  // the same bit flipped under the old CRC: the CRC is checked first
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"ファイルが壊れています。"});

    bytes = good;
    // The CRC is left stale on purpose. The message is still the one about a different file
    // format, so the leading bytes are compared before the CRC.
    bytes[0] = 'X';
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"異なるファイル形式か、ファイルが壊れています。"});

    // Six bytes cut the ten-byte header short, which counts as a failed read and not as damage.
    bytes.assign(good.begin(), good.begin() + 6);
    EXPECT_EQ(ReadRecorded(bytes, true, record), kEndOfData);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"ファイル読み込みに失敗しました。"});
}

TEST(DefFileBinary, RecordChecks) {
    CTempFolder folder;
    HRESULT hr;
    const std::vector<uint8_t> good = CompileText(folder, ToSjisBytes(L"one 1;"), &hr);
    ASSERT_EQ(hr, S_OK);
    const SDefLayoutMap map = MapDefRecords(good);
    // "one 1;" compiles to its own statement record plus the end record. The keyword is stored as
    // an argument too, so Arguments[0] is "one" and Arguments[1] is "1".
    ASSERT_EQ(map.Statements.size(), 2u);
    ASSERT_EQ(map.Arguments.size(), 2u);
    SDefRecord record;

    // A statement tag other than "DATA" under a matching CRC is accepted.
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[map.Statements[0]], "ATAD", 4);
    FixRecordCrc(bytes, map.Statements[0], 12);
    EXPECT_EQ(ReadRecorded(bytes, true, record), S_OK);
    EXPECT_EQ(record.Calls, std::vector<std::wstring>{L"0|0:one|2:1"});

    // An argument announcing 261 bytes is refused.
    bytes = good;
    // The length is stored low byte first, so 5 and 1 give 5 + 256 = 261, one more than the
    // longest text. The damage code, and not kEndOfData, shows that the length is refused before
    // that many bytes are asked for.
    bytes[map.Arguments[1] + 2] = 5;
    bytes[map.Arguments[1] + 3] = 1;
    FixRecordCrc(bytes, map.Arguments[1], 10);
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"ファイルが壊れています。"});

    // A damaged text is found by its own CRC.
    bytes = good;
    // Offset 10 is the first text byte, just after the argument's header. The header and its CRC
    // stay valid, so only the CRC behind the text can catch the change.
    bytes[map.Arguments[1] + 10] ^= 0x20;
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"ファイルが壊れています。"});

    // A file that ends before its end record runs out of budget.
    bytes.assign(good.begin(), good.begin() + static_cast<long>(map.Statements[1]));
    // The cut falls exactly where the end record starts. "one 1;" is complete, so its handler has
    // already run when the read fails, and callers must expect calls from a read that ends in an
    // error.
    EXPECT_EQ(ReadRecorded(bytes, true, record), kEndOfData);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"ファイル読み込みに失敗しました。"});
    EXPECT_EQ(record.Calls, std::vector<std::wstring>{L"0|0:one|2:1"});

    // A statement type outside 0 to 3 is refused at dispatch.
    bytes = good;
    // The type is a 32-bit field with the low byte first. It was 0, so writing one byte is enough
    // to make it 7.
    bytes[map.Statements[0] + 4] = 7;
    FixRecordCrc(bytes, map.Statements[0], 12);
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_INVALIDARG);

    // Messages of a binary read carry line 1.
    bytes = good;
    bytes[map.Statements[0] + 4] = DEF_BLOCK_END;
    FixRecordCrc(bytes, map.Statements[0], 12);
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"対応するブロック開始がありません。"});
    // This goes on from the bytes changed above, so the type has to be put back first. Three
    // record headers are then changed and each needs its own CRC; the text CRCs still match
    // because the kind is stored outside the text.
    bytes[map.Statements[0] + 4] = DEF_STATEMENT;
    bytes[map.Arguments[0] + 4] = DEF_KIND_STRING;  // the name "one" as a string is still looked up
    bytes[map.Arguments[1] + 4] = DEF_KIND_STRING;
    FixRecordCrc(bytes, map.Statements[0], 12);
    FixRecordCrc(bytes, map.Arguments[0], 10);
    FixRecordCrc(bytes, map.Arguments[1], 10);
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"1 行目 : one : 第 1 引数は数値でなければなりません。"});
}

TEST(DefFileBinary, CompilerChecksBlockBalance) {
    CTempFolder folder;
    SDefRecord record;
    HRESULT hr;
    EXPECT_TRUE(CompileText(folder, ToSjisBytes(L"group a {\n}\n\n}\n"), &hr, &record).empty());
    EXPECT_EQ(hr, E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"4 行目 : 対応するブロック開始 '{' がありません。"});

    // CompileText does not clear the record, unlike ReadRecorded, so without this the message of
    // the previous compile would still be in the list.
    record.Clear();
    CompileText(folder, ToSjisBytes(L"group a {\nflag 1;\n"), &hr, &record);
    EXPECT_EQ(hr, E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages,
              std::vector<std::wstring>{L"3 行目 : ブロック終端 '}' がありません。予期しないファイル終端です。"});

    // Keywords are not checked by the compiler, only syntax.
    record.Clear();
    const std::vector<uint8_t> bytes = CompileText(folder, ToSjisBytes(L"unknown 1 2 3;"), &hr, &record);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(ReadRecorded(bytes, true, record), E_FAIL);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"1 行目 : unknown は無効な識別子です。"});

    record.Clear();
    CompileText(folder, ToSjisBytes(L"one 012;"), &hr, &record);
    EXPECT_EQ(hr, E_DATA_DAMAGED);
    EXPECT_EQ(record.Messages, std::vector<std::wstring>{L"1 行目 : \"012\" は使用できない文字を含んでいます。"});

    ASSERT_TRUE(WriteWholeFile(folder.File(L"empty.dtax"), {}));
    EXPECT_EQ(CompileDefFile(folder.File(L"out.bin").c_str(), folder.File(L"empty.dtax").c_str(), nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CompileDefFile(folder.File(L"out.bin").c_str(), folder.File(L"none.dtax").c_str(), nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(DefFileBinary, WriterRefusals) {
    CTempFolder folder;
    HANDLE file = CreateFileW(folder.File(L"w.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteDefArgument(file, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(WriteDefArgument(file, std::wstring(261, L'a').c_str(), 0), E_INVALIDARG);
    // The limit counts encoded bytes, not characters: 131 two-byte characters make 262 bytes,
    // while the 130 in SampleText make 260 and are accepted.
    EXPECT_EQ(WriteDefArgument(file, std::wstring(131, L'漢').c_str(), 0), E_INVALIDARG);
    EXPECT_EQ(WriteDefFileHeader(INVALID_HANDLE_VALUE), E_INVALIDARG);
    // 0x10000 is one more than the two-byte argument count of a statement record can hold.
    std::vector<DefArgument> many(0x10000);
    EXPECT_EQ(WriteDefStatement(file, many.data(), many.data() + many.size(), 0), E_INVALIDARG);
    CloseHandle(file);
}

// A non-const byte pointer is memory like a const one; only a handle reads a file.
TEST(DefFileBinary, SourceFromAnyBytePointerReadsMemory) {
    std::vector<uint8_t> bytes = {0x41, 0x42, 0x43};
    CDefSource mutableBytes(bytes.data(), 3);
    CDefSource constBytes(static_cast<const uint8_t*>(bytes.data()), 3);
    for (CDefSource* source : {&mutableBytes, &constBytes}) {
        uint8_t b = 0;
        ASSERT_EQ(source->Peek(&b), S_OK);
        EXPECT_EQ(b, 0x41);
        source->Skip();
        uint8_t rest[2] = {};
        ASSERT_EQ(source->Read(rest, 2), S_OK);
        // Getting 0x43 here shows that Peek left the position alone and Skip moved it by one byte:
        // the two bytes read are 0x42 and 0x43.
        EXPECT_EQ(rest[1], 0x43);
        // The end of the data is reported as S_FALSE, which SUCCEEDED also accepts, so callers
        // have to compare with S_OK before they use the byte.
        EXPECT_EQ(source->Peek(&b), S_FALSE);
    }
}
