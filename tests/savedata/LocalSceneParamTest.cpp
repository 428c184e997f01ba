// The scene records of the script threads: their operations, their stored form against bytes
// built by hand, the checks of the reader, and a mutation run over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;

// Win32 error numbers carried in an HRESULT: 0x8007 in the upper half marks the Win32 facility and
// the lower half is the number, so 0x103 is 259, 0x490 is 1168 and 0x1392 is 5010. The tests
// compare whole codes, because a plain FAILED check could not tell one refusal from another.
constexpr HRESULT kNoMoreItems = static_cast<HRESULT>(0x80070103);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kExists = static_cast<HRESULT>(0x80071392);

using SaveTestBytes::Written;

// The frame starts zeroed and wcsncpy copies at most kSceneFileChars units, padding a shorter text
// with zeros. A text of that length or more would get no terminator from the copy, so pass short
// names here.
SCallFrame Frame(const wchar_t* file, const wchar_t* label, int32_t line, uint8_t flag) {
    SCallFrame f{};
    wcsncpy(f.File, file, kSceneFileChars);
    wcsncpy(f.ReturnLabel, label, kSceneFileChars);
    f.LineMark = line;
    f.ArgumentsPushed = flag;
    return f;
}

// A record with a value of its own in every stored member.
void Fill(CLocalSceneParam& r, const std::vector<uint16_t>& path) {
    // A failing ASSERT_EQ leaves only this helper, not the test that called it; the test then goes
    // on with a half-filled record and its own comparisons have to catch that.
    ASSERT_EQ(r.SetThreadPath(path.data(), static_cast<uint32_t>(path.size())), S_OK);
    r.SetSaveTitle(L"Title", 5);
    // The push stores the title current at that moment, so the record ends with "Title" on the
    // stack and "Second title" as the current one. FilledByHand relies on this order for the first
    // title slot.
    ASSERT_EQ(r.PushSaveTitle(), S_OK);
    r.SetSaveTitle(L"Second title", 12);
    r.SetScenarioFile(L"s010");
    r.SetCommandOffset(0x1234);
    r.SetLineNumber(77);
    uint8_t digest[16];
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(0xA0 + i);
    r.SetScenarioDigest(digest);
    r.SetName(L"name");
    r.SetLocationA(L"fa", L"la");
    r.SetLocationB(L"fb", L"lb");
    r.SetScriptValue(-5);
    r.SetSelector1(3);
    r.SetSelector2(4);
    r.SetFontSize(150);
    r.SetFontColor(0x112233);
    r.SetFontSubColor(0x445566);
    r.SetFontSubColor2(0x445566);
    // The upper hex digit does not survive the setter: 0x12 is kept as 2, the value FilledByHand
    // writes, just as 0x35 gives 5 in RangesAndStacks.
    r.SetBustupAlignment(0x12);
    const SCallFrame a = Frame(L"s001", L"back", 10, 1), b = Frame(L"s002", L"again", 20, 0);
    ASSERT_EQ(r.PushCallStack(&a), S_OK);
    ASSERT_EQ(r.PushCallStack(&b), S_OK);
}

