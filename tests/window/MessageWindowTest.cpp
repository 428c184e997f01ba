// The message window on a real device under the task controller: skins loaded from the data
// folder by the skin job, one line of text through the interface calls in the adventure
// mode's order (open, reveal, wait for the player, close), frames read back half-way through
// the open fade and fully open, and the window's refusals and state changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/FontTable.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/AdvWindowWork.h"
#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/app/ThreadWorker.h"
#include "common/ArchiveWriter.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"
#include "window/WindowTestSupport.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kMagenta = 0xFFFF00FF;

// Picture 0: a 64 x 64 message frame (red corners, green edges, blue centre); picture 1: a
// 32 x 32 magenta name frame.
std::vector<uint8_t> SkinPictures() {
    CWagWriter writer;
    for (int picture = 0; picture < 2; ++picture) {
        SWagSourceContent c;
        const int edge = picture == 0 ? 64 : 32;
        c.Image.Width = c.Image.Height = edge;
        c.Image.Pixels.resize(static_cast<size_t>(edge) * edge * 4);
        for (int y = 0; y < edge; ++y)
            for (int x = 0; x < edge; ++x) {
                uint32_t argb = kMagenta;
                if (picture == 0) {
                    const bool midX = x >= 16 && x < 48, midY = y >= 16 && y < 48;
                    argb = midX && midY ? kBlue : (midX || midY ? kGreen : kRed);
                }
                uint8_t* p = &c.Image.Pixels[(static_cast<size_t>(y) * edge + x) * 4];
                p[0] = static_cast<uint8_t>(argb >> 16);  // red, green, blue, alpha
                p[1] = static_cast<uint8_t>(argb >> 8);
                p[2] = static_cast<uint8_t>(argb);
                p[3] = 0xFF;
            }
        writer.Add(c);
    }
    std::vector<uint8_t> bytes;
    std::wstring error;
    EXPECT_TRUE(writer.Build(bytes, &error));
    return bytes;
}

// Face picture 1: a 60 x 60 yellow square.
CWagWriter FacePictures() {
    CWagWriter writer;
    SWagSourceContent c;
    c.Image.Width = c.Image.Height = 60;
    c.Image.Pixels.assign(60 * 60 * 4, 0xFF);
    for (size_t i = 2; i < c.Image.Pixels.size(); i += 4) c.Image.Pixels[i] = 0;  // no blue
    writer.Add(c);
    return writer;
}

// "Test" reveals 10 ms a character; "Instant" is the same with a character feed time of 0;
// "Broken" frames its message with picture 1 and its name with a picture the image set lacks;
// "Large" shows its text instantly at 64 pixels.
std::string SkinText(const char* name, int feed, int messageImage = 0, int nameImage = 1, int fontSize = 24) {
    return std::string("Skin \"") + name + R"(" {
    Option NameExist FaceExist;
    DefaultPosition 140 520;
    ImageSet "Skin.wag";
    MessageWindow {
        MinSize 100 60;
        MaxSize 1280 720;
        DefaultSize 800 160;
        Text { AreaMargin 40 30 40 20; TextFontSize )" +
           std::to_string(fontSize) + R"(; CharFeedTime )" + std::to_string(feed) + R"(; }
        Variable {
            AreaMargin { Left Begin 0; Top Begin 0; Right End 0; Bottom End 0; }
            Opacity Base;
            Image )" + std::to_string(messageImage) + R"(;
            Frame { Left 16; Right 16; Top 16; Bottom 16; HCenter 32; VCenter 32; }
            Parts {
                TopLeft 0 0 Fixed Fixed; TopRight 48 0 Fixed Fixed;
                BottomLeft 0 48 Fixed Fixed; BottomRight 48 48 Fixed Fixed;
                Top 16 0 Stretch Fixed; Bottom 16 48 Stretch Fixed;
                Left 0 16 Fixed Stretch; Right 48 16 Fixed Stretch;
                Center 16 16 Stretch Stretch;
            }
        }
    }
    NameWindow {
        Position Begin 24 Begin -44;
        Size { LeftMargin 16; RightMargin 16; WidthMin 120; WidthMax 300; Height 40; }
        Text { AreaMargin 16 8 16 8; TextFontSize 22; }
        Variable {
            AreaMargin { Left Begin 0; Top Begin 0; Right Begin 200; Bottom Begin 40; }
            Opacity Frame;
            Image )" + std::to_string(nameImage) + R"(;
            Frame { Left 8; Right 8; Top 8; Bottom 8; HCenter 16; VCenter 16; }
            Parts {
                TopLeft 0 0 Fixed Fixed; TopRight 24 0 Fixed Fixed;
                BottomLeft 0 24 Fixed Fixed; BottomRight 24 24 Fixed Fixed;
                Top 8 0 Stretch Fixed; Bottom 8 24 Stretch Fixed;
                Left 0 8 Fixed Stretch; Right 24 8 Fixed Stretch;
                Center 8 8 Stretch Stretch;
            }
        }
    }
    FaceWindow { Position Begin 620 End -10; Face Center 0 End 0; }
}
)";
}

