// Command parameters: decoding of every record type, variable ids, argument reference
// chains, copies of argument lists and their save form.
#include <cstring>
#include <random>

#include "Common/ScenarioControl/ParamAccess.h"
#include "scenario/ScenarioSupport.h"

namespace {

// Gives each test a parameter reader bound to two variable sets: ids 0 to 49 are globals, and the
// 500 locals have ids from 0x8000 on.
class ParamTest : public ScenarioDataTest {
protected:
    void SetUp() override {
        ScenarioDataTest::SetUp();
        ASSERT_EQ(m_globals.Init(50, &m_names), S_OK);
        ASSERT_EQ(m_locals.Init(500, &m_names), S_OK);
        m_access.Bind(&m_globals, &m_locals, 0x8000);
    }
    // Loads a scenario and stands on the record at offset.
    void Load(const std::string& text, uint32_t offset = 0) {
        // Each call stores its text under the same name, so a test that loads repeatedly clears
        // m_files in between. The position is set after Attach because the offset refers to the
        // new file.
        PutScenario(L"p", text);
        ASSERT_EQ(m_files.Get(L"p", &m_file, nullptr), S_OK);
        m_access.Reader().Attach(m_file);
        m_access.Reader().SetPosition(offset);
    }
    void At(uint32_t offset) { m_access.Reader().SetPosition(offset); }

    CScenarioVariableNameList m_names;
    CScenarioVariable m_globals, m_locals;
    CParamAccess3 m_access;
    CScenarioFile m_files;
    CCdReader3Factor* m_file = nullptr;
};

std::vector<uint8_t> SaveLists(CScratchFile& scratch, const ParamStackList& lists) {
    // Emptying the file first means that ReadAll returns this save form alone, with no rest of
    // earlier content.
    scratch.Reset({});
    EXPECT_EQ(WriteArgumentLists(scratch.File(), lists), S_OK);
    return scratch.ReadAll();
}

}  // namespace

TEST_F(ParamTest, EveryRecordTypeDecodes) {
    Load("9 -7 \"abc\" ~\"de\" $g1 $l1 =5 b\"raw\" r:3:4 ?77:1:2\n");
    m_globals.GetValues()[1] = 11;
    m_locals.GetValues()[1] = 22;
    CParamCtrl3 params(&m_access);
    // The caller states how many parameters to read: 0 does not move the position, 9 reads the
    // records at offsets 8 to 72.
    ASSERT_EQ(params.ParamSetup(0), S_OK);
    EXPECT_EQ(params.GetCount(), 0u);
    EXPECT_EQ(m_access.Reader().GetOffset(), 0u);  // still on the command
    ASSERT_EQ(params.ParamSetup(9), S_OK);
    EXPECT_EQ(m_access.Reader().GetOffset(), 72u);  // on the last parameter read
    int32_t value = 0;
    const char* text = nullptr;
    int32_t* cell = nullptr;
    EXPECT_EQ(params.GetInt(0, &value), S_OK);
    EXPECT_EQ(value, -7);
    ASSERT_EQ(params.GetString(1, &text), S_OK);
    EXPECT_STREQ(text, "abc");
    ASSERT_EQ(params.GetString(2, &text), S_OK);
    EXPECT_STREQ(text, "de");  // continued at the data cursor
    EXPECT_EQ(params.GetInt(3, &value), S_OK);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(params.GetInt(4, &value), S_OK);
    EXPECT_EQ(value, 22);
    // The parameter =5 has a cell of its own, so it can be written and read back, unlike the
    // immediate -7 at index 0.
    ASSERT_EQ(params.GetVariablePtr(5, &cell), S_OK);
    *cell = 99;
    EXPECT_EQ(params.GetInt(5, &value), S_OK);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(params.GetKind(6), PARAM_KIND_DATA);
    EXPECT_EQ(memcmp(params.GetList()->Entries[6]->Value.Pointer, "raw", 3), 0);
    EXPECT_EQ(params.GetKind(7), PARAM_KIND_RECORD);
    // A record of an unknown type does not fail the setup. It leaves an empty entry that fails
    // when it is read, while an index past the count is told apart by E_INVALIDARG.
    EXPECT_EQ(params.GetKind(8), PARAM_KIND_EMPTY);
    EXPECT_EQ(params.GetInt(8, &value), E_FAIL);
    EXPECT_EQ(params.GetString(0, &text), E_FAIL);
    EXPECT_EQ(params.GetVariablePtr(0, &cell), E_FAIL);  // an immediate is not writable
    EXPECT_EQ(params.GetInt(9, &value), E_INVALIDARG);
}