// The same as stored, field by field.
Bytes FilledByHand(const std::vector<uint16_t>& path) {
    // The widths given to Text are bytes, two for each unit. Counted through, the path starts at
    // 8, its length at 28, the command offset at 196, the font size at 876, the title slots at
    // 905, the title depth at 1645 and the CRC at 1649. The patches and mutation checks below use
    // these numbers, so a change of layout has to be carried into them.
    Bytes b;
    b.BeginCrc().Raw("LSNP").U32(1);
    // The path fills ten places whatever its length: {0, 3} becomes 0, 3 and eight zeros, and the
    // length stored after it tells how many of them count.
    for (size_t i = 0; i < 10; ++i) b.U16(i < path.size() ? path[i] : 0);
    b.U32(static_cast<uint32_t>(path.size()));
    b.Text(L"Second title", 36).Text(L"s010", 128).U32(0x1234).U32(77);
    for (int i = 0; i < 16; ++i) b.U8(0xA0 + i);
    b.Text(L"name", 128).Text(L"fa", 128).Text(L"la", 128).Text(L"fb", 128).Text(L"lb", 128);
    b.U32(0).U32(static_cast<uint32_t>(-5)).U32(3).U32(4).U32(150).U32(0x112233).U32(0x445566).U32(0x445566);
    b.U32(0).U32(0).U32(2).U8(0);
    b.Text(L"Title", 74);
    // Nine empty slots follow the used one, then the depth of 1. Ten slots of 74 bytes from 905
    // end at 1645; each holds 36 units and a terminator.
    b.Zeros(9 * 74).U32(1).EndCrc();
    // The call stack is a chunk with a CRC of its own, followed by one record per frame, oldest
    // first, each closed by its own CRC. Changing a frame therefore leaves the CRC of the scene
    // record valid.
    b.BeginCrc().Raw("CLST").U32(0).U32(2).EndCrc();
    b.BeginCrc().Text(L"s001", 128).Text(L"back", 128).U32(10).U8(1).EndCrc();
    b.BeginCrc().Text(L"s002", 128).Text(L"again", 128).U32(20).U8(0).EndCrc();
    return b;
}

TEST(LocalSceneParam, RecordStoredAsBuiltByHandAndReadBack) {
    CLocalSceneParam record;
    Fill(record, {0, 3});
    const std::vector<uint8_t> bytes = Written(record);
    const Bytes expected = FilledByHand({0, 3});
    // The scene record is 1649 bytes and a two-byte CRC, the stack's head 12 and 2, and a frame
    // 128 + 128 + 4 + 1 + 2 = 263, which makes 2191 in all. Checking the size first shows a slip
    // in the hand-built bytes before they are compared.
    ASSERT_EQ(expected.Data.size(), 1651u + 14 + 2 * 263);
    EXPECT_EQ(bytes, expected.Data);

    CLocalSceneParam back;
    CMemoryFile file(bytes);
    ASSERT_EQ(back.Read(&file), S_OK);
    EXPECT_EQ(Written(back), bytes);
    EXPECT_EQ(back.GetPathLength(), 2u);
    EXPECT_EQ(back.GetPath()[1], 3);
    EXPECT_EQ(back.GetCallStackDepth(), 2u);
    EXPECT_STREQ(back.GetCallStackEntry(0)->File, L"s001");
    EXPECT_EQ(back.GetCallStackEntry(1)->LineMark, 20);
    SCallFrame top{};
    ASSERT_EQ(back.PopCallStack(&top), S_OK);
    EXPECT_STREQ(top.ReturnLabel, L"again");
    ASSERT_EQ(back.PopSaveTitle(), S_OK);
    EXPECT_STREQ(back.GetSaveTitle(), L"Title");
    EXPECT_EQ(back.GetFontSize(), 150);
}