class CPlainWork : public ITaskWork {};

// A frame read back from the screen copy of one task-controller frame.
class CFrameShot {
public:
    explicit CFrameShot(CSTexture* copy) : m_pixels(copy) {}
    uint32_t At(int x, int y) const { return m_pixels.Argb(x, y); }
    // Pixels of the rectangle brighter than the frame colours in all three channels (text).
    int CountLight(int left, int top, int right, int bottom) const {
        return m_pixels.CountBrighter({left, top, right, bottom}, 0xC0);
    }

private:
    CScreenPixels m_pixels;
};

class MessageWindow : public WindowDevice {
protected:
    void SetUp() override {
        WindowDevice::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_Graphics.EndScene();  // the task controller brackets its own draws
        m_inScene = false;
        RegisterTestFonts();
        m_data = m_folder.Path() + L"\\";
        SetDataFolder(m_data.c_str());
        CArchiveWriter archive;
        archive.Add(L"Skin.wag", SkinPictures());
        std::wstring error;
        ASSERT_TRUE(archive.WriteSingle(m_data + L"wnd.arc", &error));
        ASSERT_TRUE(FacePictures().Write(m_data + L"fa0000.wag", &error));
        const std::string skins = SkinText("Test", 10) + SkinText("Instant", 0) + SkinText("Broken", 0, 1, 5) +
                                  SkinText("Large", 0, 0, 1, 64);
        ASSERT_TRUE(WriteWholeFile(m_data + L"skin.dtax", std::vector<uint8_t>(skins.begin(), skins.end())));
        ReleaseWindowSkins();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        uint32_t job = 0;
        ASSERT_EQ(StartWindowSkinInit(&job), S_OK);
        ASSERT_EQ(g_ThreadWorker.WaitJob(job), TWR_Success);
        int32_t state = -1, value = -1;
        ASSERT_EQ(g_ThreadWorker.GetJobResult(job, &state, &value), TWR_Success);
        ASSERT_EQ(state, TWR_Success) << std::hex << value;

        ASSERT_TRUE(InitUIRoot());
        ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
        ASSERT_EQ(m_copy.Create(&g_Graphics, 2048, D3DFMT_A8R8G8B8), S_OK);

        m_saved = g_systemInf;
        g_systemInf.SetWindowOpacity(255);
        g_systemInf.SetInterfaceAnimationEnabled(true);
        m_pack.FontId = -1;
        m_init.Control = GetUIRoot();
        ASSERT_EQ(CreateAdvWindow(&m_window, nullptr, &m_init), S_OK);
        ASSERT_NE(m_window, nullptr);
        ASSERT_EQ(SetAdvWindowSkinByName(m_window, L"Test"), S_OK);
        const POINT position = {140, 520};
        const SIZE size = {-1, -1};  // the skin's default size, 800 x 160
        ASSERT_EQ(SetAdvWindowPlacement(m_window, &position, &size), S_OK);
        Frame(0);  // the window's first frame: inserted, not yet updated
    }
    void TearDown() override {
        SetReportHook(nullptr);
        if (m_tasks) {
            if (m_window) TerminateTask(m_window);
            g_pTaskController = nullptr;
            delete m_tasks;
            m_tasks = nullptr;
            ReleaseUIRoot();
        }
        m_copy.Release();
        g_systemInf = m_saved;
        g_FrameTimer.SetFrameTime(0);
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        ReleaseWindowSkins();
        SetDataFolder(L"");
        WindowDevice::TearDown();
    }
    CTWork_AdvWindow* Work() {
        CTWork_AdvWindow* work = nullptr;
        EXPECT_EQ(GetTaskWorkAs(m_window, &work), S_OK);
        return work;
    }
    // One frame of the task tree, time ms long.
    void Frame(uint32_t ms) {
        g_FrameTimer.SetFrameTime(ms);
        ASSERT_TRUE(m_tasks->RunFrame());
    }
    CFrameShot ShotFrame(uint32_t ms) {
        EXPECT_EQ(AddScreenCopyTarget(&m_copy), S_OK);
        Frame(ms);
        return CFrameShot(&m_copy);
    }
    // Puts one line into the window's message state: the speaker's name, then the text.
    void PackLine(const char* name, const char* text) {
        m_pack.Stream.Clear();
        std::string line = std::string(name) + "\n" + text;
        ASSERT_EQ(m_pack.Stream.AppendText(line.c_str()), S_OK);
        ASSERT_EQ(m_pack.Stream.GetRecordCount(), 2u);
        m_pack.SetShowName(true);
        m_pack.TextIndex = 7;
        m_pack.Face.Clear();
    }
    void PackFaceRecord(int32_t kind, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0) {
        const AdvFaceWindow::SFaceSaveRecord record = {kind, {a1, a2, a3, 0, 0}};
        ASSERT_EQ(m_pack.Face.AddRecord(&record), S_OK);
    }
    // The text command's calls for one line, in the adventure mode's order.
    HRESULT ShowLine() {
        HRESULT hr = SetAdvWindowText(m_window, static_cast<int32_t>(m_pack.TextIndex), 0, 0, m_pack.IsShowName(),
                                      m_pack.Stream.GetRecordCount(), m_pack.Stream.GetRecord(0), &m_pack.Ruby[0],
                                      &m_pack.Fonts[0], &m_pack.Links[0], &m_pack.Indents, &m_pack.DefColors,
                                      m_pack.GetTextSpeedMode());
        if (SUCCEEDED(hr)) hr = RestoreAdvWindowFaces(m_window, nullptr);
        if (SUCCEEDED(hr)) hr = StartAdvWindowFaceMotions(m_window);
        if (SUCCEEDED(hr)) hr = SetAdvWindowCharEffect(m_window, m_pack.CharEffect);
        if (SUCCEEDED(hr)) hr = ShowAdvWindow(m_window, true);
        return hr;
    }

