// The scenario jump dialog run for real from its template in the program, driven by
// messages: the names it lists, the labels of the chosen file, the target it returns, the
// reset options' check boxes, and its refusals.
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "common/ArchiveWriter.h"
#include "common/DialogDriver.h"
#include "common/ScenarioAssembler.h"
#include "debug/DebugWindowFixture.h"

namespace {

// Longer than the 128 characters the dialog keeps of a label.
const std::string kLongLabel(200, 'L');

// Assembles scenario text into the bytes of a scenario file. An error fails the test but does not
// stop it, so the caller still gets whatever was produced.
std::vector<uint8_t> Scenario(const std::string& text) {
    CScenarioAssembler assembler;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembler.AssembleFile(text, bytes, &error)) << error;
    return bytes;
}

// What the dialog asked through the modal seam, and the script run inside the dialog.
struct SDialogRun {
    std::vector<std::wstring> Boxes;
    SDialogScript Run;
    // Points into the loaded program module, so it is valid only until that module is freed. The
    // whole record is global because the modal hook is a plain function.
    const DLGTEMPLATE* Template = nullptr;
} g_run;

// Takes the place of the modal calls. Message boxes are recorded as caption, bar and text and
// answered with OK; the jump dialog really runs, with the script of the test driving it; any other
// request is cancelled.
INT_PTR RunForReal(const SModalRequest& request) {
    if (request.Kind == EModalKind::MessageBox) {
        g_run.Boxes.push_back(std::wstring(request.Caption) + L"|" + request.Text);
        return IDOK;
    }
    if (request.Kind != EModalKind::Dialog || request.DialogId != IDD_SCENARIO_JUMP || !g_run.Template) return IDCANCEL;
    return RunScriptedDialog(&g_run.Run, [&] {
        // The dialog is created from the template in memory, so the template can come from the
        // program while the dialog procedure is the one linked into this test.
        return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), g_run.Template, request.Owner, ScenarioJumpDialogProc,
                                       request.Param);
    });
}

std::wstring Text(HWND dialog, int id) {
    wchar_t text[300] = {};
    GetDlgItemTextW(dialog, id, text, 300);
    return text;
}

