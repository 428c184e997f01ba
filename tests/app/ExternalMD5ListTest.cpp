/*
 * Checks a list that pairs file names with 16-byte digests, loaded from "file" statements or
 * filled by hand. The loading tests encode a statement text in code page 932, write it to a
 * temporary folder and load it, either directly or after compiling it. Refusals are checked twice,
 * by the returned code and by the message caught through the report hook. Names are expected to
 * match without regard to case in look-ups and duplicate checks alike.
 */
#include <gtest/gtest.h>

#include "Common/Utilitys/ExternalMD5List.h"
#include "Lib/app/Report.h"
#include "Lib/user/DefFileFormA.h"
#include "common/TestSupport.h"
#include "Lib/app/File.h"

namespace {

// Collects the report lines while it lives.
class CReportLines {
public:
    // The lines are static and shared by all instances, so only one collector should live at a
    // time; clearing here keeps an earlier one's lines out.
    CReportLines() { SetReportHook(Hook); Lines().clear(); }
    ~CReportLines() { SetReportHook(nullptr); }
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    static bool Has(const wchar_t* text) {
        for (const std::wstring& line : Lines())
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }

private:
    static int Hook(uint32_t, const wchar_t* text, uintptr_t) {
        Lines().push_back(text);
        return 0;
    }
};

std::vector<uint8_t> Sjis(const std::wstring& text) {
    // The first call only measures. Passing the length explicitly keeps a terminator out of the
    // count, so the file holds just the text's bytes.
    int n = WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), reinterpret_cast<char*>(bytes.data()), n,
                        nullptr, nullptr);
    return bytes;
}

// Two digits make one byte, in either case: "01" gives byte 0, "FE" at digit 16 gives byte 8 and
// the final "10" gives byte 15.
const wchar_t kDigest[] = L"0123456789abcdefFEDCBA9876543210";

}  // namespace

TEST(ExternalMD5List, LoadsFileStatements) {
    CTempFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.File(L"md5.dtax"),
                               Sjis(std::wstring(L"file \"data\\gd.arc\" \"") + kDigest + L"\";\nfile \"画像.wag\" \"" +
                                    kDigest + L"\";\n")));
    CExternalMD5List list;
    ASSERT_EQ(list.LoadFromFile(folder.File(L"md5.dtax").c_str(), false), S_OK);
    EXPECT_EQ(list.GetCount(), 2u);
    const SExternalMD5Entry* entry = list.Find(L"DATA\\GD.ARC");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Digest[0], 0x01);
    EXPECT_EQ(entry->Digest[8], 0xFE);
    EXPECT_EQ(entry->Digest[15], 0x10);
    EXPECT_TRUE(list.Contains(L"画像.WAG"));
    EXPECT_FALSE(list.Contains(L"other"));
    EXPECT_EQ(list.Find(nullptr), nullptr);

    // The same list from the compiled form.
    ASSERT_EQ(CompileDefFile(folder.File(L"md5.bin").c_str(), folder.File(L"md5.dtax").c_str(), nullptr, nullptr),
              S_OK);
    // A fresh list, so that the look-up below can't succeed on entries from the text form.
    CExternalMD5List compiled;
    EXPECT_EQ(compiled.LoadFromFile(folder.File(L"md5.bin").c_str(), true), S_OK);
    EXPECT_TRUE(compiled.Contains(L"data\\gd.arc"));
    EXPECT_EQ(compiled.LoadFromFile(folder.File(L"none.bin").c_str(), true), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(ExternalMD5List, RefusedStatements) {
    CTempFolder folder;
    struct SCase {
        std::wstring Text;
        const wchar_t* Message;
    };
    const std::wstring digest = kDigest;
    // In order: a name repeated in another case, 31 digits, 33 digits, 32 characters ending in a
    // non-hex "g", and a name of 260 characters.
    const SCase cases[] = {
        {L"file \"a.bin\" \"" + digest + L"\"; file \"A.BIN\" \"" + digest + L"\";", L"既に同じファイルが定義されています。"},
        {L"file \"a.bin\" \"" + digest.substr(1) + L"\";", L"MD5 の指定が不正です。"},
        {L"file \"a.bin\" \"" + digest + L"0\";", L"MD5 の指定が不正です。"},
        {L"file \"a.bin\" \"" + digest.substr(1) + L"g\";", L"MD5 の指定が不正です。"},
        {L"file \"" + std::wstring(260, L'n') + L"\" \"" + digest + L"\";", L"ファイル名の指定が不正です。"},
    };
    for (const SCase& c : cases) {
        // Made anew for each case, so a message from an earlier case can't satisfy this one.
        CReportLines report;
        ASSERT_TRUE(WriteWholeFile(folder.File(L"bad.dtax"), Sjis(c.Text)));
        CExternalMD5List list;
        EXPECT_EQ(list.LoadFromFile(folder.File(L"bad.dtax").c_str(), false), E_DATA_DAMAGED);
        EXPECT_TRUE(CReportLines::Has(c.Message)) << c.Message;
    }
}

TEST(ExternalMD5List, AddRules) {
    CExternalMD5List list;
    // Zeroed, so the name is empty, which Add refuses.
    SExternalMD5Entry entry{};
    EXPECT_EQ(list.Add(entry), E_INVALIDARG);
    wcscpy(entry.Name, L"Name");
    EXPECT_EQ(list.Add(entry), S_OK);
    wcscpy(entry.Name, L"nAME");
    EXPECT_EQ(list.Add(entry), static_cast<HRESULT>(0x80071392));
    EXPECT_EQ(list.GetCount(), 1u);
    list.Clear();
    EXPECT_FALSE(list.Contains(L"name"));
}