    CTempFolder m_folder;
    std::wstring m_data;
    CTaskController* m_tasks = nullptr;
    CSTexture m_copy;
    CSystemInf m_saved;
    CAdvTextInfoPack m_pack;
    SAdvWindowTextParam m_sceneText = {100, 0xFFFFFF, 0x202020};
    const uint32_t m_edges[2] = {64, 32};  // one texture per picture of the image set
    SAdvWindowInit m_init = {10, 0x06000000 | 10040, 2, m_edges, nullptr, nullptr, 200, 0, 4, &m_pack,
                             &m_sceneText, 256};
    CTaskInfo* m_window = nullptr;
};

// The probes of the open window: message frame 140..940 x 520..680, name frame 164..364 x 476..516.
void ExpectFrameColors(const CFrameShot& shot, uint32_t red, uint32_t blue, uint32_t magenta, int tolerance) {
    // The frame's corner pixels, and the background right beyond them: a frame one pixel
    // too large or too small fails.
    EXPECT_TRUE(NearRgb(shot.At(140, 520), red, tolerance)) << std::hex << shot.At(140, 520);
    EXPECT_TRUE(NearRgb(shot.At(939, 679), red, tolerance)) << std::hex << shot.At(939, 679);
    for (const POINT p : {POINT{139, 520}, POINT{140, 519}, POINT{940, 679}, POINT{939, 680}})
        EXPECT_TRUE(NearRgb(shot.At(p.x, p.y), kWindowBackground, 2)) << p.x << "," << p.y;
    EXPECT_TRUE(NearRgb(shot.At(900, 650), blue, tolerance)) << std::hex << shot.At(900, 650);
    EXPECT_TRUE(NearRgb(shot.At(360, 478), magenta, tolerance)) << std::hex << shot.At(360, 478);
    EXPECT_TRUE(NearRgb(shot.At(138, 600), kWindowBackground, 2));
    EXPECT_TRUE(NearRgb(shot.At(500, 690), kWindowBackground, 2));
}

}  // namespace

