// Factories, result-code mapping and small utilities of the picture codec module.
#include "Lib/user/wag/WagCodec.h"

#include <new>

#include "Lib/app/Report.h"
#include "Lib/user/wag/JpegLoader.h"
#include "Lib/user/wag/JpegWriter.h"
#include "Lib/user/wag/Png.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"

// Accepts major version 1, held in the upper 16 bits, with minor version 0 or 1 in bits 8 to 15;
// the lowest byte is ignored. So 0x101FF passes, 0x10200 fails on the minor version and 0x20000 on
// the major one.
int CheckWagInterfaceVersion(uint32_t version) {
    if (version < 0x10000 || version > 0x1FFFF) return WAG_E_VERSION_MAJOR;
    if ((version & 0xFF00) >= 0x200) return WAG_E_VERSION_MINOR;
    return WAG_OK;
}

uint32_t GetWagInterfaceVersion() { return WAG_INTERFACE_VERSION; }

HRESULT WagErrorToHResult(int code) {
    // Indexed by result code, so the entries must stay in the order of the codes. A code added
    // without its entry would leave a 0 at the end of the table, which reads as success. Values of
    // the form 0x8007xxxx carry a Win32 error in the low half, as 0x80070002 does for a file not
    // found.
    static const uint32_t kTable[WAG_RESULT_LAST + 1] = {
        0x00000000, 0x80004005, 0x8007000E, 0x80004005, 0x80070057, 0x8007000D, 0x8007006E, 0x8007049C,
        0x8007049C, 0x8007049C, 0x8007001E, 0x8007001D, 0x80004005, 0x80004005, 0x80004005, 0x80004005,
        0x80004005, 0x8007049C, 0x80004005, 0x8007049C, 0x80004004, 0x80070019, 0x8007000D, 0x80004005,
        0x80004005, 0x80004005, 0x8007049C, 0x80004005, 0x8007000D, 0x80004005, 0x80004005, 0x8007049C,
        0x8007049C, 0x80004005, 0x8007000D, 0x8007049C, 0x8007049C, 0x80004005, 0x80004001, 0x80070005,
        0x80070020, 0x80070002, 0x80070003,
    };
    // Keeps codes outside the table from being used as an index.
    if (code < 0 || code > WAG_RESULT_LAST) return E_FAIL;
    return static_cast<HRESULT>(kTable[code]);
}

int Win32ErrorToWagResult(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return WAG_E_FILE_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND: return WAG_E_PATH_NOT_FOUND;
    case ERROR_ACCESS_DENIED: return WAG_E_ACCESS_DENIED;
    case ERROR_SHARING_VIOLATION: return WAG_E_SHARING;
    default: return WAG_E_OPEN;
    }
}

namespace {

// Checks the version first, so a caller with the wrong version gets that answer even when out is
// null, and out is not written. When memory runs out, out receives null along with
// WAG_E_NO_MEMORY. The caller owns the object and gives it back through the matching release
// function.
template <class TObject, class TInterface>
int CreateCodecObject(uint32_t version, TInterface** out) {
    const int code = CheckWagInterfaceVersion(version);
    if (code != WAG_OK) return code;
    if (out == nullptr) return WAG_E_DESCRIPTION;
    *out = new (std::nothrow) TObject();
    return *out != nullptr ? WAG_OK : WAG_E_NO_MEMORY;
}

}  // namespace

// Never succeeds and never writes to out; a valid version and pointer still end in
// WAG_E_NOT_IMPLEMENTED.
int CreateReservedCodec(uint32_t version, void** out) {
    const int code = CheckWagInterfaceVersion(version);
    if (code != WAG_OK) return code;
    return out != nullptr ? WAG_E_NOT_IMPLEMENTED : WAG_E_DESCRIPTION;
}
void ReleaseReservedCodec(void*) {}

int CreatePngLoader(uint32_t version, IPngLoader** out) { return CreateCodecObject<CPngLoader>(version, out); }
// The interface's virtual destructor makes this run the cleanup in CPngLoader. Null is allowed, as
// delete ignores it.
void ReleasePngLoader(IPngLoader* loader) { delete loader; }
int CreatePngWriter(uint32_t version, IPngWriter** out) { return CreateCodecObject<CPngWriter>(version, out); }
void ReleasePngWriter(IPngWriter* writer) { delete writer; }
int CreatePng(uint32_t version, IPng** out) { return CreateCodecObject<CPng>(version, out); }
void ReleasePng(IPng* png) { delete png; }
int CreateJpegLoader(uint32_t version, IJpegLoader** out) { return CreateCodecObject<CJpegLoader>(version, out); }
void ReleaseJpegLoader(IJpegLoader* loader) { delete loader; }
int CreateJpegWriter(uint32_t version, IJpegWriter** out) { return CreateCodecObject<CJpegWriter>(version, out); }
void ReleaseJpegWriter(IJpegWriter* writer) { delete writer; }

