// Definition files in the binary form "DTFA": the record reader and the compiler
// from the text form.
#include <cstdlib>
#include <cstring>

#include "Lib/app/CRC.h"
#include "Lib/user/DefFileFormA.h"
#include "Lib/user/DefFileLayout.h"
#include "Lib/app/File.h"

namespace {


const wchar_t kReadFailed[] = L"ファイル読み込みに失敗しました。";
const wchar_t kBroken[] = L"ファイルが壊れています。";

// A last error of 0 would convert to S_OK and make a failed write look successful, so E_FAIL takes
// its place.
HRESULT WriteFailure(const SSourceLocation& loc) {
    DWORD error = GetLastError();
    return ReportHResult(loc, error ? HRESULT_FROM_WIN32(error) : E_FAIL);
}

}  // namespace

// --- reading ---

HRESULT ReadDefDataCrc16(CDefSource& source, void* buffer, uint32_t count, uint16_t* crc) {
    // The count is checked before reading, so a file that ends too early gives E_FILE_END with
    // buffer and CRC untouched.
    if (count > source.Remaining()) {
        REPORT_ERR();
        return E_FILE_END;
    }
    HRESULT hr = source.Read(buffer, count);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (crc) UpdateCrc16(buffer, count, crc);
    return S_OK;
}

HRESULT ReadDefFileHeader(CDefSource& source, DefMessageCallback callback, void* user) {
    uint8_t header[DefLayout::kHeaderSize];
    uint16_t crc = 0;
    HRESULT hr = ReadDefDataCrc16(source, header, 4, &crc);
    // The first four bytes are read on their own, so that a short file of another kind gets the
    // wrong-format message and not a read failure.
    if (SUCCEEDED(hr)) {
        if (std::memcmp(header, DefLayout::kMagic, 4) != 0) {
            SendDefMessage(SRC_LOC, callback, user, L"異なるファイル形式か、ファイルが壊れています。");
            return E_DATA_DAMAGED;
        }
        hr = ReadDefDataCrc16(source, header + 4, DefLayout::kHeaderSize - 4, &crc);
    }
    if (FAILED(hr)) {
        SendDefMessage(SRC_LOC, callback, user, kReadFailed);
        return hr;
    }
    // The CRC runs on over both reads, including the stored CRC at the end, and an intact header
    // brings it to 0. The argument and statement records are checked the same way.
    if (crc != 0) {  // the CRC is checked before the version
        SendDefMessage(SRC_LOC, callback, user, kBroken);
        return E_DATA_DAMAGED;
    }
    if (DefLayout::GetU32(header + 4) != DefLayout::kVersion) {
        SendDefMessage(SRC_LOC, callback, user, L"未対応のファイルバージョンです。");
        return E_DATA_DAMAGED;
    }
    return S_OK;
}

// An argument is a fixed record followed by its text, each closed by a CRC of its own. The
// argument is filled in only after both have passed, so a failed call leaves it unchanged.
HRESULT ReadDefArgument(CDefSource& source, DefArgument* argument, DefMessageCallback callback, void* user) {
    uint8_t record[DefLayout::kArgumentSize];
    uint16_t crc = 0;
    HRESULT hr = ReadDefDataCrc16(source, record, sizeof(record), &crc);
    if (FAILED(hr)) {
        SendDefMessage(SRC_LOC, callback, user, kReadFailed);
        return hr;
    }
    const uint32_t length = DefLayout::GetU16(record + 2);
    // The length limit keeps the next read inside the text buffer, which has two spare bytes for
    // the stored CRC.
    if (crc != 0 || length > DefLayout::kMaxTextBytes) {
        SendDefMessage(SRC_LOC, callback, user, kBroken);
        return E_DATA_DAMAGED;
    }
    uint8_t text[DefLayout::kMaxTextBytes + 2];
    // The text's CRC starts afresh and covers the bytes in their masked form, so it is checked
    // before they are unmasked.
    crc = 0;
    hr = ReadDefDataCrc16(source, text, length + 2, &crc);
    if (FAILED(hr)) {
        SendDefMessage(SRC_LOC, callback, user, kReadFailed);
        return hr;
    }
    if (crc != 0) {
        SendDefMessage(SRC_LOC, callback, user, kBroken);
        return E_DATA_DAMAGED;
    }
    // Unmasks in place up to the first zero or the stored length, whichever comes first. "AB"
    // stored with its zero has length 3 and gives used = 2.
    uint32_t used = 0;
    while (used < length && (text[used] ^= DefLayout::kTextMask) != 0) ++used;
    // An empty text skips the conversion, which rejects a length of 0. With an explicit length no
    // zero is appended, so the next statement adds it; a failed conversion returns 0 and leaves an
    // empty text, still with S_OK.
    int n = used ? MultiByteToWideChar(932, 0, reinterpret_cast<const char*>(text), static_cast<int>(used),
                                       argument->Text, DEF_ARGUMENT_CHARS)
                 : 0;
    argument->Text[n > 0 ? n : 0] = 0;
    argument->Kind = DefLayout::GetU32(record + 4);
    return S_OK;
}

