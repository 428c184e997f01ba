// The query dialog with prepared text images: the record helpers, texts and pictures as
// labels with their status colours and cells, the layout from the label margins and the
// minimum width, the start's checks, and the child and interrupting forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/DirectGraphics/Texture.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/QueryDialogExWork.h"
#include "Lib/app/Report.h"
#include "dialogs/DialogFixture.h"

using namespace GsUIF;

namespace {

// Colours without alpha, in red, green, blue order. Each has two full channels, so the plain red
// or blue scene cannot pass for one of them.
constexpr uint32_t kMagenta = 0xFF00FF, kYellow = 0xFFFF00, kCyan = 0x00FFFF;

// A picture with one 60 x 20 cell per status: magenta "Ready", yellow "Select", cyan "Hold".
class CCellPicture {
public:
    // Paints the cells into a lockable source, then binds that to the texture and uploads it. The
    // source has to be unlocked before the upload, and the first failing step's result is
    // returned.
    HRESULT Create() {
        HRESULT hr = m_source.Create(&g_Graphics, 256, D3DFMT_A8R8G8B8);
        void* bits = nullptr;
        int pitch = 0;
        if (SUCCEEDED(hr)) hr = m_source.Lock(0, nullptr, 0, &bits, &pitch);
        if (FAILED(hr)) return hr;
        const uint32_t colors[3] = {0xFF000000u | kMagenta, 0xFF000000u | kYellow, 0xFF000000u | kCyan};
        for (int y = 0; y < 256; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch);
            // Cells start every 32 rows and are 20 high. Row 40 gives 40 / 32 = 1 with remainder
            // 8, so it is yellow; row 60 has remainder 28 and stays transparent. Testing y < 96
            // first keeps the colour index at 2 or below.
            for (int x = 0; x < 256; ++x) row[x] = x < 60 && y < 96 && y % 32 < 20 ? colors[y / 32] : 0;
        }
        m_source.Unlock(0);
        hr = g_Graphics.CreateTexture(&m_texture, 256, 1, D3DFMT_A8R8G8B8, false, L"cells");
        if (SUCCEEDED(hr)) hr = m_texture->BindSource(&m_source);
        if (SUCCEEDED(hr)) hr = m_texture->UpdateFromSource(false);
        return hr;
    }
    // Runs before m_source is destroyed, so the texture is unbound while its source still exists.
    // The pointer is null when Create failed before making the texture.
    ~CCellPicture() {
        if (!m_texture) return;
        m_texture->UnbindSource();
        g_Graphics.ReleaseTexture(m_texture);
    }
    // Describes the three cells with the same 32-row step that Create paints. The record holds a
    // bare texture pointer, so this object must outlive the dialogs that draw it.
    SQDTextImage Record(int32_t offsetX = 0, int32_t offsetY = 0) const {
        SQDTextImage record = {};
        record.Image.Kind = QD_KIND_IMAGE;
        for (int s = 0; s < kQDStatusCount; ++s)
            record.Image.Status[s] = {m_texture, offsetX, offsetY, 0, 32 * s, 60, 20, 0, 0, 0};
        // Must follow the loop, because assigning a whole status entry would overwrite the colours
        // set here.
        InitQDImageColors(&record);
        record.Image.Width = 60;
        return record;
    }
    CVTexture* Texture() const { return m_texture; }

private:
    CSTexture m_source;
    CVTexture* m_texture = nullptr;
};

// For dialogs wrapped in a form. The cast gives null when the form holds another class of query
// dialog, so a wrong class shows up as a wait that fails.
CTWork_QueryDialogEx* QueryExInnerOf(CTaskInfo* form) {
    CQueryDialogForm* work = nullptr;
    if (!form || FAILED(GetTaskWorkAs(form, &work)) || !work->GetInnerDialog()) return nullptr;
    return dynamic_cast<CTWork_QueryDialogEx*>(work->GetInnerDialog());
}

// For a dialog started directly as a task, with no form around it.
CTWork_QueryDialogEx* WorkOf(CTaskInfo* task) {
    CTWork_QueryDialogEx* work = nullptr;
    return task && SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
}

int g_releasedReports = 0;
// Counts only reports whose text contains this phrase, so other reports during the start do not
// disturb the count. The counter is global because the hook is a plain function; reset it before
// installing the hook.
int CountReleasedReports(uint32_t, const wchar_t* text, uintptr_t) {
    if (text && wcsstr(text, L"一時開放予約")) ++g_releasedReports;
    return 0;
}

}  // namespace

