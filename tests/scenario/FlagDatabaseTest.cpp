// The scenario flag database: groups and enumerated flags from definition files in text
// and binary form, the failures of misplaced statements, and damaged files.
#include <random>

#include "Common/ScenarioControl/ScenarioFlagDatabase.h"
#include "Lib/user/DefFileFormA.h"
#include "scenario/ScenarioSupport.h"

namespace {

// Loads flag definitions into a CScenarioFlagDatabase from text and from the binary form that
// Compile makes of the same text, and checks that both give the same groups and values. LoadBytes
// passes the bytes through a scratch file, since the database reads from a handle. Further tests
// cover statements in the wrong place, direct editing of groups without a file, and random damage
// to both forms. This text has an index, a comment and a separator between flags, and the name A
// in both groups.
const char kFlags[] =
    "flags \"story\" \"Story\" \"7\" {\n"
    "  flag \"A\";\n"
    "  flag \"B\";\n"
    "  index 10;\n"
    "  comment \"second\";\n"
    "  flag \"C\";\n"
    "  separator \"---\";\n"
    "  flag \"D\";\n"
    "}\n"
    "flags \"side\" \"Side\" \"2\" {\n"
    "  flag \"A\";\n"
    "}\n";

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The binary form of a text form, written by the definition-file compiler.
std::vector<uint8_t> Compile(const CTempFolder& temp, const std::string& text) {
    const std::wstring source = temp.File(L"flags.dtax"), compiled = temp.File(L"flags.bin");
    EXPECT_TRUE(WriteWholeFile(source, Bytes(text)));
    EXPECT_EQ(CompileDefFile(compiled.c_str(), source.c_str(), nullptr, nullptr), S_OK);
    return ReadWholeFile(compiled);
}

// The handle stays with the scratch file, so nothing is closed here. The caller says which form
// the bytes have.
HRESULT LoadBytes(CScenarioFlagDatabase& database, CScratchFile& scratch, const std::vector<uint8_t>& bytes,
                  bool binary) {
    return database.Load(scratch.Reset(bytes), static_cast<uint32_t>(bytes.size()), binary);
}

}  // namespace

// Values run on from the flag before: A is 0, B would be 1 but its index statement makes it 10,
// and C follows with 11. The separator takes a place in the list with the value -1 but uses up no
// number, so D is 12.
TEST(FlagDatabase, GroupsNumberTheirFlagsLikeAnEnumerationInBothForms) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"f.bin"));
    const std::vector<uint8_t> forms[2] = {Bytes(kFlags), Compile(temp, kFlags)};
    for (int binary = 0; binary < 2; ++binary) {
        SCOPED_TRACE(binary);
        CScenarioFlagDatabase database;
        ASSERT_EQ(LoadBytes(database, scratch, forms[binary], binary != 0), S_OK);
        ASSERT_EQ(database.GetSetCount(), 2u);
        // Key order: "side" before "story".
        EXPECT_EQ(database.GetSetByIndex(0), database.FindSet(L"\"side\" @ Side[2]"));
        EXPECT_EQ(database.GetSetByIndex(2), nullptr);
        CScenarioFlagInfoSet* story = database.FindSet(L"\"story\" @ Story[7]");
        ASSERT_NE(story, nullptr);
        EXPECT_STREQ(story->GetText(), L"Story");
        EXPECT_EQ(story->GetNumber(), 7);
        ASSERT_EQ(story->GetFlagCount(), 5u);
        const struct {
            const wchar_t* Name;
            int32_t Value;
            const wchar_t* Comment;
        } expected[] = {{L"A", 0, L""}, {L"B", 10, L"second"}, {L"C", 11, L""}, {L"---", -1, L""}, {L"D", 12, L""}};
        for (uint32_t i = 0; i < 5; ++i) {
            const ScenarioFlagEntry* entry = story->GetFlagByIndex(i);
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->Name, expected[i].Name);
            EXPECT_EQ(entry->Value, expected[i].Value);
            EXPECT_STREQ(entry->Comment, expected[i].Comment);
            // Lookup by name and by index lead to the same stored entry, and a separator can be
            // found by its text as well.
            EXPECT_EQ(story->FindFlag(expected[i].Name), entry);
        }
        EXPECT_EQ(story->GetFlagByIndex(5), nullptr);
        // The same name in another group is its own flag.
        EXPECT_EQ(database.GetSetByIndex(0)->FindFlag(L"A")->Value, 0);
    }
}

