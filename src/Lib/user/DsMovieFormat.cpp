#include "Lib/user/DsMovieFormat.h"

#include <zlib.h>

#include <cstring>

namespace {

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutCrc(std::vector<uint8_t>& out, uint16_t crc) {
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
}

bool HeaderValuesOk(const SDsMovieHeader& h) {
    return h.Width >= 1 && h.Width <= kDsMovieMaxEdge && h.Height >= 1 && h.Height <= kDsMovieMaxEdge &&
           h.FrameCount >= 1 && h.FrameCount <= kDsMovieMaxFrames && h.RateNumerator >= 1 &&
           h.RateNumerator <= kDsMovieMaxRate && h.RateDenominator >= 1 && h.RateDenominator <= kDsMovieMaxRate;
}

}  // namespace

uint16_t DsMovieCrc16(const void* data, size_t length, uint16_t crc) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

HRESULT ParseDsMovie(const uint8_t* data, size_t size, SDsMovieIndex* index) {
    if (!data || !index) return E_INVALIDARG;
    if (size < kDsMovieHeaderSize || size > 0x7FFFFFFF) return E_DSMOVIE_DAMAGED;
    if (std::memcmp(data, "DSMV", 4) != 0 || ReadU16(data + 4) != kDsMovieVersion ||
        DsMovieCrc16(data, kDsMovieHeaderSize, 0) != 0)
        return E_DSMOVIE_DAMAGED;
    SDsMovieIndex parsed;
    parsed.Header.Width = ReadU32(data + 8);
    parsed.Header.Height = ReadU32(data + 12);
    parsed.Header.FrameCount = ReadU32(data + 16);
    parsed.Header.RateNumerator = ReadU32(data + 20);
    parsed.Header.RateDenominator = ReadU32(data + 24);
    if (!HeaderValuesOk(parsed.Header)) return E_DSMOVIE_DAMAGED;
    size_t at = kDsMovieHeaderSize;
    for (uint32_t n = 0; n < parsed.Header.FrameCount; ++n) {
        if (size - at < 4) return E_DSMOVIE_DAMAGED;
        const uint32_t packed = ReadU32(data + at);
        if (packed == 0 || packed > size - at - 4 || size - at - 4 - packed < 2) return E_DSMOVIE_DAMAGED;
        parsed.Offsets.push_back(static_cast<uint32_t>(at + 4));
        parsed.Sizes.push_back(packed);
        at += 4 + static_cast<size_t>(packed) + 2;
    }
    *index = std::move(parsed);
    return S_OK;
}

HRESULT DecodeDsMovieFrame(const uint8_t* data, size_t size, const SDsMovieIndex& index, uint32_t n,
                           std::vector<uint8_t>& pixels) {
    if (!data || n >= index.Offsets.size()) return E_INVALIDARG;
    const size_t offset = index.Offsets[n], packed = index.Sizes[n];
    if (offset < 4 || offset + packed + 2 > size) return E_DSMOVIE_DAMAGED;
    if (DsMovieCrc16(data + offset - 4, packed + 6, 0) != 0) return E_DSMOVIE_DAMAGED;
    const uLongf expected = static_cast<uLongf>(index.Header.Width) * index.Header.Height * 4;
    try {
        pixels.resize(expected);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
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
    PutU16(out, kDsMovieVersion);
    PutU16(out, 0);
    PutU32(out, header.Width);
    PutU32(out, header.Height);
    PutU32(out, header.FrameCount);
    PutU32(out, header.RateNumerator);
    PutU32(out, header.RateDenominator);
    PutU16(out, 0);
    PutCrc(out, DsMovieCrc16(out.data(), out.size(), 0));
    for (const auto& frame : frames) {
        if (frame.size() != frameBytes) return E_INVALIDARG;
        uLongf packedSize = compressBound(static_cast<uLong>(frameBytes));
        std::vector<uint8_t> packed(packedSize);
        if (compress2(packed.data(), &packedSize, frame.data(), static_cast<uLong>(frameBytes), 9) != Z_OK)
            return E_FAIL;
        const size_t start = out.size();
        PutU32(out, static_cast<uint32_t>(packedSize));
        out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
        PutCrc(out, DsMovieCrc16(out.data() + start, out.size() - start, 0));
    }
    file.swap(out);
    return S_OK;
}
