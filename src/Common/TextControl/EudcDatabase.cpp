/*
 * Parses external-font definitions into a list of fonts and a map of placeholder characters. Load
 * and LoadMemory hand the definition reader a keyword table and an SParse, which the reader passes
 * back to the handlers as their user word. A font statement must come before its characters: it
 * leaves its kind and number in the SParse, and each following char line copies them into its
 * record. Entries go in as they are read, so those added before a failing line stay until Clear.
 */
#include "Common/TextControl/EudcDatabase.h"

#include <cwchar>
#include <new>

#include "Common/Utilitys/StringConvert.h"
#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"
#include "Lib/app/File.h"

CEudcDatabase g_EudcDatabase;

namespace {


// Accepts exactly 32 hex digits of either case, two for each of the 16 digest bytes.
bool IsMd5Text(const wchar_t* text) {
    if (wcslen(text) != 32) return false;
    for (const wchar_t* p = text; *p; ++p) {
        const bool digit = (*p >= L'0' && *p <= L'9') || (*p >= L'a' && *p <= L'f') || (*p >= L'A' && *p <= L'F');
        if (!digit) return false;
    }
    return true;
}

// Sends the message straight to the caller's callback and returns the error for the handler to
// pass on to the reader.
HRESULT Fail(CEudcDatabase::SParse* parse, const wchar_t* message) {
    SendDefMessage(SRC_LOC, parse->Callback, parse->User, L"%s", message);
    return E_DATA_DAMAGED;
}

// Shared by both font keywords; kind tells them apart. The font is added only after number, digest
// and duplicate checks have passed.
HRESULT OnFont(const DefArgument* first, uint32_t type, void* user, uint8_t kind) {
    auto* parse = static_cast<CEudcDatabase::SParse*>(user);
    // Other event types carry no font to define and are accepted without action.
    if (type != DEF_BLOCK_BEGIN && type != DEF_STATEMENT) return S_OK;
    const bool single = kind == EUDC_SINGLE_BYTE;
    // The unsigned cast lets one comparison refuse both ends: -1 becomes 0xFFFFFFFF and fails the
    // test just as 256 does.
    const uint32_t number = static_cast<uint32_t>(WideStrToInt(first[1].Text));
    if (number >= 256)
        return Fail(parse, single ? L"ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。"
                                  : L"ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。");
    SEudcFont font{};
    font.Kind = kind;
    font.Number = static_cast<uint8_t>(number);
    if (!IsMd5Text(first[2].Text) || FAILED(ParseMD5Text(font.Md5, first[2].Text)))
        return Fail(parse, single ? L"ExternalSingleByteFont : MD5 の指定が不正です。"
                                  : L"ExternalDoubleByteFont : MD5 の指定が不正です。");
    if (parse->Database->FindFont(kind, font.Number))
        return Fail(parse, single ? L"ExternalSingleByteFont : 既に同じフォントが定義されています。"
                                  : L"ExternalDoubleByteFont : 既に同じフォントが定義されています。");
    if (!parse->Database->AddFont(&font)) return E_FAIL;
    // Set only once the font is stored; the char lines that follow are filed under this pair.
    parse->Kind = kind;
    parse->Number = font.Number;
    return S_OK;
}

HRESULT OnSingleFont(const DefArgument* first, const DefArgument*, uint32_t type, void* user) {
    return OnFont(first, type, user, EUDC_SINGLE_BYTE);
}
HRESULT OnDoubleFont(const DefArgument* first, const DefArgument*, uint32_t type, void* user) {
    return OnFont(first, type, user, EUDC_DOUBLE_BYTE);
}

// Completes the record begun by OnSingleChar or OnDoubleChar with its placeholder and current
// font, then stores it. The caller must have set the code fields first.
HRESULT StoreChar(CEudcDatabase::SParse* parse, const wchar_t* placeholder, const wchar_t* duplicateMessage) {
    SEudcChar& c = parse->Building;
    // Placeholders longer than the record holds are refused rather than cut.
    if (wcslen(placeholder) > EUDC_PLACEHOLDER_CHARS) return Fail(parse, L"char : プレースホルダが長すぎます。");
    wcscpy(c.Placeholder, placeholder);
    c.Kind = parse->Kind;
    c.Number = parse->Number;
    // Looked up before AddChar so that a duplicate gets the caller's own message. Both font kinds
    // share one map, so a placeholder used by a single-byte font is also refused for a double-byte
    // one.
    if (parse->Database->FindChar(c.Placeholder)) return Fail(parse, duplicateMessage);
    if (!parse->Database->AddChar(&c)) return E_FAIL;
    return S_OK;
}

HRESULT OnSingleChar(const DefArgument* first, const DefArgument*, uint32_t, void* user) {
    auto* parse = static_cast<CEudcDatabase::SParse*>(user);
    if (!first[1].Text[0]) return Fail(parse, L"char : スクリプトプレースホルダに空の文字列は指定できません。");
    const uint32_t text = static_cast<uint32_t>(WideStrToInt(first[2].Text));
    if (text >= 0x10000) return Fail(parse, L"char : テキストプレースホルダが２バイトの範囲を超えています。");
    const uint32_t code = static_cast<uint32_t>(WideStrToInt(first[3].Text));
    if (code >= 256) return Fail(parse, L"char : 文字コードが１バイトの範囲を超えています。");
    // Starts from a zeroed record so that nothing from the preceding character carries over.
    parse->Building = SEudcChar{};
    parse->Building.TextPlaceholder = static_cast<uint16_t>(text);
    parse->Building.Code = code;
    return StoreChar(parse, first[1].Text, L"char : スクリプトプレースホルダが重複しています。");
}

HRESULT OnDoubleChar(const DefArgument* first, const DefArgument*, uint32_t, void* user) {
    auto* parse = static_cast<CEudcDatabase::SParse*>(user);
    if (!first[1].Text[0]) return Fail(parse, L"char : プレースホルダに空の文字列は指定できません。");
    const uint32_t code = static_cast<uint32_t>(WideStrToInt(first[2].Text));
    if (code >= 0x10000) return Fail(parse, L"char : 文字コードが２バイトの範囲を超えています。");
    // Zeroing also leaves TextPlaceholder at 0, as double-byte records require.
    parse->Building = SEudcChar{};
    parse->Building.Code = code;
    return StoreChar(parse, first[1].Text, L"char : プレースホルダが重複しています。");
}

// The letters in the second column match the handler's arguments from first[1] on: s is read as
// text, n as a number. A row of nulls ends each table.
const DefKeyword kSingleChars[] = {
    {L"char", L"snn", OnSingleChar, nullptr},
    {L"$EndBlock", L"", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const DefKeyword kDoubleChars[] = {
    {L"char", L"snn", OnDoubleChar, nullptr},
    {L"$EndBlock", L"", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The last column names the table of keywords allowed inside the font's block, which is how char
// reaches a different handler for each kind.
const DefKeyword kStatements[] = {
    {L"ExternalSingleByteFont", L"ns", OnSingleFont, kSingleChars},
    {L"ExternalDoubleByteFont", L"ns", OnDoubleFont, kDoubleChars},
    {nullptr, nullptr, nullptr, nullptr},
};

// Parser messages go to the debugger output, one a line.
void DebuggerMessageSink(const SSourceLocation&, const wchar_t* text, void*) {
    OutputDebugStringW(text);
    OutputDebugStringW(L"\n");
}

// The reader hands its messages the handlers' user word: the parse, which knows the
// caller's callback and its own user word.
void ForwardMessage(const SSourceLocation& loc, const wchar_t* text, void* user) {
    auto* parse = static_cast<CEudcDatabase::SParse*>(user);
    parse->Callback(loc, text, parse->User);
}

}  // namespace

// Ignores case, so "Abc" and "ABC" are one key: the second is a duplicate when added, and either
// spelling finds the record.
bool CEudcDatabase::SLess::operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) == CSTR_LESS_THAN;
}

CEudcDatabase::CEudcDatabase() : m_currentKind(0), m_currentNumber(0), m_building{} {}
CEudcDatabase::~CEudcDatabase() { Clear(); }

// Pointers returned earlier by FindChar and FindFont are invalid after this.
void CEudcDatabase::Clear() {
    m_chars.clear();
    m_fonts.clear();
    m_currentKind = 0;
    m_currentNumber = 0;
}

HRESULT CEudcDatabase::Load(const wchar_t* path, bool binaryForm) {
    if (!path) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    }
    LARGE_INTEGER size{};
    HRESULT hr;
    if (!GetFileSizeEx(file, &size)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        hr = REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    } else if (size.QuadPart >= 0x100000000LL) {
        // The reader takes a 32-bit size, so a file of 4 GiB or more is refused rather than having
        // its length cut.
        hr = REPORT_HR(E_DATA_DAMAGED);
    } else {
        // The parse starts from the font current at the end of the last load, and the values are
        // copied back afterwards even when reading fails.
        SParse parse{this, DebuggerMessageSink, nullptr, m_currentKind, m_currentNumber, {}};
        hr = ReadDefFile(file, static_cast<uint32_t>(size.QuadPart), binaryForm, kStatements, ForwardMessage,
                         &parse);
        m_currentKind = parse.Kind;
        m_currentNumber = parse.Number;
        m_building = parse.Building;
        if (FAILED(hr)) REPORT_HR(hr);
    }
    CloseHandle(file);
    return hr;
}

HRESULT CEudcDatabase::LoadMemory(const void* data, uint32_t size, bool binaryForm, DefMessageCallback callback,
                                  void* user) {
    if (!data) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Fail and ForwardMessage call the callback without testing it, so null has to be replaced
    // before the parse is built.
    if (!callback) callback = DebuggerMessageSink;
    SParse parse{this, callback, user, m_currentKind, m_currentNumber, {}};
    HRESULT hr = ReadDefMemory(data, size, binaryForm, kStatements, ForwardMessage, &parse);
    m_currentKind = parse.Kind;
    m_currentNumber = parse.Number;
    m_building = parse.Building;
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

// The returned pointer refers to the map's own record and survives later AddChar calls, but not
// Clear.
const SEudcChar* CEudcDatabase::FindChar(const wchar_t* placeholder) const {
    if (!placeholder) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    auto it = m_chars.find(placeholder);
    return it == m_chars.end() ? nullptr : &it->second;
}

bool CEudcDatabase::AddChar(const SEudcChar* record) {
    if (!record || !record->Placeholder[0] || m_chars.count(record->Placeholder)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    try {
        m_chars.emplace(record->Placeholder, *record);
    } catch (const std::bad_alloc&) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

// Kind and number together identify a font, so single-byte 3 and double-byte 3 can coexist. The
// pointer may dangle after the next AddFont, since the vector can move its elements.
const SEudcFont* CEudcDatabase::FindFont(uint8_t kind, uint8_t number) const {
    for (const SEudcFont& font : m_fonts)
        if (font.Kind == kind && font.Number == number) return &font;
    return nullptr;
}

bool CEudcDatabase::AddFont(const SEudcFont* font) {
    if (!font || FindFont(font->Kind, font->Number)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Running out of memory is turned into false here, which OnFont reports to the reader as
    // E_FAIL.
    try {
        m_fonts.push_back(*font);
    } catch (const std::bad_alloc&) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}
