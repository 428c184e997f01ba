/*
 * Reads and writes whole blocks of a file while feeding a CRC, and computes MD5 digests. The
 * digest can be built piece by piece through Init, Update and Final, or in one pass over a heap
 * buffer by CalcMD5OfBuffer; both routes end in Transform, which folds one 64-byte block into four
 * state words. Two helpers turn a digest into hexadecimal text and back.
 */
#include "Lib/app/CRC.h"

#include <cstdlib>
#include <cstring>

#include "Lib/app/Report.h"

// Reports a failed or short transfer; a short one leaves a meaningful last error.
static void ReportTransferFailure(const SSourceLocation& loc, DWORD shortError) {
    // Fetched before the reporting calls, which could change it, and put back after them so that
    // the caller still finds the cause.
    DWORD error = GetLastError();
    if (error != 0) {
        ReportHResult(loc, HRESULT_FROM_WIN32(error));
        SetLastError(error);
    } else {
        LogReport(loc, REPORT_ERROR, L"error");
        SetLastError(shortError);
    }
}

bool ReadFileCrc16(HANDLE file, void* buffer, uint32_t count, uint16_t* crc) {
    DWORD done = 0;
    // Cleared because a read that meets the end of the file succeeds with a short count; a stale
    // code would then be reported as the cause.
    SetLastError(0);
    if (!ReadFile(file, buffer, count, &done, nullptr) || done != count) {
        ReportTransferFailure(SRC_LOC, ERROR_HANDLE_EOF);
        return false;
    }
    // The CRC moves on only after a complete transfer, so a failed call leaves the running value
    // as it was.
    if (crc) UpdateCrc16(buffer, count, crc);
    return true;
}

bool WriteFileCrc16(HANDLE file, const void* buffer, uint32_t count, uint16_t* crc) {
    DWORD done = 0;
    SetLastError(0);
    if (!WriteFile(file, buffer, count, &done, nullptr) || done != count) {
        ReportTransferFailure(SRC_LOC, ERROR_WRITE_FAULT);
        return false;
    }
    if (crc) UpdateCrc16(buffer, count, crc);
    return true;
}

// --- MD5 (RFC 1321) ---

namespace {

// The shifts in kShift run from 4 to 23, so neither shift here reaches 32, which would be
// undefined.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                        14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
const uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Reads the block as sixteen little-endian words and runs 64 steps in four rounds of 16, each
// round with its own mixing function and its own order of words. The result is added to the old
// state, which chains the blocks.
void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16) |
               (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
        else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
        else { f = c ^ (b | ~d); g = (7 * i) % 16; }
        uint32_t next = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = d; d = c; c = b; b = next;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
}

void PutLe32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

CMD5::CMD5() { std::memset(m_text, 0, sizeof(m_text)); Init(); }
CMD5::~CMD5() = default;

void CMD5::Init() {
    std::memset(&m_ctx, 0, sizeof(m_ctx));
    std::memcpy(m_ctx.State, kInitialState, sizeof(kInitialState));
}

// Takes input of any length in any number of calls. Between calls Waiting stays below 64 and
// Buffer holds the bytes that have not yet filled a block. Null data is refused even with length
// 0, and so is input that would push the 32-bit Total past its range; a refusal changes nothing.
bool CMD5::Update(const void* data, uint32_t length) {
    if (!data) return false;
    if (length > 0xFFFFFFFFu - m_ctx.Total) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_ctx.Total += length;
    if (m_ctx.Waiting) {
        uint32_t take = std::min<uint32_t>(64 - m_ctx.Waiting, length);
        std::memcpy(m_ctx.Buffer + m_ctx.Waiting, bytes, take);
        m_ctx.Waiting += take;
        bytes += take;
        length -= take;
        // Still short of a block, so all input has been taken. Otherwise the buffer is folded in
        // and emptied before whole blocks are read straight from the input.
        if (m_ctx.Waiting < 64) return true;
        Transform(m_ctx.State, m_ctx.Buffer);
        m_ctx.Waiting = 0;
    }
    for (; length >= 64; bytes += 64, length -= 64) Transform(m_ctx.State, bytes);
    std::memcpy(m_ctx.Buffer, bytes, length);
    m_ctx.Waiting = length;
    return true;
}

