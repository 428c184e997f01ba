// Definition files: the byte source, the text tokenizer, statement dispatch against
// the keyword tables, and the messages. The binary form is in DefFileBinary.cpp.
#include "Lib/user/DefFileFormA.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>

// Turns definition data into handler calls: ReadDefSource pulls one statement at a time from a
// CDefSource, and Dispatch looks up its name in the keyword table in force, checks its arguments
// and runs the entry's handler. A '{' puts the entry's child table in force and '}' brings the
// outer one back, with SDefReader keeping that nesting between statements. The source's byte
// budget decides where the data ends in the normal way; running dry before that is a failure. In
// the binary form the header has to be read before the first statement. The first failure stops
// the reading, and handlers that have already run are not undone.
const wchar_t* const g_defEndBlockKeyword = L"$EndBlock";

namespace {

constexpr HRESULT kFormADamaged = static_cast<HRESULT>(0x8007049C);   // HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT)
constexpr HRESULT kFormAEndOfData = static_cast<HRESULT>(0x80070026);  // HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)

// The C locale's white space, fixed here so that the reading never depends on the locale.
bool IsSpaceByte(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The two ranges leave out 0xA1 to 0xDF, the single-byte half-width katakana, so a byte cannot be
// both a lead byte and a kana.
bool IsSjisLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHalfWidthKana(uint8_t c) { return c >= 0xA1 && c <= 0xDF; }
// Characters that continue an unquoted token; half-width katakana count as letters.
bool IsNameByte(uint8_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || IsHalfWidthKana(c); }

struct SToken {
    // Raw code page 932 bytes without quotes; they become wide text in TokenToText.
    std::string Bytes;
    // Tells the string "" from the end of the data, and a quoted ";" from a statement terminator,
    // since the bytes alone look the same.
    bool Quoted = false;
};

// Also returns S_OK when the budget runs out, so the caller has to Peek again to learn whether a
// byte follows.
HRESULT SkipSpaceAndComments(CDefSource& source, uint32_t* line) {
    for (;;) {
        uint8_t c;
        HRESULT hr = source.Peek(&c);
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        if (IsSjisLeadByte(c)) return S_OK;
        if (IsSpaceByte(c)) {
            source.Skip();
            // Counting the line feed alone makes a CR LF pair one line.
            if (c == '\n') ++*line;
            continue;
        }
        if (c != '#') return S_OK;
        source.Skip();
        // Bytes can be skipped singly here: the second byte of a Shift-JIS character starts at
        // 0x40, so it cannot be mistaken for a line break.
        for (;;) {  // the comment runs to the next line break, which is then skipped as white space
            hr = source.Peek(&c);
            if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
            if (c == '\r' || c == '\n') break;
            source.Skip();
        }
    }
}

HRESULT AppendTokenByte(SToken& token, uint8_t c) {
    // 260 bytes pass and the 261st fails. Code page 932 gives at most one wide character per byte,
    // so a token within this limit also fits DefArgument::Text.
    if (token.Bytes.size() >= DEF_TOKEN_BYTES) {
        REPORT_ERR();  // a token over 260 bytes
        return kFormADamaged;
    }
    token.Bytes.push_back(static_cast<char>(c));
    return S_OK;
}

// Reads up to the next single-byte double quote (the opening quote is already taken).
HRESULT ReadQuoted(CDefSource& source, SToken& token) {
    token.Quoted = true;
    for (;;) {
        uint8_t c;
        HRESULT hr = source.Peek(&c);
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;  // the budget ends the string
        source.Skip();
        if (c == '"') return S_OK;
        if (FAILED(hr = AppendTokenByte(token, c))) return hr;
        // A second byte may itself lie in the lead byte range, as in 0x83 0x83. Taking both bytes
        // together keeps the second from being read as a new lead byte that would swallow the
        // closing quote.
        if (!IsSjisLeadByte(c)) continue;
        hr = source.Peek(&c);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) {
            REPORT_ERR();  // a lead byte as the last byte of the budget
            return kFormADamaged;
        }
        source.Skip();
        if (FAILED(hr = AppendTokenByte(token, c))) return hr;
    }
}

// One token; an empty unquoted token means the budget is used up.
HRESULT ReadToken(CDefSource& source, uint32_t* line, SToken& token) {
    token.Bytes.clear();
    token.Quoted = false;
    HRESULT hr = SkipSpaceAndComments(source, line);
    if (FAILED(hr)) return hr;
    uint8_t c;
    hr = source.Peek(&c);
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    source.Skip();
    if (c == '"') return ReadQuoted(source, token);
    if (IsSjisLeadByte(c)) {
        REPORT_ERR();  // a two-byte character outside quotes
        return kFormADamaged;
    }
    token.Bytes.push_back(static_cast<char>(c));
    for (;;) {
        hr = source.Peek(&c);
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        // A quote directly after name bytes continues the same token: ab"c d" gives the single
        // string token with the bytes abc d.
        if (c == '"') {
            source.Skip();
            return ReadQuoted(source, token);
        }
        if (!IsNameByte(c)) return S_OK;  // read again as the start of the next token
        source.Skip();
        if (FAILED(hr = AppendTokenByte(token, c))) return hr;
    }
}

bool AllBytes(const std::string& text, size_t from, bool (*test)(uint8_t)) {
    if (from >= text.size()) return false;  // at least one
    for (size_t i = from; i < text.size(); ++i)
        if (!test(static_cast<uint8_t>(text[i]))) return false;
    return true;
}

// Accepts "0b101", "0o17" and "0x1F" as well as decimal digits. A sign goes with decimal only:
// "-12" passes, "-0x10" stops at the 'x'. A leading zero before further digits is refused from
// three characters on, so "012" fails while "07" passes.
bool IsNumberToken(const std::string& t) {
    if (t.empty()) return false;
    if (t[0] == '0' && t.size() >= 2) {
        switch (t[1]) {
        case 'b': case 'B': return AllBytes(t, 2, [](uint8_t c) { return c == '0' || c == '1'; });
        case 'o': case 'O': return AllBytes(t, 2, [](uint8_t c) { return c >= '0' && c <= '7'; });
        case 'x': case 'X': return AllBytes(t, 2, [](uint8_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
        default:
            if (t.size() >= 3) return false;
        }
    }
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    for (; i < t.size(); ++i)
        if (!IsAsciiDigit(static_cast<uint8_t>(t[i]))) return false;
    return true;
}

// Token bytes (code page 932) to the argument text.
void TokenToText(const std::string& bytes, wchar_t* text) {
    int n = 0;
    if (!bytes.empty())
        n = MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), text, DEF_ARGUMENT_CHARS);
    text[n > 0 ? n : 0] = 0;
}

const wchar_t* StatementName(const DefArgument* first, const DefArgument* end, const wchar_t* fallback) {
    return first != end ? first->Text : fallback;
}

// State of one read.
struct SDefReader {
    // Table for the present nesting level; FindKeyword searches no other.
    const DefKeyword* Current;
    // Tables of the enclosing levels, one for each open block, innermost last. Empty means the
    // reading is at the top level.
    std::vector<const DefKeyword*> Stack;
    // Advanced through the pointer given to ReadDefStatement; the binary reader does not receive
    // it.
    uint32_t Line = 1;
    DefMessageCallback Callback;
    // Handed to the statement handlers as well as to the message callback, so both must expect the
    // same object.
    void* User;
};

// The comparison is case-sensitive and the first match wins. A keyword of an outer table is not
// found inside a block unless the child table lists it too. A miss has already been reported when
// null comes back, so callers just return a failure.
const DefKeyword* FindKeyword(SDefReader& reader, const wchar_t* keyword) {
    for (const DefKeyword* entry = reader.Current; entry->Keyword; ++entry)
        if (wcscmp(entry->Keyword, keyword) == 0) return entry;
    SendDefMessage(SRC_LOC, reader.Callback, reader.User, L"%u 行目 : %s は無効な識別子です。", reader.Line, keyword);
    return nullptr;
}

// Walks the arguments and the signature letters side by side, starting at argument 1 because
// argument 0 is the name. With signature "sn", the statement name "a" 5 ; uses up both letters and
// passes, while name "a" ; leaves the 'n' over and fails with E_FAIL. A null signature counts as
// an empty one.
HRESULT CheckArguments(SDefReader& reader, const DefKeyword& entry, const DefArgument* first, const DefArgument* end,
                       const wchar_t* name) {
    const wchar_t* letter = entry.Signature ? entry.Signature : L"";
    const size_t count = static_cast<size_t>(end - first);
    for (size_t k = 1; k < count; ++k) {
        if (*letter == 0) {  // reported once for each extra argument; the statement is still handled
            SendDefMessage(SRC_LOC, reader.Callback, reader.User, L"%u 行目 : %s の引数が多すぎます。", reader.Line,
                           name);
            continue;
        }
        const uint32_t kind = first[k].Kind;
        const unsigned index = static_cast<unsigned>(k);
        switch (*letter) {
        // Accepts this and all later arguments at once, so letters after a '*' are not checked
        // once an argument reaches it.
        case L'*': return S_OK;
        case L'?': break;
        case L'i':
            if (kind != DEF_KIND_IDENTIFIER) {
                SendDefMessage(SRC_LOC, reader.Callback, reader.User,
                               L"%u 行目 : %s : 第 %u 引数は識別子でなければなりません。", reader.Line, name, index);
                return kFormADamaged;
            }
            break;
        case L's':
            if (kind != DEF_KIND_STRING) {
                SendDefMessage(SRC_LOC, reader.Callback, reader.User,
                               L"%u 行目 : %s : 第 %u 引数は文字列でなければなりません。", reader.Line, name, index);
                return kFormADamaged;
            }
            break;
        case L'n':
            if (kind != DEF_KIND_NUMBER) {
                SendDefMessage(SRC_LOC, reader.Callback, reader.User,
                               L"%u 行目 : %s : 第 %u 引数は数値でなければなりません。", reader.Line, name, index);
                return kFormADamaged;
            }
            break;
        // The mistake is in the keyword table and not in the data, hence a message without a line
        // number. It shows up when an argument reaches the bad letter.
        default:
            SendDefMessage(SRC_LOC, reader.Callback, reader.User,
                           L"%s : フォーマット定義に無効な文字 %c が含まれています。", name, *letter);
            return kFormADamaged;
        }
        ++letter;
    }
    // Letters left over stand for missing arguments, except '*', which may match none at all.
    for (; *letter; ++letter) {
        if (*letter != L'*') {
            SendDefMessage(SRC_LOC, reader.Callback, reader.User, L"%u 行目 : %s の引数が足りません。", reader.Line,
                           name);
            return E_FAIL;
        }
    }
    return S_OK;
}

// An entry without a handler is accepted silently. A failure from the handler is reported here and
// then passed up, which ends the whole read.
HRESULT CallHandler(const DefKeyword& entry, const DefArgument* first, const DefArgument* end, uint32_t type,
                    void* user) {
    if (!entry.Handler) return S_OK;
    HRESULT hr = entry.Handler(first, end, type, user);
    if (FAILED(hr)) REPORT_HR(hr);
    return hr;
}

// For A { B ; } the name A is looked up in the outer table, which is then pushed while A's
// children become current. B is looked up among those children, and '}' pops the outer table
// again. The handlers get pointers into the argument list, which the next statement overwrites, so
// they must copy what they want to keep.
HRESULT Dispatch(SDefReader& reader, const DefArgumentList& arguments, uint32_t type) {
    const DefArgument* first = arguments.data();
    const DefArgument* end = first + arguments.size();
    HRESULT hr;
    switch (type) {
    case DEF_STATEMENT: {
        if (first == end) return S_OK;  // a lone ";" is an empty statement
        const DefKeyword* entry = FindKeyword(reader, first->Text);
        if (!entry) return E_FAIL;
        if (FAILED(hr = CheckArguments(reader, *entry, first, end, first->Text))) return hr;
        return CallHandler(*entry, first, end, DEF_STATEMENT, reader.User);
    }
    case DEF_BLOCK_BEGIN: {
        const DefKeyword* entry = nullptr;
        if (first != end) {  // a lone "{" names no block
            if (!(entry = FindKeyword(reader, first->Text))) return E_FAIL;
        }
        // A keyword can open a block only if its entry has a child table; the test comes before
        // the handler, so a wrong '{' has no effect on the caller's data.
        if (!entry || !entry->Children) {
            SendDefMessage(SRC_LOC, reader.Callback, reader.User, L"%u 行目 : 無効なブロック開始 '{' です。",
                           reader.Line);
            return kFormADamaged;
        }
        if (FAILED(hr = CheckArguments(reader, *entry, first, end, first->Text))) return hr;
        // The handler runs before the nesting changes, so a refused block leaves Current and Stack
        // as they were.
        if (FAILED(hr = CallHandler(*entry, first, end, DEF_BLOCK_BEGIN, reader.User))) return hr;
        reader.Stack.push_back(reader.Current);
        reader.Current = entry->Children;
        return S_OK;
    }
    case DEF_BLOCK_END: {
        if (reader.Stack.empty()) {
            SendDefMessage(SRC_LOC, reader.Callback, reader.User, L"対応するブロック開始がありません。");
            return kFormADamaged;
        }
        // Looked up in the child table, before the outer one is restored. Each child table
        // therefore needs this entry, with or without a handler, or its block cannot be closed.
        const DefKeyword* entry = FindKeyword(reader, g_defEndBlockKeyword);
        if (!entry) return E_FAIL;
        // Arguments may stand before the '}'. The first of them then serves as the name in
        // messages and is skipped by the argument check like any other name.
        const wchar_t* name = StatementName(first, end, g_defEndBlockKeyword);
        if (FAILED(hr = CheckArguments(reader, *entry, first, end, name))) return hr;
        if (FAILED(hr = CallHandler(*entry, first, end, DEF_BLOCK_END, reader.User))) return hr;
        reader.Current = reader.Stack.back();
        reader.Stack.pop_back();
        return S_OK;
    }
    default:
        REPORT_ERR();
        return E_INVALIDARG;
    }
}

}  // namespace

