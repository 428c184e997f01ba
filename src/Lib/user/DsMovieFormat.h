// The movie file of the movie library ("mv%04u.dat"): a header and a run of frames, each
// frame a deflated picture of 4-byte B, G, R, A pixels, rows top-down. Shared by the
// library's reader and the writer tool.
//
// Header (32 bytes): "DSMV", version (u16, 1), flags (u16, 0), width, height (u32,
// 1..2048), frame count (u32, 1..65536), rate numerator and denominator (u32, 1..1000;
// frames per second = numerator / denominator), reserved (u16, 0), CRC-16 of the 30 bytes
// before it, high byte first.
// Frame: packed size (u32), the deflated pixels, CRC-16 of size and packed bytes, high
// byte first. All numbers little-endian.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

constexpr uint32_t kDsMovieHeaderSize = 32;
constexpr uint16_t kDsMovieVersion = 1;
constexpr uint32_t kDsMovieMaxEdge = 2048;
constexpr uint32_t kDsMovieMaxFrames = 65536;
constexpr uint32_t kDsMovieMaxRate = 1000;

struct SDsMovieHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t FrameCount = 0;
    uint32_t RateNumerator = 0;
    uint32_t RateDenominator = 0;
};

// Where each frame's packed bytes lie inside the file image.
struct SDsMovieIndex {
    SDsMovieHeader Header;
    std::vector<uint32_t> Offsets;  // of the packed bytes
    std::vector<uint32_t> Sizes;
};

// Damaged movie data: bad magic or version, values out of range, lengths past the end,
// bytes after the last frame, failing CRCs, pixels that do not inflate to the frame's size.
constexpr HRESULT E_DSMOVIE_DAMAGED = static_cast<HRESULT>(0x8007049C);

// Checks the header and every frame's framing (not the pixels); the last frame must end the file.
HRESULT ParseDsMovie(const uint8_t* data, size_t size, SDsMovieIndex* index);
// Inflates frame n into width x height x 4 bytes.
HRESULT DecodeDsMovieFrame(const uint8_t* data, size_t size, const SDsMovieIndex& index, uint32_t n,
                           std::vector<uint8_t>& pixels);
// Builds a whole file from frames of width x height x 4 bytes B, G, R, A.
HRESULT EncodeDsMovie(const SDsMovieHeader& header, const std::vector<std::vector<uint8_t>>& frames,
                      std::vector<uint8_t>& file);
