/*
 * Checks small helpers that turn values into names, texts, result codes and bytes, together with
 * path tests, pickers and calls driven by settings. The tests do not build on each other, but some
 * write to globals that the helpers read. Play time, window size mode, focus vibration and the
 * worker call table are therefore set to a fixed value again before their test ends.
 */
#include <gtest/gtest.h>

#include "Common/ErrorReport.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Lib/user/PadVibration.h"
#include "Lib/app/CRC.h"
#include "common/TestSupport.h"

namespace {

TEST(Utility, NamesForLogs) {
    // Part 0 has an entry of its own, spelled "Unknown"; 8 lies past the last part and gives the
    // lower-case fallback.
    EXPECT_STREQ(GetGamePartName(0), L"Unknown");
    EXPECT_STREQ(GetGamePartName(4), L"Adventure");
    EXPECT_STREQ(GetGamePartName(7), L"StaffRoll");
    EXPECT_STREQ(GetGamePartName(8), L"unknown");
    EXPECT_STREQ(GetYesNoText(true), L"yes");
    EXPECT_STREQ(GetEnableText(false), L"disable");
    EXPECT_STREQ(GetGoodBadText(false), L"bad");
    EXPECT_STREQ(GetOnOffText(true), L"on");
    EXPECT_STREQ(GetTrueFalseText(false), L"false");
}

TEST(Utility, VersionAndPlayTime) {
    // One byte per field with the major number on top. Folding the four results into the decimal
    // number 1234 checks their values and order at once.
    SetProgramVersionWord(0x01020304);
    uint32_t major, minor, build, revision;
    GetProgramVersion(&major, &minor, &build, &revision);
    EXPECT_EQ(major * 1000 + minor * 100 + build * 10 + revision, 1234u);

    uint32_t h, m, s, ms;
    // 36000000000 ms is exactly 10000 hours, one more than the display can hold, so the result is
    // capped at 9999:59:59.999.
    SplitPlayTime(36000000000ull, &h, &m, &s, &ms);
    EXPECT_EQ(h, 9999u);
    EXPECT_EQ(m, 59u);
    EXPECT_EQ(s, 59u);
    EXPECT_EQ(ms, 999u);
    // Any of the outputs may be null when the caller does not need it.
    EXPECT_EQ(SplitPlayTime(0, nullptr, nullptr, nullptr, nullptr), 0);
    wchar_t text[32];
    // 3723000 is 3600000 + 120000 + 3000, that is 1 hour, 2 minutes and 3 seconds. The variant
    // with milliseconds also pads the hours to four characters.
    FormatPlayTime(text, 32, 3723000);
    EXPECT_STREQ(text, L"1:02:03");
    FormatPlayTimeMs(text, 32, 3723004);
    EXPECT_STREQ(text, L"   1:02:03.004");
    g_LocalSaveHeader.PlayTimeMs = 42;
    EXPECT_EQ(GetTotalPlayTime(), 42u);
    g_LocalSaveHeader.PlayTimeMs = 0;
}

TEST(Utility, MemoryCursorWithCrc) {
    uint8_t buffer[8] = {};
    uint8_t* cursor = buffer;
    uint32_t remaining = 3;
    uint16_t crc = 0x1111;
    // Four bytes do not fit into three. A refused write must leave cursor, remaining count and
    // checksum as they were.
    EXPECT_FALSE(WriteBufferData(&cursor, &remaining, "abcd", 4, &crc));
    EXPECT_EQ(cursor, buffer);
    EXPECT_EQ(remaining, 3u);
    EXPECT_EQ(crc, 0x1111);
    remaining = 8;
    crc = 0;
    ASSERT_TRUE(WriteBufferData(&cursor, &remaining, "abcd", 4, &crc));
    EXPECT_EQ(remaining, 4u);
    // Starting from a checksum of 0 gives the same result as passing no previous checksum.
    EXPECT_EQ(crc, UpdateCrc16("abcd", 4, nullptr));
    // A null source with a size is refused even when no limit is given.
    EXPECT_FALSE(WriteBufferData(&cursor, nullptr, nullptr, 1, nullptr));

    uint16_t first = 0;
    uint32_t second = 0;
    SBufferItem items[2] = {{&first, 2}, {&second, 4}};
    const uint8_t* read = buffer;
    remaining = 4;
    crc = 0;
    // Items are read one after another with no rollback. The first takes 2 of the 4 bytes, the
    // second needs 4 and finds 2, so cursor, count and checksum keep the progress of the first.
    EXPECT_FALSE(ReadBufferItems(items, 2, &read, &remaining, &crc));  // the second does not fit
    // The lower address holds the low byte: 'a' is 0x61 and 'b' is 0x62, which gives 0x6261.
    EXPECT_EQ(first, 'a' | ('b' << 8));
    EXPECT_EQ(read, buffer + 2);
    EXPECT_EQ(remaining, 2u);
    EXPECT_EQ(crc, UpdateCrc16("ab", 2, nullptr));

    uint8_t out[6];
    uint8_t* write = out;
    uint16_t a = 0x0201;
    uint32_t b = 0x06050403;
    SBufferItem source[2] = {{&a, 2}, {&b, 4}};
    // Null for the count and the checksum means no limit and no checksum, so the caller must
    // provide the room: 2 + 4 bytes fill the buffer exactly.
    ASSERT_TRUE(WriteBufferItems(source, 2, &write, nullptr, nullptr));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[5], 6);
}