class QueryDialogExTest : public DialogTest {
protected:
    // Pixels of one colour (within a small tolerance) in a rectangle.
    int PixelsOf(uint32_t color, const RECT& r) const {
        // Works on the last read-back. The rectangle is cut to the 1280 x 720 screen, since a wide
        // band may reach past it. A channel may differ by less than 0x30: against 0xFF, 0xD0 still
        // counts and 0xCF does not.
        int count = 0;
        for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, 720); ++y)
            for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, 1280); ++x) {
                const uint32_t p = At(x, y);
                bool close = true;
                for (int shift = 0; shift < 24; shift += 8)
                    close = close && std::abs(static_cast<int>(p >> shift & 0xFF) -
                                            static_cast<int>(color >> shift & 0xFF)) < 0x30;
                count += close ? 1 : 0;
            }
        return count;
    }
    // The label's rectangle inside button i of a dialog.
    static RECT LabelRect(const CTWork_QueryDialogEx* dialog, int32_t i) {
        // The label is centred in its button and starts below the top margin. For a button from
        // 100 to 300 and a label 60 wide, the middle is 200 and the label runs from 170 to 230.
        const RECT b = dialog->GetButtonItem(i)->GetAbsoluteRect();
        const LONG left = (b.left + b.right) / 2 - dialog->GetLabelWidth(i) / 2;
        return RECT{left, b.top + dialog->GetLabelMargins().top, left + dialog->GetLabelWidth(i), b.bottom};
    }
    bool OpenedAt4(CTaskInfo* form) { return QueryExInnerOf(form) && QueryExInnerOf(form)->GetState() == 4; }
};

TEST_F(QueryDialogExTest, RecordHelpersCopyWholeRecordsAndGiveTheStyles) {
    // A made-up address that is only compared here, to show that the pointer is carried through.
    CTextField* const field = reinterpret_cast<CTextField*>(uintptr_t{0x1234});
    SQDTextImage text = {};
    // A null text is replaced by a valid string pointer, so a record filled by this helper does
    // not hold null.
    ASSERT_EQ(InitQDTextImage(&text, nullptr, field), S_OK);
    EXPECT_EQ(text.Kind, QD_KIND_TEXT);
    ASSERT_NE(text.Text.Text, nullptr);
    EXPECT_STREQ(text.Text.Text, L"");
    for (const SQDTextColors& c : text.Text.Status) {
        EXPECT_EQ(c.Color, 0xFFFFFFu);
        EXPECT_EQ(c.Opacity, 255u);
        EXPECT_EQ(c.OutlineColor, 0x202020u);
        EXPECT_EQ(c.OutlineOpacity, 128u);
    }

    // Whole records, including the fields at their ends (past a fixed 60 / 128 bytes on 64 bits).
    SQDTextImage copy;
    // The 0xAB filling makes a field that the copy skips stand out, and the last status gets a
    // value other than its default for the same reason.
    memset(&copy, 0xAB, sizeof copy);
    text.Text.Status[2].OutlineOpacity = 7;
    ASSERT_EQ(CopyQDTextImage(&copy, &text), S_OK);
    EXPECT_EQ(copy.Text.Field, field);
    // The copy is shallow: both records point to the same characters, which must outlive them
    // both.
    EXPECT_EQ(copy.Text.Text, text.Text.Text);
    EXPECT_EQ(copy.Text.Status[2].OutlineOpacity, 7u);
    SQDTextImage image = {};
    image.Image.Kind = QD_KIND_IMAGE;
    ASSERT_EQ(InitQDImageColors(&image), S_OK);
    EXPECT_EQ(image.Image.Status[1].Color, 0xFFFFFFu);
    EXPECT_EQ(image.Image.Status[2].Opacity, 255u);
    image.Image.Width = 321;
    image.Image.Status[2].BlendMode = 3;
    memset(&copy, 0xAB, sizeof copy);
    ASSERT_EQ(CopyQDTextImage(&copy, &image), S_OK);
    EXPECT_EQ(copy.Image.Width, 321);
    EXPECT_EQ(copy.Image.Status[2].BlendMode, 3u);
    SQDTextImage odd = {};
    odd.Kind = 2;
    // A failed copy still changes the target: its kind becomes 2, so the record it held before is
    // no longer usable.
    EXPECT_EQ(CopyQDTextImage(&copy, &odd), E_INVALIDARG);
    EXPECT_EQ(copy.Kind, 2);
    EXPECT_EQ(InitQDTextImageColors(nullptr), E_INVALIDARG);
    EXPECT_EQ(InitQDImageColors(nullptr), E_INVALIDARG);
    EXPECT_EQ(InitQDTextImage(nullptr, L"x", nullptr), E_INVALIDARG);

    // Button styles: 1 has its own frames, anything else is style 0; margins 40, 8, 40, 8.
    SPolyWindowDesc style0[2], style1[2], other[2];
    RECT margins = {};
    ASSERT_EQ(GetQueryButtonStyle(style0, &margins, 0), S_OK);
    ASSERT_EQ(GetQueryButtonStyle(style1, &margins, 1), S_OK);
    ASSERT_EQ(GetQueryButtonStyle(other, &margins, 7), S_OK);
    EXPECT_EQ(margins.left, 40);
    EXPECT_EQ(margins.top, 8);
    EXPECT_EQ(margins.right, 40);
    EXPECT_EQ(margins.bottom, 8);
    EXPECT_EQ(style1[1].Parts[POLY_PART_CENTER].Mode, 17u);
    EXPECT_NE(style0[1].Parts[POLY_PART_CENTER].Mode, 17u);
    EXPECT_EQ(memcmp(&style0[1].Parts, &other[1].Parts, sizeof style0[1].Parts), 0);
    EXPECT_EQ(GetQueryButtonStyle(nullptr, &margins, 0), E_INVALIDARG);
    EXPECT_EQ(GetQueryButtonStyle(style0, nullptr, 0), E_INVALIDARG);

    SQueryDialogExDesc desc = {};
    ASSERT_EQ(InitQueryDialogExDesc(&desc), S_OK);
    EXPECT_EQ(desc.MinWidth, 1280);
    ASSERT_NE(desc.LabelMargins, nullptr);
    EXPECT_EQ(desc.LabelMargins->top, 8);
    EXPECT_EQ(desc.CheckWidth, 223);
    EXPECT_EQ(desc.CheckHeight, 15);
    EXPECT_EQ(desc.CheckTexture, GetDialogPicture(nullptr));
    EXPECT_EQ(InitQueryDialogExDesc(nullptr), E_INVALIDARG);
}

