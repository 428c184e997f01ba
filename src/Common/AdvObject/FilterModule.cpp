/*
 * Holds the parameters of the negative, brightness and colour filters and moves them between three
 * forms: the saved byte run, a raw parameter block and a line of text. Reading and writing a saved
 * run go field by field in the same order, with one cursor, remaining count and CRC handed from
 * field to field. The record writers at the end fill a temporary module and call its WriteParams,
 * so their bytes match what the module itself saves. The colour filter also paints the tiles here.
 */
#include "Common/AdvObject/FilterModule.h"

#include <cstring>
#include <cwchar>

#include "Common/DirectGraphics/DividedTexture.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

namespace AdvObject {

namespace {

// The shared head of every saved block: opacity and blend.
bool TakeHead(const uint8_t** c, uint32_t* r, uint16_t* crc, uint16_t* opacity, uint8_t* blend) {
    // The fields are taken in stored order, 2 bytes of opacity and then 1 of blend, and the first
    // failure stops the rest. PutHead must keep the same order.
    return TakeU16(c, r, crc, opacity) && TakeU8(c, r, crc, blend);
}
bool PutHead(uint8_t** c, uint32_t* r, uint16_t* crc, uint16_t opacity, uint8_t blend) {
    return PutU16(c, r, crc, opacity) && PutU8(c, r, crc, blend);
}

// The block is a memory image of the parameter struct, padding included, and not the saved layout.
// Its size must match exactly; on a mismatch the target is left unchanged.
template <class T>
bool CopyIn(T* to, const void* block, uint32_t size) {
    if (!block || size != sizeof(T)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    std::memcpy(to, block, sizeof(T));
    return true;
}

template <class T>
bool CopyOut(void* block, uint32_t size, const T& from) {
    if (!block || size != sizeof(T)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    std::memcpy(block, &from, sizeof(T));
    return true;
}

}  // namespace

// Negative.

HRESULT CModule_Filter_Negative::ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    // Fields go straight into Params, so a read that fails partway can leave some of them already
    // replaced.
    if (!TakeHead(cursor, remaining, crc, &Params.Opacity, &Params.Blend)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

HRESULT CModule_Filter_Negative::WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!PutHead(cursor, remaining, crc, Params.Opacity, Params.Blend)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// The buffer must have room for kDescribeUnits characters, as no size is passed in.
bool CModule_Filter_Negative::Describe(wchar_t* text) {
    if (!text) return false;
    _snwprintf(text, kDescribeUnits, L"Opacity=%u, Blend=%ls", static_cast<unsigned>(Params.Opacity),
               PixelBlend::GetBlendModeName(Params.Blend));
    // _snwprintf adds no terminator when the text fills the buffer, so the last unit is set to
    // zero by hand.
    text[kDescribeUnits - 1] = 0;
    return true;
}

bool CModule_Filter_Negative::SetParams(const void* block, uint32_t size) { return CopyIn(&Params, block, size); }
bool CModule_Filter_Negative::GetParams(void* block, uint32_t size) { return CopyOut(block, size, Params); }

// Brightness.

HRESULT CModule_Filter_Brightness::ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    uint16_t brightness = 0;
    if (!TakeHead(cursor, remaining, crc, &Params.Opacity, &Params.Blend) || !TakeU16(cursor, remaining, crc, &brightness))
        FAIL_RETURN(E_FAIL);
    // The signed value is stored as its 16-bit pattern: 0xFFF6 is read back as -10.
    Params.Brightness = static_cast<int16_t>(brightness);
    return S_OK;
}

HRESULT CModule_Filter_Brightness::WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!PutHead(cursor, remaining, crc, Params.Opacity, Params.Blend) ||
        !PutU16(cursor, remaining, crc, static_cast<uint16_t>(Params.Brightness)))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

bool CModule_Filter_Brightness::Describe(wchar_t* text) {
    if (!text) return false;
    _snwprintf(text, kDescribeUnits, L"Opacity=%u, Blend=%ls, Brightness=%d", static_cast<unsigned>(Params.Opacity),
               PixelBlend::GetBlendModeName(Params.Blend), static_cast<int>(Params.Brightness));
    text[kDescribeUnits - 1] = 0;
    return true;
}

bool CModule_Filter_Brightness::SetParams(const void* block, uint32_t size) { return CopyIn(&Params, block, size); }
bool CModule_Filter_Brightness::GetParams(void* block, uint32_t size) { return CopyOut(block, size, Params); }

// Color.

HRESULT CModule_Filter_Color::ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!TakeHead(cursor, remaining, crc, &Params.Opacity, &Params.Blend) || !TakeU32(cursor, remaining, crc, &Params.Colour))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

HRESULT CModule_Filter_Color::WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!PutHead(cursor, remaining, crc, Params.Opacity, Params.Blend) || !PutU32(cursor, remaining, crc, Params.Colour))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

