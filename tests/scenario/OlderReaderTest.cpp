// The earlier compiled-data readers, the parameter reader over them, and word lists: files
// written by the tools' writers are read back, damaged ones refused, mutated ones end with
// a result.
#include <cstring>
#include <memory>
#include <random>

#include "Common/ScenarioControl/BattleWordReader.h"
#include "Common/ScenarioControl/ParamAccessOlder.h"
#include "Lib/app/CRC.h"
#include "common/ArchiveWriter.h"
#include "common/OlderScenarioWriter.h"
#include "scenario/ScenarioSupport.h"

namespace {

// The offsets in the tests follow from this text. A record takes 8 bytes and each command has two
// parameters, so A is at 0, AB and callee at 24, Z at 48, and the code ends at 72. The data block
// holds "one" at 0, "two" at 3 and "blob" at 6, ten bytes without terminators.
const char kOlderSource[] =
    "label A\n"
    "40 1 \"one\"\n"
    "label AB\n"
    "label2 callee\n"
    "41 $g1 ~\"two\"\n"
    "label Z\n"
    "42 @0 b\"blob\"\n";

// The name g1 has to be defined before Assemble, because the text uses $g1. A failed assembly is
// only recorded with EXPECT, since ASSERT cannot leave a function that returns a value, and the
// image is returned all the same.
SScenarioImage Image(const char* text) {
    CScenarioAssembler assembler;
    assembler.DefineVariable("g1", 1);
    SScenarioImage image;
    std::string error;
    EXPECT_TRUE(assembler.Assemble(text, image, &error)) << error;
    return image;
}

// The values index kFormNames and drive the loops up to FORM_COUNT, so both lists keep the same
// order.
enum EForm { FORM_1, FORM_2, FORM_2_CHECKED, FORM_3, FORM_COUNT };
const char* const kFormNames[FORM_COUNT] = {"form 1", "form 2", "form 2 checked", "form 3"};

// The default branch takes FORM_3 and would take FORM_COUNT too, so a loop that includes
// FORM_COUNT has to sort it out first, as the mutation test does.
std::vector<uint8_t> Build(EForm form, const SScenarioImage& image) {
    switch (form) {
    case FORM_1: return BuildCd1FromImage(image);
    case FORM_2: return BuildCd2File(image, false);
    case FORM_2_CHECKED: return BuildCd2File(image, true);
    default: return BuildCd3File(image);
    }
}

// Opens bytes with the reader of a form; the reader is made anew.
HRESULT OpenForm(EForm form, std::unique_ptr<CCdReaderOlder>& reader, CScratchFile& scratch,
                 const std::vector<uint8_t>& bytes) {
    // The reader is stored before its open runs, so after a failed open the caller still has an
    // object to ask for IsLoaded.
    HANDLE file = scratch.Reset(bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    switch (form) {
    case FORM_1: reader.reset(new CCdReader1CRC); return reader->Open(file, size);
    case FORM_2: reader.reset(new CCdReader2); return reader->Open(file, size);
    // Both kinds of form 2 share one reader class; the open call chosen here tells it that the
    // bytes carry checks.
    case FORM_2_CHECKED: reader.reset(new CCdReader2); return reader->OpenOther(file, size);
    default: reader.reset(new CCdReader3); return reader->Open(file, size);
    }
}

// The code offset of a label by name (forms 2 and 3) or by name order (form 1).
int32_t Label(EForm form, CCdReaderOlder* reader, const wchar_t* name, uint32_t number) {
    // The casts are unchecked, so form must be the one the reader was opened with. The second cast
    // also serves form 3 and relies on CCdReader3 being a CCdReader2.
    if (form == FORM_1) return static_cast<CCdReader1CRC*>(reader)->GetLabel(number);
    return static_cast<CCdReader2*>(reader)->LookUpLabel(name);
}

}  // namespace

// One image goes through the four writers and back, so the expected numbers are the same for each
// form; only the label lookup and the second label table need a branch.
TEST(OlderReaders, EachFormReadsWhatItsWriterWrote) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"o.bin"));
    const SScenarioImage image = Image(kOlderSource);
    for (int f = 0; f < FORM_COUNT; ++f) {
        const EForm form = static_cast<EForm>(f);
        SCOPED_TRACE(kFormNames[f]);
        std::unique_ptr<CCdReaderOlder> reader;
        ASSERT_EQ(OpenForm(form, reader, scratch, Build(form, image)), S_OK);
        EXPECT_EQ(reader->Image().GetCodeBytes(), image.Code.size());
        // Labels A, AB and Z (in name order for form 1): A and AB share a prefix.
        EXPECT_EQ(Label(form, reader.get(), L"A", 0), 0);
        EXPECT_EQ(Label(form, reader.get(), L"AB", 1), 24);
        EXPECT_EQ(Label(form, reader.get(), L"Z", 2), 48);
        // B is in no table, and number 3 is one past the three labels of form 1, so both kinds of
        // lookup end at -1.
        EXPECT_EQ(Label(form, reader.get(), L"B", 3), -1);
        if (form == FORM_3) {
            auto* three = static_cast<CCdReader3*>(reader.get());
            // callee comes from a label2 line and of the three tables tried only table 1 has it. A
            // successful seek also moves the position, here to the record at 24.
            EXPECT_TRUE(three->SeekLabelInTable(L"callee", 1));
            EXPECT_EQ(three->Position().GetOffset(), 24u);
            EXPECT_FALSE(three->SeekLabelInTable(L"callee", 0));
            EXPECT_FALSE(three->SeekLabelInTable(L"callee", 2));
        }
        // Stepping: the command, its two parameters, then the next command; wraps at the end.
        CCdReader31& position = reader->Position();
        // For form 3 the seek above has left the position at 24, so stepping needs a set start. On
        // a command record the short value is the number of parameters, here 2.
        position.SetPosition(0);
        EXPECT_EQ(position.GetCode(), 40);
        EXPECT_EQ(position.GetShortValue(), 2);
        EXPECT_EQ(position.CountRepeats(40), 1u);
        // 72 bytes make nine records. Eight steps from record 0 reach record 8 and return 0; the
        // ninth starts again at the front and reports it with 1.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(position.NextCommand(), 0);
        EXPECT_EQ(position.NextCommand(), 1);
        EXPECT_EQ(position.GetLastCode(), 0);
        // The data readers: the masked string, then plain bytes and UTF-16 units.
        char text[8];
        ASSERT_TRUE(position.SetDataCursor(0));
        ASSERT_TRUE(position.ReadString(text, 3));
        EXPECT_STREQ(text, "one");
        ASSERT_TRUE(position.SetDataCursor(6));
        // The read has to write a terminator behind the four bytes, since the test has not set
        // text[4] itself. A buffer therefore needs one more byte than is read.
        ASSERT_TRUE(reader->ReadBytes(text, 4));
        EXPECT_STREQ(text, "blob");
        wchar_t chars[4];
        ASSERT_TRUE(position.SetDataCursor(6));
        // Two units take the bytes 6 to 9, low byte first, and a terminator follows in chars[2].
        // The cursor then stands at 10, the end of the data, so even one more byte is refused.
        ASSERT_TRUE(reader->ReadChars(chars, 2));
        EXPECT_EQ(chars[0], L'b' | L'l' << 8);
        EXPECT_EQ(chars[2], 0);
        EXPECT_FALSE(reader->ReadChars(chars, 2));  // past the data block
        EXPECT_FALSE(reader->ReadBytes(text, 1));
        reader->Free();
        EXPECT_FALSE(reader->IsLoaded());
    }
    // Form 1 and form 3 have no second open form.
    CCdReader1CRC one;
    EXPECT_EQ(one.OpenOther(scratch.Handle(), 0), E_NOTIMPL);
}

