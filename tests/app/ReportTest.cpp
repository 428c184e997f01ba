// Failure reports and the log file, read back through the log reader of the tools.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/Utilitys/StringUtility.h"
#include "Lib/app/LogFile.h"
#include "Lib/app/LogFormat.h"
#include "Lib/app/Report.h"
#include "common/LogReader.h"
#include "common/TestSupport.h"

namespace {

// Text of each report as the hook received it, in order. SetUp empties it, so a test sees its own
// lines only.
std::vector<std::wstring> g_hookLines;
int RecordingHook(uint32_t, const wchar_t* text, uintptr_t) {
    g_hookLines.push_back(text);
    return 0;
}

// A started logger writing into a fresh log in a temporary folder.
class LogTest : public testing::Test {
protected:
    // The hook goes in last, after the list is cleared, so nothing reported while the log is being
    // set up is counted.
    void SetUp() override {
        StartLogger();
        ASSERT_TRUE(CreateLogFile(LogPath().c_str()));
        g_hookLines.clear();
        SetReportHook(RecordingHook);
    }
    // Runs before m_dir is destroyed, so the logger has shut down before its folder goes. The hook
    // is removed first, which keeps it from being called by later tests.
    void TearDown() override {
        SetReportHook(nullptr);
        ShutdownLogger();
    }
    std::wstring LogPath() const { return m_dir.File(L"tavel.log"); }
    // Reads the file afresh on each call, so a test can look at the log several times while it
    // grows. The header is checked every time.
    SLogFile Read() {
        SLogFile log;
        EXPECT_TRUE(ReadLogFile(LogPath().c_str(), log));
        EXPECT_TRUE(log.HeaderIntact);
        return log;
    }

    CTempFolder m_dir;
};

}  // namespace

TEST_F(LogTest, EachFlagReachesTheLogOrNot) {
    // The unlogged flag stands last, so record i in the log still belongs to cases[i] in the loop
    // below.
    struct { uint32_t flags; bool logged; } cases[] = {
        {REPORT_ERROR, true}, {REPORT_INFO, true}, {REPORT_WARNING, true}, {REPORT_NO_LOG, false}};
    for (const auto& c : cases) LogReport(SRC_LOC, c.flags, L"flag %u", c.flags);
    SLogFile log = Read();
    ASSERT_EQ(log.Records.size(), 3u);
    // The stored word is a coding of its own, not the flag passed in: 0x00010000 marks an info
    // record here, while the same number, 65536, is the value of REPORT_NO_LOG in the hook line
    // below.
    EXPECT_EQ(log.Records[0].FlagWord, 0x00000000u);
    EXPECT_EQ(log.Records[1].FlagWord, 0x00010000u);
    EXPECT_EQ(log.Records[2].FlagWord, 0x00020000u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(log.Records[i].Intact);
        EXPECT_EQ(log.Records[i].MessageW(), L"flag " + std::to_wstring(cases[i].flags));
        EXPECT_EQ(log.Records[i].ThreadId, GetCurrentThreadId());
        EXPECT_EQ(log.Records[i].SourceFile, "tests\\app\\ReportTest.cpp");  // one separator form
    }
    // Every report, the one kept out of the log included, reaches the hook with its prefix.
    ASSERT_EQ(g_hookLines.size(), 4u);
    // A result of 0 from find means the line starts with the path; the line number follows in
    // brackets, then the message and a line break.
    EXPECT_EQ(g_hookLines[3].find(L"tests\\app\\ReportTest.cpp("), 0u) << g_hookLines[3];
    EXPECT_NE(g_hookLines[3].find(L" : flag 65536\n"), std::wstring::npos);
}

TEST_F(LogTest, PercentSignsAndWideArgumentsAreStoredAsTheyStand) {
    // The percent signs arrive through an argument and must survive untouched. If the finished
    // text were used as a format again, %s and %d would read arguments that do not exist. In the
    // second report 50%% is part of the format itself and becomes 50%.
    LogReport(SRC_LOC, REPORT_INFO, L"%ls", L"100% done %s %d");
    LogReport(SRC_LOC, REPORT_INFO, L"name=%ls, ratio=50%%", L"立ち絵");
    SLogFile log = Read();
    ASSERT_EQ(log.Records.size(), 2u);
    EXPECT_EQ(log.Records[0].MessageW(), L"100% done %s %d");
    EXPECT_EQ(log.Records[1].MessageW(), L"name=立ち絵, ratio=50%");
}