// A failed load returns its own code before the save is attempted. The four coordinates fill
// SWagRect in the order left, top, right, bottom.
int CopyPngFileRect(const wchar_t* destination, const wchar_t* source, int32_t left, int32_t top, int32_t right,
                    int32_t bottom) {
    CPng png;
    int code = png.LoadFromPath(source, nullptr, nullptr, nullptr, nullptr);
    if (code != WAG_OK) return code;
    const SWagRect rect = {left, top, right, bottom};
    return png.SaveToPath(destination, &rect, nullptr, nullptr, nullptr, nullptr);
}

// The container's byte mapping: a stored byte s is (b XOR mask) rotated left by 3 bits.
namespace {
constexpr uint8_t kScrambleMask = 0xA7;
}

// Undoes ScrambleBytes in place by reversing its steps: rotate right by 3 first, then XOR. The
// stored byte 0x37 rotates to 0xE6 and becomes 0x41. Each byte is handled on its own, so a buffer
// may be processed in pieces of any size.
uint32_t UnscrambleBytes(void* buffer, uint32_t length, uint32_t, uint32_t) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t s = bytes[i];
        bytes[i] = static_cast<uint8_t>(((s >> 3) | (s << 5)) ^ kScrambleMask);
    }
    return length;
}

// The XOR must come before the rotation to match UnscrambleBytes: 0x41 becomes 0xE6 and is stored
// as 0x37. A second call scrambles again and does not restore the data.
uint32_t ScrambleBytes(void* buffer, uint32_t length) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i] ^ kScrambleMask);
        bytes[i] = static_cast<uint8_t>((b << 3) | (b >> 5));
    }
    return length;
}

namespace {
constexpr uint32_t kMixSeedA = 0x2F6B4C91;
constexpr uint32_t kMixSeedB = 0x7D13A5E3;
constexpr uint32_t kMixRange = 1025;  // results 0 to 1024

// Needs bits from 1 to 31, because 0 would shift a 32-bit value by 32, which is undefined.
uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }
}  // namespace

// Two running sums over the bytes, each rotated after every byte, so that the order of the bytes
// counts as well as their values.
bool WagMixDigest(const void* bytes, uint32_t length, uint32_t* a, uint32_t* b) {
    // Null bytes are refused even with a length of 0. A valid pointer with length 0 leaves the
    // seeds as they are and gives 180 and 201, their remainders modulo 1025.
    if (bytes == nullptr || a == nullptr || b == nullptr) return false;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    uint32_t sum = kMixSeedA;
    uint32_t mix = kMixSeedB;
    for (uint32_t i = 0; i < length; ++i) {
        // The second sum takes in the first one already updated for this byte, so swapping these
        // two lines would change the results.
        sum = RotateLeft(sum + in[i], 7);
        mix = RotateLeft(mix ^ sum, 13) + in[i];
    }
    *a = sum % kMixRange;
    *b = mix % kMixRange;
    return true;
}

// Fills 4 * n bytes of the table by repeating the key, so the table must have that much room. A
// 5-byte key with n of 3 writes 12 bytes: the key twice, then its first two bytes. With n of 0
// nothing is written and the result is still true.
bool WagBuildKeyTable(void* table, const void* key, uint32_t keyLength, uint32_t n) {
    if (table == nullptr || key == nullptr || keyLength == 0) return false;
    uint8_t* out = static_cast<uint8_t*>(table);
    const uint8_t* in = static_cast<const uint8_t*>(key);
    // Computed in 64 bits, since 4 * n would wrap in 32 bits once n reaches 0x40000000.
    const uint64_t count = uint64_t{4} * n;
    for (uint64_t i = 0; i < count; ++i) out[i] = in[i % keyLength];
    return true;
}

// Zero means carry on, which is how CPngLoader::Cancelled reads the result.
int NeverCancel(void*) { return 0; }
int NoProgress(uint32_t, uint32_t, void*) { return 0; }

int RewindFileToStart(void* file) {
    // Moving to offset 0 returns 0 on success, so the failure value cannot be mistaken for a
    // position.
    if (SetFilePointer(static_cast<HANDLE>(file), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        REPORT_ERR();
        return WAG_E_SEEK;
    }
    return WAG_OK;
}

// Returns to the stored start instead of the beginning of the file, so a picture that begins at
// offset 4096 is read from there again. The 64-bit call also reaches starts beyond 4 GiB.
int RewindFileToPosition(void* position) {
    const SFileReadPosition* at = static_cast<SFileReadPosition*>(position);
    LARGE_INTEGER start;
    start.QuadPart = at->Start;
    if (!SetFilePointerEx(at->File, start, nullptr, FILE_BEGIN)) {
        REPORT_ERR();
        return WAG_E_SEEK;
    }
    return WAG_OK;
}