bool CModule_Filter_Color::Describe(wchar_t* text) {
    if (!text) return false;
    // Red is the lowest byte of the colour: 0x00FF8040 prints R=64, G=128, B=255.
    _snwprintf(text, kDescribeUnits, L"Opacity=%u, Blend=%ls, R=%u, G=%u, B=%u", static_cast<unsigned>(Params.Opacity),
               PixelBlend::GetBlendModeName(Params.Blend), Params.Colour & 0xFF, (Params.Colour >> 8) & 0xFF,
               (Params.Colour >> 16) & 0xFF);
    text[kDescribeUnits - 1] = 0;
    return true;
}

bool CModule_Filter_Color::SetParams(const void* block, uint32_t size) { return CopyIn(&Params, block, size); }
bool CModule_Filter_Color::GetParams(void* block, uint32_t size) { return CopyOut(block, size, Params); }

// Scales each byte to the range 0 to 1, with opacity as alpha. Only the low byte of the opacity
// counts, so 255 gives 1.0 and 128 about 0.502.
void CModule_Filter_Color::GetFillColour(float rgba[4]) const {
    rgba[0] = static_cast<float>(Params.Colour & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((Params.Colour >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>((Params.Colour >> 16) & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(Params.Opacity & 0xFF) / 255.0f;
}

// Fills the whole texture whatever the dirty list says, and uses neither the used rectangle nor
// the blend mode. A failed fill is reported, but the result is still true.
bool CModule_Filter_Color::Filter(CDividedTexture* texture, uint32_t, const RECT*, const SDirtyList*) {
    if (!texture) return true;
    float rgba[4];
    GetFillColour(rgba);
    HRESULT hr = texture->FillFloat(rgba[0], rgba[1], rgba[2], rgba[3]);
    if (FAILED(hr)) REPORT_HR(hr);
    return true;
}

CModule* NegativeFilterFactory(CModule* module) { return ModuleFactoryOf<CModule_Filter_Negative>(module); }
CModule* BrightnessFilterFactory(CModule* module) { return ModuleFactoryOf<CModule_Filter_Brightness>(module); }

// Record writers.

uint32_t WriteNegativeFilterRecord(uint8_t** cursor, uint32_t* remaining, uint16_t opacity, uint8_t blend) {
    if (!cursor) return 0;
    CModule_Filter_Negative m;
    m.Params = {opacity, blend, 0};
    // Writes the parameters only, with no CRC passed along. The result is the parameter size, or 0
    // when the write fails.
    return SUCCEEDED(m.WriteParams(cursor, remaining, nullptr)) ? m.GetParamSize() : 0;
}

uint32_t WriteBrightnessFilterRecord(uint8_t** cursor, uint32_t* remaining, uint16_t opacity, uint8_t blend,
                                     int16_t brightness) {
    if (!cursor) return 2;
    CModule_Filter_Brightness m;
    m.Params = {opacity, blend, 0, brightness};
    return SUCCEEDED(m.WriteParams(cursor, remaining, nullptr)) ? m.GetParamSize() : 0;
}

uint32_t WriteColorFilterRecord(uint8_t** cursor, uint32_t* remaining, uint16_t opacity, uint8_t blend,
                                uint32_t colour) {
    if (!cursor) return 3;
    CModule_Filter_Color m;
    m.Params = {opacity, blend, 0, colour};
    // As with the other two writers, the size comes from the temporary module, so it follows the
    // parameter layout of that class.
    return SUCCEEDED(m.WriteParams(cursor, remaining, nullptr)) ? m.GetParamSize() : 0;
}

}  // namespace AdvObject
