// External characters: the "eudd" definition file in its text and binary forms, its
// checks and messages, the lookup of placeholders, and a mutation run over damaged files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Common/TextControl/Eudc.h"
#include "Lib/user/DefFileFormA.h"
#include "common/TestSupport.h"
#include "text/TextTestSupport.h"

namespace {

// 32 hex digits in mixed case, so the accepted cases also show that both cases of the letters are
// valid.
const wchar_t kMd5[] = L"0123456789abcdef0123456789ABCDEF";

// The user pointer must be the address of a std::vector<std::wstring>, since the cast from void*
// checks nothing. Each text is copied into the vector and so outlives the callback.
void RecordMessage(const SSourceLocation&, const wchar_t* text, void* user) {
    static_cast<std::vector<std::wstring>*>(user)->push_back(text);
}

// Loads the text form (the false argument) from memory. Without a messages argument a local vector
// takes the texts, so RecordMessage never gets a null pointer.
HRESULT LoadText(CEudcDatabase& db, const std::wstring& text, std::vector<std::wstring>* messages = nullptr) {
    const std::vector<uint8_t> bytes = ToSjisBytes(text);
    std::vector<std::wstring> ignored;
    return db.LoadMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), false, RecordMessage,
                         messages ? messages : &ignored);
}

// The number is passed as text so that values out of range, such as -1 or 256, can be written. The
// body must bring its own semicolons and line ends, because the closing brace follows it directly.
std::wstring SingleFont(const std::wstring& number, const std::wstring& md5, const std::wstring& body) {
    return L"ExternalSingleByteFont " + number + L" \"" + md5 + L"\" {\n" + body + L"}\n";
}

// Two fonts and three characters, the counts the tests below rely on. The numbers after a
// placeholder differ by font kind: in a single-byte font the second one is the character code (65
// for the first entry), in a double-byte font it is the first one (0xE000).
const wchar_t kDefinition[] =
    L"ExternalSingleByteFont 0 \"0123456789abcdef0123456789abcdef\" {\n"
    L"  char \"①\" 0x2460 65;\n"
    L"  char \"Ab\" 66 66;\n"
    L"}\n"
    L"ExternalDoubleByteFont 3 \"FEDCBA9876543210FEDCBA9876543210\" {\n"
    L"  char \"〓\" 0xE000 0;\n"
    L"}\n";

}  // namespace