// An index or comment belongs to the flag before it, so it fails at the start of a group and also
// behind a separator, which ends that flag. After index 2147483647 the next flag would need
// 2147483648, which does not fit an int32_t. Two groups clash when name, text and number are all
// equal. The last case is a name of 64 characters, which no longer fits.
TEST(FlagDatabase, MisplacedStatementsAndDuplicatesFailTheLoad) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"f.bin"));
    const struct {
        const char* Text;
        HRESULT Expected;
        const wchar_t* Message;
    } cases[] = {
        {"flags \"g\" \"t\" \"1\" { index 3; }", E_DATA_DAMAGED, L"flag が定義されていません。"},
        {"flags \"g\" \"t\" \"1\" { comment \"c\"; }", E_DATA_DAMAGED, L"flag が定義されていません。"},
        {"flags \"g\" \"t\" \"1\" { flag \"A\"; separator \"-\"; index 4; }", E_DATA_DAMAGED, L"flag が定義されていません。"},
        {"flags \"g\" \"t\" \"1\" { flag \"A\"; flag \"A\"; }", E_FLAG_EXISTS, nullptr},
        {"flags \"g\" \"t\" \"1\" { flag \"A\"; index 2147483647; flag \"B\"; }",
         HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW), L"past 2147483647"},
        {"flags \"g\" \"t\" \"1\" { flag \"A\"; }\nflags \"g\" \"t\" \"1\" { flag \"B\"; }", E_FLAG_EXISTS, nullptr},
        {"flags \"g\" \"t\" \"1\" { flag \"0123456789012345678901234567890123456789012345678901234567890123\"; }",
         STRSAFE_E_INSUFFICIENT_BUFFER, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        CReportLines lines;
        CScenarioFlagDatabase database;
        EXPECT_EQ(LoadBytes(database, scratch, Bytes(c.Text), false), c.Expected);
        if (c.Message) {
            EXPECT_TRUE(CReportLines::Has(c.Message));
        }
        // What came before the failing statement stays.
        EXPECT_EQ(database.GetSetCount(), 1u);
    }
    // A group with only a name: empty text, number 0. A long comment is cut off, not fatal.
    CScenarioFlagDatabase database;
    ASSERT_EQ(LoadBytes(database, scratch,
                        Bytes("flags \"g\" { flag \"A\"; comment "
                              "\"0123456789012345678901234567890123456789012345678901234567890123\"; }"),
                        false),
              S_OK);
    // With text and number left out, the key still has its @ and its brackets, with nothing in
    // them.
    CScenarioFlagInfoSet* set = database.FindSet(L"\"g\" @ []");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetNumber(), 0);
    // The comment of 64 characters reads back empty, not as its first characters, while a flag
    // name of that length fails the load.
    EXPECT_STREQ(set->FindFlag(L"A")->Comment, L"");
}

TEST(FlagDatabase, SetsAddRemoveAndFindFlags) {
    CScenarioFlagDatabase database;
    CScenarioFlagInfoSet* set = nullptr;
    ASSERT_EQ(database.AddSet(L"k", &set), S_OK);
    EXPECT_EQ(database.AddSet(L"k"), E_FLAG_EXISTS);
    EXPECT_EQ(database.AddSet(nullptr), E_INVALIDARG);
    ScenarioFlagEntry* entry = nullptr;
    // The pointer leads to the stored entry, so the 5 written through it shows up in FindFlag. It
    // is written before more flags are added, and the pointer is not used after that.
    ASSERT_EQ(set->AddFlag(L"Z", 1, L"z", &entry), S_OK);
    entry->Value = 5;  // the value comes first and can be set through the pointer
    ASSERT_EQ(set->AddFlag(L"A", 2, nullptr), S_OK);
    ASSERT_EQ(set->AddFlag(L"M", 3, nullptr), S_OK);
    EXPECT_EQ(set->FindFlag(L"Z")->Value, 5);
    EXPECT_EQ(set->RemoveFlag(L"A"), S_OK);
    // Removing a missing flag gives S_FALSE, which is a success code, so a caller testing with
    // FAILED does not see the difference.
    EXPECT_EQ(set->RemoveFlag(L"A"), S_FALSE);
    EXPECT_FALSE(set->HasFlag(L"A"));
    // Flags keep the order in which they were added, not that of their names: Z, A, M becomes Z,
    // M, and M moves from index 2 to 1.
    EXPECT_STREQ(set->GetFlagByIndex(1)->Name, L"M");
    EXPECT_EQ(set->SetText(std::wstring(64, L'x').c_str()), STRSAFE_E_INSUFFICIENT_BUFFER);
    // A name too long to be stored is reported as not present, while SetText returns an error for
    // the same length.
    EXPECT_FALSE(set->HasFlag(std::wstring(64, L'x').c_str()));
    set->Clear();
    EXPECT_EQ(set->GetFlagCount(), 0u);
    // This removes the group that set points to, so set is not used afterwards.
    database.Clear();
    EXPECT_EQ(database.GetSetCount(), 0u);
    CTempFolder temp;
    EXPECT_EQ(database.LoadFile(temp.File(L"missing.bin").c_str(), true), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(FlagDatabase, MutatedFilesEndWithAResult) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"m.bin"));
    const std::vector<uint8_t> forms[2] = {Bytes(kFlags), Compile(temp, kFlags)};
    std::mt19937 random(612);
    int loaded = 0, refused = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        const int binary = variant % 2;
        std::vector<uint8_t> bytes = forms[binary];
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        // At least one byte stays. Because the cut comes at every fifth variant and the form
        // alternates, both forms are cut: 4 and 14 are text, 9 and 19 are binary.
        if (variant % 5 == 4) bytes.resize(1 + random() % bytes.size());
        // New for each variant, because a failed load leaves the groups read before the failure in
        // the database.
        CScenarioFlagDatabase database;
        if (FAILED(LoadBytes(database, scratch, bytes, binary != 0))) {
            ++refused;
            continue;
        }
        ++loaded;
        for (uint32_t s = 0; s < database.GetSetCount(); ++s) {
            const CScenarioFlagInfoSet* set = database.GetSetByIndex(s);
            // Damage can lengthen a string or remove the quote that ends it, so the lengths of
            // accepted texts, names and comments are measured again here.
            ASSERT_LE(wcslen(set->GetText()), kScenarioFlagChars);
            for (uint32_t i = 0; i < set->GetFlagCount(); ++i) {
                ASSERT_LE(wcslen(set->GetFlagByIndex(i)->Name), kScenarioFlagChars);
                ASSERT_LE(wcslen(set->GetFlagByIndex(i)->Comment), kScenarioFlagChars);
            }
        }
    }
    // Floors for both outcomes, so the loop has to reach the checks on accepted groups as well as
    // the refusals.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 1000);
}