void Select(HWND dialog, int id, int index) {
    // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand; without it
    // the dialog would not react to the new choice.
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, index, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Sends the command straight to the dialog, so it arrives even when the button is disabled, just
// as Enter does.
void Command(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class ScenarioJumpDialogTest : public DebugWindowTest {
protected:
    void SetUp() override {
        DebugWindowTest::SetUp();
        // A skip or a fatal failure in the base class only returns from the base SetUp, so this
        // one has to ask before it goes on.
        if (IsSkipped() || HasFatalFailure()) return;
        // Loaded as data: the resources can be read, but no code of the program runs.
        m_program = LoadLibraryExW((ProgramFolder() + L"Velmora.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_program, nullptr);
        HRSRC resource = FindResourceW(m_program, MAKEINTRESOURCEW(IDD_SCENARIO_JUMP), reinterpret_cast<LPCWSTR>(RT_DIALOG));
        ASSERT_NE(resource, nullptr);
        g_run = SDialogRun{};
        g_run.Template = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(m_program, resource)));
        ASSERT_NE(g_run.Template, nullptr);
        m_previousHook = SetModalHook(RunForReal);
        SetDataFolder((m_data.Path() + L"\\").c_str());
    }
    void TearDown() override {
        SetModalHook(m_previousHook);
        // Drops the template pointer before the module it points into is freed.
        g_run = SDialogRun{};
        if (m_program) FreeLibrary(m_program);
        SetDataFolder(L"");
        DebugWindowTest::TearDown();
    }
    // A loose file "a", and in the archive "a" again, "b" (upper-case extension), a file
    // without labels and a content of another kind.
    void PutScenarios() {
        CreateDirectoryW(m_data.File(L"vek").c_str(), nullptr);
        // The long label comes second in the file but is listed first, which shows that the labels
        // are sorted. It also exists only in this loose copy, so finding it proves that the
        // archive's "a" was not the one read.
        ASSERT_TRUE(WriteWholeFile(m_data.File(L"vek\\a.bin"),
                                   Scenario("label start\n0 1\nlabel " + kLongLabel + "\n0 2\n")));
        CArchiveWriter archive;
        archive.Add(L"a.bin", Scenario("label start\n0 1\n"));
        // In file order one, two, three; sorted they become one, three, two.
        archive.Add(L"b.BIN", Scenario("label one\n0 1\nlabel two\n0 2\nlabel three\n0 3\n"));
        archive.Add(L"quiet.bin", Scenario("0 1\n"));
        archive.Add(L"notes.txt", {'x'});
        std::wstring error;
        ASSERT_TRUE(archive.WriteSingle(m_data.File(L"vek.arc"), &error)) << error;
    }
    bool Run(SScenarioJumpTarget* target) { return ShowScenarioJumpDialog(GetModuleHandleW(nullptr), m_owner, target); }

    CTempFolder m_data;
    HMODULE m_program = nullptr;
    ModalHookFn m_previousHook = nullptr;
};

TEST_F(ScenarioJumpDialogTest, ListsEachScenarioOnceAndReturnsAFileAndLabelToJumpTo) {
    PutScenarios();
    g_run.Run.Script = [](HWND dialog) {
        EXPECT_EQ(ComboTexts(dialog, IDC_SCENARIO_JUMP_FILE), (std::vector<std::wstring>{L"a", L"b", L"quiet"}));
        // The loose "a" is read; its long label is cut to 128 characters.
        const std::vector<std::wstring> labels = ComboTexts(dialog, IDC_SCENARIO_JUMP_LABEL);
        ASSERT_EQ(labels.size(), 2u);
        EXPECT_EQ(labels[0], std::wstring(128, L'L'));
        EXPECT_EQ(labels[1], L"start");
        EXPECT_EQ(Text(dialog, IDC_SCENARIO_JUMP_FILE_TEXT), L"a");
        EXPECT_EQ(Text(dialog, IDC_SCENARIO_JUMP_LABEL_TEXT), std::wstring(128, L'L'));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));

        Select(dialog, IDC_SCENARIO_JUMP_FILE, 1);
        EXPECT_EQ(ComboTexts(dialog, IDC_SCENARIO_JUMP_LABEL),
                  (std::vector<std::wstring>{L"one", L"three", L"two"}));
        // Choosing another file selects its first label, so the old selection does not carry over.
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SCENARIO_JUMP_LABEL, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(Text(dialog, IDC_SCENARIO_JUMP_FILE_TEXT), L"b");
        EXPECT_EQ(Text(dialog, IDC_SCENARIO_JUMP_LABEL_TEXT), L"one");
        // Index 2 of the sorted list is "two", although it is the second label in the file.
        Select(dialog, IDC_SCENARIO_JUMP_LABEL, 2);
        EXPECT_EQ(Text(dialog, IDC_SCENARIO_JUMP_LABEL_TEXT), L"two");
        // The focus decides what IDOK does: on the tree it would toggle an option, here it ends
        // the dialog with the chosen target.
        SetFocus(GetDlgItem(dialog, IDC_SCENARIO_JUMP_FILE));
        Command(dialog, IDOK);
    };
    SScenarioJumpTarget target = {};
    // Old content shows that the record is really overwritten with the choice.
    wcscpy(target.File, L"stale");
    ASSERT_TRUE(Run(&target));
    EXPECT_FALSE(g_run.Run.Forced);
    EXPECT_TRUE(g_run.Boxes.empty());
    EXPECT_STREQ(target.File, L"b");
    EXPECT_STREQ(target.Label, L"two");
    // The pair names a place the scenario can jump to.
    EXPECT_EQ(ScenarioLabelExists(target.File, target.Label), S_OK);

    // All three modes are switched on first, so that the checks below can see the reset switch
    // them off.
    g_SkipMode = g_AutoMode = true;
    SetSkipFlag(true);
    EXPECT_TRUE(ResetPlayStateForJump(&target));
    EXPECT_FALSE(g_SkipMode);
    EXPECT_FALSE(g_AutoMode);
    EXPECT_FALSE(GetSkipFlag());
    EXPECT_FALSE(GetScenarioRequestFlag());
}

