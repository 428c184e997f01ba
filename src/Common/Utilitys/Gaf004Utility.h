// Functions every user of the picture container shares: the owner check, the keys handed to the
// loader, a content's mosaic areas, a content decoded into a bare 8-bit alpha plane, and a few
// functions around plain picture files (surface to PNG or BMP, PNG header).
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/MosaicAreaUl.h"
#include "Lib/user/wag/WagLoader.h"

class CAlphaSurface;
class CSurface;

constexpr uint32_t WAG_KEY_MAX = 1024;
constexpr HRESULT E_WAG_INVALID_DATA = static_cast<HRESULT>(0x8007000D);  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA)

bool InitGaf004Utility();
void ShutdownGaf004Utility();

// --- owner check and keys ---
bool IsWagOwnerAccepted(const char* owner);
// Key of 64 to 319 bytes ending in 0, a function of the name alone; copied when out is given.
uint32_t MakeWagKeyFromName(const char* name, uint8_t* out);
// Key of the lower-cased file-name part of a path.
uint32_t MakeWagKeyFromFileName(const wchar_t* path, uint8_t* out);

// The steps every opener of a container takes: open the loader from the handle with the file key
// (the given one, else the key of fileName), check the owner (refused: `refusal`, reported) and
// hand the loader the owner key. Loader failures come back through WagErrorToHResult.
HRESULT OpenWagContainer(IGaf004Loader* loader, HANDLE file, const wchar_t* fileName, const void* key,
                         uint32_t keyLength, HRESULT refusal);
// The owner check and owner key on an already open loader.
HRESULT CheckWagContainerOwner(IGaf004Loader* loader, HRESULT refusal);

// --- mosaic areas ---
HRESULT LoadWagMosaic(HANDLE file, uint32_t index, const void* key, uint32_t keyLength, CUlMosaicArea* set);
HRESULT LoadWagMosaicFromFile(const wchar_t* path, uint32_t index, const void* key, uint32_t keyLength,
                              CUlMosaicArea* set);
HRESULT ReadContentMosaic(IGaf004Loader* loader, uint32_t index, CUlMosaicArea* set);

// --- alpha planes ---
bool LoadWagAlphaPlaneFromHandle(uint8_t** plane, HANDLE file, uint32_t index, const void* key, uint32_t keyLength,
                                 bool bottomUp, uint32_t* width, uint32_t* height);
bool LoadWagAlphaPlaneFromFile(uint8_t** plane, const wchar_t* path, uint32_t index, const void* key,
                               uint32_t keyLength, bool bottomUp, uint32_t* width, uint32_t* height);
bool LoadWagAlphaPlane(uint8_t** plane, IGaf004Loader* loader, uint32_t index, const void* key, uint32_t keyLength,
                       bool bottomUp, uint32_t* width, uint32_t* height);
void FreeWagAlphaPlane(uint8_t* plane);
bool IsPlaneValueInRange(const uint8_t* plane, int32_t pitch, const RECT& rect, int32_t x, int32_t y, uint32_t low,
                         uint32_t high);

// --- plain picture files ---
HRESULT SaveSurfaceAsPng(HANDLE file, CSurface* surface, const RECT* rect);
HRESULT SaveSurfaceAsPngFile(const wchar_t* path, CSurface* surface, const RECT* rect);
HRESULT SaveSurfaceAsBmp(HANDLE file, CSurface* surface, const RECT* rect);
HRESULT SaveSurfaceAsBmpFile(const wchar_t* path, CSurface* surface, const RECT* rect);

// A plain PNG (not a container) at the handle's position, or a whole file, read into a top-down
// alpha surface with rows aligned to 4 bytes; the plane takes the first channel (grey, or red).
bool LoadPngToAlphaSurface(CAlphaSurface* surface, HANDLE file);
bool LoadPngFileToAlphaSurface(CAlphaSurface* surface, const wchar_t* path);

struct SPngHeaderInfo {
    uint32_t Width;
    uint32_t Height;
    uint32_t BitDepth;
    uint32_t ColorType;
    uint32_t Interlace;
    uint32_t Compression;
    uint32_t Filter;
};
static_assert(sizeof(SPngHeaderInfo) == 28, "PNG header information: seven 32-bit values");
bool ReadPngHeaderInfo(HANDLE file, SPngHeaderInfo* info);
bool ReadPngFileHeaderInfo(const wchar_t* path, SPngHeaderInfo* info);
bool IsZeroFlag(uint32_t flag);