HRESULT ReadDefBinaryStatement(CDefSource& source, DefArgumentList& arguments, uint32_t* type,
                               DefMessageCallback callback, void* user) {
    // The list is emptied first and then grows as arguments are read, so after a failure it holds
    // those read before the bad one.
    arguments.clear();
    uint8_t record[DefLayout::kStatementSize];
    uint16_t crc = 0;
    HRESULT hr = ReadDefDataCrc16(source, record, sizeof(record), &crc);
    if (FAILED(hr)) {
        SendDefMessage(SRC_LOC, callback, user, kReadFailed);
        return hr;
    }
    if (crc != 0) {  // the tag itself is not compared: the CRC covers it
        SendDefMessage(SRC_LOC, callback, user, kBroken);
        return E_DATA_DAMAGED;
    }
    *type = DefLayout::GetU32(record + 4);
    const uint32_t count = DefLayout::GetU16(record + 8);
    for (uint32_t i = 0; i < count; ++i) {
        DefArgument argument;
        if (FAILED(hr = ReadDefArgument(source, &argument, callback, user))) return hr;
        arguments.push_back(argument);
    }
    return S_OK;
}

// --- writing ---

HRESULT WriteDefDataCrc16(HANDLE file, const void* buffer, uint32_t count, uint16_t* crc) {
    if (!WriteFileCrc16(file, buffer, count, crc)) return WriteFailure(SRC_LOC);
    return S_OK;
}

// The stored CRC is not summed itself, hence the null pointer. It has to follow directly behind
// the data it covers, because the reader runs its own CRC across both.
static HRESULT WriteCrc(HANDLE file, uint16_t crc) {
    uint8_t bytes[2];
    DefLayout::PutCrc(bytes, crc);
    return WriteDefDataCrc16(file, bytes, 2, nullptr);
}

HRESULT WriteDefFileHeader(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return REPORT_HR(E_INVALIDARG);
    uint8_t version[4];
    DefLayout::PutU32(version, DefLayout::kVersion);
    // One CRC spans magic and version, giving a header of 4 + 4 + 2 bytes.
    uint16_t crc = 0;
    HRESULT hr = WriteDefDataCrc16(file, DefLayout::kMagic, 4, &crc);
    if (SUCCEEDED(hr)) hr = WriteDefDataCrc16(file, version, 4, &crc);
    if (SUCCEEDED(hr)) hr = WriteCrc(file, crc);
    return hr;
}

HRESULT WriteDefArgument(HANDLE file, const wchar_t* text, uint32_t kind) {
    if (!text) return REPORT_HR(E_INVALIDARG);
    // Code page 932 with the terminating zero; a text of exactly 260 bytes is stored
    // without it (the reader stops at the stored length as well).
    char bytes[DefLayout::kMaxTextBytes + 1];
    // The length -1 converts the terminating zero too, so n counts it: "AB" gives 3 and an empty
    // text 1. A text that overflows even the spare byte gives 0 and is refused, not shortened.
    int n = WideCharToMultiByte(932, 0, text, -1, bytes, sizeof(bytes), nullptr, nullptr);
    if (n <= 0) return REPORT_HR(E_INVALIDARG);
    uint32_t length = static_cast<uint32_t>(n);
    if (length > DefLayout::kMaxTextBytes) length = DefLayout::kMaxTextBytes;  // only when the zero did not fit

    uint8_t record[DefLayout::kArgumentSize - 2];
    // The filler lies under the record's CRC, so it has to be set before the CRC is taken. Because
    // it varies, equal arguments can differ in their stored bytes.
    DefLayout::PutU16(record, static_cast<uint16_t>(std::rand() | 1));  // filler, ignored by the reader
    DefLayout::PutU16(record + 2, static_cast<uint16_t>(length));
    DefLayout::PutU32(record + 4, kind);
    uint16_t crc = 0;
    HRESULT hr = WriteDefDataCrc16(file, record, sizeof(record), &crc);
    if (SUCCEEDED(hr)) hr = WriteCrc(file, crc);
    if (FAILED(hr)) return hr;

    crc = 0;
    // Masks the text through a small buffer, leaving the converted bytes as they are. The CRC
    // carries over from piece to piece and sums the masked bytes, as the reader expects; the piece
    // size therefore does not affect the file.
    for (uint32_t done = 0; done < length;) {
        uint8_t piece[DefLayout::kWritePiece];
        uint32_t take = length - done < sizeof(piece) ? length - done : static_cast<uint32_t>(sizeof(piece));
        for (uint32_t i = 0; i < take; ++i)
            piece[i] = static_cast<uint8_t>(bytes[done + i]) ^ DefLayout::kTextMask;
        if (FAILED(hr = WriteDefDataCrc16(file, piece, take, &crc))) return hr;
        done += take;
    }
    return WriteCrc(file, crc);
}

