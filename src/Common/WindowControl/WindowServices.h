// STAND-IN for the message window, skins and dialogs: nothing to load yet, and a nine-part
// frame that keeps its settings but draws nothing.
#pragma once
#include <windows.h>
#include <cstdint>

HRESULT SetUpMessageDialog();
HRESULT LoadMessageDialogResources(const wchar_t* dataFolder);
HRESULT LoadQueryDialogResources(const wchar_t* dataFolder);
HRESULT StartWindowSkinJob(uint32_t* jobId);
void ReleaseMessageDialog();
void ReleaseQueryDialogs();
void ReleaseWindowSkins();
void ReleaseSystemTrayResources();

class CGraphics;
class CTexture;

// Description of a nine-part frame: its texture, the sizes of its parts and its size range.
struct SPolyWindowDesc {
    CTexture* Texture;
    int32_t PartWidth[3];
    int32_t PartHeight[3];
    SIZE MinSize;
    SIZE MaxSize;
    const POINT* StatusOffsets;  // source offset of each status look
    uint32_t StatusCount;
};

class CPolyWindow {
public:
    virtual ~CPolyWindow() = default;
    HRESULT Setup(const SPolyWindowDesc* desc);
    HRESULT SetPosition(int32_t x, int32_t y);
    HRESULT SetPositionFromPair(const POINT* position);
    HRESULT SetSize(int32_t width, int32_t height);
    HRESULT SetSizeFromPair(const SIZE* size);
    HRESULT SetAreaMargin(int32_t left, int32_t top, int32_t right, int32_t bottom);
    HRESULT SetAlpha(uint8_t alpha);
    HRESULT SetStatus(uint32_t status);
    HRESULT SetMaskTexture(CTexture* texture, const RECT* rect, uint8_t alpha);
    HRESULT Draw(CGraphics* graphics, const RECT* clip);

    SPolyWindowDesc Desc{};
    POINT Position{};
    SIZE Size{};
    RECT Margin{};
    uint8_t Alpha = 255;
    uint32_t Status = 0;
    bool Dirty = false;
};