// --- byte source ---

CDefSource::CDefSource(HANDLE file, uint32_t budget)
    : m_file(file), m_data(m_buffer), m_budget(budget), m_pos(0), m_fill(0), m_pending(S_OK) {}

// The memory is used in place, as a buffer already filled to its full size, so it must outlive the
// source. Null data gives a budget of 0, which Peek answers with S_FALSE.
CDefSource::CDefSource(const void* data, uint32_t size)
    : m_file(INVALID_HANDLE_VALUE), m_data(static_cast<const uint8_t*>(data)), m_budget(data ? size : 0), m_pos(0),
      m_fill(data ? size : 0), m_pending(S_OK) {}

// Replaces the buffer's contents, so it may be called only when all buffered bytes are taken. With
// a budget of 5000 on a file of 4500 bytes, the first fill gets 4096; the second asks for 904,
// gets 404 and returns S_OK with the end of data noted in m_pending. The third call returns that
// failure.
HRESULT CDefSource::Fill() {
    if (FAILED(m_pending)) return m_pending;
    if (m_file == INVALID_HANDLE_VALUE || m_data != m_buffer) return kFormAEndOfData;
    // Asking for no more than the remaining budget keeps data that follows the definition part in
    // the same file from being read.
    const DWORD want = m_budget < sizeof(m_buffer) ? m_budget : static_cast<DWORD>(sizeof(m_buffer));
    DWORD done = 0;
    // Clears any older error, so that a zero after a failed read really means that no code was
    // set.
    SetLastError(0);
    if (!ReadFile(m_file, m_buffer, want, &done, nullptr)) {
        DWORD error = GetLastError();
        // HRESULT_FROM_WIN32(0) would be S_OK and hide the failure, so a missing error code
        // becomes the end of data.
        m_pending = error ? HRESULT_FROM_WIN32(error) : kFormAEndOfData;
        done = 0;
    } else if (done < want) {
        m_pending = kFormAEndOfData;  // the file is shorter than the budget
    }
    m_pos = 0;
    m_fill = done;
    // Both callers make sure that the budget is above zero, so zero bytes means that one of the
    // branches above has set m_pending.
    if (done == 0) return m_pending;
    return S_OK;
}

