// Filter modules: a colour treatment of a screen object's picture, worked inside the
// object's tile refresh. They share an opacity and a blend mode number; the colour filter
// paints the picture with one colour, the brightness and negative filters carry their
// values only. Only the colour filter is in the manager's factory table.
#pragma once
#include <cstdint>

#include "Common/AdvObject/AdvModule.h"

namespace AdvObject {

// Parameter blocks of SetParams and GetParams (in memory; the saved blocks are packed).
struct SFilterParams {
    uint16_t Opacity;
    uint8_t Blend;
    uint8_t Spare;
};
struct SBrightnessFilterParams {
    uint16_t Opacity;
    uint8_t Blend;
    uint8_t Spare;
    int16_t Brightness;
};
struct SColorFilterParams {
    uint16_t Opacity;
    uint8_t Blend;
    uint8_t Spare;
    uint32_t Colour;  // byte 0 red, byte 1 green, byte 2 blue
};

// What the three filters share: passive, never finished, the whole picture dirty.
class CFilterModuleBase : public CModule {
public:
    HRESULT Start() override { return S_OK; }
    uint32_t GetCategory() override { return kCategoryFilter; }
    int GetDirtyRect(RECT*) override { return kDirtyWhole; }
    bool IsBusy() override { return false; }
    bool Finish() override { return true; }
};

class CModule_Filter_Negative : public CFilterModuleBase {
public:
    uint32_t GetParamSize() const override { return 3; }
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 100; }
    const wchar_t* GetTypeName() const override { return L"Filter-Negative"; }
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;

    SFilterParams Params = {0, 0, 0};
};

class CModule_Filter_Brightness : public CFilterModuleBase {
public:
    uint32_t GetParamSize() const override { return 5; }
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 101; }
    const wchar_t* GetTypeName() const override { return L"Filter-Brightness"; }
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;

    SBrightnessFilterParams Params = {0, 0, 0, 0};
};

class CModule_Filter_Color : public CFilterModuleBase {
public:
    uint32_t GetParamSize() const override { return 7; }
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 102; }
    const wchar_t* GetTypeName() const override { return L"Filter-Color"; }
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;
    // Fills every tile with the colour at the opacity's low byte.
    bool Filter(CDividedTexture* texture, uint32_t reserved, const RECT* pictureRect, const SDirtyList* dirty) override;
    bool FilterCoversTiles() const override { return true; }

    // The fill colour of the parameters: red, green, blue and alpha, 0..1.
    void GetFillColour(float rgba[4]) const;

    SColorFilterParams Params = {0, 0, 0, 0};
};

CModule* NegativeFilterFactory(CModule* module);
CModule* BrightnessFilterFactory(CModule* module);

// Stand-alone record writers: the kind's saved parameter block from plain values. With a
// null cursor they answer the size of the kind's own values (Negative 0, Brightness 2,
// Color 3) and write nothing.
uint32_t WriteNegativeFilterRecord(uint8_t** cursor, uint32_t* remaining, uint16_t opacity, uint8_t blend);
uint32_t WriteBrightnessFilterRecord(uint8_t** cursor, uint32_t* remaining, uint16_t opacity, uint8_t blend,
                                     int16_t brightness);
uint32_t WriteColorFilterRecord(uint8_t** cursor, uint32_t* remaining, uint16_t opacity, uint8_t blend,
                                uint32_t colour);

}  // namespace AdvObject