// A record that gives no entry (one of another type, or a copy of an empty argument)
// takes no room in the list's block, and nothing may be written there for it.
TEST_F(ParamTest, RecordsWithoutAnEntryWriteNothingPastTheirList) {
    Load("0 ?77:1:2\n0 &0\n");
    // The &0 of the second command copies from the list pushed here, whose single argument is
    // empty, so the copy is empty too.
    ASSERT_EQ(m_access.PushArguments(), S_OK);  // one empty entry
    for (uint32_t offset : {0u, 16u}) {
        At(offset);
        alignas(8) uint8_t buffer[128];
        // The pattern makes stray writes visible: nothing behind the one pointer in Entries may
        // change. This proves something only if the list lies in the given buffer, which is why
        // its address is compared first.
        memset(buffer, 0xEE, sizeof(buffer));
        SParamStackFactor* list = nullptr;
        ASSERT_EQ(m_access.ParamSetup(&list, 1, buffer, sizeof(buffer)), S_OK);
        ASSERT_EQ(static_cast<void*>(list), static_cast<void*>(buffer));
        EXPECT_EQ(list->Entries[0], nullptr);
        for (size_t i = offsetof(SParamStackFactor, Entries) + sizeof(SParamValue*); i < sizeof(buffer); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "record at " << offset << ", byte " << i;
        FreeParamStack(list);
    }
}

TEST_F(ParamTest, VariableIdsAreCheckedAgainstTheirSets) {
    // The ids sit on both sides of each bound: 49 and 50 for the globals, 0x81F3 (0x8000 + 499)
    // and 0x81F4 for the locals. 0x7FFF is just below the locals and so counts as a global far out
    // of range. The setup still succeeds; a bad id fails only when it is used.
    Load("9 $0 $49 $0x8000 $0x81F3 $50 $0x81F4 $0x7FFF\n");
    CParamCtrl3 params(&m_access);
    ASSERT_EQ(params.ParamSetup(7), S_OK);
    int32_t* cell = nullptr;
    ASSERT_EQ(params.GetVariablePtr(1, &cell), S_OK);
    EXPECT_EQ(cell, m_globals.GetValues() + 49);
    ASSERT_EQ(params.GetVariablePtr(2, &cell), S_OK);
    EXPECT_EQ(cell, m_locals.GetValues());
    ASSERT_EQ(params.GetVariablePtr(3, &cell), S_OK);
    EXPECT_EQ(cell, m_locals.GetValues() + 499);
    int32_t value;
    for (uint32_t beyond : {4u, 5u, 6u}) {
        EXPECT_EQ(params.GetVariablePtr(beyond, &cell), E_FAIL) << beyond;
        EXPECT_EQ(params.GetInt(beyond, &value), E_FAIL) << beyond;
    }
}

TEST_F(ParamTest, DataReferencesOutsideTheDataBlockAreRefused) {
    for (const char* text : {"9 ?5:4:100\n", "9 ?5:200:0\n", "9 ?3:0:-4\n", "9 ?3:0:99\n", "9 &0\n", "9 \"ab\" ?5:3:-1\n"}) {
        Load(text);
        CParamCtrl3 params(&m_access);
        // On a command the short value is the number of parameters, 1 for the first five texts and
        // 2 for the last. Unlike an unknown type, these records fail the setup itself; &0 does so
        // because no argument list has been pushed to copy from.
        EXPECT_EQ(params.ParamSetup(m_access.Reader().GetShortValue()), E_DATA_DAMAGED) << text;
        m_files.Clear();
    }
}

TEST_F(ParamTest, ArgumentReferencesFollowTheCallersOutwards) {
    // Outer call passes g1; the inner call passes its own argument 1 on; the callee reads @1.
    Load("0 \"outer\" $g1\n"
         "0 \"inner\" @1 &0\n"
         "0 @1 @2\n");
    // The commands have three, four and three records of 8 bytes, so they start at 0, 24 and 56.
    m_globals.GetValues()[1] = 41;
    ASSERT_EQ(m_access.PushArguments(), S_OK);  // at offset 0
    At(24);
    ASSERT_EQ(m_access.PushArguments(), S_OK);
    ASSERT_EQ(m_access.ArgumentLists().size(), 2u);
    // The newest list is at the front. @1 stays a reference that is followed when it is read,
    // while &0 is replaced at the push by what it names.
    const SParamStackFactor* inner = m_access.ArgumentLists().front();
    EXPECT_EQ(inner->Entries[1]->Kind, PARAM_KIND_ARGUMENT);
    EXPECT_EQ(inner->Entries[2]->Kind, PARAM_KIND_STRING);  // a copy of the outer's "outer"
    At(56);
    CParamCtrl3 params(&m_access);
    ASSERT_EQ(params.ParamSetup(2), S_OK);
    int32_t value = 0;
    // The callee's @1 leads to entry 1 of the inner list, which is again @1 and leads on to entry
    // 1 of the outer list, $g1 with 41. GetVariablePtr takes the same path, so a write through it
    // reaches the global.
    ASSERT_EQ(params.GetInt(0, &value), S_OK);
    EXPECT_EQ(value, 41);
    int32_t* cell = nullptr;
    ASSERT_EQ(params.GetVariablePtr(0, &cell), S_OK);
    *cell = 42;
    EXPECT_EQ(m_globals.GetValues()[1], 42);
    EXPECT_EQ(params.GetInt(1, &value), E_FAIL);  // a string, not an integer
    m_access.PopArguments();
    m_access.PopArguments();
    m_access.PopArguments();  // nothing left: nothing happens
    // params is still alive, but its reference is resolved at each read and not at the setup, so
    // it fails once the lists are gone.
    EXPECT_EQ(params.GetInt(0, &value), E_FAIL);  // the reference now has no list
}

TEST_F(ParamTest, CopiesReverseTheOrderAndTheSaveFormRoundTrips) {
    Load("0 \"A\" 1 $g1\n"
         "0 \"B\" @0 =7 b\"x\" r:1:2 ?60:0:0\n");
    ASSERT_EQ(m_access.PushArguments(), S_OK);  // A
    At(32);
    ASSERT_EQ(m_access.PushArguments(), S_OK);  // B, newest
    ParamStackList copy, copyBack;
    // The copy begins with the oldest list, A, where its source begins with B. Copying the copy
    // brings back the first order.
    ASSERT_EQ(CParamAccess3::CopyParamStack(copy, m_access.ArgumentLists()), S_OK);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_STREQ(copy.front()->Entries[0]->Value.Text, "A");
    ASSERT_EQ(CParamAccess3::CopyParamStack(copyBack, copy), S_OK);
    EXPECT_STREQ(copyBack.front()->Entries[0]->Value.Text, "B");

    CTempFolder temp;
    CScratchFile scratch(temp.File(L"args.bin"));
    const std::vector<uint8_t> first = SaveLists(scratch, m_access.ArgumentLists());
    ParamStackList read;
    scratch.Reset(first);
    ASSERT_EQ(CParamAccess3::Read(scratch.File(), read), S_OK);
    ASSERT_EQ(read.size(), 2u);
    // Unlike a copy, the save form keeps the order, so B is in front again.
    const SParamStackFactor* b = read.front();
    EXPECT_STREQ(b->Entries[0]->Value.Text, "B");
    EXPECT_EQ(b->Entries[1]->Kind, PARAM_KIND_ARGUMENT);
    EXPECT_EQ(b->Entries[2]->Value.Int, 7);
    EXPECT_EQ(b->Entries[3]->Kind, PARAM_KIND_DATA);
    EXPECT_EQ(b->Entries[3]->Value.Pointer, nullptr);  // read back without its pointer
    EXPECT_EQ(b->Entries[5], nullptr);
    const char* text = nullptr;
    EXPECT_EQ(m_access.GetString(3, b, &text), E_FAIL);
    // The bytes agree although the data pointer was lost on reading, so nothing in the save form
    // depends on that pointer.
    EXPECT_EQ(SaveLists(scratch, read), first);

    // Damage: a changed byte, a string longer than allowed, counts beyond the block.
    std::vector<uint8_t> bad = first;
    // The block starts with the list count at 0, the entry count at 4, the first entry's kind at 8
    // and its string length at 12. This byte belongs to the kind, which becomes an unknown one.
    bad[9] ^= 0x20;
    ParamStackList none;
    scratch.Reset(bad);
    EXPECT_EQ(CParamAccess3::Read(scratch.File(), none), E_DATA_DAMAGED);
    FreeParamStackList(none);
    // The save form is masked byte by byte, so a number has to be masked the same way before it
    // replaces a field.
    auto masked = [](uint32_t v, uint8_t* p) {
        ByteOrder::PutU32(p, v);
        for (int i = 0; i < 4; ++i) p[i] ^= kScenarioByteMask;
    };
    // Counts the bytes cannot hold and a cut block fail as the read past the end would.
    const HRESULT cut = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    // A length of 70000 is more than a string may have and counts as damage; 60000 is allowed, but
    // the block ends sooner, so it counts as cut.
    struct SField {
        size_t At;
        uint32_t Value;
        HRESULT Expected;
    } fields[] = {{0, 0x40000000u, cut}, {4, 0x40000000u, cut}, {12, 70000u, E_DATA_DAMAGED}, {12, 60000u, cut}};
    for (const SField& f : fields) {
        bad = first;
        masked(f.Value, bad.data() + f.At);
        scratch.Reset(bad);
        EXPECT_EQ(CParamAccess3::Read(scratch.File(), none), f.Expected) << f.At;
        FreeParamStackList(none);
    }
    // Two cuts take one and three bytes off the end; the last leaves half of the four-byte list
    // count.
    for (size_t keep : {first.size() - 1, first.size() - 3, size_t{2}}) {
        bad.assign(first.begin(), first.begin() + keep);
        scratch.Reset(bad);
        EXPECT_EQ(CParamAccess3::Read(scratch.File(), none), cut) << keep;
        FreeParamStackList(none);
    }
    // A huge damaged save: one list of 0x7FFFFFFF entries in front of 8 GiB (a sparse file)
    // ends with a code instead of an allocation of every entry up front.
    bad.assign(8, 0);
    masked(1, bad.data());
    masked(0x7FFFFFFFu, bad.data() + 4);
    HANDLE big = scratch.Reset(bad);
    LARGE_INTEGER end;
    // With 4 bytes for each kind, 0x7FFFFFFF entries need 8589934588 bytes, just under 8 GiB, so
    // the file is large enough and its size alone does not rule the count out.
    end.QuadPart = 8 + (int64_t{8} << 30);
    ASSERT_TRUE(SetFilePointerEx(big, end, nullptr, FILE_BEGIN) && SetEndOfFile(big));
    // Extending the file left its pointer at the end, and Read has to begin at the list count.
    ASSERT_NE(SetFilePointer(big, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(CParamAccess3::Read(scratch.File(), none), E_DATA_DAMAGED);  // the first kind is not one
    EXPECT_TRUE(none.empty());
    // Shrinks the file from its 8 GiB again. The copied and the read lists belong to the test, so
    // it frees them itself.
    scratch.Reset({});
    FreeParamStackList(copy);
    FreeParamStackList(copyBack);
    FreeParamStackList(read);
}

TEST_F(ParamTest, MutatedArgumentListsEndWithAResult) {
    Load("0 \"first string\" 1 $g1 @0 =3 b\"q\"\n"
         "0 \"second\" ~\"third\" -5 r:0:0\n");
    ASSERT_EQ(m_access.PushArguments(), S_OK);
    // The first command has seven records, so the second one starts at 56.
    At(56);
    ASSERT_EQ(m_access.PushArguments(), S_OK);
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"args.bin"));
    const std::vector<uint8_t> good = SaveLists(scratch, m_access.ArgumentLists());
    std::mt19937 random(31337);
    int accepted = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = good;
        for (int f = 1 + static_cast<int>(random() % 3); f > 0; --f)
            bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        if (variant % 7 == 0) bytes.resize(random() % bytes.size());
        ParamStackList lists;
        scratch.Reset(bytes);
        // Lists are examined and freed whether Read succeeds or not, so lists left by a failed
        // read would be covered too.
        if (SUCCEEDED(CParamAccess3::Read(scratch.File(), lists))) ++accepted;
        for (const SParamStackFactor* list : lists) {
            for (int32_t i = 0; i < list->Count; ++i) {
                // An entry can be null when its argument gave none. In a string the terminator
                // must come no later than Length.
                if (list->Entries[i] && list->Entries[i]->Kind == PARAM_KIND_STRING) {
                    EXPECT_LE(strlen(list->Entries[i]->Value.Text), list->Entries[i]->Length);
                }
            }
        }
        FreeParamStackList(lists);
    }
    // Fewer than 2 in 100 damaged blocks may be accepted. A few can pass rightly, for instance
    // when two flips undo each other.
    EXPECT_LT(accepted, 200);
}
