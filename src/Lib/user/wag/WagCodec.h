// The picture codec module's public face: result codes, interface version, the records and
// callbacks shared by its decoders and encoders, and the factories that make its objects.
#pragma once
#include <windows.h>
#include <cstdint>

// Result codes of every codec operation; WagErrorToHResult turns them into HRESULTs.
enum EWagResult : int {
    WAG_OK = 0,
    WAG_E_FAIL = 1,
    WAG_E_NO_MEMORY = 2,
    WAG_E_VERSION_MAJOR = 3,
    WAG_E_ARGUMENT = 4,
    WAG_E_DESCRIPTION = 5,
    WAG_E_OPEN = 6,
    WAG_E_SIGNATURE = 7,
    WAG_E_UNSUPPORTED = 8,
    WAG_E_DAMAGED = 9,
    WAG_E_READ = 10,
    WAG_E_WRITE = 11,
    WAG_E_BUFFER_SMALL = 12,
    WAG_E_DECODER_STRUCT = 13,
    WAG_E_ENCODER_STRUCT = 14,
    WAG_E_INFO_STRUCT = 15,
    WAG_E_NO_CALLBACKS = 16,
    WAG_E_EMPTY_RECT = 17,
    WAG_E_PNG_LIBRARY = 18,
    WAG_E_NO_PICTURE = 19,
    WAG_E_CANCELLED = 20,
    WAG_E_SEEK = 21,
    WAG_E_RECORD_SIZE = 22,
    WAG_E_NOT_OPEN = 23,
    WAG_E_INDEX = 24,
    WAG_E_VERSION_MINOR = 25,
    WAG_E_CONTAINER_VERSION = 26,
    WAG_E_CHUNK_NOT_FOUND = 30,
    WAG_E_COLOR_SPACE = 31,
    WAG_E_CONVERSION = 32,
    WAG_E_JPEG_LIBRARY = 33,
    WAG_E_NO_DATA = 34,
    WAG_E_NOT_IMPLEMENTED = 38,
    WAG_E_ACCESS_DENIED = 39,
    WAG_E_SHARING = 40,
    WAG_E_FILE_NOT_FOUND = 41,
    WAG_E_PATH_NOT_FOUND = 42,
    WAG_RESULT_LAST = 42,
};

// The largest picture the decoders take, PNG and JPEG alike: nothing wider than the widest
// texture a device makes can be shown, and a strip (pictures stacked one above the other) may be
// taller. A larger header is refused as damaged before anything is allocated for it.
constexpr uint32_t WAG_MAX_PICTURE_WIDTH = 16384;
constexpr uint32_t WAG_MAX_PICTURE_HEIGHT = 65536;
inline bool WagPictureSizeAllowed(uint32_t width, uint32_t height) {
    return width <= WAG_MAX_PICTURE_WIDTH && height <= WAG_MAX_PICTURE_HEIGHT;
}
// True when a buffer of width x height pixels of the given size can be addressed: its byte
// count, and so every row offset into it, fits in 31 bits on both architectures. Even a picture
// within the bounds above may not fit (16384 x 65536 pixels of 4 bytes are 4 GiB).
inline bool WagPictureBytesFit(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    return uint64_t{width} * height * bytesPerPixel <= 0x7FFFFFFFu;
}

// Interface version 0x00MMmmpp; the module implements 1.1.1.
constexpr uint32_t WAG_INTERFACE_VERSION = 0x10101;

// Read function of the decoders: on entry *count is the capacity (JPEG) or the exact count wanted
// (PNG); on return it holds the bytes delivered. Non-zero is a failure.
using WagReadFn = int (*)(void* buffer, uint32_t* count, uint32_t stage, void* user);
// Puts the stream back at the picture's first byte; non-zero is a failure.
using WagRewindFn = int (*)(void* user);
// Write function of the encoders; non-zero is a failure.
using WagWriteFn = int (*)(const void* bytes, uint32_t length, uint32_t stage, void* user);
using WagFlushFn = int (*)(void* user);
// Asked before decoded rows; non-zero stops the decode with WAG_E_CANCELLED.
using WagCancelFn = int (*)(void* data);
// Row progress of the PNG picture object.
using WagProgressFn = int (*)(uint32_t row, uint32_t height, void* user);

