// A screen object: one picture on the adventure screen with the properties that place
// and tint it and the ordered modules that animate or filter it.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvModule.h"
#include "Common/DirectGraphics/DividedTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/MosaicAreaUl.h"

class CTaskInfo;
class CSurface;

namespace AdvObject {

class CManager;

// Picture banks of the picture id.
constexpr int32_t kPictureBankSize = 10000000;
constexpr int32_t kBankBlank = 0;
constexpr int32_t kBankBackground = 1;
constexpr int32_t kBankBustUp = 2;
constexpr int32_t kBankBlankSaved = 6;
inline bool IsBlankBank(int32_t bank) { return bank == kBankBlank || bank == kBankBlankSaved; }
// The banks a picture can be made from (banks 3 to 5 are not built).
inline bool IsKnownPictureBank(int32_t bank) {
    return IsBlankBank(bank) || bank == kBankBackground || bank == kBankBustUp;
}
// Highest blend mode number.
constexpr uint32_t kMaxBlendMode = 20;

// Attribute bits.
constexpr uint32_t kAlignHMask = 0x3;
constexpr uint32_t kAlignVMask = 0xC;
constexpr uint32_t kLayerMask = 0x30;
constexpr uint32_t kAttrVisible = 0x100;
constexpr uint32_t kAttrNeverSaved = 0x400;
constexpr uint32_t kAttrClip = 0x800;
constexpr uint32_t kAttrTrimH = 0x1000;
constexpr uint32_t kAttrTrimV = 0x2000;

// State flag bits (not saved).
constexpr uint32_t kStateContentChanged = 0x01;
constexpr uint32_t kStateDirtyListReady = 0x02;
constexpr uint32_t kStateChanged = 0x04;
constexpr uint32_t kStateRebuild = 0x08;
constexpr uint32_t kStateWholeRefresh = 0x10;
constexpr uint32_t kStateBuildLater = 0x40;
constexpr uint32_t kStateLoaded = 0x80;
constexpr uint32_t kStateNoDeviceTexture = 0x200;

// Everything of an object that is saved, in record order.
struct SObjectProperties {
    uint32_t Key = 0;
    uint32_t Attributes = 0;
    int32_t PositionX = 0, PositionY = 0;
    int32_t AnchorX = 0, AnchorY = 0;
    int32_t CentreX = 0, CentreY = 0;
    uint32_t Priority = 0;
    int32_t Width = 0, Height = 0;
    RECT Clip = {0, 0, 0, 0};
    int32_t Picture = -1;
    uint32_t Variant = 0;
    int16_t ReservedA = -1;
    uint32_t ReservedB = 0;
    int16_t ReservedC = 0, ReservedD = 0;
    float ScaleX = 100.0f, ScaleY = 100.0f;
    float Rotation = 0.0f;  // tenths of a degree
    int16_t Opacity = 255;
    uint8_t BlendMode = 0;
    uint32_t Colour = 0xFFFFFF;
};

// What the modules contribute in one frame; neutral at the start of every update.
struct SModuleAdjustments {
    int32_t OffsetX = 0, OffsetY = 0;
    int32_t CentreX = 0, CentreY = 0;
    float ScaleX = 100.0f, ScaleY = 100.0f;
    float Rotation = 0.0f;
    int16_t OpacityDelta = 0;
};
bool operator==(const SModuleAdjustments& a, const SModuleAdjustments& b);

using ObjectCallback = void (*)(class CObject* object, uint32_t code, uint32_t data);

// The values the draw uses, after the module adjustments.
struct SDrawValues {
    float ScaleX, ScaleY, Rotation;
    int32_t Opacity;
    POINT Position, Pivot, TopLeft;
    bool Transformed;  // scale or rotation differs from the identity
};

class CObject : public ITaskWork {
public:
    CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    ~CObject() override;

