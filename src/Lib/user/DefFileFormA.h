// Definition files: statements ("name args ;"), blocks ("name args { ... }") in a
// Shift-JIS text form or the compiled binary form "DTFA". The reader checks every
// statement against the caller's keyword table and calls the entry's handler; it
// builds nothing itself. Syntax errors go to the caller's message callback as
// Japanese text carrying the line number.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Lib/app/Report.h"

constexpr uint32_t DEF_ARGUMENT_CHARS = 260;   // characters of one argument text
constexpr uint32_t DEF_TOKEN_BYTES = 260;      // bytes of one token of the text form
constexpr uint32_t DEF_FORMAT_CHARS = 2048;    // buffer of FormatDefStatement and of a message

// Kind of an argument.
enum : uint32_t { DEF_KIND_IDENTIFIER = 0, DEF_KIND_STRING = 1, DEF_KIND_NUMBER = 2 };

// Statement type returned by the statement readers and passed to the handlers.
enum : uint32_t { DEF_STATEMENT = 0, DEF_BLOCK_BEGIN = 1, DEF_BLOCK_END = 2, DEF_END_OF_FILE = 3 };

// One token of a statement; argument 0 is the statement's name.
struct DefArgument {
    wchar_t Text[DEF_ARGUMENT_CHARS + 1];
    uint32_t Kind;
};
using DefArgumentList = std::vector<DefArgument>;

using DefStatementHandler = HRESULT (*)(const DefArgument* first, const DefArgument* end, uint32_t type, void* user);
using DefMessageCallback = void (*)(const SSourceLocation& loc, const wchar_t* text, void* user);

// One entry of a keyword table; a table ends with an entry whose keyword is null.
// Signature letters check arguments 1, 2, ...: "i" identifier, "s" string, "n" number,
// "?" any one, "*" any further arguments; its end means no further argument.
struct DefKeyword {
    const wchar_t* Keyword;
    const wchar_t* Signature;
    DefStatementHandler Handler;
    const DefKeyword* Children;  // table valid inside a block opened by this keyword, or null
};

// Keyword of the entry of a child table whose handler runs when its block closes ("$EndBlock").
extern const wchar_t* const g_defEndBlockKeyword;

// Bytes of a definition file: from an open handle's current position within a byte
// budget, or from memory. Reads from the handle go through a small read-ahead buffer
// that never takes more than the budget; a failed or short read is reported when the
// reader reaches the byte where it happened.
class CDefSource {
public:
    CDefSource(HANDLE file, uint32_t budget);
    CDefSource(const void* data, uint32_t size);
    // Any typed pointer is memory: only a bare handle reads a file. (Without this a non-const
    // byte pointer would convert to HANDLE sooner than to const void*.)
    template <class T>
    CDefSource(T* data, uint32_t size) : CDefSource(static_cast<const void*>(data), size) {}
    CDefSource(const CDefSource&) = delete;
    CDefSource& operator=(const CDefSource&) = delete;

    uint32_t Remaining() const { return m_budget; }
    // S_OK with the next byte, S_FALSE when the budget is used up, or the read's failure.
    HRESULT Peek(uint8_t* byte);
    void Skip();  // after a successful Peek
    // Exactly count bytes; 0x80070026 when they are not there.
    HRESULT Read(void* buffer, uint32_t count);

private:
    HRESULT Fill();

    HANDLE m_file;
    const uint8_t* m_data;
    uint32_t m_budget;  // bytes not yet taken, the buffered ones included
    uint32_t m_pos;
    uint32_t m_fill;
    HRESULT m_pending;  // failure met by the last fill, returned once the buffer is used up
    uint8_t m_buffer[4096];
};

// Reading.
HRESULT ReadDefFile(HANDLE file, uint32_t budget, bool binary, const DefKeyword* table, DefMessageCallback callback,
                    void* user);
HRESULT ReadDefFileByName(const wchar_t* path, bool binary, const DefKeyword* table, DefMessageCallback callback,
                          void* user);
// The same on a file image in memory.
HRESULT ReadDefMemory(const void* data, uint32_t size, bool binary, const DefKeyword* table,
                      DefMessageCallback callback, void* user);
HRESULT ReadDefSource(CDefSource& source, bool binary, const DefKeyword* table, DefMessageCallback callback,
                      void* user);

// Statement readers of the two forms. *line counts the text form's lines (from 1).
HRESULT ReadDefStatement(CDefSource& source, DefArgumentList& arguments, uint32_t* type, uint32_t* line,
                         DefMessageCallback callback, void* user);
HRESULT ReadDefFileHeader(CDefSource& source, DefMessageCallback callback, void* user);
HRESULT ReadDefBinaryStatement(CDefSource& source, DefArgumentList& arguments, uint32_t* type,
                               DefMessageCallback callback, void* user);
HRESULT ReadDefArgument(CDefSource& source, DefArgument* argument, DefMessageCallback callback, void* user);
HRESULT ReadDefDataCrc16(CDefSource& source, void* buffer, uint32_t count, uint16_t* crc);

// Writing the binary form.
HRESULT CompileDefFile(const wchar_t* outputPath, const wchar_t* inputPath, DefMessageCallback callback,
                       void* user);
HRESULT CompileDefStream(HANDLE output, HANDLE input, uint32_t inputSize, DefMessageCallback callback, void* user);
HRESULT WriteDefFileHeader(HANDLE file);
HRESULT WriteDefStatement(HANDLE file, const DefArgument* first, const DefArgument* end, uint32_t type);
HRESULT WriteDefArgument(HANDLE file, const wchar_t* text, uint32_t kind);
HRESULT WriteDefDataCrc16(HANDLE file, const void* buffer, uint32_t count, uint16_t* crc);

// A statement as text ("name arg \"string\" ;\n") in a buffer of DEF_FORMAT_CHARS
// characters; false when it had to be cut to fit.
bool FormatDefStatement(wchar_t* buffer, const DefArgument* first, const DefArgument* end, uint32_t type);
// A ready-made message callback: the text goes to the debug output.
void DefDebugMessageSink(const SSourceLocation& loc, const wchar_t* text, void* user);

// Sends one formatted message to the callback (or the debug output) and logs "error".
void SendDefMessage(const SSourceLocation& loc, DefMessageCallback callback, void* user, const wchar_t* format,
                    ...);