HRESULT WriteDefStatement(HANDLE file, const DefArgument* first, const DefArgument* end, uint32_t type) {
    // A null or empty range means no arguments, which is how the end record is written.
    const size_t count = first && end > first ? static_cast<size_t>(end - first) : 0;
    // The count is checked before it is narrowed to the record's 16-bit field.
    if (file == INVALID_HANDLE_VALUE || file == nullptr || count > DefLayout::kMaxArguments)
        return REPORT_HR(E_INVALIDARG);
    uint8_t record[DefLayout::kStatementSize - 2];
    std::memcpy(record, DefLayout::kStatementTag, 4);
    DefLayout::PutU32(record + 4, type);
    DefLayout::PutU16(record + 8, static_cast<uint16_t>(count));
    uint16_t crc = 0;
    HRESULT hr = WriteDefDataCrc16(file, record, sizeof(record), &crc);
    if (SUCCEEDED(hr)) hr = WriteCrc(file, crc);
    // The arguments follow the statement record in order, and the reader relies on the stored
    // count to find them. The first failure ends the loop and leaves the statement partly written.
    for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = WriteDefArgument(file, first[i].Text, first[i].Kind);
    return hr;
}

// --- compiler ---

HRESULT CompileDefStream(HANDLE output, HANDLE input, uint32_t inputSize, DefMessageCallback callback, void* user) {
    // Empty input is refused before anything is written to the output.
    if (input == INVALID_HANDLE_VALUE || input == nullptr || inputSize == 0) return REPORT_HR(E_INVALIDARG);
    HRESULT hr = WriteDefFileHeader(output);
    if (FAILED(hr)) return hr;
    CDefSource source(input, inputSize);
    DefArgumentList arguments;
    uint32_t line = 1;
    // Number of blocks still open. With a single kind of brace a count is enough: "{ { }" ends at
    // 1 and fails at the end of the file, while a "}" at 0 fails at once.
    uint32_t open = 0;
    for (;;) {
        uint32_t type = DEF_END_OF_FILE;
        if (FAILED(hr = ReadDefStatement(source, arguments, &type, &line, callback, user))) return hr;
        switch (type) {
        case DEF_END_OF_FILE:
            if (open != 0) {
                SendDefMessage(SRC_LOC, callback, user,
                               L"%u 行目 : ブロック終端 '}' がありません。予期しないファイル終端です。", line);
                return E_DATA_DAMAGED;
            }
            // The end record is written without arguments, whatever the list holds, and only once
            // all blocks are closed.
            return WriteDefStatement(output, nullptr, nullptr, DEF_END_OF_FILE);
        case DEF_STATEMENT:
        case DEF_BLOCK_BEGIN:
        case DEF_BLOCK_END:
            // The statement is written before its brace is checked, so a failed compile leaves the
            // records so far in the output; only a success code marks a complete file.
            if (FAILED(hr = WriteDefStatement(output, arguments.data(), arguments.data() + arguments.size(), type)))
                return hr;
            if (type == DEF_BLOCK_BEGIN) ++open;
            if (type == DEF_BLOCK_END) {
                if (open == 0) {
                    SendDefMessage(SRC_LOC, callback, user, L"%u 行目 : 対応するブロック開始 '{' がありません。",
                                   line);
                    return E_DATA_DAMAGED;
                }
                --open;
            }
            break;
        default:
            REPORT_ERR();
            return E_DATA_DAMAGED;
        }
    }
}

HRESULT CompileDefFile(const wchar_t* outputPath, const wchar_t* inputPath, DefMessageCallback callback,
                       void* user) {
    if (!outputPath || !inputPath) return REPORT_HR(E_INVALIDARG);
    // An existing output is written from its start; its longer tail lies past the end record.
    HANDLE output = CreateFileW(outputPath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    // The output is already open without sharing, so naming the same file for both fails here,
    // before any byte of it is overwritten.
    HANDLE input = CreateFileW(inputPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    HRESULT hr;
    if (input == INVALID_HANDLE_VALUE) {
        hr = REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    } else {
        LARGE_INTEGER size{};
        // The size is narrowed to 32 bits for the compiler, so 4 GiB or more is refused:
        // 0x100000005 would otherwise pass as 5 bytes.
        if (!GetFileSizeEx(input, &size)) hr = REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
        else if (size.QuadPart >= 0x100000000LL) hr = REPORT_HR(E_DATA_DAMAGED);
        else hr = CompileDefStream(output, input, static_cast<uint32_t>(size.QuadPart), callback, user);
        CloseHandle(input);
    }
    CloseHandle(output);
    return hr;
}
