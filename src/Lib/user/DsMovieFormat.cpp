/*
 * Reads, decodes and builds the movie files of the movie library, all in memory. Parsing walks the
 * frames by their size words and yields an index of offsets; decoding takes the same file image
 * with that index and inflates one frame at a time. A frame's CRC is checked only when it is
 * decoded, so a parsed movie can still hold damaged frames. Encoding applies the same header
 * limits as parsing.
 */
#include "Lib/user/DsMovieFormat.h"

#include <zlib.h>

#include <cstring>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/Crc16.h"

namespace {

using ByteOrder::AppendCrc;
using ByteOrder::AppendU16;
using ByteOrder::AppendU32;
using ByteOrder::GetU16;
using ByteOrder::GetU32;

bool HeaderValuesOk(const SDsMovieHeader& h) {
    return h.Width >= 1 && h.Width <= kDsMovieMaxEdge && h.Height >= 1 && h.Height <= kDsMovieMaxEdge &&
           h.FrameCount >= 1 && h.FrameCount <= kDsMovieMaxFrames && h.RateNumerator >= 1 &&
           h.RateNumerator <= kDsMovieMaxRate && h.RateDenominator >= 1 && h.RateDenominator <= kDsMovieMaxRate;
}

}  // namespace

HRESULT ParseDsMovie(const uint8_t* data, size_t size, SDsMovieIndex* index) {
    if (!data || !index) return E_INVALIDARG;
    // The upper bound keeps every offset and size within the 32-bit numbers of the index.
    if (size < kDsMovieHeaderSize || size > 0x7FFFFFFF) return E_DSMOVIE_DAMAGED;
    if (std::memcmp(data, "DSMV", 4) != 0 || GetU16(data + 4) != kDsMovieVersion ||
        UpdateCrc16(data, kDsMovieHeaderSize, nullptr) != 0)
        return E_DSMOVIE_DAMAGED;
    // Filled aside and moved out at the end, so a refused file leaves *index as it was.
    SDsMovieIndex parsed;
    parsed.Header.Width = GetU32(data + 8);
    parsed.Header.Height = GetU32(data + 12);
    parsed.Header.FrameCount = GetU32(data + 16);
    parsed.Header.RateNumerator = GetU32(data + 20);
    parsed.Header.RateDenominator = GetU32(data + 24);
    if (!HeaderValuesOk(parsed.Header)) return E_DSMOVIE_DAMAGED;
    size_t at = kDsMovieHeaderSize;
    for (uint32_t n = 0; n < parsed.Header.FrameCount; ++n) {
        // at never passes size, so size - at cannot wrap. A first frame of 100 packed bytes has
        // its size word at 32 and its data at 36, and the next frame starts at 138.
        if (size - at < 4) return E_DSMOVIE_DAMAGED;
        const uint32_t packed = GetU32(data + at);
        // Comparing with what is left, instead of adding to at, keeps a huge packed size from
        // overflowing; the last test leaves room for the CRC.
        if (packed == 0 || packed > size - at - 4 || size - at - 4 - packed < 2) return E_DSMOVIE_DAMAGED;
        parsed.Offsets.push_back(static_cast<uint32_t>(at + 4));
        parsed.Sizes.push_back(packed);
        at += 4 + static_cast<size_t>(packed) + 2;
    }
    if (at != size) return E_DSMOVIE_DAMAGED;  // bytes after the last frame
    *index = std::move(parsed);
    return S_OK;
}

HRESULT DecodeDsMovieFrame(const uint8_t* data, size_t size, const SDsMovieIndex& index, uint32_t n,
                           std::vector<uint8_t>& pixels) {
    if (!data || n >= index.Offsets.size()) return E_INVALIDARG;
    const size_t offset = index.Offsets[n], packed = index.Sizes[n];
    if (offset < 4 || offset + packed + 2 > size) return E_DSMOVIE_DAMAGED;
    // The CRC runs from the size word, 4 bytes before the data, through the stored CRC behind it:
    // 4 + packed + 2 bytes.
    if (UpdateCrc16(data + offset - 4, static_cast<uint32_t>(packed + 6), nullptr) != 0) return E_DSMOVIE_DAMAGED;
    const uLongf expected = static_cast<uLongf>(index.Header.Width) * index.Header.Height * 4;
    try {
        pixels.resize(expected);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // uncompress takes the room in produced and gives back the bytes written; a picture that comes
    // out short is refused too.
    uLongf produced = expected;
    if (uncompress(pixels.data(), &produced, data + offset, static_cast<uLong>(packed)) != Z_OK ||
        produced != expected)
        return E_DSMOVIE_DAMAGED;
    return S_OK;
}

HRESULT EncodeDsMovie(const SDsMovieHeader& header, const std::vector<std::vector<uint8_t>>& frames,
                      std::vector<uint8_t>& file) {
    if (!HeaderValuesOk(header) || frames.size() != header.FrameCount) return E_INVALIDARG;
    const size_t frameBytes = static_cast<size_t>(header.Width) * header.Height * 4;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'D', 'S', 'M', 'V'});
    AppendU16(out, kDsMovieVersion);
    AppendU16(out, 0);
    AppendU32(out, header.Width);
    AppendU32(out, header.Height);
    AppendU32(out, header.FrameCount);
    AppendU32(out, header.RateNumerator);
    AppendU32(out, header.RateDenominator);
    AppendU16(out, 0);
    AppendCrc(out, UpdateCrc16(out.data(), static_cast<uint32_t>(out.size()), nullptr));
    for (const auto& frame : frames) {
        if (frame.size() != frameBytes) return E_INVALIDARG;
        // compressBound gives the worst case; compress2 then puts the real size in packedSize, and
        // only that much is stored.
        uLongf packedSize = compressBound(static_cast<uLong>(frameBytes));
        std::vector<uint8_t> packed(packedSize);
        if (compress2(packed.data(), &packedSize, frame.data(), static_cast<uLong>(frameBytes), 9) != Z_OK)
            return E_FAIL;
        const size_t start = out.size();
        AppendU32(out, static_cast<uint32_t>(packedSize));
        out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
        AppendCrc(out, UpdateCrc16(out.data() + start, static_cast<uint32_t>(out.size() - start), nullptr));
    }
    // The caller's file changes only once all frames are encoded.
    file.swap(out);
    return S_OK;
}