TEST(LocalSceneParam, TextsAreCutWhereTheirPlacesEnd) {
    CLocalSceneParam record;
    const uint16_t root = 0;
    ASSERT_EQ(record.SetThreadPath(&root, 1), S_OK);
    // Each length goes past a different limit: 30 fits a live title of 36 units but not the stored
    // 18, 40 is too long even for the live title, 100 fits a live file name but not the stored 64,
    // and 129 is one unit over the live 128.
    const std::wstring thirty(30, L'T'), forty(40, L'F'), hundred(100, L'S'), long129(129, L'L');
    record.SetSaveTitle(forty.c_str(), 40);
    EXPECT_EQ(std::wstring(record.GetSaveTitle()), forty.substr(0, 36));
    // A negative length empties the title instead of being taken as "up to the terminator".
    record.SetSaveTitle(L"abc", -1);
    EXPECT_STREQ(record.GetSaveTitle(), L"");
    record.SetSaveTitle(thirty.c_str(), 30);
    ASSERT_EQ(record.PushSaveTitle(), S_OK);
    record.SetSaveTitle(L"x", 1);
    ASSERT_EQ(record.PopSaveTitle(), S_OK);
    EXPECT_EQ(std::wstring(record.GetSaveTitle()), thirty);
    ASSERT_EQ(record.SetScenarioFile(hundred.c_str()), S_OK);
    EXPECT_EQ(std::wstring(record.GetScenarioFile()), hundred);
    EXPECT_EQ(record.SetName(long129.c_str()), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(record.GetName()), long129.substr(0, 128));
    // The file is copied first and its failure ends the call, so the label is not set even though
    // it would have fitted.
    EXPECT_EQ(record.SetLocationA(long129.c_str(), L"kept?"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(record.GetLocationALabel(), L"");

    // Through a save: the title keeps 18 units, the scenario file 64.
    CLocalSceneParam back;
    const std::vector<uint8_t> bytes = Written(record);
    CMemoryFile file(bytes);
    ASSERT_EQ(back.Read(&file), S_OK);
    EXPECT_EQ(std::wstring(back.GetSaveTitle()), thirty.substr(0, 18));
    EXPECT_EQ(std::wstring(back.GetScenarioFile()), hundred.substr(0, 64));
    EXPECT_EQ(std::wstring(back.GetName()), long129.substr(0, 64));
}

TEST(LocalSceneParam, RangesAndStacks) {
    CLocalSceneParam r;
    // The sizes stand on both sides of each limit: 9 and 1001 are refused, 10 and 1000 are taken,
    // so both ends belong to the range.
    for (const int32_t size : {9, 1001}) EXPECT_EQ(r.SetFontSize(size), E_INVALIDARG) << size;
    for (const int32_t size : {10, 1000}) EXPECT_EQ(r.SetFontSize(size), S_OK) << size;
    EXPECT_EQ(r.GetFontSize(), 1000);
    EXPECT_EQ(r.SetSelector1(5), E_INVALIDARG);
    EXPECT_EQ(r.SetSelector2(-1), E_INVALIDARG);
    EXPECT_EQ(r.SetCurrentWindow(1), E_INVALIDARG);
    r.SetBustupAlignment(0x35);
    EXPECT_EQ(r.GetBustupAlignment(), 5u);

    EXPECT_EQ(r.PopSaveTitle(), kNoMoreItems);
    // Ten pushes fill the stack with t0 to t9. Peeking counts from the newest, so 0 gives t9, 9
    // gives t0 and 10 gives null. The eleventh push fails and changes neither the stack nor the
    // current title.
    for (int i = 0; i < 10; ++i) {
        const std::wstring title = L"t" + std::to_wstring(i);
        r.SetSaveTitle(title.c_str(), static_cast<int32_t>(title.size()));
        ASSERT_EQ(r.PushSaveTitle(), S_OK);
    }
    r.SetSaveTitle(L"now", 3);
    EXPECT_EQ(r.PushSaveTitle(), E_FAIL);
    EXPECT_EQ(r.GetSaveTitleDepth(), 10u);
    EXPECT_STREQ(r.PeekSaveTitle(0), L"t9");
    EXPECT_STREQ(r.PeekSaveTitle(9), L"t0");
    EXPECT_EQ(r.PeekSaveTitle(10), nullptr);
    EXPECT_STREQ(r.GetSaveTitle(), L"now");

    SCallFrame frame{};
    EXPECT_EQ(r.PopCallStack(&frame), kNoMoreItems);
    EXPECT_EQ(r.PushCallStack(nullptr), E_INVALIDARG);

    r.Reset();
    EXPECT_STREQ(r.GetScenarioFile(), L"main");
    EXPECT_STREQ(r.GetLocationBFile(), L"main");
    EXPECT_EQ(r.GetFontSize(), 100);
    EXPECT_EQ(r.GetFontColor(), 0xFFFFFFu);
    EXPECT_EQ(r.GetFontSubColor(), 0x202020u);
    EXPECT_EQ(r.GetSaveTitleDepth(), 0u);
    wchar_t text[32];
    const uint16_t path[] = {0, 1, 12};
    ASSERT_EQ(r.SetThreadPath(path, 3), S_OK);
    ASSERT_TRUE(r.FormatThreadPath(text, 32));
    EXPECT_STREQ(text, L"0.1.12");
    // The array has three elements, so a length of 11 has to be refused before the elements are
    // read. With 0 refused as well, a path has one to ten elements.
    EXPECT_EQ(r.SetThreadPath(path, 11), E_INVALIDARG);
    EXPECT_EQ(r.SetThreadPath(path, 0), E_INVALIDARG);
    EXPECT_STREQ(GetSceneKindName(2), L"えっちイベント");
    EXPECT_STREQ(GetSceneKindName(3), L"invalid");
}

TEST(LocalSceneParamList, ChildrenByPathWrittenInPathOrder) {
    CLocalSceneParamList list;
    ASSERT_EQ(list.Initialize(), S_OK);
    const uint16_t p01[] = {0, 1}, p012[] = {0, 1, 2}, p015[] = {0, 1, 5}, p02[] = {0, 2}, p0[] = {0};
    CLocalSceneParam* record = nullptr;
    // A record can be created only under an existing parent: {0, 1, 2} needs {0, 1}, which is
    // created further down.
    EXPECT_EQ(list.CreateThreadParam(p012, 3, &record), kNotFound);
    EXPECT_EQ(list.CreateThreadParam(p02, 2, &record), S_OK);
    record->SetCommandOffset(2);
    EXPECT_EQ(list.CreateThreadParam(p01, 2, &record), S_OK);
    record->SetCommandOffset(1);
    EXPECT_EQ(list.CreateThreadParam(p015, 3, &record), S_OK);
    record->SetCommandOffset(15);
    EXPECT_EQ(list.CreateThreadParam(p01, 2, &record), kExists);
    EXPECT_EQ(list.CreateThreadParam(p0, 1, &record), kExists);
    EXPECT_EQ(list.FindThreadParam(p0, 1), list.GetRoot());
    EXPECT_EQ(list.FindThreadParam(p015, 3)->GetCommandOffset(), 15);
    // With a length of 2 the same array means {0, 1}, so this finds the parent of {0, 1, 5}.
    EXPECT_EQ(list.FindThreadParam(p015, 2)->GetCommandOffset(), 1);
    // The root is not counted. The others come in path order with a child right after its parent:
    // {0, 1}, {0, 1, 5}, {0, 2}, although {0, 2} was created first.
    ASSERT_EQ(list.GetThreadParamCount(), 3u);
    EXPECT_EQ(list.GetThreadParamAt(0)->GetCommandOffset(), 1);
    EXPECT_EQ(list.GetThreadParamAt(1)->GetCommandOffset(), 15);
    EXPECT_EQ(list.GetThreadParamAt(2)->GetCommandOffset(), 2);
    EXPECT_EQ(list.GetThreadParamAt(3), nullptr);
    list.SetScenarioFile(L"root");

    const std::vector<uint8_t> bytes = Written(list);
    Bytes head;
    // The chunk's size of 6 covers the count and its CRC alone, not the scene records behind it.
    // The first record, the root, therefore starts at 14 + 6 = 20.
    head.BeginCrc().Raw("LSLh").U32(0).U32(6).EndCrc().BeginCrc().U32(3).EndCrc();
    ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), head.Data);
    // Without frames a record is 1651 bytes and the 14-byte head of an empty call stack, so the
    // file takes 20 + 4 * 1665 = 6680 bytes.
    const size_t each = 1651 + 14;
    ASSERT_EQ(bytes.size(), 20 + 4 * each);
    const uint32_t offsets[] = {0, 1, 15, 2};
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* at = bytes.data() + 20 + i * each;
        EXPECT_EQ(memcmp(at, "LSNP", 4), 0);
        EXPECT_EQ(ByteOrder::GetU32(at + 196), offsets[i]) << i;
    }

    CLocalSceneParamList back;
    CMemoryFile file(bytes);
    ASSERT_EQ(back.Read(&file), S_OK);
    ASSERT_EQ(back.GetThreadParamCount(), 3u);
    EXPECT_STREQ(back.GetScenarioFile(), L"root");
    EXPECT_EQ(back.FindThreadParam(p015, 3)->GetCommandOffset(), 15);
    EXPECT_EQ(Written(back), bytes);

    CLocalSceneParamList copy;
    ASSERT_EQ(copy.CopyFrom(&list), S_OK);
    EXPECT_EQ(Written(copy), bytes);
    // The record is looked up in the copy because removal goes by the record itself, not by its
    // path. Once it is gone a second removal finds nothing, while the root is answered with
    // S_FALSE and stays.
    CLocalSceneParam* child = copy.FindThreadParam(p02, 2);
    EXPECT_EQ(copy.RemoveThreadParam(child), S_OK);
    EXPECT_EQ(copy.RemoveThreadParam(child), kNotFound);
    EXPECT_EQ(copy.RemoveThreadParam(copy.GetRoot()), S_FALSE);
    EXPECT_FALSE(copy.Contains(child));
    EXPECT_TRUE(copy.Contains(copy.GetRoot()));
}

