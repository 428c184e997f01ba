/*
 * Opens contents through the layer that chooses between loose files and archives, and checks which
 * source answered, how failures map to HRESULTs and which names are refused. SetUp writes a fresh
 * data folder, then points the library at it and selects mode 2, so a test can start from known
 * files. The mode is shared state outside the fixture: 0 reads archives only, 1 loose files only,
 * and 2 tries the loose file first and then the archive. Tests switch it freely, and TearDown puts
 * it back to 2.
 */
#include <gtest/gtest.h>

#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "common/TestSupport.h"
#include "data/ArchiveFixture.h"

namespace {

// The terminating null is left out, so the content size equals the string length and ReadAll can
// be compared with the plain text.
std::vector<uint8_t> Text(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// A data folder holding gd.arc (bg.png, sub\x.txt, only.txt, skin.dtax, skin.bin) and voice
// (no extension, a.ogg); a loose gd\bg.png replaces the archive's.
struct ContentAccessTest : testing::Test {
    CTempFolder temp;
    // Ends in a backslash because names are appended to it directly. It is built from temp, which
    // therefore has to stay declared first.
    std::wstring data = temp.Path() + L"\\data\\";

    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((data + L"gd").c_str(), nullptr));
        CArchiveWriter gd;
        // The order of these calls fixes the content numbers the tests use: bg.png is 0, only.txt
        // 2, skin.bin 4 and the escaping name 5. A new content belongs at the end, and the tests
        // that take 6 as out of range then need a new number.
        gd.Add(L"bg.png", Text("archive bg"));
        gd.Add(L"sub\\x.txt", Text("archive x"));
        gd.Add(L"only.txt", Text("archive only"));
        gd.Add(L"skin.dtax", Text("text skin"));
        gd.Add(L"skin.bin", Text("binary skin"));
        // The writer stores this name as given, which lets a test reach the check made when a name
        // is read from the index.
        gd.Add(L"..\\..\\secret.txt", Text("stored escape"));
        std::wstring error;
        ASSERT_TRUE(gd.WriteSingle(data + L"gd.arc", &error));
        CArchiveWriter voice;
        voice.Add(L"a.ogg", Text("voice a"));
        ASSERT_TRUE(voice.WriteSingle(data + L"voice", &error));
        ASSERT_TRUE(WriteWholeFile(data + L"gd\\bg.png", Text("loose bg")));
        // From data\gd, two steps up lead to this very file. It exists so that a name slipping
        // past the check would open something, not merely fail as not found.
        ASSERT_TRUE(WriteWholeFile(temp.Path() + L"\\secret.txt", Text("secret")));
        SetDataFolder(data.c_str());
        SetDataSourceModeForTest(2);
    }
    void TearDown() override { SetDataSourceModeForTest(2); }

    // Failures come back as marker texts, so a comparison that fails shows which step went wrong.
    // An empty content skips Read and yields an empty string.
    static std::string ReadAll(CPartialFile& window) {
        uint32_t size = 0;
        if (FAILED(window.GetSize(&size))) return "<no size>";
        std::string text(size, '\0');
        if (size && FAILED(window.Read(&text[0], size))) return "<no read>";
        return text;
    }
};