TEST_F(MessageWindow, OneLineOpensRevealsWaitsAndCloses) {
    PackLine("Aoi", "Hello there");
    PackFaceRecord(0, 3, 0, 1);  // face 3: face picture 1
    PackFaceRecord(9, 3);        // a record of an unknown kind is skipped
    PackFaceRecord(1, 3, 50);    // a wait of 50 ms
    EXPECT_EQ(IsAdvWindowShown(m_window), 0);
    const CFrameShot hidden = ShotFrame(0);
    EXPECT_TRUE(NearRgb(hidden.At(142, 522), kWindowBackground, 2));

    ASSERT_EQ(ShowLine(), S_OK);
    EXPECT_EQ(IsAdvWindowShown(m_window), 1);
    EXPECT_TRUE(IsAdvWindowMotionRunning(m_window));
    EXPECT_FALSE(IsAdvWindowTextComplete(m_window));  // the reveal runs
    EXPECT_TRUE(HasAdvWindowText(m_window));
    EXPECT_TRUE(Work()->MessageText().GetField()->GetItem()->IsDisabled());

    Frame(0);  // the request is taken up
    const CFrameShot half = ShotFrame(100);  // half-way through the 200 ms fade: opacity 128
    const uint32_t halfRed = 0xFFB04048, halfBlue = 0xFF3040C8, halfMagenta = 0xFFB040C8;
    ExpectFrameColors(half, halfRed, halfBlue, halfMagenta, 2);
    EXPECT_TRUE(IsAdvWindowMotionRunning(m_window));

    // The player waits for the reveal; the fade ends and the text items take input.
    int frames = 0;
    while (!IsAdvWindowTextComplete(m_window) && frames++ < 200) Frame(16);
    ASSERT_TRUE(IsAdvWindowTextComplete(m_window));
    EXPECT_FALSE(IsAdvWindowMotionRunning(m_window));
    EXPECT_FALSE(Work()->MessageText().GetField()->GetItem()->IsDisabled());
    uint32_t length = 0;
    ASSERT_EQ(GetAdvWindowTextLength(m_window, &length), S_OK);
    EXPECT_EQ(length, 11u);  // the automatic page wait counts the message, not the name
    const CFrameShot open = ShotFrame(16);
    ExpectFrameColors(open, kRed, kBlue, kMagenta, 4);
    EXPECT_GT(open.CountLight(180, 550, 500, 590), 30);  // the revealed message
    EXPECT_GT(open.CountLight(180, 484, 360, 508), 10);  // the speaker's name
    EXPECT_EQ(open.CountLight(600, 550, 900, 590), 0);   // nothing past the text's end
    EXPECT_TRUE(NearRgb(open.At(760, 640), 0xFFFFFF00, 4)) << std::hex << open.At(760, 640);  // the face
    EXPECT_TRUE(NearRgb(open.At(726, 640), kBlue, 4));  // left of the face
    ASSERT_NE(Work()->Faces().FindFace(3), nullptr);
    EXPECT_EQ(Work()->Faces().GetFaceCount(), 1u);
    EXPECT_TRUE(Work()->Faces().AreMotionsFinished());
    RECT rect;
    ASSERT_EQ(GetAdvWindowTextRect(m_window, &rect), S_OK);
    EXPECT_GE(rect.left, 176);  // the glyphs' outline reaches a little out
    EXPECT_GE(rect.top, 546);
    const SSkinWaitIcon* icon = nullptr;
    const AdvWindow::CSkinVTextureList* textures = nullptr;
    EXPECT_EQ(GetAdvWindowWaitIcon(m_window, &icon, &textures, true, 0), S_OK);
    EXPECT_NE(icon, nullptr);

    // With its textures suspended (a screen over the scene) the window still draws the frame
    // of the suspension, which the screen takes as its picture of the scene; its textures go
    // after that frame, and from then on it draws nothing rather than bare quads. Restored,
    // it draws as before.
    ASSERT_EQ(SuspendAdvWindowTextures(m_window), S_OK);
    ExpectFrameColors(ShotFrame(16), kRed, kBlue, kMagenta, 4);
    const CFrameShot suspended = ShotFrame(16);
    EXPECT_TRUE(NearRgb(suspended.At(142, 522), kWindowBackground, 2)) << std::hex << suspended.At(142, 522);
    EXPECT_TRUE(NearRgb(suspended.At(900, 650), kWindowBackground, 2)) << std::hex << suspended.At(900, 650);
    ASSERT_EQ(RestoreAdvWindowTextures(m_window), S_OK);
    ExpectFrameColors(ShotFrame(16), kRed, kBlue, kMagenta, 4);

    // The player's click: the window closes with a fade and stops drawing at once.
    ASSERT_EQ(HideAdvWindow(m_window, true), S_OK);
    EXPECT_EQ(IsAdvWindowShown(m_window), 0);
    const CFrameShot closing = ShotFrame(16);
    EXPECT_TRUE(NearRgb(closing.At(142, 522), kWindowBackground, 2));
    EXPECT_TRUE(IsAdvWindowMotionRunning(m_window));
    frames = 0;
    while (IsAdvWindowMotionRunning(m_window) && frames++ < 100) Frame(16);
    EXPECT_FALSE(IsAdvWindowMotionRunning(m_window));
    EXPECT_EQ(Work()->MessageRender().GetOpacity(), 0u);
    EXPECT_TRUE(Work()->MessageText().GetField()->GetItem()->IsDisabled());
}