HRESULT CDefSource::Peek(uint8_t* byte) {
    // The budget is tested before the buffer, so its regular end is S_FALSE without another read.
    // *byte is left untouched then, as it is on failure.
    if (m_budget == 0) return S_FALSE;
    if (m_pos >= m_fill) {
        HRESULT hr = Fill();
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return hr;
        }
    }
    *byte = m_data[m_pos];
    return S_OK;
}

// Position and budget must move together; otherwise the next fill would ask for the wrong number
// of bytes. Without a buffered byte nothing happens.
void CDefSource::Skip() {
    if (m_pos < m_fill && m_budget > 0) {
        ++m_pos;
        --m_budget;
    }
}

HRESULT CDefSource::Read(void* buffer, uint32_t count) {
    // A count beyond the budget is refused before anything is taken. A failure further down comes
    // after part of the bytes may have been copied and used up.
    if (count > m_budget) return kFormAEndOfData;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        if (m_pos >= m_fill) {
            HRESULT hr = Fill();
            if (FAILED(hr)) return hr;
        }
        // Takes what the buffer still holds and loops for the rest, so one request may span
        // several fills: with 10 bytes buffered, a request for 16 copies 10, refills and copies 6.
        uint32_t take = m_fill - m_pos < count ? m_fill - m_pos : count;
        std::memcpy(out, m_data + m_pos, take);
        out += take;
        m_pos += take;
        m_budget -= take;
        count -= take;
    }
    return S_OK;
}