TEST(Utility, FileAndFolderTests) {
    CTempFolder temp;
    ASSERT_TRUE(WriteWholeFile(temp.File(L"f.txt"), {1}));
    EXPECT_TRUE(IsExistingFile(temp.File(L"f.txt").c_str()));
    // Each test wants its own kind: an existing folder is not a file, and an existing file is not
    // a folder.
    EXPECT_FALSE(IsExistingFile(temp.Path().c_str()));
    EXPECT_TRUE(IsExistingFolder(temp.Path().c_str()));
    EXPECT_FALSE(IsExistingFolder(temp.File(L"f.txt").c_str()));
    EXPECT_FALSE(IsExistingFile(temp.File(L"none").c_str()));
    EXPECT_FALSE(IsExistingFile(nullptr));
}

// A cancelled folder browser leaves the path alone and answers false.
TEST(Utility, ChooseFolderAndFile) {
    CTempFolder temp;
    // Only the first level is created; the two levels below it stay missing, so the dialog has to
    // find its own starting point.
    CreateDirectoryW(temp.File(L"sub").c_str(), nullptr);
    std::wstring start = temp.File(L"sub\\missing\\deeper");
    wchar_t path[MAX_PATH];
    wcscpy(path, start.c_str());
    {
        // The answer applies to dialogs opened within this scope. Each block sets up its own, and
        // the list of asked dialogs starts afresh with it.
        CModalAnswer answer(IDCANCEL);
        EXPECT_FALSE(ChooseFolder(path, nullptr, L"title"));
        EXPECT_EQ(std::wstring(path), start);
        ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
        EXPECT_EQ(CModalAnswer::Asked()[0].Kind, EModalKind::FolderBrowser);
        EXPECT_EQ(CModalAnswer::Asked()[0].Text, temp.File(L"sub"));  // the deepest existing folder
    }
    {
        CModalAnswer answer(IDOK);
        EXPECT_TRUE(ChooseFolder(path, nullptr, L"title"));
        // The accepted folder comes back with a trailing backslash. The comparison ignores case,
        // as Windows paths do.
        EXPECT_EQ(_wcsicmp(path, (temp.File(L"sub") + L"\\").c_str()), 0) << testing::PrintToString(std::wstring(path));
    }
    wcscpy(path, L"C:\\x.txt");
    {
        CModalAnswer answer(IDCANCEL);
        // A filter is a list of null-separated pairs ended by an empty entry; the literal's own
        // terminator supplies the second null.
        EXPECT_FALSE(ChooseFile(path, nullptr, L"t", L"All\0*.*\0"));
        EXPECT_STREQ(path, L"C:\\x.txt");
    }
    {
        CModalAnswer answer(IDOK);
        EXPECT_TRUE(ChooseFile(path, nullptr, L"t", L"All\0*.*\0"));
        EXPECT_EQ(CModalAnswer::Asked()[0].Kind, EModalKind::OpenFileDialog);
    }
}

TEST(Utility, SettingsAndVibration) {
    SIZE size{};
    g_systemInf.SetWindowSizeMode(0);
    GetWindowSizeForMode(&size);
    EXPECT_EQ(size.cx, 1280);
    EXPECT_EQ(size.cy, 720);
    g_systemInf.SetWindowSizeMode(1);
    GetWindowSizeForMode(&size);
    // The structure still held 1280 from the first call, so 0 proves that mode 1 writes its own
    // value.
    EXPECT_EQ(size.cx, 0);
    g_systemInf.SetWindowSizeMode(0);

    // Clears earlier vibration, so the zero strength below can only mean that the disabled setting
    // was respected.
    g_padVibration.Reset();
    g_systemInf.SetVibrateOnFocus(false);
    VibrateOnFocus();
    EXPECT_EQ(g_padVibration.GetStrength(1), 0u);
    g_systemInf.SetVibrateOnFocus(true);
    VibrateOnFocus();
    EXPECT_EQ(g_padVibration.GetStrength(1), 32767u);
    EXPECT_EQ(g_padVibration.GetTime(1), 200);
    VibrateBoth();
    // The stronger request replaces the one still set: the time on motor 1 goes from 200 to 500.
    EXPECT_EQ(g_padVibration.GetStrength(0), 65535u);
    EXPECT_EQ(g_padVibration.GetTime(1), 500);
    g_systemInf.SetVibrateOnFocus(false);

    std::wstring text;
    EXPECT_EQ(GetVideoSpecText(text), 0);
    EXPECT_EQ(text, L"検査機能は未実装です");
}