// Forms with checks are damaged one bit at a time; the plain form 2 gets header and table fields
// whose values break a bound.
TEST(OlderReaders, EveryCheckedByteAndEveryBoundIsEnforced) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"o.bin"));
    const SScenarioImage image = Image(kOlderSource);
    // Every byte of forms 1 and 3 and every byte after the header of the checked form 2
    // lies under a check.
    for (EForm form : {FORM_1, FORM_2_CHECKED, FORM_3}) {
        SCOPED_TRACE(kFormNames[form]);
        const std::vector<uint8_t> good = Build(form, image);
        const size_t first = form == FORM_2_CHECKED ? kCd2HeaderSize : 0;
        for (size_t at = first; at < good.size(); ++at) {
            std::vector<uint8_t> bytes = good;
            // Changes a single bit, which a CRC detects without exception, so no position can pass
            // by chance. The reader is new for each position, so IsLoaded cannot answer from an
            // earlier open.
            bytes[at] ^= 0x20;
            std::unique_ptr<CCdReaderOlder> reader;
            HRESULT hr = OpenForm(form, reader, scratch, bytes);
            ASSERT_TRUE(FAILED(hr)) << at;
            EXPECT_FALSE(reader->IsLoaded());
        }
        // Cut anywhere: refused.
        std::vector<uint8_t> cut(good.begin(), good.end() - 1);
        std::unique_ptr<CCdReaderOlder> reader;
        EXPECT_TRUE(FAILED(OpenForm(form, reader, scratch, cut)));
    }
    // The plain form 2 has no checks: its bounds still hold.
    const std::vector<uint8_t> plain = BuildCd2File(image, false);
    // Each entry overwrites one 32-bit field of a good file. 0xFFFFFFF0 plus 16 wraps to 0 in 32
    // bits, so a careless sum of sizes would look small. 12 is no whole number of 8-byte records,
    // and 80 is a multiple of 8 but lies past the 72 bytes of code.
    const struct {
        uint32_t Offset;
        uint32_t Value;
    } damages[] = {
        {CD2_HDR_LABEL_BYTES, 0xFFFFFFF0u}, {CD2_HDR_LABEL_COUNT, 1000}, {CD2_HDR_CODE_BYTES, 12},
        {CD2_HDR_CODE_BYTES, 0},           {CD2_HDR_DATA_BYTES, 0x7FFFFFFF},
        {kCd2HeaderSize, 80},  // the first label's offset past the end of the code
        {kCd2HeaderSize + 4, 200},  // its name length beyond the table
    };
    for (const auto& d : damages) {
        std::vector<uint8_t> bytes = plain;
        ByteOrder::PutU32(bytes.data() + d.Offset, d.Value);
        std::unique_ptr<CCdReaderOlder> reader;
        EXPECT_EQ(OpenForm(FORM_2, reader, scratch, bytes), E_DATA_DAMAGED) << d.Offset << " " << d.Value;
    }
    // A form-1 label that is not a record of the code is refused; -1 is no label.
    for (int32_t label : {4, 72, -2, -1}) {
        std::vector<uint8_t> bytes = BuildCd1File({label}, image.Code, image.Data);
        std::unique_ptr<CCdReaderOlder> reader;
        EXPECT_EQ(OpenForm(FORM_1, reader, scratch, bytes), label == -1 ? S_OK : E_DATA_DAMAGED) << label;
    }
}