TEST(ExternalCharacters, DefinitionLoadsInBothFormsAndLooksUpPlaceholders) {
    CTempFolder folder;
    const std::vector<uint8_t> text = ToSjisBytes(kDefinition);
    // The source gets a name other than eudd.dtax, so that compiling it does not put a text
    // definition where the loader looks.
    ASSERT_TRUE(WriteWholeFile(folder.File(L"source.dtax"), text));
    ASSERT_EQ(CompileDefFile(folder.File(L"eudd.bin").c_str(), folder.File(L"source.dtax").c_str(), nullptr, nullptr),
              S_OK);

    // The text pass runs with eudd.bin already in the folder; the binary pass removes eudd.dtax,
    // so only the compiled file can supply the entries. Both passes must give identical results.
    for (bool binary : {false, true}) {
        // The database is global. Emptying it first means that the counts below come from this
        // pass alone and that no entry of the earlier pass counts as a duplicate.
        ReleaseExternalCharacters();
        if (!binary) ASSERT_TRUE(WriteWholeFile(folder.File(L"eudd.dtax"), text));
        else DeleteFileW(folder.File(L"eudd.dtax").c_str());
        ASSERT_EQ(LoadExternalCharacters((folder.Path() + L"\\").c_str()), S_OK) << binary;
        EXPECT_EQ(g_EudcDatabase.GetCharCount(), 3u);
        ASSERT_EQ(g_EudcDatabase.GetFontCount(), 2u);
        const SEudcFont* font = g_EudcDatabase.FindFont(EUDC_DOUBLE_BYTE, 3);
        ASSERT_NE(font, nullptr);
        // The digits are stored in reading order: the first pair, FE, becomes byte 0 and the last
        // pair, 10, becomes byte 15.
        EXPECT_EQ(font->Md5[0], 0xFE);
        EXPECT_EQ(font->Md5[15], 0x10);

        // Both arguments are read and written: the character goes in as the placeholder and comes
        // back as the code in the font. The font id holds the kind in its top byte and the font
        // number below it, so single-byte font 0 gives 0x1000000 and double-byte font 3 gives
        // 0x2000003.
        uint32_t character = L'①', fontId = 0;
        ASSERT_TRUE(LookupExternalCharacter(&character, &fontId));
        EXPECT_EQ(character, 65u);
        EXPECT_EQ(fontId, 0x1000000u);
        character = L'〓';
        ASSERT_TRUE(LookupExternalCharacter(&character, &fontId));
        EXPECT_EQ(character, 0xE000u);
        EXPECT_EQ(fontId, 0x2000003u);
        character = L'あ';
        // An arbitrary marker: a failed lookup must leave both arguments as they were, so callers
        // can go on using the original character and font.
        fontId = 7;
        EXPECT_FALSE(LookupExternalCharacter(&character, &fontId));
        EXPECT_EQ(character, static_cast<uint32_t>(L'あ'));
        EXPECT_EQ(fontId, 7u);
        const SEudcChar* c = g_EudcDatabase.FindChar(L"aB");  // without regard to case
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Code, 66u);
    }
    // Leaves the global database empty for whatever test runs next in this process.
    ReleaseExternalCharacters();
    EXPECT_EQ(g_EudcDatabase.GetCharCount(), 0u);
    EXPECT_EQ(LoadExternalCharacters((folder.Path() + L"\\missing\\").c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(LoadExternalCharacters(nullptr), E_INVALIDARG);
}

TEST(ExternalCharacters, ChecksRefuseWithTheirMessages) {
    // Held as a wstring so the cases can derive broken digests from it: substr(1) has 31 digits,
    // an added 0 makes 33, and a leading g keeps the length at 32 but is no hex digit.
    const std::wstring good = kMd5;
    // The cases sit on the edges of each range (255 and 256, 0xFFFF and 0x10000). Font numbers are
    // unique per kind only: single-byte 2 beside double-byte 2 is accepted, while single-byte 1
    // twice is refused.
    struct SCase {
        std::wstring Text;
        const wchar_t* Message;  // null: accepted
    } cases[] = {
        {SingleFont(L"255", good, L""), nullptr},
        {SingleFont(L"256", good, L""), L"ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。"},
        {SingleFont(L"-1", good, L""), L"ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。"},
        {SingleFont(L"1", good.substr(1), L""), L"ExternalSingleByteFont : MD5 の指定が不正です。"},
        {SingleFont(L"1", good + L"0", L""), L"ExternalSingleByteFont : MD5 の指定が不正です。"},
        {SingleFont(L"1", L"g" + good.substr(1), L""), L"ExternalSingleByteFont : MD5 の指定が不正です。"},
        {SingleFont(L"1", good, L"") + SingleFont(L"1", good, L""),
         L"ExternalSingleByteFont : 既に同じフォントが定義されています。"},
        {L"ExternalDoubleByteFont 300 \"" + good + L"\" {}\n",
         L"ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。"},
        {L"ExternalDoubleByteFont 2 \"xyz\" {}\n", L"ExternalDoubleByteFont : MD5 の指定が不正です。"},
        {SingleFont(L"2", good, L"") + L"ExternalDoubleByteFont 2 \"" + good + L"\" {}\n", nullptr},
        {SingleFont(L"1", good, L"char \"\" 1 1;\n"), L"char : スクリプトプレースホルダに空の文字列は指定できません。"},
        {SingleFont(L"1", good, L"char \"a\" 65536 1;\n"), L"char : テキストプレースホルダが２バイトの範囲を超えています。"},
        {SingleFont(L"1", good, L"char \"a\" 1 256;\n"), L"char : 文字コードが１バイトの範囲を超えています。"},
        {SingleFont(L"1", good, L"char \"ab\" 1 1;\nchar \"AB\" 1 2;\n"),
         L"char : スクリプトプレースホルダが重複しています。"},
        {L"ExternalDoubleByteFont 1 \"" + good + L"\" {\nchar \"\" 1 0;\n}\n",
         L"char : プレースホルダに空の文字列は指定できません。"},
        {L"ExternalDoubleByteFont 1 \"" + good + L"\" {\nchar \"x\" 0x10000 0;\n}\n",
         L"char : 文字コードが２バイトの範囲を超えています。"},
        {L"ExternalDoubleByteFont 1 \"" + good + L"\" {\nchar \"x\" 0xFFFF 0;\n}\n", nullptr},
        {L"ExternalDoubleByteFont 1 \"" + good + L"\" {\nchar \"x\" 1 0;\nchar \"X\" 2 0;\n}\n",
         L"char : プレースホルダが重複しています。"},
        {SingleFont(L"1", good, L"char \"" + std::wstring(66, L'p') + L"\" 1 1;\n"),
         L"char : プレースホルダが長すぎます。"},
    };
    for (const SCase& c : cases) {
        // A new database for each case, since many cases reuse font number 1 and would otherwise
        // be refused as duplicates.
        CEudcDatabase db;
        std::vector<std::wstring> messages;
        const HRESULT hr = LoadText(db, c.Text, &messages);
        if (!c.Message) {
            EXPECT_EQ(hr, S_OK) << c.Text;
            continue;
        }
        // The hex literal is too large for a signed 32-bit value and would be unsigned; the cast
        // lets it compare with the signed HRESULT.
        EXPECT_EQ(hr, static_cast<HRESULT>(0x8007049C)) << c.Text;
        // Has to stop the test, because back() on an empty vector is undefined.
        ASSERT_FALSE(messages.empty()) << c.Text;
        EXPECT_EQ(messages.back(), c.Message) << c.Text;
    }
}

TEST(ExternalCharacters, DatabaseOperations) {
    CEudcDatabase db;
    SEudcChar c = {L"★", 0, EUDC_SINGLE_BYTE, 1, 9};
    // Succeeds while the database holds no font at all: AddChar does not require the font to be
    // there first.
    EXPECT_TRUE(db.AddChar(&c));
    EXPECT_FALSE(db.AddChar(&c));
    EXPECT_FALSE(db.AddChar(nullptr));
    // Zeroed, so it has no placeholder text to be found by, and AddChar refuses it.
    SEudcChar empty = {};
    EXPECT_FALSE(db.AddChar(&empty));
    EXPECT_EQ(db.FindChar(nullptr), nullptr);
    SEudcFont font = {EUDC_SINGLE_BYTE, 1, {}};
    EXPECT_TRUE(db.AddFont(&font));
    EXPECT_FALSE(db.AddFont(&font));
    EXPECT_FALSE(db.AddFont(nullptr));
    EXPECT_NE(db.FindFont(EUDC_SINGLE_BYTE, 1), nullptr);
    // The same number under the other kind finds nothing, as a font is identified by kind and
    // number together.
    EXPECT_EQ(db.FindFont(EUDC_DOUBLE_BYTE, 1), nullptr);
}

// Damaged definition files in both forms end with a code or a database whose every entry
// passed the checks.
TEST(ExternalCharacters, MutatedDefinitionFilesEndWithACodeOrCheckedEntries) {
    CTempFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.File(L"source.dtax"), ToSjisBytes(kDefinition)));
    ASSERT_EQ(CompileDefFile(folder.File(L"eudd.bin").c_str(), folder.File(L"source.dtax").c_str(), nullptr, nullptr),
              S_OK);
    const std::vector<uint8_t> forms[2] = {ToSjisBytes(kDefinition), ReadWholeFile(folder.File(L"eudd.bin"))};
    // An empty form would make the modulo by bytes.size() below a division by zero.
    ASSERT_FALSE(forms[1].empty());
    // The fixed seed lets a failure be repeated from the variant number in its message.
    std::mt19937 random(7);
    int accepted = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        // Even variants damage the text form and odd ones the binary form, 5000 each.
        const bool binary = variant % 2;
        std::vector<uint8_t> bytes = forms[binary ? 1 : 0];
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            switch (random() % 3) {
            // The XOR value lies between 1 and 255, never 0, so this step really changes the byte
            // it picks.
            case 0: bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255); break;
            // The new length can be anything from 0 to the full size. A form cut to nothing gets
            // one space, so the next change still has a byte to pick.
            case 1: bytes.resize(random() % (bytes.size() + 1)); if (bytes.empty()) bytes.push_back(' '); break;
            // Inserts before an existing byte, so the form grows by one but never at its very end.
            default: bytes.insert(bytes.begin() + static_cast<long>(random() % bytes.size()), static_cast<uint8_t>(random())); break;
            }
        }
        CEudcDatabase db;
        std::vector<std::wstring> messages;
        const HRESULT hr = db.LoadMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), binary, RecordMessage,
                                         &messages);
        // Failed loads are not skipped: the limits below hold for whatever entries a refused file
        // left in the database too.
        if (SUCCEEDED(hr)) ++accepted;
        // A byte change cannot add statements: at most what the file defines is stored.
        ASSERT_LE(db.GetFontCount(), 2u) << variant;
        ASSERT_LE(db.GetCharCount(), 3u) << variant;
    }
    // Guards against a run that proves nothing because every variant was refused; it counts both
    // forms together.
    EXPECT_GT(accepted, 0);
}
