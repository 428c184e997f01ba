// The exit error report: record, kind mapping, texts and the dialog.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/ErrorReport.h"
#include "Common/ErrorReportRes.h"
#include "Lib/app/ModalSeam.h"

namespace {

// Answers the error dialog and keeps what it was given.
struct SDialogSeen {
    int Count = 0;
    int DialogId = 0;
    std::wstring Text;
    HICON Icon = nullptr;
    HWND Owner = nullptr;
};
// The hook is a plain function without a context argument, so what it saw has to be kept in a
// global. SetUp clears it for each test.
SDialogSeen g_seen;

INT_PTR DialogHook(const SModalRequest& request) {
    // Counted before the kind is checked, so a modal request of another kind would show up in
    // Count too.
    ++g_seen.Count;
    g_seen.DialogId = request.DialogId;
    g_seen.Owner = request.Owner;
    if (request.Kind == EModalKind::Dialog && request.Param) {
        const SErrorDialogParam* param = reinterpret_cast<const SErrorDialogParam*>(request.Param);
        // The text is copied because the tests look at it after the call that supplied the pointer
        // has returned.
        g_seen.Text = param->Text ? param->Text : L"";
        g_seen.Icon = param->Icon;
    }
    return IDOK;
}

class ErrorReportTest : public testing::Test {
protected:
    void SetUp() override {
        // The record outlives a single test, and the first error wins. One left over from an
        // earlier test would make this test's first report lose.
        ClearExitErrorRecord();
        g_seen = SDialogSeen{};
        m_previous = SetModalHook(DialogHook);
    }
    void TearDown() override {
        // Puts back the hook found in SetUp, even if the test installed another one or none.
        SetModalHook(m_previous);
        ClearExitErrorRecord();
    }
    // Builds the whole text the dialog should receive from the number and the kind text. The kind
    // text is written with "\n", while the dialog gets "\r\n": "a\nb" becomes "a\r\nb" here.
    static std::wstring Expected(const wchar_t* number, const wchar_t* text) {
        std::wstring s = L"エラーが発生したため、アプリケーションを終了します。\r\n"
                         L"──────────────────────────\r\n【エラー番号】\r\n";
        std::wstring kindText;
        for (const wchar_t* p = text; *p; ++p) kindText += *p == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, *p);
        return s + number + L"\r\n\r\n【エラー内容】\r\n" + kindText + L"\r\n";
    }
    ModalHookFn m_previous = nullptr;
};

// The writing flag changes the kind only for some codes: 0x80070005 gives 6 when reading and 7
// when writing, 0x80070020 gives 9 and 10. The success codes 0 and 1 give kind 0, and 0x80004005
// shows the general kind 1.
TEST_F(ErrorReportTest, KindMapping) {
    struct SCase {
        uint32_t Hr;
        bool Writing;
        uint32_t Kind;
    } cases[] = {
        {0, false, 0},           {1, true, 0},            {0x80040205, false, 4}, {0x80040206, false, 9},
        {0x80040207, false, 10}, {0x80040208, false, 6},  {0x80040209, true, 7},  {0x80070002, false, 3},
        {0x80070003, false, 3},  {0x80070026, false, 3},  {0x8007049C, true, 3},  {0x80070005, false, 6},
        {0x80070005, true, 7},   {0x80070020, false, 9},  {0x80070020, true, 10}, {0x8876017C, false, 14},
        {0x8876086A, false, 13}, {0x80004005, false, 1},  {0x8007000E, true, 1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.Kind, HResultToErrorKind(static_cast<HRESULT>(c.Hr), c.Writing)) << std::hex << c.Hr;
    }
}

TEST_F(ErrorReportTest, RefineAccessErrorAndKindTexts) {
    EXPECT_EQ(E_VM_READ_DENIED, RefineAccessError(E_ACCESSDENIED, true, false));
    EXPECT_EQ(E_VM_WRITE_DENIED, RefineAccessError(E_ACCESSDENIED, false, true));
    // With both flags set the code can't tell which access was refused, so the error stays as it
    // is. An error other than E_ACCESSDENIED also passes through unchanged.
    EXPECT_EQ(E_ACCESSDENIED, RefineAccessError(E_ACCESSDENIED, true, true));
    EXPECT_EQ(E_FAIL, RefineAccessError(E_FAIL, true, false));
    EXPECT_STREQ(L"", GetErrorKindText(0));
    EXPECT_STREQ(L"エラーが発生しました。", GetErrorKindText(1));
    // A kind past the last text, such as 17, falls back to the general text of kind 1.
    EXPECT_STREQ(GetErrorKindText(1), GetErrorKindText(17));
    EXPECT_STREQ(L"セーブデータのバージョンが対応していないものです。最新の修正ファイルを適用後してください。",
                 GetErrorKindText(16));
}

