// Row converters: every decoded row goes through one of these into a caller's buffer.
#include "Lib/user/wag/PixelBuffer.h"

#include <cstring>

#include "Lib/user/wag/WagCodec.h"

// Zeroing first leaves shifts, KeepMask and Column at 0 until CompletePixelBufferDesc derives them
// from the masks and the kind.
void InitPixelBufferDesc(SPixelBufferDesc* desc, uint8_t* pixels, int32_t pitch, uint32_t kind,
                         uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    std::memset(desc, 0, sizeof(*desc));
    desc->Size = sizeof(SPixelBufferDesc);
    desc->Pixels = pixels;
    desc->Pitch = pitch;
    desc->Kind = kind;
    desc->BytesPerPixel = bytesPerPixel;
    desc->Masks[0] = red;
    desc->Masks[1] = green;
    desc->Masks[2] = blue;
    desc->Masks[3] = alpha;
    // The memset leaves 0 here, which ConvertRow would take as channel-select mode, so normal
    // conversion needs an explicit -1.
    desc->Select = -1;
}

// Finds the lowest and highest set bit of the mask and treats everything between them as the
// channel. For 0xF800 in a 2-byte pixel lo is 11, hi is 15 and width is 5, so a sample goes right
// by 3 and left by 11.
void GetChannelShifts(uint32_t mask, uint32_t bytesPerPixel, uint8_t* rightShift, uint8_t* leftShift) {
    // Mask bits beyond the pixel are dropped. A 4-byte pixel skips this, because shifting a 32-bit
    // 1 by 32 is undefined.
    if (bytesPerPixel < 4) mask &= (1u << (8 * bytesPerPixel)) - 1;
    *rightShift = 0;
    *leftShift = 0;
    // An absent channel keeps both shifts at 0; the bit searches below need at least one set bit
    // to stop.
    if (mask == 0) return;
    int lo = 0;
    while (!(mask & (1u << lo))) ++lo;
    int hi = 31;
    while (!(mask & (1u << hi))) --hi;
    const int width = hi - lo + 1;
    // For a span over 8 bits, 8 - width would be negative, so both shifts stay 0.
    if (width > 8) return;
    *rightShift = static_cast<uint8_t>(8 - width);
    *leftShift = static_cast<uint8_t>(lo);
}

// Has to succeed before a row converter uses the description, since the converters check nothing
// themselves. The size is compared first because the other fields only mean something when the
// caller built the same structure.
int CompletePixelBufferDesc(SPixelBufferDesc* desc, bool jpegKinds) {
    if (desc->Size != sizeof(SPixelBufferDesc)) return WAG_E_RECORD_SIZE;
    // Applies to every kind, even the one that writes nothing. A negative pitch passes, and the
    // signed row arithmetic in the converters then walks upwards in memory.
    if (desc->Pixels == nullptr || desc->Pitch == 0) return WAG_E_DESCRIPTION;
    if (desc->BytesPerPixel < 1 || desc->BytesPerPixel > 4) return WAG_E_DESCRIPTION;
    if (jpegKinds) {
        if (desc->Kind != PIXEL_KIND_DIRECT && desc->Kind != PIXEL_KIND_NONE) return WAG_E_DESCRIPTION;
    } else if (desc->Kind < PIXEL_KIND_DIRECT || desc->Kind > PIXEL_KIND_NONE) {
        return WAG_E_DESCRIPTION;
    }
    switch (desc->Kind) {
    case PIXEL_KIND_DIRECT:
    case PIXEL_KIND_COLOR_TABLE:
        for (int c = 0; c < 4; ++c)
            GetChannelShifts(desc->Masks[c], desc->BytesPerPixel, &desc->RightShift[c], &desc->LeftShift[c]);
        // Bits that no mask claims survive a conversion. Masks 0x00FF0000, 0x0000FF00 and
        // 0x000000FF with no alpha give 0xFF000000, so the top byte of each pixel is kept.
        desc->KeepMask = ~(desc->Masks[0] | desc->Masks[1] | desc->Masks[2] | desc->Masks[3]);
        // Columns 1 to 4 of the converter table are ordered by bytes per pixel, so the size serves
        // directly as the column. The colour-table kind gets column 0, where picture rows are
        // ignored.
        desc->Column = desc->Kind == PIXEL_KIND_DIRECT ? static_cast<int32_t>(desc->BytesPerPixel) : 0;
        break;
    case PIXEL_KIND_TWO_CHANNEL:
        desc->KeepMask = ~(desc->Masks[0] | desc->Masks[1]);
        desc->Column = PIXEL_COLUMN_NONE;
        break;
    case PIXEL_KIND_PALETTE_INDEX:
        // CopyIndexes copies one byte per pixel, so any other pixel size would not match the row
        // layout.
        if (desc->BytesPerPixel != 1) return WAG_E_DESCRIPTION;
        desc->Column = PIXEL_COLUMN_INDEX_COPY;
        break;
    default:
        desc->Column = PIXEL_COLUMN_NONE;
        break;
    }
    return WAG_OK;
}