// What the reader refuses, in records whose CRCs are right.
TEST(LocalSceneParam, DamagedRecordsEndWithTheirCode) {
    CLocalSceneParam record;
    Fill(record, {0, 3});
    const std::vector<uint8_t> good = Written(record);
    // Writes the value low byte first and then fits the CRCs of the scene record and of the call
    // stack's head again. Without that the reader would stop at the checksum and the check meant
    // by the case would not be reached.
    auto patched = [&](size_t at, uint32_t value, size_t size) {
        std::vector<uint8_t> b = good;
        for (size_t i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        SaveTestBytes::RefitCrc(b, 0, 1649);
        SaveTestBytes::RefitCrc(b, 1651, 12);
        return b;
    };
    struct SCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        HRESULT Expected;
    } cases[] = {
        {"version 2", patched(4, 2, 4), static_cast<HRESULT>(0x80040205)},
        {"tag", patched(0, 0x504E534D, 4), static_cast<HRESULT>(0x80040205)},
        {"path length 0", patched(28, 0, 4), static_cast<HRESULT>(0x80040205)},
        {"path length 11", patched(28, 11, 4), static_cast<HRESULT>(0x80040205)},
        {"title depth 11", patched(1645, 11, 4), static_cast<HRESULT>(0x80040205)},
        {"call stack tag", patched(1651, 0x54534C44, 4), static_cast<HRESULT>(0x8007049C)},
        {"call stack count", patched(1659, 0x00FFFFFF, 4), E_FILE_END},
        {"call entry", [&] {
             // This case goes around patched: it flips a bit in the first byte of the first frame,
             // at 1651 + 14 = 1665, and leaves the frame's CRC as it was.
             std::vector<uint8_t> b = good;
             b[1665] ^= 1;
             return b;
         }(),
         static_cast<HRESULT>(0x8007049C)},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 1), E_FILE_END},
    };
    for (const SCase& c : cases) {
        CReportRecorder reports;
        CLocalSceneParam back;
        CMemoryFile file(c.Bytes);
        EXPECT_EQ(back.Read(&file), c.Expected) << c.Name;
        if (std::string(c.Name) == "version 2") {
            EXPECT_TRUE(CReportRecorder::Contains(L"invalid format version : 2"));
        }
    }

    // A count the bytes cannot hold is refused before any entry is read.
    const std::vector<uint8_t> many = patched(1659, 1000, 4);
    // 1000 frames would need 263000 bytes, while the 526 bytes of two frames are left.
    CLocalSceneParam counted;
    CMemoryFile countedFile(many);
    EXPECT_EQ(counted.Read(&countedFile), E_FILE_END);
    EXPECT_EQ(countedFile.Reads, 3u);  // the record in two reads, the call stack's head
    EXPECT_EQ(counted.GetCallStackDepth(), 0u);

    // A title slot without its terminator is cut at its last unit.
    std::vector<uint8_t> full = good;
    // Writes 37 units over the whole first slot, terminator included. Setting the low bytes is
    // enough, since the high bytes of the stored text are zero already.
    for (size_t i = 0; i < 74; i += 2) full[905 + i] = 'A';
    SaveTestBytes::RefitCrc(full, 0, 1649);
    CLocalSceneParam back;
    CMemoryFile file(full);
    ASSERT_EQ(back.Read(&file), S_OK);
    ASSERT_EQ(back.PopSaveTitle(), S_OK);
    EXPECT_EQ(std::wstring(back.GetSaveTitle()), std::wstring(36, L'A'));

    // A list whose child count the file cannot hold.
    Bytes list;
    // The head is valid and one whole record follows it, so it is the count that has to cause the
    // refusal.
    list.BeginCrc().Raw("LSLh").U32(0).U32(6).EndCrc().BeginCrc().U32(0x7FFFFFFF).EndCrc();
    list.Data.insert(list.Data.end(), good.begin(), good.end());
    CLocalSceneParamList scenes;
    CMemoryFile listFile(list.Data);
    EXPECT_EQ(scenes.Read(&listFile), E_FILE_END);
    EXPECT_LE(listFile.Reads, 6u);  // the chunk header and the count: no record was read
}