TEST_F(ErrorReportTest, FirstErrorWins) {
    EXPECT_FALSE(IsExitErrorRecorded());
    // The result tells whether an error had been recorded before: false means this call made the
    // record, true means an earlier one was kept.
    EXPECT_FALSE(ExitErrorReport(SRC_LOC, 12, 0, 0x1234));
    EXPECT_TRUE(ExitErrorReportHr(SRC_LOC, E_FAIL));
    SFatalError error = GetRecordedExitError();
    EXPECT_EQ(12u, error.Kind);
    EXPECT_EQ(0u, error.Type);
    EXPECT_EQ(0x1234u, error.Code);
    EXPECT_EQ(IDOK, ShowExitErrorReport(nullptr));
    // Type 0 has no prefix: the code is printed alone as eight hex digits padded with zeros.
    EXPECT_EQ(Expected(L"00001234", GetErrorKindText(12)), g_seen.Text);
    EXPECT_NE(std::wstring::npos, g_seen.Text.find(L"Direct3D のデバイスを初期化できませんでした。\r\n他のモードをお試しください。"));
    // Shown once: the record is empty again, and a later error is shown by the next call.
    EXPECT_FALSE(IsExitErrorRecorded());
    // With an empty record the call returns 0 without asking for a dialog, so Count stays at 1.
    EXPECT_EQ(0, ShowExitErrorReport(nullptr));
    EXPECT_EQ(1, g_seen.Count);
    EXPECT_FALSE(ExitErrorReportHr(SRC_LOC, E_FAIL));
    EXPECT_EQ(IDOK, ShowExitErrorReport(nullptr));
    EXPECT_EQ(2, g_seen.Count);
}

TEST_F(ErrorReportTest, FirstErrorWinsAcrossThreads) {
    // Many threads race to record; exactly one of them wins, and the record is its own.
    for (int round = 0; round < 20; ++round) {
        ClearExitErrorRecord();
        std::vector<std::thread> threads;
        std::atomic<int> winners{0};
        for (uint32_t i = 1; i <= 8; ++i) {
            threads.emplace_back([i, &winners] {
                // A false result marks the winner. Kind, type and code are all derived from i,
                // thread 3 passing 3, 3 and 0x3333, so a record mixed from two threads would fail
                // the comparisons below.
                if (!ExitErrorReport(SRC_LOC, i, i, i * 0x1111)) ++winners;
            });
        }
        // Joining comes first, as both the counter and the record are final only when the last
        // thread has ended.
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(1, winners.load());
        SFatalError error = GetRecordedExitError();
        EXPECT_EQ(error.Kind, error.Type);
        EXPECT_EQ(error.Kind * 0x1111, error.Code);
    }
}

TEST_F(ErrorReportTest, ReportTextsAndDialog) {
    struct SCase {
        void (*Record)();
        // The call decides the kind too: ExitErrorReportHrData records 0x80070002 as kind 4, while
        // the plain mapping in KindMapping gives 3. ExitErrorReportBroken takes no kind and
        // records 3.
        uint32_t Kind;
        // The prefix follows the type: type 1 prints "gr", type 2 "xr", and HRESULT reports "hr".
        // The hex digits are in lower case, so 0xABCDEF appears as 00abcdef.
        const wchar_t* Number;
    } cases[] = {
        {[] { ExitErrorReportHr(SRC_LOC, static_cast<HRESULT>(0x80070020)); }, 9, L"hr80070020"},
        {[] { ExitErrorReportHrData(SRC_LOC, static_cast<HRESULT>(0x80070002)); }, 4, L"hr80070002"},
        {[] { ExitErrorReportHrData(SRC_LOC, static_cast<HRESULT>(0x80040205)); }, 4, L"hr80040205"},
        {[] { ExitErrorReport(SRC_LOC, 11, 0, 0); }, 11, L"00000000"},
        {[] { ExitErrorReport(SRC_LOC, 2, 1, 0xABCDEF); }, 2, L"gr00abcdef"},
        {[] { ExitErrorReport(SRC_LOC, 2, 2, 1); }, 2, L"xr00000001"},
        {[] { ExitErrorReportBroken(SRC_LOC, 0, 5, L"chunk"); }, 3, L"00000005"},
    };
    for (const SCase& c : cases) {
        // Without this the first case's record would win over the later ones.
        ClearExitErrorRecord();
        g_seen = SDialogSeen{};
        c.Record();
        EXPECT_EQ(c.Kind, GetRecordedExitError().Kind) << c.Number;
        wchar_t built[2048];
        // The text must be built before the report is shown, because showing empties the record.
        BuildExitErrorReportText(GetRecordedExitError(), built, 2048);
        EXPECT_EQ(IDOK, ShowExitErrorReport(nullptr));
        EXPECT_EQ(IDD_ERROR_REPORT, g_seen.DialogId);
        // Shown once: the record is empty, but the run still knows it failed (no saving at shutdown).
        EXPECT_FALSE(IsExitErrorRecorded());
        EXPECT_TRUE(HasFatalErrorOccurred());
        std::wstring kindText = GetErrorKindText(c.Kind);
        EXPECT_EQ(Expected(c.Number, kindText.c_str()), g_seen.Text) << c.Number;
        std::wstring plain = built;  // the same text with "\n" line ends
        EXPECT_NE(std::wstring::npos, plain.find(std::wstring(L"【エラー番号】\n") + c.Number + L"\n"));
        // System icons are shared, so loading the same one again gives the same handle and the two
        // can be compared.
        EXPECT_EQ(LoadIconW(nullptr, IDI_ERROR), g_seen.Icon);
    }
}