TEST_F(ContentAccessTest, LooseFileReplacesTheArchivesContent) {
    CArchiveReader window;
    int32_t fromArchive = -1;
    // The loose file is stored as bg.png; Windows ignores case in file names just as the archive
    // lookup does.
    ASSERT_EQ(OpenContent(&window, L"gd.arc", L"BG.PNG", &fromArchive), S_OK);
    EXPECT_EQ(ReadAll(window), "loose bg");
    EXPECT_EQ(fromArchive, 0);
    ASSERT_EQ(OpenContent(&window, L"gd.arc", L"Only.txt", &fromArchive), S_OK);
    EXPECT_EQ(ReadAll(window), "archive only");
    EXPECT_EQ(fromArchive, 1);
    ASSERT_EQ(OpenContent(&window, L"gd.arc", L"sub\\x.txt", nullptr), S_OK);
    EXPECT_EQ(ReadAll(window), "archive x");
    // A folder named like the loose path is not taken for the file.
    ASSERT_TRUE(CreateDirectoryW((data + L"gd\\only.txt").c_str(), nullptr));
    ASSERT_EQ(OpenContent(&window, L"gd.arc", L"only.txt", &fromArchive), S_OK);
    EXPECT_EQ(fromArchive, 1);
    // An archive without extension has a loose folder of the same name.
    ASSERT_EQ(OpenContent(&window, L"voice", L"a.ogg", &fromArchive), S_OK);
    EXPECT_EQ(ReadAll(window), "voice a");
    wchar_t loose[CONTENT_PATH_CHARS];
    // The extension is dropped to get the loose folder, so gd.arc maps to data\gd. voice has none
    // to drop, and a folder cannot share the name of the archive file beside it, so its contents
    // come from the archive.
    ASSERT_EQ(BuildLooseContentPath(loose, CONTENT_PATH_CHARS, data.c_str(), L"voice", L"a.ogg"), S_OK);
    EXPECT_EQ(std::wstring(loose), data + L"voice\\a.ogg");

    HANDLE duplicate = INVALID_HANDLE_VALUE;
    // The duplicate is a separate handle that the caller has to close; window keeps its own.
    ASSERT_EQ(window.DuplicateFileHandle(&duplicate), S_OK);
    CloseHandle(duplicate);
    EXPECT_EQ(window.DuplicateFileHandle(nullptr), E_INVALIDARG);
}

TEST_F(ContentAccessTest, ByNumberFindsTheLooseFileThroughTheArchive) {
    CPartialFile window;
    int32_t fromArchive = -1;
    // The number is first turned into the name bg.png by the archive's index, and that name is
    // then looked for as a loose file, which wins as it does when opening by name.
    ASSERT_EQ(OpenContentByIndex(&window, L"gd.arc", 0, &fromArchive), S_OK);
    EXPECT_EQ(ReadAll(window), "loose bg");
    EXPECT_EQ(fromArchive, 0);
    ASSERT_EQ(OpenContentByIndex(&window, L"gd.arc", 2, &fromArchive), S_OK);
    EXPECT_EQ(ReadAll(window), "archive only");
    EXPECT_EQ(fromArchive, 1);
    for (int32_t mode : {0, 1, 2}) {
        SetDataSourceModeForTest(mode);
        // The six contents end at number 5. A number past the end gives the same code in the three
        // modes and leaves the window without a file.
        EXPECT_EQ(OpenContentByIndex(&window, L"gd.arc", 6, nullptr), E_FAIL) << mode;
        EXPECT_EQ(window.GetHandle(), INVALID_HANDLE_VALUE);
    }
    int32_t number = -1;
    SetDataSourceModeForTest(2);
    ASSERT_EQ(GetContentNumber(&number, L"gd.arc", L"SKIN.BIN"), S_OK);
    EXPECT_EQ(number, 4);
}