// Stops at the first failure: earlier descriptions are then already completed and later ones are
// untouched.
int PreparePixelBufferDescs(uint32_t count, SPixelBufferDesc* descs, bool skipEmpty) {
    for (uint32_t i = 0; i < count; ++i) {
        // This test comes before the size check, so a skipped entry may have any Size; its derived
        // fields stay as they were.
        if (skipEmpty && descs[i].Pixels == nullptr) continue;
        const int code = CompletePixelBufferDesc(&descs[i], false);
        if (code != WAG_OK) return code;
    }
    return WAG_OK;
}

namespace {

// Bytes per source pixel, indexed by EPixelSourceFormat; a palette index takes 1 byte and a
// colour-table entry 3.
constexpr uint32_t kSourceBytes[PIXEL_SRC_COUNT] = {1, 2, 3, 4, 1, 3};

// The four channels (first, second, third, alpha) of pixel i in the normal mode.
template <uint32_t Src>
inline void FetchChannels(const uint8_t* source, uint32_t i, const uint8_t* palette, uint32_t c[4]) {
    const uint8_t* p = source + i * kSourceBytes[Src];
    if (Src == PIXEL_SRC_GREY) {
        c[0] = c[1] = c[2] = p[0];
        c[3] = 255;
    } else if (Src == PIXEL_SRC_GREY_ALPHA) {
        c[0] = c[1] = c[2] = p[0];
        c[3] = p[1];
    } else if (Src == PIXEL_SRC_RGB || Src == PIXEL_SRC_COLOR_TABLE) {
        c[0] = p[0];
        c[1] = p[1];
        c[2] = p[2];
        c[3] = 255;
    } else if (Src == PIXEL_SRC_RGBA) {
        c[0] = p[0];
        c[1] = p[1];
        c[2] = p[2];
        c[3] = p[3];
    } else {
        // Entries are 3 bytes each, so index 5 reads bytes 15 to 17. The index is not
        // range-checked here: the palette must cover every index that occurs in the row.
        const uint8_t* entry = palette + 3u * p[0];
        c[0] = entry[0];
        c[1] = entry[1];
        c[2] = entry[2];
        c[3] = 255;
    }
}

// The one byte of pixel i that the channel-select mode writes into every channel.
template <uint32_t Src>
inline uint32_t FetchSelected(const uint8_t* source, uint32_t i, const uint8_t* palette, int32_t select) {
    const uint8_t* p = source + i * kSourceBytes[Src];
    const uint32_t s = static_cast<uint32_t>(select);
    if (Src == PIXEL_SRC_GREY) return p[0];
    // The selector wraps to the channels the source has: 3 picks alpha here (3 & 1 = 1) but the
    // first channel of an RGB source (3 % 3 = 0).
    if (Src == PIXEL_SRC_GREY_ALPHA) return p[s & 1];
    if (Src == PIXEL_SRC_RGB || Src == PIXEL_SRC_COLOR_TABLE) return p[s % 3];
    if (Src == PIXEL_SRC_RGBA) return p[s & 3];
    return palette[3u * p[0] + s % 3];
}

// Reads the pixel byte by byte, lowest byte first, so the buffer needs no alignment and a 3-byte
// pixel does not touch its neighbour.
template <uint32_t Bytes>
inline uint32_t LoadPixel(const uint8_t* d) {
    if (Bytes == 1) return d[0];
    if (Bytes == 2) return d[0] | (d[1] << 8);
    if (Bytes == 3) return d[0] | (d[1] << 8) | (static_cast<uint32_t>(d[2]) << 16);
    return d[0] | (d[1] << 8) | (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

// Mirror of LoadPixel; value bits above the pixel size are dropped, so callers need not clear
// them.
template <uint32_t Bytes>
inline void StorePixel(uint8_t* d, uint32_t v) {
    d[0] = static_cast<uint8_t>(v);
    if (Bytes >= 2) d[1] = static_cast<uint8_t>(v >> 8);
    if (Bytes >= 3) d[2] = static_cast<uint8_t>(v >> 16);
    if (Bytes >= 4) d[3] = static_cast<uint8_t>(v >> 24);
}

// True when mask is exactly one whole byte of a pixel of the given size.
inline bool IsByteLane(uint32_t mask, uint32_t bytes) {
    for (uint32_t k = 0; k < bytes; ++k)
        if (mask == (0xFFu << (8 * k))) return true;
    return false;
}

// The byte of the pixel when exactly one of the four masks is set and it is a whole byte; else -1.
inline int SingleByteLane(const uint32_t masks[4], uint32_t bytes) {
    int lane = -1;
    for (int c = 0; c < 4; ++c) {
        if (masks[c] == 0) continue;
        // A second channel, or one that is not a whole byte, needs the masked path. An alpha mask
        // of 0xFF000000 alone in a 4-byte pixel gives lane 3.
        if (lane >= 0 || !IsByteLane(masks[c], bytes)) return -1;
        for (uint32_t k = 0; k < bytes; ++k)
            if (masks[c] == (0xFFu << (8 * k))) lane = static_cast<int>(k);
    }
    return lane;
}

int ConvertNothing(const SPixelBufferDesc*, const uint8_t*, uint32_t, uint32_t, const uint8_t*) { return WAG_OK; }

// Fills column 5 for sources that hold no palette indexes, so asking for raw indexes from them
// yields an error code instead of wrong bytes.
int RefuseConversion(const SPixelBufferDesc*, const uint8_t*, uint32_t, uint32_t, const uint8_t*) {
    return WAG_E_CONVERSION;
}

// Source and target are both one byte per pixel, so count is also the byte count; masks and Select
// play no part.
int CopyIndexes(const SPixelBufferDesc* desc, const uint8_t* source, uint32_t y, uint32_t count, const uint8_t*) {
    std::memcpy(desc->Pixels + static_cast<intptr_t>(y) * desc->Pitch, source, count);
    return WAG_OK;
}

// Converts count pixels by one of three routes: the selected byte into every channel, whole-byte
// colour without masking, or the general shift-and-mask loop. The caller must make sure that count
// pixels fit in the target row.
template <uint32_t Src, uint32_t Bytes>
int ConvertRow(const SPixelBufferDesc* desc, const uint8_t* source, uint32_t y, uint32_t count,
               const uint8_t* palette) {
    uint8_t* dest = desc->Pixels;
    // A colour table is one run of entries starting at Pixels, so y does not move the target.
    if (Src != PIXEL_SRC_COLOR_TABLE) dest += static_cast<intptr_t>(y) * desc->Pitch;
    const uint32_t m0 = desc->Masks[0], m1 = desc->Masks[1], m2 = desc->Masks[2], ma = desc->Masks[3];
    const uint32_t r0 = desc->RightShift[0], r1 = desc->RightShift[1], r2 = desc->RightShift[2],
                   ra = desc->RightShift[3];
    const uint32_t l0 = desc->LeftShift[0], l1 = desc->LeftShift[1], l2 = desc->LeftShift[2],
                   la = desc->LeftShift[3];
    const uint32_t keep = desc->KeepMask;
    const int32_t select = desc->Select;

    if (select >= 0) {
        // One channel that is a whole byte of the pixel takes the selected byte as it is and
        // leaves the other bytes alone: the common alpha pass, written byte by byte.
        const int lane = SingleByteLane(desc->Masks, Bytes);
        if (lane >= 0) {
            for (uint32_t i = 0; i < count; ++i, dest += Bytes)
                dest[lane] = static_cast<uint8_t>(FetchSelected<Src>(source, i, palette, select));
            return WAG_OK;
        }
        for (uint32_t i = 0; i < count; ++i, dest += Bytes) {
            const uint32_t s = FetchSelected<Src>(source, i, palette, select);
            // The same byte is scaled separately for each channel. With R5G6B5 masks 0x80 becomes
            // 0x8000, 0x0400 and 0x0010, together 0x8410.
            const uint32_t v = (((s >> r0) << l0) & m0) | (((s >> r1) << l1) & m1) | (((s >> r2) << l2) & m2) |
                               (((s >> ra) << la) & ma) | (LoadPixel<Bytes>(dest) & keep);
            StorePixel<Bytes>(dest, v);
        }
        return WAG_OK;
    }
    // A missing or partial colour mask fails IsByteLane and falls through to the general loop;
    // only alpha may be absent.
    if ((Src == PIXEL_SRC_RGB || Src == PIXEL_SRC_RGBA) && (Bytes == 3 || Bytes == 4) &&
        IsByteLane(m0, Bytes) && IsByteLane(m1, Bytes) && IsByteLane(m2, Bytes) && (ma == 0 || IsByteLane(ma, Bytes))) {
        // 8-bit colour into whole bytes (A8R8G8B8, X8R8G8B8, R8G8B8 and their orders): no right
        // shifts and no masking needed, and nothing of the old pixel to read when nothing is kept.
        const uint32_t step = kSourceBytes[Src];
        // KeepMask is 32 bits wide, so for a 3-byte pixel it has the unused top byte set. Without
        // this mask R8G8B8 would seem to keep old bits and would read the target needlessly.
        const uint32_t pixelMask = Bytes == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        if ((keep & pixelMask) == 0) {
            for (uint32_t i = 0; i < count; ++i, dest += Bytes, source += step) {
                const uint32_t a = Src == PIXEL_SRC_RGBA ? source[3] : 255u;
                // Alpha is still masked, because without an alpha mask its shift is 0 and 255
                // would land in the lowest byte.
                StorePixel<Bytes>(dest, (static_cast<uint32_t>(source[0]) << l0) |
                                            (static_cast<uint32_t>(source[1]) << l1) |
                                            (static_cast<uint32_t>(source[2]) << l2) | ((a << la) & ma));
            }
        } else {
            // Reached when a byte belongs to no channel, such as the X of X8R8G8B8, whose old
            // value is merged back.
            for (uint32_t i = 0; i < count; ++i, dest += Bytes, source += step) {
                const uint32_t a = Src == PIXEL_SRC_RGBA ? source[3] : 255u;
                StorePixel<Bytes>(dest, (static_cast<uint32_t>(source[0]) << l0) |
                                            (static_cast<uint32_t>(source[1]) << l1) |
                                            (static_cast<uint32_t>(source[2]) << l2) | ((a << la) & ma) |
                                            (LoadPixel<Bytes>(dest) & keep));
            }
        }
        return WAG_OK;
    }
    for (uint32_t i = 0; i < count; ++i, dest += Bytes) {
        uint32_t c[4];
        FetchChannels<Src>(source, i, palette, c);
        // Each sample loses its low bits, moves into place and is masked. RGB 200, 100, 50 into
        // R5G6B5 gives 25 << 11, 25 << 5 and 6, which is 0xCB26.
        const uint32_t v = (((c[0] >> r0) << l0) & m0) | (((c[1] >> r1) << l1) & m1) | (((c[2] >> r2) << l2) & m2) |
                           (((c[3] >> ra) << la) & ma) | (LoadPixel<Bytes>(dest) & keep);
        StorePixel<Bytes>(dest, v);
    }
    return WAG_OK;
}

// The order is the meaning of Column: 0 writes nothing, 1 to 4 are the pixel sizes, 5 is the raw
// index copy.
#define PIXEL_ROW(src, col5)                                                                            \
    {                                                                                                   \
        ConvertNothing, ConvertRow<src, 1>, ConvertRow<src, 2>, ConvertRow<src, 3>, ConvertRow<src, 4>, col5 \
    }

}  // namespace

// Rows must stay in the order of EPixelSourceFormat, because the enum value is the row index.
// Column 5 copies for palette rows, does nothing for a colour table and refuses the rest.
const PixelRowConverter PixelRowConverterTable[PIXEL_SRC_COUNT][PIXEL_COLUMN_COUNT] = {
    PIXEL_ROW(PIXEL_SRC_GREY, RefuseConversion),
    PIXEL_ROW(PIXEL_SRC_GREY_ALPHA, RefuseConversion),
    PIXEL_ROW(PIXEL_SRC_RGB, RefuseConversion),
    PIXEL_ROW(PIXEL_SRC_RGBA, RefuseConversion),
    PIXEL_ROW(PIXEL_SRC_PALETTE, CopyIndexes),
    PIXEL_ROW(PIXEL_SRC_COLOR_TABLE, ConvertNothing),
};