// The two commands have to be read in order: the second one's string has no offset of its own and
// goes on where the first one's ended.
TEST(OlderReaders, ParameterReaderDecodesOverFormThreeWithACompanion) {
    CTempFolder temp;
    CScratchFile main(temp.File(L"main.bin")), companion(temp.File(L"side.bin"));
    CScenarioVariableNameList names;
    CScenarioVariable globals, locals;
    globals.Init(50, &names);
    locals.Init(500, &names);
    // Image defines g1 as variable 1, so the parameter $g1 of the second command reads this cell.
    globals.GetValues()[1] = 77;
    const std::vector<uint8_t> mainBytes = BuildCd3File(Image(kOlderSource));
    // Two commands with one parameter each make four records, 32 bytes against the 72 of the main
    // file. Their codes 7 and 8 show which record the companion stands on.
    const std::vector<uint8_t> sideBytes = BuildCd3File(Image("label A\n7 0\n8 1\n"));
    CParamAccess access;
    HANDLE sideHandle = companion.Reset(sideBytes);
    ASSERT_EQ(access.OpenWithCompanion(main.Reset(mainBytes), static_cast<uint32_t>(mainBytes.size()), sideHandle,
                                       static_cast<uint32_t>(sideBytes.size())),
              S_OK);
    access.Bind(&globals, &locals, kLocalVariableIdBase);
    ASSERT_TRUE(access.HasCompanion());
    EXPECT_EQ(ByteOrder::GetU16(access.GetCompanionRecord()), 7);
    {
        CParamCtrl params(&access);
        ASSERT_EQ(params.ParamSetup(2), S_OK);
        int32_t value = 0;
        const char* text = nullptr;
        EXPECT_EQ(params.GetInt(0, &value), S_OK);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(params.GetString(1, &text), S_OK);
        EXPECT_STREQ(text, "one");
    }
    // The companion's position follows the main one record for record, however it moved.
    EXPECT_EQ(access.Reader().GetOffset(), 16u);
    EXPECT_EQ(ByteOrder::GetU16(access.GetCompanionRecord()), 8);
    access.Reader().NextCommand();
    EXPECT_EQ(ByteOrder::GetU16(access.GetCompanionRecord()), SCN_PARAM_INT);
    {
        CParamCtrl params(&access);
        // Reading "one" left the data cursor at 3, which is where "two" begins.
        ASSERT_EQ(params.ParamSetup(2), S_OK);
        int32_t value = 0;
        const char* text = nullptr;
        EXPECT_EQ(params.GetInt(0, &value), S_OK);
        EXPECT_EQ(value, 77);
        EXPECT_EQ(params.GetString(1, &text), S_OK);
        EXPECT_STREQ(text, "two");  // continued at the data cursor
    }
    // The main position is now 40, past the companion's 32 bytes.
    EXPECT_EQ(access.GetCompanionRecord(), nullptr);  // the companion's code is shorter
    // A damaged companion fails the open and leaves nothing loaded.
    std::vector<uint8_t> damaged = sideBytes;
    // The main file is good and the access was open before, yet both sides must be empty
    // afterwards, so a failure leaves no half-open pair.
    damaged.back() ^= 1;
    EXPECT_EQ(access.OpenWithCompanion(main.Reset(mainBytes), static_cast<uint32_t>(mainBytes.size()),
                                       companion.Reset(damaged), static_cast<uint32_t>(damaged.size())),
              E_DATA_DAMAGED);
    EXPECT_FALSE(access.Reader().IsReady());
    EXPECT_FALSE(access.HasCompanion());
}