TEST_F(MessageWindow, RefusalsAndNeutralAnswers) {
    SetReportHook(IgnoreReport);
    EXPECT_EQ(HideAdvWindow(nullptr, true), S_FALSE);
    EXPECT_EQ(ShowAdvWindow(nullptr, true), E_INVALIDARG);
    EXPECT_FALSE(IsAdvWindowMotionRunning(nullptr));
    EXPECT_FALSE(IsAdvWindowTextComplete(nullptr));
    EXPECT_EQ(SetAdvWindowMode(m_window, 1), E_NOTIMPL);
    EXPECT_EQ(StartAdvWindowMotion(m_window, 4, nullptr), E_INVALIDARG);
    EXPECT_EQ(ChangeAdvWindowPlacement(m_window, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(SetAdvWindowSkinByName(m_window, L"Missing"), E_FAIL);
    EXPECT_EQ(SetAdvWindowCharEffect(m_window, 7), E_INVALIDARG);
    const SSkinWaitIcon* icon = nullptr;
    const AdvWindow::CSkinVTextureList* textures = nullptr;
    EXPECT_EQ(GetAdvWindowWaitIcon(m_window, &icon, &textures, true, 7), E_INVALIDARG);

    // A work of another class is refused by every function's typed fetch.
    CTaskInfo* other = CreateTask(SRC_LOC, nullptr, L"other");
    ASSERT_NE(other, nullptr);
    CTaskWorkAlloc<CPlainWork> alloc;
    ASSERT_NE(GetTaskWork(other, DeleteTaskWork, &alloc, typeid(CPlainWork)), nullptr);
    EXPECT_EQ(ShowAdvWindow(other, false), static_cast<HRESULT>(0x80040204));
    EXPECT_EQ(IsAdvWindowShown(other), 0);
    ReleaseTask(other, __FILE__, __LINE__);

    struct SCase {
        const char* Name;
        std::function<void(SAdvWindowInit&)> Change;
    } cases[] = {
        {"no texture count", [](SAdvWindowInit& i) { i.SkinTextureCount = 0; }},
        {"no texture sizes", [](SAdvWindowInit& i) { i.SkinTextureEdges = nullptr; }},
        {"no state pack", [](SAdvWindowInit& i) { i.Pack = nullptr; }},
    };
    for (const SCase& c : cases) {
        SAdvWindowInit init = m_init;
        c.Change(init);
        CTaskInfo* slot = nullptr;
        EXPECT_EQ(CreateAdvWindow(&slot, nullptr, &init), E_INVALIDARG) << c.Name;
        EXPECT_EQ(slot, nullptr) << c.Name;
    }
    CTaskInfo* slot = nullptr;
    EXPECT_EQ(CreateAdvWindow(&slot, nullptr, nullptr), E_INVALIDARG);
    // A failed Init stops the new task instead of leaving a half-made window running.
    SAdvWindowInit noLines = m_init;
    noLines.LineCapacity = 0;
    ASSERT_EQ(CreateAdvWindow(&slot, nullptr, &noLines), E_INVALIDARG);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(IsTaskRunning(slot));
    Frame(0);  // released by the controller

    // A second create on the slot of a running window changes nothing.
    CTaskInfo* first = m_window;
    SAdvWindowInit again = m_init;
    again.DrawPriority = 5;
    EXPECT_EQ(CreateAdvWindow(&m_window, nullptr, &again), S_OK);
    EXPECT_EQ(m_window, first);
    EXPECT_EQ(m_window->DrPrio(), 0x06000000u | 10040);
}

TEST_F(MessageWindow, ShowingAndHidingRequests) {
    PackLine("Aoi", "Hello");
    ASSERT_EQ(SetAdvWindowText(m_window, 1, 0, 0, true, 2, m_pack.Stream.GetRecord(0), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0),
              S_OK);
    // Without interface animation a fading show is immediate.
    g_systemInf.SetInterfaceAnimationEnabled(false);
    ASSERT_EQ(ShowAdvWindow(m_window, true), S_OK);
    EXPECT_EQ(IsAdvWindowShown(m_window), 1);
    EXPECT_FALSE(IsAdvWindowMotionRunning(m_window));
    EXPECT_EQ(Work()->MessageRender().GetOpacity(), 255u);
    EXPECT_EQ(ShowAdvWindow(m_window, true), S_OK);  // already shown
    g_systemInf.SetInterfaceAnimationEnabled(true);

    // A show while the close fade runs finishes the fade at its end first.
    ASSERT_EQ(HideAdvWindow(m_window, true), S_OK);
    Frame(0);
    Frame(50);
    EXPECT_EQ(Work()->MessageRender().GetOpacity(), 192u);
    ASSERT_EQ(ShowAdvWindow(m_window, false), S_OK);
    EXPECT_FALSE(IsAdvWindowMotionRunning(m_window));
    EXPECT_EQ(Work()->MessageRender().GetOpacity(), 255u);
    EXPECT_EQ(Work()->MessageText().GetOpacity(), 256u);

    // Requests 1 and 3 change the shown flag and the state but are not carried out.
    SetReportHook(IgnoreReport);
    EXPECT_EQ(StartAdvWindowMotion(m_window, 3, nullptr), E_NOTIMPL);
    EXPECT_EQ(IsAdvWindowShown(m_window), 0);
    EXPECT_EQ(Work()->GetState(), static_cast<uint32_t>(CTWork_AdvWindow::STATE_HIDE_REQUESTED));
    EXPECT_EQ(StartAdvWindowMotion(m_window, 1, nullptr), E_NOTIMPL);
    EXPECT_EQ(IsAdvWindowShown(m_window), 1);
    EXPECT_EQ(Work()->GetState(), static_cast<uint32_t>(CTWork_AdvWindow::STATE_SHOW_REQUESTED));
    Frame(0);
    Frame(0);
    EXPECT_EQ(Work()->GetState(), static_cast<uint32_t>(CTWork_AdvWindow::STATE_IDLE));
    EXPECT_EQ(FinishAdvWindowMotion(m_window), S_FALSE);  // none to finish

    // A fade of no duration ends at its first update.
    const uint32_t none = 0;
    ASSERT_EQ(StartAdvWindowMotion(m_window, 2, &none), S_OK);
    Frame(0);
    Frame(0);
    EXPECT_FALSE(IsAdvWindowMotionRunning(m_window));
    EXPECT_EQ(Work()->MessageRender().GetOpacity(), 0u);
}

TEST_F(MessageWindow, TextNamesSkinsAndPlacement) {
    PackLine("Aoi", "Hello");
    CTWork_AdvWindow* work = Work();
    ASSERT_NE(work, nullptr);
    // The name alone: the message text keeps what it had.
    ASSERT_EQ(SetAdvWindowText(m_window, 1, 0, 0, true, 2, m_pack.Stream.GetRecord(0), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0),
              S_OK);
    const uint32_t lines = work->MessageText().GetLineCount();
    ASSERT_EQ(SetAdvWindowText(m_window, 2, 0, 0, true, 1, m_pack.Stream.GetRecord(0), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(work->MessageText().GetLineCount(), lines);
    EXPECT_EQ(work->GetFlags() & (CTWork_AdvWindow::FLAG_MESSAGE | CTWork_AdvWindow::FLAG_NAME),
              CTWork_AdvWindow::FLAG_MESSAGE | CTWork_AdvWindow::FLAG_NAME);
    // Without the name flag the whole stream is the message.
    ASSERT_EQ(RequestAdvWindowClear(m_window), S_OK);
    ASSERT_EQ(SetAdvWindowText(m_window, 3, 0, 0, false, 2, m_pack.Stream.GetRecord(0), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(work->GetFlags() & CTWork_AdvWindow::FLAG_NAME, 0u);
    uint32_t length = 0;
    ASSERT_EQ(GetAdvWindowTextLength(m_window, &length), S_OK);
    EXPECT_EQ(length, 9u);  // "Aoi", a line break and "Hello"
    EXPECT_FALSE(IsAdvWindowTextComplete(m_window));
    ASSERT_EQ(CompleteAdvWindowText(m_window), S_OK);
    EXPECT_TRUE(IsAdvWindowTextComplete(m_window));

    // A skin whose character feed time is 0 shows the whole message at once.
    ASSERT_EQ(SetAdvWindowSkinByName(m_window, L"Instant"), S_OK);
    ASSERT_EQ(SetAdvWindowText(m_window, 4, 0, 0, true, 2, m_pack.Stream.GetRecord(0), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0),
              S_OK);
    EXPECT_TRUE(IsAdvWindowTextComplete(m_window));

    // Placement: a negative size takes the skin's default size in both directions.
    const POINT position = {10, 20};
    const SIZE size = {-1, 100};
    ASSERT_EQ(ChangeAdvWindowPlacement(m_window, &position, &size), S_OK);
    POINT p;
    SIZE s;
    ASSERT_EQ(GetAdvWindowPlacement(m_window, &p, &s), S_OK);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(s.cx, 800);
    EXPECT_EQ(s.cy, 160);
    EXPECT_EQ(work->NameRender().GetPosition().x, 34);   // Begin + 24
    EXPECT_EQ(work->NameRender().GetPosition().y, -24);  // Begin - 44
    EXPECT_EQ(work->FaceRender().GetPosition().x, 630);  // Begin + 620
    EXPECT_EQ(work->FaceRender().GetPosition().y, 170);  // End - 10

    // Face motions: a wait on a face that does not exist is dropped; faces show once started.
    SetReportHook(IgnoreReport);
    EXPECT_EQ(AddAdvWindowFaceWait(m_window, 4, 100), S_OK);
    SetReportHook(nullptr);
    ASSERT_EQ(SetAdvWindowSingleFace(m_window, 1, true), S_OK);
    EXPECT_EQ(work->GetFlags() & CTWork_AdvWindow::FLAG_FACES, CTWork_AdvWindow::FLAG_FACES);
    ASSERT_EQ(AddAdvWindowFacePosition(m_window, 0, 100, 10.0f, 0.0f), S_OK);
    ASSERT_EQ(StartAdvWindowFaceMotions(m_window), S_OK);
    EXPECT_FALSE(work->Faces().AreMotionsFinished());
    ASSERT_EQ(FinishAdvWindowFaceMotions(m_window), S_OK);
    EXPECT_TRUE(work->Faces().AreMotionsFinished());
    ASSERT_EQ(ClearAdvWindowFaces(m_window), S_OK);
    EXPECT_EQ(work->GetFlags() & CTWork_AdvWindow::FLAG_FACES, 0u);
    EXPECT_EQ(work->Faces().GetFaceCount(), 0u);
    int32_t face = -1;
    EXPECT_EQ(GetAdvWindowFontFace(m_window, &face), S_OK);
    EXPECT_EQ(face, 0);

    // The stored message comes back from the state pack; its voices play again.
    ASSERT_EQ(ClearAdvWindowText(m_window), S_OK);
    EXPECT_FALSE(HasAdvWindowText(m_window));
    ASSERT_EQ(ApplyAdvWindowTextInfo(m_window), S_OK);
    EXPECT_TRUE(HasAdvWindowText(m_window));
    EXPECT_EQ(work->NameText().GetLineCount(), 1u);
    // The live sound manager makes their objects; this program opens no sound device, so
    // they stay silent.
    ASSERT_EQ(AdvSound::g_SndManager.Init(m_tasks, true), S_OK);
    ASSERT_TRUE(RegisterSoundKinds(&AdvSound::g_SndManager));
    ASSERT_TRUE(RegisterSoundBanks(&AdvSound::g_SndManager));
    m_pack.AddVoiceId(300012);
    m_pack.AddVoiceId(0);
    m_pack.AddVoiceId(5);
    ASSERT_EQ(ReplayAdvWindowVoices(m_window), S_OK);
    EXPECT_EQ(AdvSound::g_SndManager.GetObjectCount(), 2u);
    // Voice numbers 12 and 5, each fading in over 400 ms.
    EXPECT_TRUE(IsVoiceNumberFading(12));
    EXPECT_TRUE(IsVoiceNumberFading(5));
    Frame(200);
    EXPECT_TRUE(IsVoiceNumberFading(12));
    AdvSound::g_SndManager.Release();
}

TEST_F(MessageWindow, ASkinThatCannotBeShownLeavesTheWindowItsSkinWhole) {
    PackLine("Aoi", "Hello");
    g_systemInf.SetInterfaceAnimationEnabled(false);
    ASSERT_EQ(ShowLine(), S_OK);
    Frame(0);
    ExpectFrameColors(ShotFrame(16), kRed, kBlue, kMagenta, 4);
    const SAdvWindowSkinBlocks before = *Work()->GetSkinBlocks();
    // The message frame would take the new picture before the name frame finds its own missing.
    SetReportHook(IgnoreReport);
    EXPECT_TRUE(FAILED(SetAdvWindowSkinByName(m_window, L"Broken")));
    SetReportHook(nullptr);
    EXPECT_EQ(Work()->GetSkinBlocks()->Message, before.Message);
    EXPECT_EQ(Work()->GetSkinIndex(), 0);
    ExpectFrameColors(ShotFrame(16), kRed, kBlue, kMagenta, 4);
    // A good skin still switches afterwards.
    ASSERT_EQ(SetAdvWindowSkinByName(m_window, L"Instant"), S_OK);
    EXPECT_NE(Work()->GetSkinBlocks()->Message, before.Message);
    ExpectFrameColors(ShotFrame(16), kRed, kBlue, kMagenta, 4);

    // A window whose first skin fails keeps none of it, and takes a good one later.
    CTaskInfo* fresh = nullptr;
    SAdvWindowInit second = m_init;
    second.ItemId = 201;  // beside the fixture's window
    ASSERT_EQ(CreateAdvWindow(&fresh, nullptr, &second), S_OK);
    CTWork_AdvWindow* work = nullptr;
    ASSERT_EQ(GetTaskWorkAs(fresh, &work), S_OK);
    SetReportHook(IgnoreReport);
    EXPECT_TRUE(FAILED(SetAdvWindowSkinByName(fresh, L"Broken")));
    SetReportHook(nullptr);
    EXPECT_EQ(work->GetSkinIndex(), -1);
    EXPECT_EQ(work->MessageRender().GetLayerCount(), 0u);
    EXPECT_NE(fresh->Flags & TASK_VISIBLE, 0u);
    EXPECT_EQ(SetAdvWindowSkinByName(fresh, L"Test"), S_OK);
    EXPECT_EQ(work->MessageRender().GetLayerCount(), 1u);
    TerminateTask(fresh);
}

// A page of more distinct characters than the window's glyph textures hold at the size: the
// window still shows its text (the glyphs that fit, in reading order, reported once), never an
// empty page.
TEST_F(MessageWindow, APageOverflowingTheGlyphTexturesStillDraws) {
    // A window with room for a long page, at the large skin's 64 pixels.
    TerminateTask(m_window);
    Frame(0);
    SAdvWindowInit init = m_init;
    init.LineCapacity = 16;
    ASSERT_EQ(CreateAdvWindow(&m_window, nullptr, &init), S_OK);
    ASSERT_EQ(SetAdvWindowSkinByName(m_window, L"Large"), S_OK);
    const POINT position = {20, 10};
    const SIZE size = {1240, 700};
    ASSERT_EQ(SetAdvWindowPlacement(m_window, &position, &size), S_OK);
    // 9 lines of 17 distinct kanji (Shift-JIS from 0x889F on), each line its own record: more
    // than the two 512 x 512 glyph textures hold at this size.
    constexpr int kLines = 9, kPerLine = 17;
    std::string text;
    uint32_t code = 0x889F;
    for (int line = 0; line < kLines; ++line) {
        for (int i = 0; i < kPerLine; ++i) {
            text += static_cast<char>(code >> 8);
            text += static_cast<char>(code & 0xFF);
            code = (code & 0xFF) == 0xFC ? ((code & 0xFF00) + 0x140) : code + 1;
            if ((code & 0xFF) == 0x7F) ++code;
        }
        if (line + 1 < kLines) text += "\n";
    }
    m_pack.Stream.Clear();
    ASSERT_EQ(m_pack.Stream.AppendText(text.c_str()), S_OK);
    g_systemInf.SetInterfaceAnimationEnabled(false);
    auto reports = std::make_unique<CReportRecorder>();
    const HRESULT set = SetAdvWindowText(m_window, 1, 0, 0, false, m_pack.Stream.GetRecordCount(),
                                         m_pack.Stream.GetRecord(0), nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const HRESULT shown = ShowAdvWindow(m_window, false);
    Frame(0);
    const CFrameShot shot = ShotFrame(16);
    const CFrameShot again = ShotFrame(16);
    const size_t fullReports = reports->Count(L"glyph textures full");
    reports.reset();
    ASSERT_EQ(set, S_OK);
    ASSERT_EQ(shown, S_OK);
    EXPECT_TRUE(IsAdvWindowTextComplete(m_window));
    EXPECT_EQ(Work()->MessageText().GetLineCount(), static_cast<uint32_t>(kLines));
    EXPECT_EQ(fullReports, 1u);  // the set overflowed, and was packed once, not at every frame

    // Text area from (60, 40), lines 64 pixels apart: each line's first and last characters,
    // in both frames.
    const int lineHeight = 64;
    int inkedLines = 0;
    for (const CFrameShot* frame : {&shot, &again}) {
        inkedLines = 0;
        for (int line = 0; line < kLines; ++line) {
            const int top = 40 + line * lineHeight;
            const int early = frame->CountLight(60, top, 300, top + lineHeight);
            const int late = frame->CountLight(980, top, 1220, top + lineHeight);
            if (early > 100 && late > 100 && inkedLines == line) ++inkedLines;
        }
        // The first lines fill what the textures hold (three lines of 17 and a part of the
        // fourth at this size); the page's first characters are never what goes.
        EXPECT_GE(inkedLines, 3);
        EXPECT_GT(frame->CountLight(60, 40 + 3 * lineHeight, 300, 40 + 4 * lineHeight), 100);
    }
}