// While the report is open another thread records an error: that error is not lost but
// shown by the next report.
static INT_PTR RecordOnAnotherThreadHook(const SModalRequest& request) {
    // The join makes sure that the second error is recorded while the report still counts as open.
    // It would hang if recording had to wait for the dialog to close.
    std::thread([] { ExitErrorReportHr(SRC_LOC, static_cast<HRESULT>(0x80070005)); }).join();
    return DialogHook(request);
}

TEST_F(ErrorReportTest, ErrorRecordedWhileTheReportIsOpenIsShownNext) {
    // Type 3 prints the code with the "hr" prefix, which the search below relies on.
    ExitErrorReport(SRC_LOC, 2, 3, 0x80070002);
    SetModalHook(RecordOnAnotherThreadHook);
    EXPECT_EQ(IDOK, ShowExitErrorReport(nullptr));
    EXPECT_NE(std::wstring::npos, g_seen.Text.find(L"hr80070002"));
    // The record must be emptied before the dialog opens. If it were cleared only afterwards, the
    // second error would lose to the first or be wiped out with it.
    ASSERT_TRUE(IsExitErrorRecorded());
    EXPECT_EQ(0x80070005u, GetRecordedExitError().Code);
    SetModalHook(DialogHook);
    EXPECT_EQ(IDOK, ShowExitErrorReport(nullptr));
    EXPECT_NE(std::wstring::npos, g_seen.Text.find(L"hr80070005"));
    EXPECT_EQ(2, g_seen.Count);
    EXPECT_FALSE(IsExitErrorRecorded());
    EXPECT_EQ(0, ShowExitErrorReport(nullptr));  // nothing left to show
    EXPECT_EQ(2, g_seen.Count);
}

TEST_F(ErrorReportTest, LargeTypePrintsItsNumberAndNoText) {
    // Type 7 has no letter prefix, so its number is printed before a dash. The text stays empty
    // although kind 5 was passed.
    ExitErrorReport(SRC_LOC, 5, 7, 0x42);
    EXPECT_EQ(IDOK, ShowExitErrorReport(nullptr));
    EXPECT_EQ(Expected(L"7-00000042", L""), g_seen.Text);
}

TEST_F(ErrorReportTest, LongTextIsCutSafely) {
    std::wstring line(100, L'x');
    std::wstring many;
    for (int i = 0; i < 40; ++i) many += line + L"\n";  // 4040 characters
    // The long text is passed as an argument of "%ls", so its own characters are not read as
    // format codes.
    EXPECT_EQ(IDOK, ShowErrorDialog(SRC_LOC, nullptr, 1, L"%ls", many.c_str()));
    // At most 2047 characters fit beside the terminator in a 2048-character buffer, and the limit
    // must also hold after the line ends have grown to two characters. The lower bound shows that
    // the text is cut near the limit and not dropped.
    EXPECT_LE(g_seen.Text.size(), 2047u);
    EXPECT_GT(g_seen.Text.size(), 1900u);
    // The first line has 100 letters, so its widened line end sits at index 100.
    EXPECT_EQ(L"\r\n", g_seen.Text.substr(100, 2));
    EXPECT_EQ(LoadIconW(nullptr, IDI_WARNING), g_seen.Icon);
}

TEST_F(ErrorReportTest, MissingDialogResourceFailsSafely) {
    // The test program has no dialog 236: a real dialog cannot be made, and nothing hangs.
    SetModalHook(nullptr);
    ExitErrorReport(SRC_LOC, 1, 0, 1);
    // The failure is reported as -1, which differs from the 0 for nothing to show. The record is
    // emptied even though no dialog appeared.
    EXPECT_EQ(-1, ShowExitErrorReport(nullptr));
    EXPECT_FALSE(IsExitErrorRecorded());
}