namespace {

// Word list 1: a list with a continuation, a choice between groups 1 and 2, and two groups.
std::vector<uint8_t> WordList() {
    // A label marks the record added after it. Counted from 0, the choice is record 5, group 1
    // takes records 7 to 9 and group 2 records 10 and 11; at 8 bytes each, group 2 starts at 80.
    CWordListBuilder list;
    list.Word(10, {L"剣", L"sword"});
    list.Nothing();
    list.Goto(3);
    // A list refuses code 9, so reading succeeds only if the goto to label 3 is followed.
    list.Raw(9, 0, 0);  // jumped over
    list.Label(3);
    list.Word(11, {L"bow"}, true);  // at the data cursor, after the previous entry
    list.Label(0);
    // Label 0 stands on this choice, so a pick that starts at label 0 leads to group 1 or group 2.
    list.Choice({1, 2});
    list.End();
    list.Label(1);
    list.Word(20, {L"first", L"group", L"one"});
    list.Word(21, {std::wstring(50, L'x')});
    list.End();
    list.Label(2);
    // A word without texts is valid and is read with a TextCount of 0.
    list.Word(30, {});
    list.End();
    return list.Build();
}

}  // namespace

TEST_F(ScenarioDataTest, WordListsReadListsGroupsAndChoices) {
    CArchiveWriter archive;
    archive.Add(L"list", WordList());
    archive.Add(L"empty", {});
    std::wstring error;
    ASSERT_TRUE(archive.WriteSingle(m_dataFolder + L"bw.bin", &error));
    CBattleWordReader reader;
    SBattleWord words[4];
    // count starts at 99, so the 0 of the empty list can only come from the reader.
    uint32_t count = 99, next = 0;
    // Entries are numbered from 1, here in the order of the Add calls. An entry without bytes
    // opens well and gives no words instead of an error.
    ASSERT_EQ(reader.OpenByIndex(2), S_OK);
    EXPECT_TRUE(reader.IsEmpty());
    EXPECT_EQ(reader.ReadList(words, 4, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reader.OpenByIndex(0), E_INVALIDARG);

    ASSERT_EQ(reader.Open(L"list"), S_OK);
    // Reading starts at the first record and gives words 10 and 11; the choice and the end behind
    // them add none.
    ASSERT_EQ(reader.ReadList(words, 4, &count), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(words[0].Value, 10);
    EXPECT_EQ(words[0].TextCount, 2);
    EXPECT_STREQ(words[0].Texts[0], L"剣");
    EXPECT_STREQ(words[0].Texts[1], L"sword");
    EXPECT_STREQ(words[0].Texts[2], L"");
    EXPECT_EQ(words[1].Value, 11);
    EXPECT_STREQ(words[1].Texts[0], L"bow");
    // Room for one word is too little for two, and the reader fails instead of returning a
    // shortened list as a success.
    EXPECT_EQ(reader.ReadList(words, 1, &count), static_cast<HRESULT>(0x8007007A));

    ASSERT_EQ(reader.OpenByIndex(1), S_OK);
    ASSERT_EQ(reader.ReadGroup(1, words, 4, &count, &next), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(words[0].TextCount, 3);
    EXPECT_STREQ(words[0].Texts[2], L"one");
    EXPECT_EQ(words[1].TextLengths[0], 45);  // a longer text keeps 45 characters
    EXPECT_EQ(wcslen(words[1].Texts[0]), 45u);
    EXPECT_EQ(next, 10u * 8);
    EXPECT_EQ(reader.ReadGroup(1, words, 1, &count, &next), static_cast<HRESULT>(0x8007007A));
    // ReadGroup does not resolve a choice, so label 0 counts as wrong data, while label 7, which
    // the list never defines, counts as a bad argument.
    EXPECT_EQ(reader.ReadGroup(0, words, 4, &count, &next), static_cast<HRESULT>(0x8007000D));  // a choice first
    EXPECT_EQ(reader.ReadGroup(7, words, 4, &count, &next), E_INVALIDARG);

    // Choices count from 1, so 2 takes the second group named in the choice record.
    ASSERT_EQ(reader.PickWord(0, 2, words, 4, &count, &next), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(words[0].Value, 30);
    EXPECT_EQ(words[0].TextCount, 0);
    EXPECT_EQ(next, 0u);  // the group ended with the last record
    // These values lie outside 1 to 2 and name no group, so the first word of either group is
    // accepted: 20 or 30.
    for (int32_t choice : {0, 3, -1}) {
        ASSERT_EQ(reader.PickWord(0, choice, words, 4, &count, &next), S_OK);
        EXPECT_TRUE(words[0].Value == 20 || words[0].Value == 30);
    }
    // The reverse of ReadGroup at label 0: label 1 leads to a word, and a pick needs a choice
    // there.
    EXPECT_EQ(reader.PickWord(1, 1, words, 4, &count, &next), static_cast<HRESULT>(0x8007000D));
}

// OpenFile accepts these lists, so the damage shows only once ReadList or PickWord follows the
// records.
TEST(WordLists, DamagedListsAreRefused) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"w.bin"));
    SBattleWord words[4];
    uint32_t count = 0, next = 0;
    struct SCase {
        const char* What;
        void (*Make)(CWordListBuilder&);
        HRESULT Expected;
    };
    // In the loop no word is added between the label and the goto, so the room for words never
    // runs out and the reader has to notice the repetition itself. Offset 4000 points into a data
    // block that got no bytes. An unknown code has a result of its own, apart from damage.
    const SCase cases[] = {
        {"a loop", [](CWordListBuilder& b) { b.Label(0); b.Nothing(); b.Goto(0); }, E_DATA_DAMAGED},
        {"no end", [](CWordListBuilder& b) { b.Word(1, {L"a"}); }, E_DATA_DAMAGED},
        {"missing label", [](CWordListBuilder& b) { b.Goto(5); b.End(); }, E_DATA_DAMAGED},
        {"unknown code", [](CWordListBuilder& b) { b.Raw(9, 0, 0); b.End(); }, static_cast<HRESULT>(0x8007000D)},
        {"word outside the data", [](CWordListBuilder& b) { b.Raw(WORD_ENTRY, 0, 4000); b.End(); }, E_DATA_DAMAGED},
        {"four texts", [](CWordListBuilder& b) { b.Word(1, {L"a", L"b", L"c", L"d"}); b.End(); }, E_DATA_DAMAGED},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.What);
        CWordListBuilder builder;
        c.Make(builder);
        const std::vector<uint8_t> bytes = builder.Build();
        CBattleWordReader reader;
        ASSERT_EQ(reader.OpenFile(scratch.Reset(bytes), static_cast<uint32_t>(bytes.size())), S_OK);
        EXPECT_EQ(reader.ReadList(words, 4, &count), c.Expected);
    }
    // A choice whose table leaves the data, and one of no groups.
    for (int32_t table : {0, 1000}) {
        CWordListBuilder builder;
        builder.Label(0);
        builder.Raw(WORD_CHOICE, table ? 2 : 0, table);
        builder.End();
        const std::vector<uint8_t> bytes = builder.Build();
        CBattleWordReader reader;
        ASSERT_EQ(reader.OpenFile(scratch.Reset(bytes), static_cast<uint32_t>(bytes.size())), S_OK);
        EXPECT_EQ(reader.PickWord(0, 1, words, 4, &count, &next), E_DATA_DAMAGED);
    }
}