bool CMD5::Final(uint8_t digest[16]) const {
    if (!digest) return false;
    // Padding is done on a copy, so the running context stays usable: more data may follow, and a
    // second call gives the same digest.
    SContext ctx = m_ctx;
    ctx.Buffer[ctx.Waiting++] = 0x80;
    // The last 8 bytes of the final block hold the length. With 56 bytes waiting, the 0x80 mark
    // makes 57, so this block is filled with zeros and the length goes into another one.
    if (ctx.Waiting > 56) {
        std::memset(ctx.Buffer + ctx.Waiting, 0, 64 - ctx.Waiting);
        Transform(ctx.State, ctx.Buffer);
        ctx.Waiting = 0;
    }
    std::memset(ctx.Buffer + ctx.Waiting, 0, 56 - ctx.Waiting);
    // The length is stored in bits: the low word is Total times 8, the high word the three bits
    // shifted out.
    PutLe32(ctx.Buffer + 56, ctx.Total << 3);
    PutLe32(ctx.Buffer + 60, ctx.Total >> 29);
    Transform(ctx.State, ctx.Buffer);
    for (int i = 0; i < 4; ++i) PutLe32(digest + i * 4, ctx.State[i]);
    return true;
}

// The text lives in the object and is overwritten by the next call.
const wchar_t* CMD5::GetText() {
    uint8_t digest[16];
    Final(digest);
    FormatMD5Text(m_text, digest);
    return m_text;
}

bool FormatMD5Text(wchar_t* text, const uint8_t digest[16]) {
    if (!text || !digest) return false;
    // Each call writes two digits and a terminator, which the next pair overwrites; text needs
    // room for 33 characters.
    for (int i = 0; i < 16; ++i) swprintf(text + i * 2, 3, L"%02x", digest[i]);
    text[32] = 0;
    return true;
}

// Needs 32 hexadecimal digits of either case; a shorter text fails at its terminator, and
// characters after the 32nd are not looked at. On bad input the digest keeps the digits read so
// far.
HRESULT ParseMD5Text(uint8_t digest[16], const wchar_t* text) {
    if (!digest || !text) return E_INVALIDARG;
    std::memset(digest, 0, 16);
    for (int i = 0; i < 32; ++i) {
        wchar_t c = text[i];
        int v;
        if (c >= L'0' && c <= L'9') v = c - L'0';
        else if (c >= L'a' && c <= L'f') v = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') v = c - L'A' + 10;
        else return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        digest[i / 2] |= static_cast<uint8_t>((i % 2 == 0) ? v << 4 : v);
    }
    return S_OK;
}

// Pads the caller's buffer in place, so it must come from the malloc family. It may move, and the
// caller still owns it; if it cannot grow, the old block stays valid.
bool CalcMD5OfBuffer(uint8_t** buffer, uint32_t length, uint32_t state[4]) {
    if (!buffer || !*buffer || !state) return false;
    uint32_t rest = length % 64;
    // Padding is 1 to 64 bytes, so the 0x80 mark always fits. Length 3 gives 53 and a total of 64;
    // length 60 gives 60 and a total of 128.
    uint32_t pad = rest < 56 ? 56 - rest : 120 - rest;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(*buffer, static_cast<size_t>(length) + pad + 8));
    if (!grown) return false;
    *buffer = grown;
    grown[length] = 0x80;
    std::memset(grown + length + 1, 0, pad - 1);
    PutLe32(grown + length + pad, length << 3);
    PutLe32(grown + length + pad + 4, length >> 29);
    std::memcpy(state, kInitialState, sizeof(kInitialState));
    for (uint32_t offset = 0; offset < length + pad + 8; offset += 64) Transform(state, grown + offset);
    return true;
}