// The dialog procedure on a dialog built in memory with the controls of dialog 236.
class CDialogTemplate {
public:
    // Lays out the bytes as Windows expects them in memory: the header, then menu, window class
    // and title, then the controls. The zero words mean no menu and the standard dialog class.
    CDialogTemplate() {
        DLGTEMPLATE head{};
        head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        // Must equal the number of Item calls below, since Windows reads exactly this many
        // controls from the bytes.
        head.cdit = 4;
        head.cx = 347;
        head.cy = 217;
        Append(&head, sizeof(head));
        Word(0);  // menu
        Word(0);  // class
        Text(L"");
        Item(IDOK, 0x0080, BS_DEFPUSHBUTTON | WS_TABSTOP, 290, 196, 50, 14, L"OK");
        Item(IDC_ERROR_REPORT_TEXT, 0x0081, ES_MULTILINE | ES_NOHIDESEL | ES_READONLY | WS_BORDER, 36, 7, 304, 186,
             L"");
        Item(IDC_ERROR_REPORT_ICON, 0x0082, SS_ICON, 7, 7, 20, 20, L"");
        Item(IDC_ERROR_REPORT_COPY, 0x0080, BS_PUSHBUTTON | WS_TABSTOP, 36, 196, 81, 14, L"copy");
    }
    // The pointer leads into the vector, so it is valid only while this object lives and nothing
    // more is appended.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data()); }

private:
    void Append(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void Word(WORD w) { Append(&w, 2); }
    // The terminator is included, since the reader finds the end of the text by it. The factor 2
    // is the size of a wide character on Windows.
    void Text(const wchar_t* text) { Append(text, (wcslen(text) + 1) * 2); }
    void Item(WORD id, WORD cls, DWORD style, short x, short y, short cx, short cy, const wchar_t* text) {
        while (m_bytes.size() % 4) m_bytes.push_back(0);
        // Each control must start on a multiple of four bytes, hence the padding above. The
        // 18-byte header and three empty words end at 24, so the first control needs none; it
        // takes 30 bytes, ends at 54, and the next starts at 56.
        DLGITEMTEMPLATE item{};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = id;
        Append(&item, sizeof(item));
        // 0xFFFF says that the next word is the number of a predefined window class and not the
        // start of a class name.
        Word(0xFFFF);
        Word(cls);
        Text(text);
        // A zero length: the control has no creation data.
        Word(0);
    }
    std::vector<uint8_t> m_bytes;
};

TEST_F(ErrorReportTest, DialogShowsTextCopiesItAndOnlyOkCloses) {
    CDialogTemplate dialogTemplate;
    const wchar_t text[] = L"line one\r\nline two\r\n";
    SErrorDialogParam param{LoadIconW(nullptr, IDI_ERROR), text};
    // A modeless dialog returns at once, so the test can send the messages itself. It is given the
    // same parameter structure that the hook reads.
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate.Get(), nullptr,
                                             ErrorReportDialogProc, reinterpret_cast<LPARAM>(&param));
    if (!dialog) GTEST_SKIP() << "no window system";
    wchar_t caption[32] = {};
    GetWindowTextW(dialog, caption, 32);
    EXPECT_STREQ(L"Velmora", caption);
    wchar_t shown[64] = {};
    GetDlgItemTextW(dialog, IDC_ERROR_REPORT_TEXT, shown, 64);
    EXPECT_STREQ(text, shown);
    EXPECT_EQ(reinterpret_cast<LRESULT>(param.Icon), SendDlgItemMessageW(dialog, IDC_ERROR_REPORT_ICON, STM_GETICON, 0, 0));

    SendMessageW(dialog, WM_COMMAND, IDC_ERROR_REPORT_COPY, 0);
    // Opening succeeds only if no other window still holds the clipboard open, so the copy command
    // must have closed it. The test replaces whatever was on the clipboard before.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    // The memory belongs to the clipboard, so the text is copied out before the unlock and the
    // close.
    std::wstring copied = data ? static_cast<const wchar_t*>(GlobalLock(data)) : L"";
    if (data) GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(std::wstring(text), copied);

    // The template has no WS_VISIBLE, so without this call the check that the dialog is still
    // visible would fail and the later one for hidden would prove nothing.
    ShowWindow(dialog, SW_SHOW);
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // Escape
    SendMessageW(dialog, WM_CLOSE, 0, 0);           // the close box
    EXPECT_TRUE(IsWindowVisible(dialog));
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindowVisible(dialog));          // ended (a modeless dialog is hidden)
    // Ending a modeless dialog only hides it, so the window still has to be destroyed.
    DestroyWindow(dialog);
}

}  // namespace