namespace {

// Recomputes the checks of a form-1 file whose header still fits, so that damage behind
// the checks reaches the structural checks.
void ResealForm1(std::vector<uint8_t>& bytes) {
    // The layout relied on is a header that begins with three 32-bit block sizes, its 2-byte
    // check, then three blocks, each followed by its own 2-byte check. A file too short for the
    // header and its check is left alone.
    if (bytes.size() < kCd1HeaderSize + 2) return;
    ByteOrder::PutCrc(bytes.data() + kCd1HeaderSize, UpdateCrc16(bytes.data(), kCd1HeaderSize, nullptr));
    // Kept in 64 bits, so that a damaged size such as 0xFFFFFFFF cannot wrap the sum and seem to
    // fit.
    uint64_t at = kCd1HeaderSize + 2;
    for (int k = 0; k < 3; ++k) {
        const uint64_t n = ByteOrder::GetU32(bytes.data() + 4 * k);
        // A block that runs past the file ends the work. The header keeps its new check, so the
        // reader gets as far as the wrong size.
        if (at + n + 2 > bytes.size()) return;
        ByteOrder::PutCrc(bytes.data() + at + n, UpdateCrc16(bytes.data() + at, static_cast<uint32_t>(n), nullptr));
        at += n + 2;
    }
}

}  // namespace

