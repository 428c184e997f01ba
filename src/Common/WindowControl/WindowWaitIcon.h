// The click-wait icon: a small task beside the message window that plays the cell animation of
// one skin wait-icon record at the place its owner gives. Which kind and bank to show, and where,
// is the owner's choice; the icon only animates and draws, and only while its task is shown.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/SkinInfo.h"

class CVTexture;

struct SAdvWaitIconInit {
    uint32_t MovePriority;
    uint32_t DrawPriority;
};

class CTWork_WaitIcon : public ITaskWork {
public:
    CTWork_WaitIcon();

    HRESULT Init(CTaskInfo* task, const SAdvWaitIconInit* init);
    // Takes the record and the texture of its image from the list; the animation restarts only
    // when the cells or the texture change.
    HRESULT SetSkin(const SSkinWaitIcon* icon, const AdvWindow::CSkinVTextureList* textures);
    void SetPosition(int32_t x, int32_t y) {
        m_x = x;
        m_y = y;
    }
    void SetOpacity(uint32_t opacity) { m_opacity = opacity > 256 ? 256 : opacity; }
    void Update(uint32_t elapsedMs);
    HRESULT Draw();

    static STaskStepResult MoveStep(CTaskInfo* task);
    static STaskStepResult DrawStep(CTaskInfo* task);

    const SSkinWaitIcon& GetIcon() const { return m_icon; }
    uint32_t GetCell() const { return m_cell; }
    uint32_t GetCellElapsed() const { return m_elapsed; }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    uint32_t GetOpacity() const { return m_opacity; }
    CVTexture* GetTexture() const { return m_texture.Get(); }
    // The source rectangle of the current cell.
    RECT GetCellRect() const;

private:
    SSkinWaitIcon m_icon;
    uint32_t m_elapsed = 0;
    uint32_t m_cell = 0;
    int32_t m_x = 0, m_y = 0;
    AdvWindow::CSkinTextureRef m_texture;  // in the window's skin texture list
    uint32_t m_opacity = 256;
    CTaskInfo* m_task = nullptr;
};

HRESULT CreateAdvWaitIcon(CTaskInfo** slot, CTaskInfo* parent, const SAdvWaitIconInit* init);
HRESULT SetAdvWaitIconSkin(CTaskInfo* task, const SSkinWaitIcon* icon, const AdvWindow::CSkinVTextureList* textures,
                           int32_t x, int32_t y);
HRESULT SetAdvWaitIconPosition(CTaskInfo* task, int32_t x, int32_t y);
