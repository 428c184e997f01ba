// The pixel blend library: plain functions on caller-owned pixel buffers.
// Integer arithmetic only; nothing here allocates or reports failures.
//
// Rectangles are Win32 RECTs {left, top, right, bottom} with right and bottom
// exclusive: a rectangle is empty when its width or height is 0 or less.
//
// Everything lives in namespace PixelBlend: user32 declares a SubtractRect with
// the same parameters, so callers name these functions qualified
// (PixelBlend::ClipRect, PixelBlend::SubtractRect, ...).
#pragma once
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
// Native builds (benchmarks) have no Windows headers: the same four 32-bit edges.
typedef int32_t LONG;
struct RECT {
    LONG left, top, right, bottom;
};
#endif

static_assert(sizeof(RECT) == 16, "RECT holds four 32-bit edges");

namespace PixelBlend {

// ---- Rectangles ------------------------------------------------------------

// Smallest rectangle holding a and b. out may be a or b. Empty rectangles take
// part like any others.
void GetBoundingRect(RECT* out, const RECT* a, const RECT* b);

// Clips rect in place to bounds (the rectangle is written back even when the
// result is empty). When delta is given it receives how far each edge moved:
// left and top by >= 0, right and bottom by <= 0. True when the result is not empty.
bool ClipRect(RECT* delta, const RECT* bounds, RECT* rect);

// Writes up to four rectangles into pieces (room for four is the caller's duty)
// that together cover a less b: top band, bottom band, left piece, right piece.
// Returns their number; 0 when b covers a, 1 (a itself) when they do not meet.
int SubtractRect(RECT* pieces, const RECT* a, const RECT* b);

// ---- Channel masks ---------------------------------------------------------

// Analyses one channel mask of a pixel of bytesPerPixel (1 to 4) bytes.
// An 8-bit value v goes into the channel as (v >> reduceShift) << lowestBit.
// For an empty mask, or one wider than 8 bits, both shifts are 0. Every output
// is optional.
void AnalyzeChannelMask(uint32_t mask, uint32_t bytesPerPixel, uint8_t* reduceShift, uint8_t* lowestBit,
                        uint8_t* width);

// ---- Pixel copies ----------------------------------------------------------

// Copies rows x bytesPerRow bytes, row by row, forward; not for overlapping buffers.
void CopyPixelRows(void* destination, int32_t destinationPitch, const void* source, int32_t sourcePitch,
                   uint32_t bytesPerRow, uint32_t rows);

// Move a width x height block of 2-, 3- or 4-byte pixels inside one buffer,
// correctly for any overlap of source and destination. A size of 0 does nothing.
void MovePixelBlock16(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height);
void MovePixelBlock24(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height);
void MovePixelBlock32(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height);

// ---- Blend modes -----------------------------------------------------------
//
// Modes 0..20. SoftLight, LinearLight, PinLight, ColorDodge, ColorBurn and 20
// have no arithmetic of their own and blend as Normal. Each family finds its
// function as table[mode][bytes per pixel]; the lookups below answer a no-op
// for a mode above 20 or a pixel size outside 0..4, so a bad value draws nothing.

enum BlendMode : uint32_t {
    kBlendNormal = 0,
    kBlendAdd = 1,
    kBlendMultiply = 2,
    kBlendScreen = 3,
    kBlendSignedAdd = 4,
    kBlendCopy = 5,
    kBlendDissolve = 6,
    kBlendSubtract = 7,
    kBlendOverlay = 8,
    kBlendHardLight = 9,
    kBlendSoftLight = 10,
    kBlendVividLight = 11,
    kBlendLinearLight = 12,
    kBlendPinLight = 13,
    kBlendColorDodge = 14,
    kBlendColorBurn = 15,
    kBlendDarken = 16,
    kBlendLighten = 17,
    kBlendDifference = 18,
    kBlendExclusion = 19,
    kBlendModeCount = 21,
};

// "Normal" .. "Exclusion" for 0..19, null for 20, "unknown" above.
const wchar_t* GetBlendModeName(uint32_t mode);

// The block every rectangle blend function takes. Source 1 is the top layer,
// source 2 the base underneath; the destination may be either of them at the
// same positions. Mask planes are 8-bit coverage, one byte per pixel.
struct SBlendParam {
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;  // 2 (channel masks), 3, 4; 1 for Copy
    const void* source1;
    int32_t source1Pitch;
    const uint8_t* source1Mask;  // optional
    int32_t source1MaskPitch;
    const void* source2;
    int32_t source2Pitch;
    const uint8_t* source2Mask;  // optional
    int32_t source2MaskPitch;
    void* destination;
    int32_t destinationPitch;
    uint8_t* destinationMask;  // optional
    int32_t destinationMaskPitch;
    int32_t opacity;  // 0..256, 256 opaque
    uint32_t reserved;
    uint32_t channelMask1;  // 16-bit pixels: low 16 bits
    uint32_t channelMask2;
    uint32_t channelMask3;
};

typedef void (*BlendFunc)(const SBlendParam* param);
typedef BlendFunc BlendRow[5];  // indexed by bytes per pixel

// Plain table (the default) or, for a non-zero low byte, the vector table.
// Set it before blending starts; it is one unlocked global.
void SelectBlendSet(uint32_t flag);
// The current table's function, or BlendNone outside the table.
BlendFunc FindBlendFunc(uint32_t mode, int32_t bytesPerPixel);
// FindBlendFunc(mode, param->bytesPerPixel)(param).
void BlendRect(uint32_t mode, const SBlendParam* param);

void BlendNone(const SBlendParam* param);
// Copies width x bytesPerPixel bytes per row (and the source 1 mask into the
// destination mask when both exist). Opacity and source 2 are not read.
void BlendCopy(const SBlendParam* param);

#define PIXELBLEND_MODE_FUNCS(X)                                                                             \
    X(Normal) X(Add) X(Multiply) X(Screen) X(SignedAdd) X(Dissolve) X(Subtract) X(Overlay) X(HardLight)      \
        X(VividLight) X(Darken) X(Lighten) X(Difference) X(Exclusion)
#define PIXELBLEND_VECTOR_FUNCS(X) X(Normal) X(Add) X(SignedAdd)

// 16-bit functions (BlendRectVividLight16 computes Lighten) and 24-bit
// functions, which serve 3 and 4 bytes per pixel and write bytes 0..2.
#define PIXELBLEND_DECLARE_RECT(name)                   \
    void BlendRect##name##16(const SBlendParam* param); \
    void BlendRect##name##24(const SBlendParam* param);
PIXELBLEND_MODE_FUNCS(PIXELBLEND_DECLARE_RECT)
#undef PIXELBLEND_DECLARE_RECT

// Vector-table functions: 16-bit lanes per byte, saturated back to 0..255. The
// 32-bit ones treat byte 3 as a fourth channel.
#define PIXELBLEND_DECLARE_RECT_VECTOR(name)                 \
    void BlendRect##name##24MMX(const SBlendParam* param); \
    void BlendRect##name##32MMX(const SBlendParam* param);
PIXELBLEND_VECTOR_FUNCS(PIXELBLEND_DECLARE_RECT_VECTOR)
#undef PIXELBLEND_DECLARE_RECT_VECTOR

// ---- Rotation and tone tables ----------------------------------------------

struct SPoint32 {
    int32_t x, y;
};
struct SFloatScale {
    float x, y;
};

// Scales then turns a 16.16 point; angle in 1/65536 turns. out may be point.
bool RotatePointFixed(SPoint32* out, const SPoint32* point, const SPoint32* scale, int32_t angle);
// The same with a float scale and an angle in turns; results truncated.
bool RotatePointFloat(SPoint32* out, const SPoint32* point, const SFloatScale* scale, float angle);

const uint8_t* GetIdentityToneTable();
// table[v] = pow(source[v] / 255, 1 / gamma) x 255; gamma 0 gives zeros. A
// null source rewrites the table in place. False for a null table.
bool MakeGammaToneTable(uint8_t* table, double gamma, const uint8_t* source);
// Linear ramp through low and high (which must differ). False for a null table.
bool MakeLevelToneTable(uint8_t* table, int32_t low, int32_t high, const uint8_t* source);

// ---- Rule-mask blend -------------------------------------------------------
//
// The source 1 mask is the rule plane (required): strength = opacity x
// tone[rule] per pixel. Rules: 0 Normal, 1 additive, 2 Multiply, 3 Screen.

typedef void (*RuleMaskBlendFunc)(const SBlendParam* param, const uint8_t* toneTable);
typedef RuleMaskBlendFunc RuleMaskBlendRow[5];
extern const RuleMaskBlendRow g_RuleMaskBlendTable[4];
// The table's function, or null for a rule above 3 or a pixel size outside 2..4.
RuleMaskBlendFunc FindRuleMaskBlendFunc(uint32_t rule, int32_t bytesPerPixel);

#define PIXELBLEND_RULE_FUNCS(X) X(Normal) X(Additive) X(Multiply) X(Screen)
#define PIXELBLEND_DECLARE_RULE(name)                                                 \
    void RuleMaskBlend##name##16(const SBlendParam* param, const uint8_t* toneTable); \
    void RuleMaskBlend##name##24(const SBlendParam* param, const uint8_t* toneTable);
PIXELBLEND_RULE_FUNCS(PIXELBLEND_DECLARE_RULE)
#undef PIXELBLEND_DECLARE_RULE

// ---- Affine blits ------------------------------------------------------------
//
// 16.16 fixed point. A matrix has rows (m0, m1) and (m2, m3); points are row
// vectors.

struct SAffineMatrix {
    int32_t m0, m1, m2, m3;
};

struct SAffineBlendParam {
    int32_t destinationWidth;
    int32_t destinationHeight;
    int32_t bytesPerPixel;  // 0..4, the column of the row table
    int32_t scaleX;         // 16.16, negative mirrors; below 10 in magnitude draws nothing
    int32_t scaleY;
    int32_t angle;  // 1/65536 turns, clockwise on a y-down screen
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t centerX;  // 16.16 destination position of the source's centre
    int32_t centerY;
    const void* source1;
    int32_t source1Pitch;
    const uint8_t* source1Mask;  // optional, one byte per source 1 pixel
    int32_t source1MaskPitch;
    const void* source2;  // destination layout and pitch; may be the destination
    void* destination;
    int32_t destinationPitch;
    int32_t opacity;  // 1..256 draws
    uint32_t channelMask1;
    uint32_t channelMask2;
    uint32_t channelMask3;
};

// Walks rect, sampling source 1 at (u, v) (64-bit 16.16), stepping by step.
typedef void (*AffineBlendFunc)(const SAffineBlendParam* param, const RECT* rect, int64_t u, int64_t v,
                                const SAffineMatrix* step);
typedef AffineBlendFunc AffineBlendRow[5];

// Draws (or, with boundsOnly, only reports) the picture scaled and turned about
// its centre. outRect, when given, receives the covered destination rectangle.
void AffineBlit(const SAffineBlendParam* param, uint32_t mode, RECT* outRect, bool boundsOnly);
void SelectAffineBlendSet(bool vector);
// The current set's function, or AffineBlendNone outside the table.
AffineBlendFunc FindAffineBlendFunc(uint32_t mode, int32_t bytesPerPixel);

bool MakeRotationMatrix(SAffineMatrix* matrix, int32_t angle);
bool MakeRotationMatrixRadians(SAffineMatrix* matrix, double radians);
bool MakeInverseScaleMatrix(SAffineMatrix* matrix, int32_t scaleX, int32_t scaleY);
bool MultiplyMatrix(SAffineMatrix* out, const SAffineMatrix* a, const SAffineMatrix* b);
bool InvertMatrix(SAffineMatrix* out, const SAffineMatrix* m);
void TransformPoint(SPoint32* out, const SAffineMatrix* m, const SPoint32* point);
bool GetTransformedBounds(RECT* out, const RECT* rect, int32_t scaleX, int32_t scaleY, int32_t angle);
bool GetInverseTransformedBounds(RECT* out, const RECT* rect, const SAffineMatrix* m);
bool AffineFalseStub1();
bool AffineFalseStub2();

void AffineBlendNone(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*);
void AffineCopy8(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*);
void AffineCopy16(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*);
void AffineCopy24(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*);

#define PIXELBLEND_AFFINE16_FUNCS(X)                                                                   \
    X(Normal) X(Add) X(Multiply) X(Screen) X(SignedAdd) X(Dissolve) X(Subtract) X(Overlay) X(HardLight) \
        X(Darken) X(Lighten) X(Difference) X(Exclusion)
#define PIXELBLEND_DECLARE_AFFINE16(name) \
    void AffineBlend##name##16(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*);
#define PIXELBLEND_DECLARE_AFFINE24(name) \
    void AffineBlend##name##24(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*);
#define PIXELBLEND_DECLARE_AFFINE_VECTOR(name)                                                                \
    void AffineBlend##name##24MMX(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*); \
    void AffineBlend##name##32MMX(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*);
PIXELBLEND_AFFINE16_FUNCS(PIXELBLEND_DECLARE_AFFINE16)
PIXELBLEND_MODE_FUNCS(PIXELBLEND_DECLARE_AFFINE24)
PIXELBLEND_VECTOR_FUNCS(PIXELBLEND_DECLARE_AFFINE_VECTOR)
#undef PIXELBLEND_DECLARE_AFFINE16
#undef PIXELBLEND_DECLARE_AFFINE24
#undef PIXELBLEND_DECLARE_AFFINE_VECTOR

// ---- Constant-colour blend and fill ------------------------------------------

struct SColorBlendParam {
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;  // 2, 3 or 4
    void* destination;
    int32_t destinationPitch;
    uint8_t* destinationMask;  // optional
    int32_t destinationMaskPitch;
    const void* source2;
    int32_t source2Pitch;
    const uint8_t* source2Mask;  // optional
    int32_t source2MaskPitch;
    uint32_t color;  // 16-bit: the pixel value; else bytes 0..2 of the pixel
    const uint8_t* mask;  // optional coverage of the colour
    int32_t maskPitch;
    int32_t opacity;
    uint32_t channelMask1;
    uint32_t channelMask2;
    uint32_t channelMask3;
};

typedef void (*ColorBlendFunc)(const SColorBlendParam* param);
typedef ColorBlendFunc ColorBlendRow[5];

// The table's function, or ColorBlendNone outside the table. Mode 5 and the
// modes without arithmetic blend (or, opaque and unmasked, fill) as Normal.
ColorBlendFunc FindColorBlendFunc(uint32_t mode, int32_t bytesPerPixel);
void ColorBlend(uint32_t mode, const SColorBlendParam* param);
void ColorBlendNone(const SColorBlendParam* param);

#define PIXELBLEND_DECLARE_COLOR16(name) void ColorBlend##name##16(const SColorBlendParam* param);
#define PIXELBLEND_DECLARE_COLOR24(name) void ColorBlend##name##24(const SColorBlendParam* param);
PIXELBLEND_AFFINE16_FUNCS(PIXELBLEND_DECLARE_COLOR16)
PIXELBLEND_MODE_FUNCS(PIXELBLEND_DECLARE_COLOR24)
#undef PIXELBLEND_DECLARE_COLOR16
#undef PIXELBLEND_DECLARE_COLOR24

}  // namespace PixelBlend