TEST(OlderReaders, MutatedFilesOfEachFormEndWithAResult) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"m.bin"));
    const SScenarioImage image = Image(kOlderSource);
    const std::vector<uint8_t> wordList = WordList();
    // The fixed seed gives the same variants in each run, so a failure comes back when the test is
    // repeated.
    std::mt19937 random(614);
    // Forms 1 to 3, then word lists (form 1 read through the word reader).
    for (int f = 0; f <= FORM_COUNT; ++f) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> good = f == FORM_COUNT ? wordList : Build(static_cast<EForm>(f), image);
        int loaded = 0, refused = 0;
        for (int variant = 0; variant < 10000; ++variant) {
            std::vector<uint8_t> bytes = good;
            const int flips = 1 + static_cast<int>(random() % 3);
            // The XOR value is 1 to 255, so a flip always changes its byte; two flips cancel only
            // when they meet at one byte with the same value.
            for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            // Mode 0 leaves the checks stale. The other modes carry damage past them: form 1 and
            // word lists are resealed, form 3 gets a new header check in mode 1. The plain form 2
            // has only flips and cuts.
            const int mode = variant % 3;
            if (mode != 0 && (f == FORM_1 || f == FORM_COUNT)) ResealForm1(bytes);
            if (mode == 1 && f == FORM_3)
                ByteOrder::PutCrc(bytes.data() + kCd3HeaderSize, UpdateCrc16(bytes.data(), kCd3HeaderSize, nullptr));
            if (mode == 2 && (f == FORM_3 || f == FORM_2_CHECKED)) {
                // Damaged records and data under good checks.
                SScenarioImage damaged = image;
                for (int i = 0; i < flips; ++i) {
                    damaged.Code[random() % damaged.Code.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                    damaged.Data[random() % damaged.Data.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                }
                // This replaces the flipped bytes. The writer computes its checks over the damaged
                // image, so records and data have to be judged by their content.
                bytes = Build(static_cast<EForm>(f), damaged);
            }
            // The cut comes after the sealing, and as 3 and 7 share no factor it falls on each
            // mode in turn. The new size is between 0 and one less than the old.
            if (variant % 7 == 6) bytes.resize(random() % bytes.size());
            if (f == FORM_COUNT) {
                CBattleWordReader reader;
                if (FAILED(reader.OpenFile(scratch.Reset(bytes), static_cast<uint32_t>(bytes.size())))) {
                    ++refused;
                    continue;
                }
                ++loaded;
                // Zeroed, because the check of TextCount below looks at the eight words even when
                // a read failed or filled fewer.
                SBattleWord words[8] = {};
                uint32_t count = 0, next = 0;
                if (SUCCEEDED(reader.ReadList(words, 8, &count))) {
                    ASSERT_LE(count, 8u);
                }
                for (uint32_t label = 0; label < 4; ++label) {
                    if (SUCCEEDED(reader.ReadGroup(label, words, 8, &count, &next))) {
                        ASSERT_LE(count, 8u);
                        ASSERT_LT(next, reader.Reader().Image().GetCodeBytes());
                    }
                    reader.PickWord(label, 1, words, 8, &count, &next);
                }
                for (const SBattleWord& word : words) ASSERT_LE(word.TextCount, 3);
                continue;
            }
            std::unique_ptr<CCdReaderOlder> reader;
            if (FAILED(OpenForm(static_cast<EForm>(f), reader, scratch, bytes))) {
                ++refused;
                EXPECT_FALSE(reader->IsLoaded());
                continue;
            }
            ++loaded;
            // Every label is a record of the code or its end; stepping and reading stay inside.
            const CCdReader3Factor& loadedImage = reader->Image();
            // A negative entry turned to unsigned becomes huge, -2 for instance 0xFFFFFFFE, so
            // this one comparison covers both ends of the range.
            for (uint32_t k = 0; k < kScenarioTableCount; ++k)
                for (uint32_t i = 0; i < loadedImage.GetTableCount(k); ++i)
                    ASSERT_LE(static_cast<uint32_t>(GetEntryValue(loadedImage.GetTable(k)[i])), loadedImage.GetCodeBytes());
            CCdReader31& position = reader->Position();
            char text[300];
            for (uint32_t at = 0; at < loadedImage.GetCodeBytes(); at += 8) {
                position.SetPosition(at);
                // A damaged record can ask for more than text holds. The limit of 299 leaves one
                // of the 300 chars for the terminator.
                if (position.GetCode() == SCN_PARAM_STRING && position.SetDataCursor(position.GetLongValue()))
                    position.ReadString(text, position.GetShortValue() < 299 ? position.GetShortValue() : 299);
                reader->ReadBytes(text, 16);
            }
        }
        // If nearly every variant were refused, or nearly every one opened, half of the checks
        // above would hardly run; these limits keep the mutations useful.
        EXPECT_GT(refused, 1000);
        EXPECT_GT(loaded, 100);
    }
}