    // Properties.
    bool SetPosition(int32_t x, int32_t y);
    bool SetPosition(const POINT* point);
    bool GetPosition(POINT* point) const;
    bool SetAlignment(uint32_t alignment);
    uint32_t GetAlignment() const { return m_props.Attributes & (kAlignHMask | kAlignVMask); }
    bool SetAnchorPoint(int32_t x, int32_t y);
    bool GetAnchorPoint(POINT* point) const;
    bool SetCentre(int32_t x, int32_t y);
    bool GetCentre(POINT* point) const;
    bool SetScale(float x, float y);
    bool GetScale(float* x, float* y) const;
    bool SetRotation(float tenths);
    float GetRotation() const { return m_props.Rotation; }
    bool SetOpacity(int16_t opacity);
    int16_t GetOpacity() const { return m_props.Opacity; }
    bool SetColour(uint32_t colour);
    uint32_t GetColour() const { return m_props.Colour; }
    bool SetBlendMode(uint32_t mode);
    uint8_t GetBlendMode() const { return m_props.BlendMode; }
    bool SetSize(int32_t width, int32_t height);
    bool GetSize(SIZE* size) const;
    bool SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    bool SetClipRect(const RECT* rect);
    bool GetClipRect(RECT* rect) const;
    bool HasClipRect() const { return (m_props.Attributes & kAttrClip) != 0; }
    bool SetEdgeTrim(bool horizontal, bool vertical);
    bool SetVariant(uint32_t variant);
    uint32_t GetVariant() const { return m_props.Variant; }
    // Picture id: bank x 10000000 + index; -1 none. With build later a finished load only
    // marks the picture loaded and BuildTexturesIfLoaded builds it.
    bool SetImage(int32_t picture, bool buildLater = false);
    int32_t GetImage() const { return m_props.Picture; }
    bool SetVisible(bool visible);
    bool IsVisible() const { return (m_props.Attributes & kAttrVisible) != 0; }
    uint32_t GetKey() const { return m_props.Key; }
    uint32_t GetPriority() const { return m_props.Priority; }
    uint32_t GetAttributes() const { return m_props.Attributes; }
    void SetUserCallback(ObjectCallback callback, uint32_t data);
    void CallUser(uint32_t code);
    bool HasUserCallback() const { return m_callback != nullptr; }
    void ResetProperties();
    bool GetAlignmentPoint(POINT* point) const;
    bool GetPivot(POINT* point) const;
    const SObjectProperties& GetProperties() const { return m_props; }
    SObjectProperties& Properties() { return m_props; }
    const std::wstring& GetName() const { return m_name; }
    void SetName(const wchar_t* name) { m_name = name ? name : L"unknown"; }

    // Module adjustments, written by the modules during their update.
    void ResetModuleAdjustments() { m_adjust = SModuleAdjustments(); }
    void SetModuleOffset(int32_t x, int32_t y);
    void GetModuleOffset(int32_t* x, int32_t* y) const;
    void SetModuleCentreOffset(int32_t x, int32_t y);
    void GetModuleCentreOffset(int32_t* x, int32_t* y) const;
    void SetModuleScale(float x, float y);
    void GetModuleScale(float* x, float* y) const;
    void SetModuleRotation(float tenths) { m_adjust.Rotation = tenths; }
    float GetModuleRotation() const { return m_adjust.Rotation; }
    bool SetModuleOpacityDelta(int32_t delta);
    int16_t GetModuleOpacityDelta() const { return m_adjust.OpacityDelta; }
    const SModuleAdjustments& GetModuleAdjustments() const { return m_adjust; }

    // Modules.
    virtual HRESULT AddModule(uint32_t key, CModule* module);
    CModule* FindModule(uint32_t key) const;
    bool DetachModule(CModule* module);
    bool RemoveModule(CModule* module);
    bool RemoveModuleByKey(uint32_t key);
    void RemoveAllModules();
    const std::vector<CModule*>& ModulesByKey() const { return m_byKey; }
    const std::vector<CModule*>& ModulesInUpdateOrder() const { return m_byUpdate; }
    const std::vector<CModule*>& ModulesInFilterOrder() const { return m_byFilter; }

    // Dirty marks: null marks the whole picture.
    void AddDirtyRect(const RECT* rect);
    void MarkAllDirty() { AddDirtyRect(nullptr); }
    bool IsWhollyDirty() const { return m_wholeDirty; }
    const std::vector<RECT>& GetDirtyRects() const { return m_dirtyRects; }
    // Collects the modules' dirty rectangles for this frame.
    void PrepareDirtyList();

    // Per-frame update: resets the adjustments and runs the modules in update order.
    HRESULT Update(uint32_t elapsedMs);
    // Effective draw values after the module adjustments.
    SDrawValues GetDrawValues() const;
    // Starts every module in key order after a restore.
    HRESULT Rebuild();
    bool IsSaved() const;