TEST_F(QueryDialogExTest, TextAndPictureLabelsFollowTheirStatuses) {
    CCellPicture cells;
    ASSERT_EQ(cells.Create(), S_OK);
    SQDTextImage question = {}, yes = {};
    ASSERT_EQ(InitQDTextImage(&question, L"この画像でよろしいですか？", nullptr), S_OK);
    ASSERT_EQ(InitQDTextImage(&yes, L"はいはいはい", nullptr), S_OK);
    // Status 1 is the focused one, so this colour may appear only while the button has the focus.
    yes.Text.Status[1].Color = kMagenta;  // symmetric in either channel order
    const SQDTextImage picture = cells.Record(0, 0);
    int32_t answer = -1;
    uint8_t byClick = 0;
    CTaskInfo*& form = m_slot[0];
    ASSERT_EQ(OpenQueryDialogExs(&form, m_scene, 5, 5, &answer, &byClick, &question, &yes, &picture, nullptr, nullptr,
                                 0x10000021, nullptr, 23, 0, nullptr, nullptr, nullptr),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return OpenedAt4(form); }));
    CTWork_QueryDialogEx* dialog = QueryExInnerOf(form);
    // Margins 40, 8, 40, 8: buttons 38 high, the band the question's height + 126.
    EXPECT_EQ(dialog->GetButtonHeight(), 38);
    // 126 is 110 plus the top and bottom margins of 8, so a question 30 high gives a band of 156.
    EXPECT_EQ(dialog->GetHeight(), dialog->GetQuestionHeight() + 126);
    EXPECT_EQ(dialog->GetWidth(), 1280);
    // The label width comes from the record's Width, not from the 256-pixel texture.
    EXPECT_EQ(dialog->GetLabelWidth(1), 60);
    EXPECT_EQ(dialog->GetButtonItem(0)->GetAbsoluteRect().bottom - dialog->GetButtonItem(0)->GetAbsoluteRect().top,
              38);

    // The default (picture) button has the focus: its "Select" cell, yellow, at the label place.
    ASSERT_EQ(dialog->GetButtonStatus(1), 1u);
    // Draws a frame in the settled state, so the read-back shows the status just checked.
    ASSERT_TRUE(Run());
    ReadBack();
    const RECT pictureRect = LabelRect(dialog, 1);
    const RECT textRect = LabelRect(dialog, 0);
    const int cell = 60 * 20;
    // Nine tenths of 1200 pixels is 1080, which leaves room for blended edges yet fails if the
    // wrong cell is drawn.
    EXPECT_GT(PixelsOf(kYellow, pictureRect), cell * 9 / 10);
    EXPECT_EQ(PixelsOf(kMagenta, pictureRect), 0);
    EXPECT_GT(WhitePixels(textRect.left, textRect.top, textRect.right, textRect.bottom), 10);
    EXPECT_EQ(PixelsOf(kMagenta, textRect), 0);
    EXPECT_TRUE(IsRed(At(100, 50))) << std::hex << At(100, 50);  // the scene above the band
    EXPECT_GT(At(100, 360) >> 8 & 0xFF, 0x80u) << std::hex << At(100, 360);  // the band's body

    // Left: the text label takes its "Select" colour, the picture its "Ready" cell.
    ASSERT_TRUE(Run(KG_LEFT, KG_LEFT));
    ASSERT_EQ(dialog->GetButtonStatus(0), 1u);
    ASSERT_TRUE(Run());
    ReadBack();
    EXPECT_GT(PixelsOf(kMagenta, textRect), 10);
    EXPECT_GT(PixelsOf(kMagenta, pictureRect), cell * 9 / 10);
    EXPECT_EQ(PixelsOf(kYellow, pictureRect), 0);

    ASSERT_TRUE(Run(KG_DECIDE, KG_DECIDE));
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
    // Answers count from 1 while button items count from 0, so the first button gives 1; 0 is left
    // for cancel.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(byClick, 0);
    EXPECT_EQ(OpenQueryDialogExs(&form, m_scene, 5, 5, &answer, nullptr, &question, nullptr, nullptr, nullptr, nullptr,
                                 0, nullptr, 22, 0, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(OpenQueryDialogExs(&form, m_scene, 5, 5, nullptr, nullptr, &question, nullptr, nullptr, nullptr,
                                 nullptr, 0, nullptr, 23, 0, nullptr, nullptr, nullptr),
              E_INVALIDARG);
}

TEST_F(QueryDialogExTest, StartChecksTheRecordsAndTheMinimumWidthWidensTheBand) {
    CCellPicture cells;
    ASSERT_EQ(cells.Create(), S_OK);
    SQDTextImage question = {}, yes = {}, odd = {}, empty = {};
    ASSERT_EQ(InitQDTextImage(&question, L"短い", nullptr), S_OK);
    ASSERT_EQ(InitQDTextImage(&yes, L"はい", nullptr), S_OK);
    odd.Kind = 2;
    ASSERT_EQ(InitQDTextImage(&empty, nullptr, nullptr), S_OK);
    // Set after the helper, which would have replaced the null; this gives a text record that
    // really lacks its text.
    empty.Text.Text = nullptr;
    int32_t answer = -1;
    // The descriptor stores the addresses of question, yes and answer, so these locals have to
    // outlive the dialog started from it.
    auto desc = [&](const SQDTextImage* second) {
        SQueryDialogExDesc d = {};
        InitQueryDialogExDesc(&d);
        d.OwnGlyphSize = 256;
        d.Origin = 1;
        d.Question = &question;
        d.Labels[0] = &yes;
        d.Labels[1] = second;
        d.Result = &answer;
        d.Options = 0x10000000;
        d.MovePriority = d.DrawPriority = 5;
        return d;
    };
    for (const SQDTextImage* bad : {&odd, &empty}) {
        const SQueryDialogExDesc d = desc(bad);
        EXPECT_EQ(OpenQueryDialogEx(&m_slot[0], m_scene, &d), E_INVALIDARG);
        // The slot may still be occupied after a failed open, so frames run until it is clear and
        // the next case can reuse it.
        ASSERT_TRUE(RunUntil([&] { return m_slot[0] == nullptr; }));
    }

    // A released picture is reported once for the start, and the dialog opens all the same.
    SQDTextImage released = cells.Record();
    ASSERT_EQ(cells.Texture()->TemporaryRelease(), S_OK);
    // The hook surrounds only the open call and is removed before the next assertion, so a failure
    // there cannot leave it installed for later tests.
    g_releasedReports = 0;
    SetReportHook(CountReleasedReports);
    SQueryDialogExDesc d = desc(&released);
    // The same released picture serves two labels, yet one report is expected: the count is per
    // start, not per label.
    d.Labels[2] = &released;
    d.Options = 0x20000000;
    d.MinWidth = 1600;
    const HRESULT opened = OpenQueryDialogEx(&m_slot[0], m_scene, &d);
    SetReportHook(nullptr);
    ASSERT_EQ(opened, S_OK);
    EXPECT_EQ(g_releasedReports, 1);
    ASSERT_TRUE(RunUntil([&] { return WorkOf(m_slot[0]) && WorkOf(m_slot[0])->GetState() == 4; }));
    EXPECT_EQ(WorkOf(m_slot[0])->GetWidth(), 1600);  // a short question's band at the minimum width
    // The band stays centred, so 1600 pixels reach 160 past the screen on each side.
    EXPECT_EQ(WorkOf(m_slot[0])->GetLeft(), 640 - 800);
    EXPECT_TRUE(Run());  // drawing with the released picture is harmless
    ASSERT_EQ(cells.Texture()->RestoreTemporaryRelease(), S_OK);
    // Answers directly with the third button's number, with no key or mouse involved.
    ASSERT_EQ(WorkOf(m_slot[0])->Decide(3), S_OK);
    ASSERT_TRUE(RunUntil([&] { return m_slot[0] == nullptr; }));
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(OpenQueryDialogEx(&m_slot[0], m_scene, nullptr), E_INVALIDARG);
}

TEST_F(QueryDialogExTest, InterruptingFormOpensOverTheCaptureAndTakesTheAnswer) {
    ASSERT_TRUE(Run());
    SQDTextImage question = {};
    ASSERT_EQ(InitQDTextImage(&question, L"タイトルに戻りますか？", nullptr), S_OK);
    SPolyWindowDesc frames[2];
    RECT margins = {};
    ASSERT_EQ(GetQueryButtonStyle(frames, &margins, 1), S_OK);
    // Must follow the style call, which fills in the margins itself; left and right keep its 40.
    margins.top = margins.bottom = 20;
    int32_t answer = -1;
    uint8_t byClick = 4;
    CTaskInfo*& dialog = m_slot[0];
    ASSERT_EQ(OpenQueryDialogExInter(&dialog, &answer, &byClick, &question, nullptr, nullptr, nullptr, nullptr,
                                     0x10000001, 23, frames, &margins),
              S_OK);
    EXPECT_EQ(OpenQueryDialogExInter(&m_slot[1], &answer, nullptr, &question, nullptr, nullptr, nullptr, nullptr, 0,
                                     23, nullptr, nullptr),
              E_VM_BUSY);
    // The missing question is noticed before the busy state, so the argument error wins although
    // an interruption is pending.
    EXPECT_EQ(OpenQueryDialogExInter(&m_slot[1], &answer, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 23,
                                     nullptr, nullptr),
              E_INVALIDARG);
    // A plain copy that is not cleared when the task ends, unlike the slot, so it must not be used
    // once the answer has been given and frames have run.
    CTaskInfo* const root = dialog;
    ASSERT_NE(root, nullptr);
    // Right after the call the form is only pending; later frames make it the root.
    EXPECT_EQ(m_tasks->GetPendingInterruptTask(), root);
    ASSERT_TRUE(RunUntil([&] { return OpenedAt4(root); }));
    CTWork_QueryDialogEx* inner = QueryExInnerOf(root);
    EXPECT_EQ(inner->GetButtonHeight(), 62);  // 20 + 22 + 20
    EXPECT_EQ(inner->GetHeight(), inner->GetQuestionHeight() + 150);  // 110 + 20 + 20
    ASSERT_TRUE(Run());
    ReadBack();
    EXPECT_TRUE(IsRed(At(100, 50))) << std::hex << At(100, 50);     // the captured scene
    EXPECT_TRUE(IsBlue(At(1200, 680))) << std::hex << At(1200, 680);
    const RECT first = inner->GetButtonItem(0)->GetAbsoluteRect();
    // All labels were passed as null, so the text found here comes from the dialog's own defaults.
    EXPECT_GT(WhitePixels(first.left, first.top, first.right, first.bottom), 10);  // the default "はい"
    const int top = inner->GetTop();
    EXPECT_GT(WhitePixels(0, top + 30, 1280, top + 40 + inner->GetQuestionHeight()), 30);

    ASSERT_EQ(AnswerQueryDialogUl(root, 2), S_OK);
    // Both conditions are needed: the stack depth is also 0 while an interruption is still pending
    // and has not taken over.
    ASSERT_TRUE(RunUntil([&] { return m_tasks->GetRootStackDepth() == 0 && !m_tasks->GetPendingInterruptTask(); }));
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(IsTaskRunning(m_scene));
}