TEST(LocalSceneParamList, EveryVariantEndsWithACodeOrTheBytesItHolds) {
    CLocalSceneParamList list;
    ASSERT_EQ(list.Initialize(), S_OK);
    // The root carries two frames and the child one, so the offsets below cover stacks of
    // different depth.
    Fill(*list.GetRoot(), {0});
    CLocalSceneParam* child = nullptr;
    const uint16_t p01[] = {0, 1};
    ASSERT_EQ(list.CreateThreadParam(p01, 2, &child), S_OK);
    const SCallFrame frame = Frame(L"c", L"d", 3, 1);
    ASSERT_EQ(child->PushCallStack(&frame), S_OK);
    const std::vector<uint8_t> good = Written(list);
    // In numbers: the root's call stack starts at 20 + 1651 = 1671 and the second record at 1671 +
    // 14 + 526 = 2211.
    const size_t root = 20, rootStack = root + 1651, second = rootStack + 14 + 2 * 263;
    const SaveTestBytes::CrcRuns runs = {{0, 12},           {14, 4},          {root, 1649},
                                         {rootStack, 12},   {rootStack + 14, 261}, {rootStack + 14 + 263, 261},
                                         {second, 1649},    {second + 1651, 12},   {second + 1665, 261}};
    // The last two codes come from changed paths: one that repeats an existing path gives kExists,
    // one without its parent gives kNotFound, as CreateThreadParam answers above.
    const std::vector<HRESULT> codes = {static_cast<HRESULT>(0x8007049C), static_cast<HRESULT>(0x80040205), E_FILE_END,
                                        kExists, kNotFound};
    const size_t variants = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& v) {
        CLocalSceneParamList back;
        CMemoryFile file(v);
        const HRESULT hr = back.Read(&file);
        if (FAILED(hr)) return std::find(codes.begin(), codes.end(), hr) != codes.end();
        // Read whole: the records hold what the bytes say, within their slots.
        bool ok = back.GetThreadParamCount() == ByteOrder::GetU32(v.data() + 14) &&
                  back.GetRoot()->GetCommandOffset() == static_cast<int32_t>(ByteOrder::GetU32(v.data() + root + 196)) &&
                  back.GetRoot()->GetFontSize() == static_cast<int32_t>(ByteOrder::GetU32(v.data() + root + 876)) &&
                  back.GetRoot()->GetCallStackDepth() == ByteOrder::GetU32(v.data() + rootStack + 8);
        // Index 0 stands for the root and i for child i - 1, so the loop runs once more than the
        // count. Testing ok in both loop conditions keeps a later record from hiding an earlier
        // mismatch.
        for (uint32_t i = 0; ok && i <= back.GetThreadParamCount(); ++i) {
            const CLocalSceneParam* r = i ? back.GetThreadParamAt(i - 1) : back.GetRoot();
            // 18 and 64 units are the stored widths of 36 and 128 bytes. The limits of 37 and 129
            // given to wcsnlen bound the scan in case a text has lost its terminator.
            ok = r->GetPathLength() >= 1 && r->GetPathLength() <= 10 && r->GetSaveTitleDepth() <= 10 &&
                 wcsnlen(r->GetSaveTitle(), 37) <= 18 && wcsnlen(r->GetScenarioFile(), 129) <= 64;
            for (uint32_t d = 0; ok && d < r->GetSaveTitleDepth(); ++d) ok = wcsnlen(r->PeekSaveTitle(d), 37) <= 36;
        }
        return ok;
    });
    EXPECT_GE(variants, 10000u);
}

}  // namespace