// --- messages ---

void SendDefMessage(const SSourceLocation& loc, DefMessageCallback callback, void* user, const wchar_t* format, ...) {
    // wvsprintfW writes at most 1024 characters including the terminator, so this buffer is large
    // enough for any message.
    wchar_t text[DEF_FORMAT_CHARS];
    va_list args;
    va_start(args, format);
    int n = wvsprintfW(text, format, args);  // wide %s and %c
    va_end(args);
    if (n < 0) n = 0;
    text[n < static_cast<int>(DEF_FORMAT_CHARS) ? n : DEF_FORMAT_CHARS - 1] = 0;
    // The finished text is passed as an argument to "%ls" in the other branch, because a '%' taken
    // from the data must not act as a format.
    if (callback) callback(loc, text, user);
    else DebugPrint(loc, L"%ls", text);
    LogReport(loc, REPORT_ERROR, L"error");
}

void DefDebugMessageSink(const SSourceLocation& loc, const wchar_t* text, void*) { DebugPrint(loc, L"%ls", text); }

// --- text form ---

HRESULT ReadDefStatement(CDefSource& source, DefArgumentList& arguments, uint32_t* type, uint32_t* line,
                         DefMessageCallback callback, void* user) {
    // The list holds one statement, without its terminator: Name 1 { gives the arguments Name and
    // 1 with type DEF_BLOCK_BEGIN.
    arguments.clear();
    SToken token;
    for (;;) {
        HRESULT hr = ReadToken(source, line, token);
        if (FAILED(hr)) return hr;
        if (!token.Quoted) {
            // The end of the data is a normal result between statements, but an error once a
            // statement has begun.
            if (token.Bytes.empty()) {
                if (arguments.empty()) {
                    *type = DEF_END_OF_FILE;
                    return S_OK;
                }
                SendDefMessage(SRC_LOC, callback, user,
                               L"%u 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。", *line);
                return kFormADamaged;
            }
            // Reached for unquoted tokens only, so a quoted ";" or "{" stays an ordinary string
            // argument.
            if (token.Bytes.size() == 1) {
                switch (token.Bytes[0]) {
                case ';': *type = DEF_STATEMENT; return S_OK;
                case '{': *type = DEF_BLOCK_BEGIN; return S_OK;
                case '}': *type = DEF_BLOCK_END; return S_OK;
                default: break;
                }
            }
        }
        DefArgument argument;
        TokenToText(token.Bytes, argument.Text);
        // Only a quoted token can still be empty here, and it gets its kind without looking at the
        // head byte.
        const uint8_t head = token.Bytes.empty() ? 0 : static_cast<uint8_t>(token.Bytes[0]);
        // Quoting is tested first, so "12" in quotes is a string and not a number.
        if (token.Quoted) argument.Kind = DEF_KIND_STRING;
        else if (head >= 0x80 || IsAsciiLetter(head) || head == '_') argument.Kind = DEF_KIND_IDENTIFIER;
        else if (IsNumberToken(token.Bytes)) argument.Kind = DEF_KIND_NUMBER;
        else {
            SendDefMessage(SRC_LOC, callback, user, L"%u 行目 : \"%s\" は使用できない文字を含んでいます。", *line,
                           argument.Text);
            return kFormADamaged;
        }
        arguments.push_back(argument);
    }
}

