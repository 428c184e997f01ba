// The diagnostic helpers: the call-stack text, starting a program, the folder beside the
// executable and the crosshair.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "Common/DebugControl/DebugDiagnostics.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

namespace {

#ifdef _WIN64
// Addresses are written at full pointer width, two hex digits per byte. The line patterns and the
// parsing of the first address rely on this.
constexpr int kAddressDigits = 16;
#else
constexpr int kAddressDigits = 8;
#endif

// Kept out of line so that it has a frame of its own on the stack. Its address also serves as a
// known code address in the frame line test.
__attribute__((noinline)) std::string TakeStack() {
    std::string text;
    CaptureCallStack(&text);
    return text;
}

TEST(Diagnostics, CallStackLinesHaveTheirShape) {
    const std::string text = TakeStack();
    // Must stop here when the text is empty, because back() needs at least one character.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    // Each frame: address, module (or the fallback), symbol (or the fallback); a frame with
    // line information adds an indented file line.
    const std::regex frame("0x[0-9A-F]{" + std::to_string(kAddressDigits) +
                           "} (<Unknown Module>|[^\\\\:\\n]+): (<Unknown Symbol>|.+)");
    // The byte offset is optional, so a line may end right after the line number.
    const std::regex source("\\t\\t.+, Line [0-9]+( \\+ [0-9]+ bytes)?");
    std::istringstream lines(text);
    std::string line;
    int frames = 0;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. File lines are checked but not counted as frames.
        if (line.rfind("\t\t", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, source)) << line;
            continue;
        }
        EXPECT_TRUE(std::regex_match(line, frame)) << line;
        ++frames;
    }
    EXPECT_GE(frames, 2);
    // The innermost frame is the capture itself, in this test program's image.
    const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    // The module handle is the address where the image is mapped. The DOS header there gives the
    // offset of the NT headers, whose SizeOfImage is the length of the mapped image; the first
    // address must lie inside that range.
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // Skips the leading "0x" and reads exactly the digits of the first address.
    const uint64_t first = std::stoull(text.substr(2, kAddressDigits), nullptr, 16);
    EXPECT_GE(first, base);
    EXPECT_LT(first, base + nt->OptionalHeader.SizeOfImage);
}

TEST(Diagnostics, FrameLinesStayInsideTheirBuffer) {
    CaptureCallStack(nullptr);  // nothing to append to: nothing happens
    const uint64_t address = reinterpret_cast<uintptr_t>(&TakeStack);
    char full[kStackFrameLineChars + 1];
    const int n = FormatStackFrame(GetCurrentProcess(), address, full, sizeof(full));
    // "0x", the digits and a space make kAddressDigits + 3 characters, so a longer line has
    // something after the address.
    ASSERT_GT(n, kAddressDigits + 3);
    EXPECT_EQ(static_cast<size_t>(n), strlen(full));
    EXPECT_EQ(full[n - 1], '\n');
    // Small buffers: the line is cut, ends with its newline and nothing is written past the end.
    for (size_t capacity : {size_t(2), size_t(8), size_t(20), size_t(32)}) {
        // Eight marker characters behind the stated capacity show any write past the end.
        std::vector<char> buffer(capacity + 8, '#');
        const int cut = FormatStackFrame(GetCurrentProcess(), address, buffer.data(), capacity);
        // The length counts the newline but not the terminator. With capacity 20 that is 18
        // characters of the full line, the newline at index 18 and the terminator at index 19, so
        // 19 is returned.
        ASSERT_EQ(static_cast<size_t>(cut), capacity - 1) << capacity;
        EXPECT_EQ(buffer[cut - 1], '\n');
        EXPECT_EQ(buffer[cut], 0);
        EXPECT_EQ(std::string(buffer.data(), cut - 1), std::string(full, cut - 1));
        for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << capacity;
    }
    // With room for the terminator alone, the newline is dropped too and the length is 0.
    char tiny[1] = {'#'};
    EXPECT_EQ(FormatStackFrame(GetCurrentProcess(), address, tiny, 1), 0);
    EXPECT_EQ(tiny[0], 0);
}

TEST(Diagnostics, AProgramThatCannotStartIsExplained) {
    CModalAnswer answer(IDOK);
    // The list of questions is static and may still hold entries from earlier tests.
    CModalAnswer::Asked().clear();
    wchar_t command[] = L"no-such-program-here.exe /x";
    EXPECT_FALSE(RunExternalProgram(command, nullptr));
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    const CModalAnswer::SAsked& box = CModalAnswer::Asked()[0];
    EXPECT_EQ(box.Caption, L"インストール");
    EXPECT_EQ(box.Flags, static_cast<UINT>(MB_ICONINFORMATION));
    const std::wstring head = L"\"no-such-program-here.exe /x\" を実行させる事ができませんでした。\n原因：";
    // Only the start is compared, because the reason that follows comes from the system and
    // depends on its language.
    ASSERT_EQ(box.Text.compare(0, head.size(), head), 0) << box.Text.c_str();
    EXPECT_GT(box.Text.size(), head.size());  // the system's reason follows
}