TEST_F(LogTest, HResultReportsCarryTheCodeAndItsName) {
    ReportHResult(SRC_LOC, E_FAIL);
    ReportHResult(SRC_LOC, D3DERR_DEVICELOST);
    // With LogReportHr the code goes only into the hook's line; the stored message stays "loading
    // 3". ReportHResult has no text of its own and puts the code into the message.
    LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_WARNING, L"loading %d", 3);
    SLogFile log = Read();
    ASSERT_EQ(log.Records.size(), 3u);
    EXPECT_EQ(log.Records[0].MessageW(), L"error : hr=0x80004005 [E_FAIL]");
    EXPECT_EQ(log.Records[1].MessageW(), L"error : hr=0x88760868 [D3DERR_DEVICELOST]");
    EXPECT_EQ(log.Records[2].MessageW(), L"loading 3");
    EXPECT_NE(g_hookLines[2].find(L" : hr=0x8007000E : loading 3"), std::wstring::npos);
}

// The program holds its log alone while it appends a record: a reader that comes then (a test
// waiting for a line) reads the log once it is let go, instead of finding none.
TEST_F(LogTest, AReaderWaitsWhileTheWriterHoldsTheLog) {
    LogReport(SRC_LOC, REPORT_INFO, L"written before");
    // A share mode of 0 makes every other open of the file fail until this handle is closed.
    HANDLE held = CreateFileW(LogPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread writer([held] {
        Sleep(100);
        CloseHandle(held);
    });
    SLogFile log;
    // The log is released after about 100 ms, so the read succeeds only if it keeps trying at
    // least that long.
    const bool read = ReadLogFile(LogPath().c_str(), log);
    // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread that
    // is still joinable ends the program.
    writer.join();
    ASSERT_TRUE(read);
    ASSERT_EQ(log.Records.size(), 1u);
    EXPECT_EQ(log.Records[0].MessageW(), L"written before");
}

// A reader that holds the log past the writer's tries (a test reading it on a busy machine, a log
// viewer) delays the records made meanwhile but does not cost them: they are kept in order and
// written by the main loop's WriteLogBacklog, or ahead of the next record.
TEST_F(LogTest, RecordsMadeWhileAReaderHoldsTheLogAreWrittenOnceItLetsGo) {
    auto messages = [this] {
        std::vector<std::wstring> out;
        for (const SLogRecord& record : Read().Records) {
            EXPECT_TRUE(record.Intact);
            out.push_back(record.MessageW());
        }
        return out;
    };
    auto holdLog = [this] {
        // The handle shares reading and writing, yet it still blocks the writer, because the
        // writer asks for the file alone and that fails while any other handle is open.
        return CreateFileW(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    LogReport(SRC_LOC, REPORT_INFO, L"before");
    HANDLE reader = holdLog();
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    LogReport(SRC_LOC, REPORT_INFO, L"held 1");
    LogReport(SRC_LOC, REPORT_INFO, L"held 2");
    WriteLogBacklog();  // still held: kept
    CloseHandle(reader);
    // Letting go of the file writes nothing by itself; the two kept records appear only after the
    // next WriteLogBacklog.
    EXPECT_EQ(messages(), (std::vector<std::wstring>{L"before"}));
    WriteLogBacklog();
    EXPECT_EQ(messages(), (std::vector<std::wstring>{L"before", L"held 1", L"held 2"}));
    WriteLogBacklog();  // nothing kept: nothing written twice
    reader = holdLog();
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    LogReport(SRC_LOC, REPORT_INFO, L"held 3");
    CloseHandle(reader);
    // No WriteLogBacklog comes between, so this record has to bring "held 3" with it and place it
    // first.
    LogReport(SRC_LOC, REPORT_INFO, L"after");
    EXPECT_EQ(messages(), (std::vector<std::wstring>{L"before", L"held 1", L"held 2", L"held 3", L"after"}));
}

TEST_F(LogTest, SourcePathsAreLoggedWithBackslashesOnly) {
    LogReport(SSourceLocation{"Common/Utilitys\\Gaf004Utility.cpp", 12}, REPORT_ERROR, L"error");
    // WriteLogRecord goes straight to the log and skips the hook, hence two records but a single
    // hook line.
    WriteLogRecord("Lib/app/Report.cpp", 3, REPORT_INFO, L"direct");
    SLogFile log = Read();
    ASSERT_EQ(log.Records.size(), 2u);
    EXPECT_EQ(log.Records[0].SourceFile, "Common\\Utilitys\\Gaf004Utility.cpp");
    EXPECT_EQ(log.Records[1].SourceFile, "Lib\\app\\Report.cpp");
    ASSERT_EQ(g_hookLines.size(), 1u);
    EXPECT_EQ(g_hookLines[0].find(L"Common\\Utilitys\\Gaf004Utility.cpp(12) : "), 0u) << g_hookLines[0];
}

TEST_F(LogTest, LongMessagesAreCutAt1024Bytes) {
    // Path and message are cut separately, each from 1500 to 1024 bytes, and the shortened record
    // must still pass as intact with its line number unharmed.
    std::string path(1500, 'p');
    WriteLogRecord(path.c_str(), 7, REPORT_INFO, std::wstring(1500, L'x').c_str());
    SLogFile log = Read();
    ASSERT_EQ(log.Records.size(), 1u);
    EXPECT_TRUE(log.Records[0].Intact);
    EXPECT_EQ(log.Records[0].Message.size(), 1024u);
    EXPECT_EQ(log.Records[0].SourceFile.size(), 1024u);
    EXPECT_EQ(log.Records[0].Line, 7u);
}

TEST_F(LogTest, NothingIsWrittenBeforeCreationAfterShutdownOrPastTheLimit) {
    ShutdownLogger();
    LogReport(SRC_LOC, REPORT_ERROR, L"after shutdown");
    StartLogger();
    LogReport(SRC_LOC, REPORT_ERROR, L"kept: the path survives only until shutdown");
    // The file from SetUp is still there with its header, so an empty record list means that
    // neither report was written. Restarting the logger is not enough; it needs CreateLogFile
    // again.
    EXPECT_EQ(Read().Records.size(), 0u);

    ASSERT_TRUE(CreateLogFile(LogPath().c_str()));
    // Grow the file to the limit; no record is appended after that and reporting goes on.
    HANDLE file = CreateFileW(LogPath().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Moving the file pointer and then setting the end there extends the file without writing
    // data. The handle was opened without sharing, so it must be closed before the next report.
    LARGE_INTEGER end;
    end.QuadPart = LogFormat::SizeLimit;
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    LogReport(SRC_LOC, REPORT_ERROR, L"past the limit");
    // A size of exactly the limit proves that nothing was appended.
    EXPECT_EQ(ReadWholeFile(LogPath()).size(), LogFormat::SizeLimit);
}

TEST_F(LogTest, DamagedRecordsAreToldFromIntactOnes) {
    LogReport(SRC_LOC, REPORT_INFO, L"first");
    LogReport(SRC_LOC, REPORT_INFO, L"second");
    std::vector<uint8_t> good = ReadWholeFile(LogPath());
    SLogFile intact = ParseLog(good);
    ASSERT_EQ(intact.Records.size(), 2u);
    ASSERT_TRUE(intact.Records[0].Intact && intact.Records[1].Intact);

    const size_t second = good.size() - (good.size() - LogFormat::HeaderSize) / 2;
    // Each case does one kind of damage: a zero in flipAt or cutTo means that step is left out.
    struct { const char* name; size_t flipAt; size_t cutTo; } cases[] = {
        {"flag bit of the second record", second + 5, 0},
        {"a message byte of the second record", good.size() - 4, 0},
        {"the stored CRC of the second record", good.size() - 1, 0},
        {"second record cut short", 0, good.size() - 3},
        {"second record cut inside its head", 0, second + 10},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        // XOR with a non-zero mask changes the byte whatever it held, so the damage is certain.
        if (c.flipAt) bytes[c.flipAt] ^= 0x10;
        if (c.cutTo) bytes.resize(c.cutTo);
        SLogFile log = ParseLog(bytes);
        // A damaged or shortened record is still listed, only marked as not intact, and the one
        // before it stays readable.
        ASSERT_EQ(log.Records.size(), 2u) << c.name;
        EXPECT_TRUE(log.Records[0].Intact) << c.name;
        EXPECT_EQ(log.Records[0].MessageW(), L"first") << c.name;
        EXPECT_FALSE(log.Records[1].Intact) << c.name;
    }
    std::vector<uint8_t> header = good;
    header[6] ^= 1;
    EXPECT_FALSE(ParseLog(header).HeaderIntact);
}

TEST_F(LogTest, MessageBoxesAreLoggedAndLogOnlyBoxesShowNothing) {
    CModalAnswer answer(IDNO);
    // The prepared answer is IDNO, so IDOK, even for a yes/no box, shows that nobody was asked.
    EXPECT_EQ(LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR | MB_YESNO, L"caption", L"broken %d", 1), IDOK);
    EXPECT_EQ(LogMessageBox(SRC_LOC, nullptr, MB_ICONWARNING, nullptr, L"careful"), IDOK);
    EXPECT_EQ(LogMessageBox(SRC_LOC, nullptr, MB_OK, nullptr, L"note"), IDOK);
    EXPECT_TRUE(CModalAnswer::Asked().empty());

    // Unlike the calls above, MsgBox does ask and passes the answer on. A null caption becomes the
    // program's name, and MB_SETFOREGROUND is added to the caller's flags.
    EXPECT_EQ(MsgBox(nullptr, MB_YESNO, nullptr, L"save %ls?", L"now"), IDNO);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Caption, L"Velmora");
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"save now?");
    EXPECT_EQ(CModalAnswer::Asked()[0].Flags, static_cast<UINT>(MB_YESNO | MB_SETFOREGROUND));

    SLogFile log = Read();
    ASSERT_EQ(log.Records.size(), 4u);
    // The kind of record follows from the icon: error gives 0, warning gives 0x00020000, and a box
    // without an icon counts as info.
    EXPECT_EQ(log.Records[0].FlagWord, 0x00000000u);
    EXPECT_EQ(log.Records[1].FlagWord, 0x00020000u);
    EXPECT_EQ(log.Records[2].FlagWord, 0x00010000u);
    EXPECT_EQ(log.Records[3].SourceFile, "MsgBox");
    EXPECT_EQ(log.Records[3].MessageW(), L"save now?");
}

TEST_F(LogTest, ProcessMemoryLine) {
    LogProcessMemory(SRC_LOC);
    SLogFile log = Read();
    ASSERT_EQ(log.Records.size(), 1u);
    std::wstring text = log.Records[0].MessageW();
    // The figures differ from run to run, so only the start of the line and its closing unit are
    // checked.
    EXPECT_EQ(text.rfind(L"sysmem : ", 0), 0u) << text;
    EXPECT_EQ(text.back(), L'B');
}

TEST(DoublePercent, DoublesEveryPercentInPlace) {
    // A pair is not taken as already escaped: each sign is doubled on its own, so %% becomes four
    // signs.
    struct { const wchar_t* in; const wchar_t* out; } cases[] = {
        {L"", L""}, {L"abc", L"abc"}, {L"%", L"%%"}, {L"a%b%%c", L"a%%b%%%%c"}, {L"100%", L"100%%"}};
    for (const auto& c : cases) {
        wchar_t buffer[32];
        wcscpy(buffer, c.in);
        DoublePercent(buffer);
        EXPECT_STREQ(buffer, c.out);
    }
    // A full 1024-character message of percent signs fits a buffer of 2,049 characters.
    std::vector<wchar_t> big(2049, 0);
    // The zero after the 1024 signs ends the input. Doubled, they take 2048 characters, and the
    // terminator fills the last place.
    std::fill(big.begin(), big.begin() + 1024, L'%');
    DoublePercent(big.data());
    EXPECT_EQ(wcslen(big.data()), 2048u);
}