// --- reading a whole file ---

HRESULT ReadDefSource(CDefSource& source, bool binary, const DefKeyword* table, DefMessageCallback callback,
                      void* user) {
    // Data of zero bytes is refused as a bad argument, whereas data holding nothing but spaces and
    // comments reads successfully without a handler call.
    if (source.Remaining() == 0 || !table) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    SDefReader reader{table, {}, 1, callback, user};
    HRESULT hr;
    if (binary && FAILED(hr = ReadDefFileHeader(source, callback, user))) return hr;
    DefArgumentList arguments;
    for (;;) {
        uint32_t type = DEF_END_OF_FILE;
        hr = binary ? ReadDefBinaryStatement(source, arguments, &type, callback, user)
                    : ReadDefStatement(source, arguments, &type, &reader.Line, callback, user);
        if (FAILED(hr)) return hr;
        if (type == DEF_END_OF_FILE) {
            // A table still on the stack means a '{' without its '}'. The handlers for the open
            // blocks have run by then, but their closing handlers have not.
            if (!reader.Stack.empty()) {
                SendDefMessage(SRC_LOC, callback, user,
                               L"%u 行目 : ブロック終端がありません。予期しないファイル終端です。", reader.Line);
                return kFormADamaged;
            }
            return S_OK;
        }
        if (FAILED(hr = Dispatch(reader, arguments, type))) return hr;
    }
}