TEST_F(ContentAccessTest, FailuresBecomeHResults) {
    CPartialFile window;
    // An archive that lacks the name and an archive that is not there give different codes here,
    // whereas ContentExists answers E_CONTENT_NOT_FOUND for both.
    EXPECT_EQ(OpenContent(&window, L"gd.arc", L"absent", nullptr), E_DATA_DAMAGED);
    EXPECT_EQ(OpenContent(&window, L"none.arc", L"bg.png", nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenContent(nullptr, L"gd.arc", L"bg.png", nullptr), E_INVALIDARG);
    EXPECT_EQ(OpenContent(&window, L"gd.arc", nullptr, nullptr), E_INVALIDARG);
    std::vector<uint8_t> bytes = ReadWholeFile(data + L"gd.arc");
    // The entries start at 56 + 4 and take 8 bytes each, so this is byte 79 of the file. With six
    // names the first probe is (6 - 1) / 2 = 2.
    bytes[56 + 4 + 8 * 2 + 3] ^= 0x04;  // NIDX entry 2 of 6: the first probe of every search
    ASSERT_TRUE(WriteWholeFile(data + L"gd.arc", bytes));
    EXPECT_EQ(OpenContent(&window, L"gd.arc", L"zzz", nullptr), E_DATA_DAMAGED);
    EXPECT_EQ(window.GetHandle(), INVALID_HANDLE_VALUE);
}

TEST_F(ContentAccessTest, ModesArchiveOnlyAndLooseOnly) {
    CPartialFile window;
    int32_t fromArchive = -1;
    SetDataSourceModeForTest(0);
    ASSERT_EQ(OpenContent(&window, L"gd.arc", L"bg.png", &fromArchive), S_OK);
    EXPECT_EQ(ReadAll(window), "archive bg");
    EXPECT_EQ(fromArchive, 1);
    SetDataSourceModeForTest(1);
    ASSERT_EQ(OpenContent(&window, L"gd.arc", L"bg.png", &fromArchive), S_OK);
    EXPECT_EQ(fromArchive, 0);
    // In mode 1 the archive is not consulted, so a content stored only there is reported as a
    // missing file.
    EXPECT_EQ(OpenContent(&window, L"gd.arc", L"only.txt", nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    SetDataSourceModeForTest(5);
    EXPECT_EQ(OpenContent(&window, L"gd.arc", L"bg.png", nullptr), E_FAIL);
}

// Names that would leave the archive's folder are refused, whether they come from a caller
// or from the archive's own index.
TEST_F(ContentAccessTest, NamesNeverEscapeTheDataFolder) {
    const wchar_t* escaping[] = {
        L"..\\..\\secret.txt", L"../../secret.txt", L"sub\\..\\..\\..\\secret.txt", L"..\\gd2\\x",
        L"\\secret.txt",       L"/secret.txt",      L"C:\\windows\\win.ini",        L"C:secret.txt",
        L"\\\\?\\C:\\x",       L"..",               L"...\\secret.txt",             L"sub\\.. \\..\\secret.txt",
        L"bg.png:stream",      L"",                 L"sub\\CON",                   L"nul.txt",
        L"com1",               L"LPT9.png",         L"conin$",
    };
    for (const wchar_t* name : escaping) {
        CPartialFile window;
        EXPECT_EQ(OpenContent(&window, L"gd.arc", name, nullptr), E_INVALIDARG) << testing::PrintToString(std::wstring(name));
        EXPECT_EQ(window.GetHandle(), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(IsContainedRelativeName(name));
        bool inArchive = true;
        EXPECT_EQ(ContentExists(L"gd.arc", name, &inArchive), E_INVALIDARG);
    }
    for (const wchar_t* archive : {L"..\\gd.arc", L"Z:\\x.arc", L"\\gd.arc"}) {
        CPartialFile window;
        EXPECT_EQ(OpenContent(&window, archive, L"bg.png", nullptr), E_INVALIDARG);
        // Repeated in archive-only mode, so the refusal cannot depend on the loose file lookup.
        // Mode 2 is restored before the next archive name.
        SetDataSourceModeForTest(0);
        EXPECT_EQ(OpenContent(&window, archive, L"bg.png", nullptr), E_INVALIDARG);
        SetDataSourceModeForTest(2);
    }
    // A stored name from the archive's index is checked the same way.
    CPartialFile window;
    EXPECT_EQ(OpenContentByIndex(&window, L"gd.arc", 5, nullptr), E_INVALIDARG);
    // Names that stay inside resolve their ".." components.
    EXPECT_TRUE(IsContainedRelativeName(L"sub\\..\\bg.png"));
    EXPECT_TRUE(IsContainedRelativeName(L"a/./b/../c.txt"));
    EXPECT_TRUE(IsContainedRelativeName(L"console.png"));  // only whole device names are refused
    EXPECT_TRUE(IsContainedRelativeName(L"com10.png"));
    ASSERT_EQ(OpenContent(&window, L"gd.arc", L"sub\\..\\bg.png", nullptr), S_OK);
    EXPECT_EQ(ReadAll(window), "loose bg");
}

// The limit lies just below 256 MiB: 0x0FFFFFFF bytes open, 0x10000000 do not.
TEST_F(ContentAccessTest, LooseFileSizeLimit) {
    std::wstring big = data + L"gd\\big.bin";
    for (int64_t size : {int64_t(0x0FFFFFFF), int64_t(0x10000000)}) {
        HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = size;
        // Moving the end of the file sets its size without writing the data. The handle has share
        // mode 0, so it must be closed before OpenContent can get at the file.
        ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file));
        CloseHandle(file);
        // Declared inside the loop so that it is destroyed before the next round creates the file
        // anew with share mode 0.
        CPartialFile window;
        EXPECT_EQ(OpenContent(&window, L"gd.arc", L"big.bin", nullptr), size == 0x0FFFFFFF ? S_OK : E_DATA_DAMAGED);
    }
}

TEST_F(ContentAccessTest, ExistenceAndDefinitionLookups) {
    bool inArchive = false;
    EXPECT_EQ(ContentExists(L"gd.arc", L"bg.png", &inArchive), S_OK);
    EXPECT_FALSE(inArchive);
    EXPECT_EQ(ContentExists(L"gd.arc", L"ONLY.TXT", &inArchive), S_OK);
    EXPECT_TRUE(inArchive);
    EXPECT_EQ(ContentExists(L"gd.arc", L"absent", &inArchive), E_CONTENT_NOT_FOUND);
    EXPECT_EQ(ContentExists(L"none.arc", L"x", &inArchive), E_CONTENT_NOT_FOUND);
    EXPECT_EQ(ContentExists(nullptr, L"x", &inArchive), E_INVALIDARG);
    SetDataSourceModeForTest(1);
    EXPECT_EQ(ContentExists(L"gd.arc", L"only.txt", &inArchive), E_CONTENT_NOT_FOUND);
    // The flag was true for this same content in mode 2, so the lookup has to clear it when the
    // archive is left out.
    EXPECT_FALSE(inArchive);
    SetDataSourceModeForTest(2);

    wchar_t path[300];
    bool compiled = true;
    // The base name comes without an extension. The archive holds both skin.dtax and skin.bin, and
    // the text form is preferred.
    ASSERT_EQ(FindDefContent(L"gd.arc", path, 300, L"skin", &compiled), S_OK);
    EXPECT_STREQ(path, L"skin.dtax");
    EXPECT_FALSE(compiled);
    EXPECT_EQ(FindDefContent(L"gd.arc", path, 300, L"none", &compiled), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // 261 characters is one over the limit for a base name and is refused as an argument, not
    // searched for.
    EXPECT_EQ(FindDefContent(L"gd.arc", path, 300, std::wstring(261, L'a').c_str(), &compiled), E_INVALIDARG);

    // The file-based form.
    std::wstring base = data + L"wnd";
    ASSERT_TRUE(WriteWholeFile(base + L".bin", Text("b")));
    int32_t binary = -1;
    // With only the .bin present it is chosen and binary becomes 1. Once the .dtax is written
    // beside it the same call switches to that one, so the order of the two writes matters to the
    // test.
    ASSERT_EQ(FindDefFile(path, 300, base.c_str(), &binary), S_OK);
    EXPECT_EQ(std::wstring(path), base + L".bin");
    EXPECT_EQ(binary, 1);
    ASSERT_TRUE(WriteWholeFile(base + L".dtax", Text("t")));
    ASSERT_EQ(FindDefFile(path, 300, base.c_str(), &binary), S_OK);
    EXPECT_EQ(std::wstring(path), base + L".dtax");
    EXPECT_EQ(binary, 0);
    // A null archive name makes the base name a file path, with the same result as FindDefFile.
    ASSERT_EQ(FindDefContent(nullptr, path, 300, base.c_str(), &compiled), S_OK);
    EXPECT_FALSE(compiled);
    EXPECT_EQ(FindDefFile(path, 300, (data + L"none").c_str(), &binary), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindDefFile(path, 300, std::wstring(261, L'a').c_str(), &binary), E_INVALIDARG);
    // 260 characters pass the length check, so this call gets as far as looking for the file.
    EXPECT_EQ(FindDefFile(path, 300, std::wstring(260, L'a').c_str(), &binary), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