TEST_F(ScenarioJumpDialogTest, AFileWithoutLabelsCannotBeJumpedTo) {
    PutScenarios();
    g_run.Run.Script = [](HWND dialog) {
        Select(dialog, IDC_SCENARIO_JUMP_FILE, 2);
        // The list shows a message in place of labels. It is no label itself: the target's label
        // stays empty and the jump is refused.
        EXPECT_EQ(ComboTexts(dialog, IDC_SCENARIO_JUMP_LABEL),
                  (std::vector<std::wstring>{L"scene が存在していません"}));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SCENARIO_JUMP_LABEL)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        // Enter still sends IDOK: a file without a label is refused and the dialog stays.
        Command(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog));
        ASSERT_EQ(g_run.Boxes.size(), 1u);
        EXPECT_EQ(g_run.Boxes[0], L"ScenarioJumbDialog|ラベル情報が無いのでジャンプできません。");
        // The refusal left the dialog open, so the script has to close it.
        Command(dialog, IDCANCEL);
    };
    SScenarioJumpTarget target = {};
    EXPECT_FALSE(Run(&target));
    EXPECT_FALSE(g_run.Run.Forced);
    // The chosen file is written to the record even though the dialog was cancelled.
    EXPECT_STREQ(target.File, L"quiet");
    EXPECT_STREQ(target.Label, L"");
}

TEST_F(ScenarioJumpDialogTest, EnterOnTheTreeTogglesOptionsAndTheirGroup) {
    PutScenarios();
    g_run.Run.Script = [](HWND dialog) {
        HWND tree = GetDlgItem(dialog, IDC_SCENARIO_JUMP_RESET);
        auto next = [&](HTREEITEM item, UINT code) {
            return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
        };
        // Collects the options of a group by taking its first child and then each next sibling.
        auto children = [&](HTREEITEM group) {
            std::vector<HTREEITEM> items;
            for (HTREEITEM c = next(group, TVGN_CHILD); c; c = next(c, TVGN_NEXT)) items.push_back(c);
            return items;
        };
        // Makes the item current, puts the focus on the tree and sends IDOK. Both steps come first
        // because IDOK acts on the selected item, and only while the tree has the focus. The
        // dialog must still be open afterwards.
        auto toggle = [&](HTREEITEM item) {
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
            SetFocus(tree);
            Command(dialog, IDOK);
            ASSERT_TRUE(IsWindowVisible(dialog));
        };
        HTREEITEM display = next(nullptr, TVGN_ROOT);
        HTREEITEM sound = next(display, TVGN_NEXT);
        HTREEITEM other = next(sound, TVGN_NEXT);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(children(display).size(), 7u);
        EXPECT_EQ(children(sound).size(), 2u);
        EXPECT_EQ(children(other).size(), 5u);
        // The state is the tree view's check box image: 1 is unchecked, 2 is checked.
        EXPECT_EQ(GetJumpOptionState(tree, display), 1u);

        // Toggling a group carries over to all of its options.
        toggle(display);
        EXPECT_EQ(GetJumpOptionState(tree, display), 2u);
        for (HTREEITEM c : children(display)) EXPECT_EQ(GetJumpOptionState(tree, c), 2u);
        // Unchecking a single option also unchecks its group, because a group is checked only
        // while all its options are.
        toggle(children(display)[3]);
        EXPECT_EQ(GetJumpOptionState(tree, children(display)[3]), 1u);
        EXPECT_EQ(GetJumpOptionState(tree, display), 1u);

        const std::vector<HTREEITEM> sounds = children(sound);
        toggle(sounds[0]);
        EXPECT_EQ(GetJumpOptionState(tree, sound), 1u);
        toggle(sounds[1]);  // the last unchecked option checks its group
        EXPECT_EQ(GetJumpOptionState(tree, sound), 2u);
        // Toggling in one group leaves the others as they were.
        EXPECT_EQ(GetJumpOptionState(tree, other), 1u);
        Command(dialog, IDCANCEL);
    };
    SScenarioJumpTarget target = {};
    EXPECT_FALSE(Run(&target));
    EXPECT_FALSE(g_run.Run.Forced);
    EXPECT_STREQ(target.File, L"a");  // the last target stays in the record
}

TEST_F(ScenarioJumpDialogTest, WithoutScenariosOrARecordItEndsAtOnce) {
    CReportRecorder quiet;
    SScenarioJumpTarget target = {};
    // The data folder is still empty, so a message takes the place of the dialog.
    EXPECT_FALSE(Run(&target));
    ASSERT_EQ(g_run.Boxes.size(), 1u);
    EXPECT_EQ(g_run.Boxes[0], L"ScenarioJumbDialog|vek フォルダ、または vek.arc 内にシナリオファイルがありません。");
    // The scenarios exist from here on, which leaves the null record as the only reason for the
    // next refusal.
    PutScenarios();
    g_run.Boxes.clear();
    EXPECT_FALSE(Run(nullptr));
    ASSERT_EQ(g_run.Boxes.size(), 1u);
    EXPECT_EQ(g_run.Boxes[0], L"ScenarioJumbDialog|引数が無効です。");
}

}  // namespace