HRESULT ReadDefFile(HANDLE file, uint32_t budget, bool binary, const DefKeyword* table, DefMessageCallback callback,
                    void* user) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr || budget == 0 || !table) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The handle stays open and belongs to the caller. After an early failure its position may lie
    // beyond the last statement handled, because of the read-ahead.
    CDefSource source(file, budget);
    return ReadDefSource(source, binary, table, callback, user);
}

HRESULT ReadDefMemory(const void* data, uint32_t size, bool binary, const DefKeyword* table,
                      DefMessageCallback callback, void* user) {
    if (!data || size == 0 || !table) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CDefSource source(data, size);
    return ReadDefSource(source, binary, table, callback, user);
}

HRESULT ReadDefFileByName(const wchar_t* path, bool binary, const DefKeyword* table, DefMessageCallback callback,
                          void* user) {
    if (!path) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    LARGE_INTEGER size{};
    HRESULT hr;
    // The budget has 32 bits, so a size of 0x100000000 would be cut to 0 by the cast; such files
    // are refused first. An empty file goes on to ReadDefFile and comes back as E_INVALIDARG.
    if (!GetFileSizeEx(file, &size)) hr = REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    else if (size.QuadPart >= 0x100000000LL) hr = REPORT_HR(kFormADamaged);
    else hr = ReadDefFile(file, static_cast<uint32_t>(size.QuadPart), binary, table, callback, user);
    // Each path after a successful open sets hr and arrives here instead of returning, so the
    // handle is closed once.
    CloseHandle(file);
    return hr;
}

// --- formatting ---

bool FormatDefStatement(wchar_t* buffer, const DefArgument* first, const DefArgument* end, uint32_t type) {
    if (!buffer) return false;
    size_t used = 0;
    bool fits = true;
    // Keeps used at 2047 or less, which leaves room for the terminator. With used at 2040, a text
    // of 10 characters is cut to 7 and used becomes 2047; later calls then copy nothing.
    auto append = [&](const wchar_t* text) {
        size_t n = wcslen(text);
        if (used + n >= DEF_FORMAT_CHARS) {
            n = DEF_FORMAT_CHARS - 1 - used;
            fits = false;
        }
        wmemcpy(buffer + used, text, n);
        used += n;
    };
    // Strings get their quotes back so that their kind survives when the text is read again. The
    // loop stops after the first cut.
    for (const DefArgument* a = first; a != end && fits; ++a) {
        if (a->Kind == DEF_KIND_STRING) {
            append(L"\"");
            append(a->Text);
            append(L"\" ");
        } else {
            append(a->Text);
            append(L" ");
        }
    }
    // Any other type, such as DEF_END_OF_FILE, gets no terminator, and the text ends after the
    // last argument's space.
    switch (type) {
    case DEF_STATEMENT: append(L";\n"); break;
    case DEF_BLOCK_BEGIN: append(L"{\n"); break;
    case DEF_BLOCK_END: append(L"}\n"); break;
    default: break;
    }
    buffer[used] = 0;
    return fits;
}