    // Picture: load on the worker, system-memory copy, device tiles, dirty refresh.
    HRESULT UpdateImage();
    HRESULT CompleteImageLoad(bool wait);
    void CancelImageLoad();
    HRESULT BuildTexturesIfLoaded();
    CSTexture* GetSystemPicture(SIZE* size);
    bool HasSystemPicture() const { return m_system.GetTexture() != nullptr; }
    bool IsLoadPending() const { return m_pendingJob != -1; }
    HRESULT CreateWorkAreas(uint32_t count);
    void ReleaseWorkAreas();
    bool PrepareIfDirty();
    bool NeedsRefresh() const { return (m_state & (kStateContentChanged | kStateWholeRefresh)) != 0; }
    void DiscardRefresh();
    HRESULT RefreshTexture();
    HRESULT ReleaseDeviceTextures();
    HRESULT RestoreDeviceTextures();
    HRESULT RequestDeviceTextureRelease();
    CDividedTexture& GetDividedTexture() { return m_tiles; }
    bool HasMosaic() const { return m_props.Picture >= 0 && m_mosaic.GetCount() > 0; }
    int GetMosaicCount() const { return m_props.Picture < 0 ? 0 : m_mosaic.GetCount(); }

    // Task: created by the manager when it attaches the object.
    HRESULT CreateTask(uint32_t drawPriority, uint32_t movePriority, const wchar_t* name);
    HRESULT Draw();
    // Debugging: the outline of the placed picture, its diagonals and its turned axes drawn
    // with GDI into the device context of a surface, or into a given context.
    bool DrawDebugOverlay(CSurface* source) const;
    bool DrawDebugOverlay(HDC dc) const;

    uint32_t GetStateFlags() const { return m_state; }
    void SetStateFlags(uint32_t flags) { m_state |= flags; }
    void ClearStateFlags(uint32_t flags) { m_state &= ~flags; }
    CManager* GetManager() const { return m_manager; }
    void SetManager(CManager* manager) { m_manager = manager; }
    CTaskInfo* GetTask() const { return m_task; }
    CTaskInfo** GetTaskSlot() { return &m_task; }
    // Stops the object's task; false without one.
    bool StopTask();
    // Gives back a task that was created but never inserted into the task tree.
    void ReleaseUnlinkedTask();

protected:
    HRESULT AttachModule(uint32_t key, CModule* module);

private:
    static void InsertOrdered(std::vector<CModule*>& list, CModule* module, uint32_t (CModule::*key)() const);
    HRESULT StartImageLoad();
    HRESULT BuildTextures();
    HRESULT BuildDividedTexture();
    HRESULT DrawTiles(const SDrawValues& v);
    static STaskStepResult MoveStep(CTaskInfo* task);
    static STaskStepResult DrawStep(CTaskInfo* task);
    static CObject* DrawnObjectOf(CTaskInfo* task);
    static CTaskInfo* DrawNeighbour(CTaskInfo* task, bool forward);
    static STaskStepResult ReleaseStep(CTaskInfo* task);

    CManager* m_manager = nullptr;
    std::wstring m_name = L"unknown";
    std::vector<CModule*> m_byKey;
    std::vector<CModule*> m_byUpdate;
    std::vector<CModule*> m_byFilter;
    uint32_t m_state = kStateRebuild;
    int32_t m_builtPicture = -1;
    CTaskInfo* m_task = nullptr;
    SObjectProperties m_props;
    bool m_wholeDirty = false;
    std::vector<RECT> m_dirtyRects;
    SModuleAdjustments m_adjust;
    ObjectCallback m_callback = nullptr;
    uint32_t m_callbackData = 0;

    // Picture. The load texture, loaded size and loaded mosaic areas belong to the worker
    // while a job is pending.
    CSTexture m_system;
    SIZE m_systemSize = {0, 0};
    CSTexture m_load;
    SWagPictureSize m_loadedSize = {0, 0};
    CDividedTexture m_tiles;
    CUlMosaicArea m_mosaic;
    CUlMosaicArea m_loadMosaic;
    int32_t m_pendingJob = -1;
};

// The debug overlay of the manager's object of that key; false when there is none.
bool DrawObjectDebugOverlay(CSurface* source, const CManager* manager, uint32_t key);

const wchar_t* GetHorizontalAlignmentName(uint32_t attributes);
const wchar_t* GetVerticalAlignmentName(uint32_t attributes);
HRESULT PrepareForGame();

}  // namespace AdvObject
