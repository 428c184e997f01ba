// What the message and query dialogs share: a band across the screen, anchored at a point by
// its left edge, centre or right edge, that opens and closes with the dialogs' animation and
// is drawn by two body frames (the body layer seen through a half-size copy of the screen),
// an optional do-not-show-again check box, and the dialog's UI item with its handler.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/DialogFade.h"
#include "Common/WindowControl/PolyWindow.h"

namespace GsUIF {
class CItem;
}
class CVTexture;

class CDialogBand : public ITaskWork {
public:
    ~CDialogBand() override;

    HRESULT SetCheckBoxImage(CVTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                             const POINT* offsets);
    void SetOrigin(int32_t origin) { m_origin = origin; }
    void SetPosition(int32_t x, int32_t y) { m_anchorX = x, m_anchorY = y; }
    HRESULT SetState(uint32_t state);
    virtual HRESULT Draw() = 0;

    // The draw step of every dialog: its Draw inside a scene over the full viewport.
    static STaskStepResult DrawStep(CTaskInfo* task);

    // For callers and tests.
    uint32_t GetState() const { return m_state; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetLeft() const { return m_anchorX + m_offsetX; }
    int32_t GetTop() const { return m_anchorY + m_offsetY; }
    uint8_t GetOpacity() const { return m_fade.Opacity; }
    GsUIF::CItem* GetCheckBoxItem() const { return m_box.Item; }

protected:
    struct SButton {
        int32_t Width;
        uint32_t Status;  // 0 Ready, 1 Select, 2 Hold, 3 Disable
        GsUIF::CItem* Item;
    };

    HRESULT SetBodyFrames(const SPolyWindowDesc* descs);
    // The offsets of the band from its anchor, from the origin and the band's size.
    void PlaceBand();
    // The dialog's item takes this handler: notices go to OnNotice.
    static int32_t ItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
    virtual int32_t OnNotice(uint32_t code, GsUIF::CItem* reporter) = 0;
    // Deletes the dialog's item with the check box and everything else under it.
    void DeleteItems();

    // States every dialog shares: 0 idle, 1 open (show the task, start the fade, the item
    // disabled until opened), and the end of state 7 (items gone, layer popped, task stopped).
    HRESULT StateIdle(uint32_t) { return S_OK; }
    HRESULT StateOpen(uint32_t);
    void EndClosed();

    // Drawing parts: the two body frames (the body layer masked by the half-size screen copy
    // when masked is set), the check box, and the body layer's opacity.
    void DrawBodyFrames(bool masked);
    void DrawCheckBox();
    uint8_t GetBodyOpacity() const;

    CTaskInfo* m_task = nullptr;
    GsUIF::CItem* m_item = nullptr;
    SButton m_box = {};
    int32_t m_anchorX = 0, m_anchorY = 0, m_offsetX = 0, m_offsetY = 0;
    int32_t m_origin = 0;
    int32_t m_width = 0, m_height = 0;
    SDialogFade m_fade;
    int32_t* m_checkResult = nullptr;
    CVTexture* m_checkTexture = nullptr;
    int32_t m_checkX = 0, m_checkY = 0, m_checkWidth = 0, m_checkHeight = 0;
    POINT m_statusOffsets[8] = {};
    CPolyWindow m_bodyFrames[2];
    uint8_t* m_closedByClick = nullptr;
    uint8_t m_byClick = 0;
    uint32_t m_state = 0;
    void* m_modalToken = nullptr;  // of the UI layer pushed for the dialog
    bool m_layerPushed = false;
};