TEST(ResultCodes, ArchiveAndWorkerTables) {
    // Pairs of archive code and expected HRESULT. Values of the form 0x8007xxxx wrap a Win32 error
    // in their low word, so 0x80070005 is access denied (5). Codes 24 and 1000 both end as the
    // general failure 0x80004005.
    const std::pair<uint32_t, uint32_t> archive[] = {
        {0, 0}, {2, 0x800704C7}, {4, 0x8007001E}, {7, 0x8007000E}, {8, 0x80070057}, {9, 0x80004005},
        {11, 0x8007049C}, {12, 0x8007049C}, {16, 0x80070019}, {19, 0x8007000D}, {20, 0x80070005},
        {21, 0x80070020}, {22, 0x80070002}, {23, 0x80070003}, {24, 0x80004005}, {1000, 0x80004005}};
    for (auto [code, hr] : archive) EXPECT_EQ(static_cast<uint32_t>(ArchiveErrorToHr(code)), hr) << code;
    // Code 1 stays 1, which is S_FALSE and counts as success, so callers that test only for
    // failure will not notice it.
    const std::pair<uint32_t, uint32_t> worker[] = {
        {0, 0}, {1, 1}, {2, 0x800704C7}, {4, 0x80004001}, {6, 0x80070057}, {7, 0x80070006}, {10, 0x80070490},
        {11, 0x8000000A}, {12, 0x80071392}, {14, 0x8000000A}, {15, 0x80004005}};
    for (auto [code, hr] : worker) EXPECT_EQ(static_cast<uint32_t>(ThreadWorkerResultToHr(code)), hr) << code;
}

// The worker-job wrappers against a scripted worker.
struct SScriptedWorker {
    // Static, because the lambdas in Calls capture nothing and can reach only static data. A test
    // sets these before each call.
    static uint32_t code;
    static int32_t state;
    static int32_t value;
    static SThreadWorkerCalls Calls() {
        return {[](uint32_t* id, IThreadJob*, uint32_t) {
                    *id = 77;
                    return code;
                },
                [](uint32_t) { return code; }, [](uint32_t) { return code; },
                [](uint32_t, int32_t* s, int32_t* v) {
                    *s = state;
                    *v = value;
                    return code;
                }};
    }
};
uint32_t SScriptedWorker::code = 0;
int32_t SScriptedWorker::state = 0;
int32_t SScriptedWorker::value = 0;

TEST(ResultCodes, WorkerJobWrappers) {
    // The table stays in scope until it is taken out again at the end of the test.
    SThreadWorkerCalls calls = SScriptedWorker::Calls();
    SetThreadWorkerCallsForTest(&calls);
    uint32_t id = 0;
    SScriptedWorker::code = 0;
    EXPECT_EQ(PostThreadJob(&id, nullptr, 100), S_OK);
    EXPECT_EQ(id, 77u);
    SScriptedWorker::code = 12;
    EXPECT_EQ(PostThreadJob(&id, nullptr, 100), static_cast<HRESULT>(0x80071392));
    SScriptedWorker::code = 7;
    EXPECT_EQ(WaitThreadJob(5), static_cast<HRESULT>(0x80070006));
    EXPECT_EQ(CancelThreadJob(5), static_cast<HRESULT>(0x80070006));
    EXPECT_EQ(GetThreadJobResult(5), static_cast<HRESULT>(0x80070006));

    SScriptedWorker::code = 0;
    // With code 0 the query itself worked, so the outcome depends on state and value. State 7 is
    // not handled separately: it goes through the worker table, which turns 7 into 0x80070006.
    struct Case {
        int32_t state, value;
        HRESULT expected;
    } cases[] = {
        {1, 0, 1},                          // still queued or running
        {0, 0, S_OK},                       // done
        {0, 5, S_OK},                       // done with a positive value: reported, still success
        {0, E_OUTOFMEMORY, E_OUTOFMEMORY},  // done with a failure of its own
        {2, 0, E_VM_CANCELLED},             // cancelled
        {13, E_ACCESSDENIED, E_ACCESSDENIED},
        {13, 0, E_FAIL},                    // failed without a code: still a failure
        {7, 0, static_cast<HRESULT>(0x80070006)},
    };
    for (const Case& c : cases) {
        SScriptedWorker::state = c.state;
        SScriptedWorker::value = c.value;
        EXPECT_EQ(GetThreadJobResult(1), c.expected) << c.state << " " << c.value;
    }
    // Null brings the real worker calls back, which the last check relies on.
    SetThreadWorkerCallsForTest(nullptr);
    EXPECT_EQ(PostThreadJob(&id, nullptr, 0), E_INVALIDARG);  // the real worker refuses a null job
}

// Win32 error 5 must end in the same kind as its wrapped form 0x80070005, and 0 in the same kind
// as success.
TEST(ResultCodes, Win32ErrorToErrorKindUsesTheHResultMapping) {
    EXPECT_EQ(Win32ErrorToErrorKind(ERROR_ACCESS_DENIED, false), HResultToErrorKind(static_cast<HRESULT>(0x80070005), false));
    EXPECT_EQ(Win32ErrorToErrorKind(0, true), HResultToErrorKind(0, true));
}

}  // namespace