// One decoded pixel handed to a caller's pixel function.
struct SWagPixel {
    uint32_t Width;
    uint32_t Height;
    uint32_t X;
    uint32_t Y;
    uint8_t R, G, B, A;
};
using WagPixelFn = void (*)(const SWagPixel* pixel, void* user);

// One pixel asked of a caller by an encoder; X and Y count from the rectangle's corner, Left and
// Top are that corner in the caller's picture. The caller fills Bytes in the order of the colour type.
struct SWagPixelRequest {
    uint32_t Width;
    uint32_t Height;
    uint32_t X;
    uint32_t Y;
    int32_t Left;
    int32_t Top;
    uint8_t Bytes[4];
};
using WagPixelRequestFn = void (*)(SWagPixelRequest* request, void* user);

// Rectangle with right and bottom exclusive.
struct SWagRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
};

// User record of the *ReadFileAt / *RewindFileAt callbacks: a file handle and the picture's offset.
struct SFileReadPosition {
    HANDLE File;
    int64_t Start;
};

class IJpegLoader;
class IJpegWriter;
class IPngLoader;
class IPngWriter;
class IPng;

int CheckWagInterfaceVersion(uint32_t version);
uint32_t GetWagInterfaceVersion();
HRESULT WagErrorToHResult(int code);
int Win32ErrorToWagResult(DWORD error);

int CreateReservedCodec(uint32_t version, void** out);
void ReleaseReservedCodec(void* codec);
int CreatePngLoader(uint32_t version, IPngLoader** out);
void ReleasePngLoader(IPngLoader* loader);
int CreatePngWriter(uint32_t version, IPngWriter** out);
void ReleasePngWriter(IPngWriter* writer);
int CreatePng(uint32_t version, IPng** out);
void ReleasePng(IPng* png);
int CreateJpegLoader(uint32_t version, IJpegLoader** out);
void ReleaseJpegLoader(IJpegLoader* loader);
int CreateJpegWriter(uint32_t version, IJpegWriter** out);
void ReleaseJpegWriter(IJpegWriter* writer);

// Loads a PNG file and saves a rectangle of it as another PNG file.
int CopyPngFileRect(const wchar_t* destination, const wchar_t* source, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);

// The container's byte unscramble step, in place; returns length.
uint32_t UnscrambleBytes(void* buffer, uint32_t length, uint32_t offset, uint32_t reserved);
// The inverse mapping, for writers of containers.
uint32_t ScrambleBytes(void* buffer, uint32_t length);

// Two key functions of the container format: WagMixDigest derives two numbers from 0 to 1024
// from a byte string, WagBuildKeyTable fills 4 x n table bytes with the key repeated. Both
// answer false when an argument is missing.
bool WagMixDigest(const void* bytes, uint32_t length, uint32_t* a, uint32_t* b);
bool WagBuildKeyTable(void* table, const void* key, uint32_t keyLength, uint32_t n);

// The callback used when a caller gives none.
int NeverCancel(void* data);
// Rewind callbacks of the decoders' file readers: to the start of a file handle, or to the
// start position of an SFileReadPosition.
int RewindFileToStart(void* file);
int RewindFileToPosition(void* position);
int NoProgress(uint32_t row, uint32_t height, void* user);

static_assert(sizeof(SWagPixel) == 20, "pixel record: four 32-bit values and four bytes");
static_assert(sizeof(SWagPixelRequest) == 28, "pixel request: six 32-bit values and four bytes");
static_assert(sizeof(SWagRect) == 16, "rectangle: four 32-bit values");