TEST(Diagnostics, FolderBesideTheExecutable) {
    // The process id keeps test programs that run at the same time from using the same folder.
    const std::wstring name = L"diag-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring folder = ProgramFolder() + name + L"\\";
    // Removes a folder or a file of this name left behind by an earlier run.
    RemoveDirectoryW(folder.c_str());
    DeleteFileW((ProgramFolder() + name).c_str());
    wchar_t path[kDiagnosticPathChars] = {};
    {
        // First pass: the question is answered with cancel, so the call fails and no folder is
        // created.
        CModalAnswer cancel(IDCANCEL);
        CModalAnswer::Asked().clear();
        EXPECT_FALSE(CheckFolderBesideExecutable(path, name.c_str(), nullptr, L"cap", L"保存先"));
        ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
        EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"保存先 \"" + folder + L"\" は存在していません。\n新しく作成しますか？");
        EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    {
        // Second pass: the same question is answered with OK, the folder is created and its path
        // comes back with a closing backslash.
        CModalAnswer ok(IDOK);
        CModalAnswer::Asked().clear();
        EXPECT_TRUE(CheckFolderBesideExecutable(path, name.c_str(), nullptr, L"cap", L"保存先"));
        EXPECT_EQ(std::wstring(path), folder);
        EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
        CModalAnswer::Asked().clear();
        // The folder exists now, so no question is asked. The path argument may be null when the
        // caller only wants the check.
        EXPECT_TRUE(CheckFolderBesideExecutable(nullptr, name.c_str(), nullptr, L"cap", L"保存先"));
        EXPECT_TRUE(CModalAnswer::Asked().empty());
        // The folder has to go first, since a file cannot be created under the name of an existing
        // folder.
        RemoveDirectoryW(folder.c_str());
        // A file in its place.
        const std::wstring file = ProgramFolder() + name;
        ASSERT_TRUE(WriteWholeFile(file, {1}));
        EXPECT_FALSE(CheckFolderBesideExecutable(path, name.c_str(), nullptr, L"cap", L"保存先"));
        DeleteFileW(file.c_str());
        ASSERT_FALSE(CModalAnswer::Asked().empty());
        EXPECT_EQ(CModalAnswer::Asked().back().Text, L"指定された保存先のパスはフォルダではありません。");
        // A sub-folder name that makes the path too long is refused without a question.
        CModalAnswer::Asked().clear();
        EXPECT_FALSE(CheckFolderBesideExecutable(path, std::wstring(300, L'x').c_str(), nullptr, L"cap", L"保存先"));
        EXPECT_TRUE(CModalAnswer::Asked().empty());
    }
}

using CrosshairTest = DeviceFixture;

// Nine pixels each way through the point, in the colour, on a surface GDI can draw on; no
// surface draws nothing.
TEST_F(CrosshairTest, NinePixelsEachWayThroughThePoint) {
    EXPECT_FALSE(DrawCrosshair(nullptr, 5, 5, RGB(255, 0, 0)));
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(g_Graphics.GetDevice()->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                                   nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // A new surface has no defined content, so it is blackened. This goes row by row because Pitch
    // may be larger than the 32 * 4 bytes of pixels.
    for (int y = 0; y < 32; ++y) memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0, 32 * 4);
    // Unlocked before drawing: GDI cannot get a device context for a surface that is locked.
    surface->UnlockRect();
    EXPECT_TRUE(DrawCrosshair(surface, 12, 16, RGB(255, 0, 0)));
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Reads one pixel from the locked surface and drops the unused top byte of X8R8G8B8, whose
    // value means nothing. It works only between LockRect and UnlockRect.
    auto rgb = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x] &
               0xFFFFFF;
    };
    // From -4 to 4 are nine pixels: x from 8 to 16 and y from 12 to 20. RGB() keeps red in the low
    // byte while the surface keeps it in bits 16 to 23, hence 0xFF0000.
    for (int d = -4; d <= 4; ++d) {
        EXPECT_EQ(rgb(12 + d, 16), 0xFF0000u) << d;
        EXPECT_EQ(rgb(12, 16 + d), 0xFF0000u) << d;
    }
    // The first four points lie one past the ends of the arms; the last two touch the centre
    // diagonally and show that the arms are one pixel thick.
    for (const POINT p : {POINT{7, 16}, POINT{17, 16}, POINT{12, 11}, POINT{12, 21}, POINT{13, 17}, POINT{11, 15}})
        EXPECT_EQ(rgb(p.x, p.y), 0u) << p.x << "," << p.y;
    surface->UnlockRect();
    surface->Release();
}

}  // namespace
