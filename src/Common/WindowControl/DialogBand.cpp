/*
 * Carries a dialog from its hidden start to its end and draws the parts it shares with others. The
 * anchor, origin and size give the band's rectangle, and m_fade scales and fades what is drawn
 * there. Item messages arrive at the static handler, which passes notices to the derived class.
 * Items and the UI layer are given back by both EndClosed and the destructor, so the pointers and
 * m_layerPushed record what is still held.
 */
#include "Common/WindowControl/DialogBand.h"

#include <algorithm>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/app/Report.h"

// Covers a dialog destroyed before EndClosed ran; after EndClosed the item is null and the flag is
// false, so nothing is given back twice.
CDialogBand::~CDialogBand() {
    DeleteItems();
    if (m_layerPushed && GetUIRoot()) GetUIRoot()->PopLayer(m_modalToken);
    m_layerPushed = false;
}

// Reads two descriptions: index 0 for the body layer, index 1 for the layer drawn over it.
HRESULT CDialogBand::SetBodyFrames(const SPolyWindowDesc* descs) {
    if (!descs) return REPORTED(E_INVALIDARG);
    for (int i = 0; i < 2; ++i) {
        HRESULT hr = m_bodyFrames[i].Setup(&descs[i]);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// A null texture skips the size test and turns the check box drawing off. A non-null offsets must
// point to eight entries; null makes all statuses use the same picture.
HRESULT CDialogBand::SetCheckBoxImage(CVTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                                      const POINT* offsets) {
    if (texture) {
        const int32_t edge = static_cast<int32_t>(texture->GetEdge());
        if (width < 1 || height < 1 || width > edge || height > edge) return REPORTED(E_INVALIDARG);
    }
    m_checkTexture = texture;
    m_checkX = x, m_checkY = y, m_checkWidth = width, m_checkHeight = height;
    for (int i = 0; i < 8; ++i) m_statusOffsets[i] = offsets ? offsets[i] : POINT{0, 0};
    return S_OK;
}

HRESULT CDialogBand::SetState(uint32_t state) {
    if (state >= 8) return REPORTED(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

void CDialogBand::PlaceBand() {
    // With a band 600 wide and 180 high, origin 1 gives offsets -300 and -90, origin 2 gives -600
    // and -90, and other origins 0 and -90.
    m_offsetX = m_origin == 1 ? -(m_width >> 1) : m_origin == 2 ? -m_width : 0;
    m_offsetY = -(m_height >> 1);
}

void CDialogBand::DeleteItems() {
    GsUIF::CControl* control = GetUIRoot();
    if (m_item && control) control->DeleteItem(m_item);
    m_item = nullptr;
    // The check box lies under m_item and goes with it, so its pointer must be dropped too.
    m_box.Item = nullptr;
}

int32_t CDialogBand::ItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData) {
    CDialogBand* self = static_cast<CDialogBand*>(userData);
    if (message == GsUIF::UIM_NOTIFY && self && param) {
        const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
        return self->OnNotice(notice->Code, notice->Reporter);
    }
    return GsUIF::DefItemProc(item, message, param, nullptr);
}

HRESULT CDialogBand::StateOpen(uint32_t) {
    ShowTask(m_task);
    // Restart resets only the time, so the opacity is cleared here to keep an earlier value from
    // being drawn before the first fade step.
    m_fade.Opacity = 0;
    m_fade.Restart();
    if (m_item) m_item->SetEnabled(false);
    m_state = 2;
    return S_OK;
}

void CDialogBand::EndClosed() {
    DeleteItems();
    if (m_layerPushed && GetUIRoot()) GetUIRoot()->PopLayer(m_modalToken);
    m_layerPushed = false;
    StopAndDetachTask(m_task);
    m_state = 0;
}

STaskStepResult CDialogBand::DrawStep(CTaskInfo* task) {
    CDialogBand* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_CONTINUE;
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        g_Graphics.ApplyStateBlock();
        g_Graphics.SetFullViewport();
        work->Draw();
        g_Graphics.EndScene();
    }
    return TASK_STEP_CONTINUE;
}

uint8_t CDialogBand::GetBodyOpacity() const {
    // Scales the player's setting by the fade: 200 at fade 128 gives 100, the fraction dropped.
    return static_cast<uint8_t>(AdvWindow::PlayerWindowOpacity() * m_fade.Opacity / 255);
}

void CDialogBand::DrawBodyFrames(bool masked) {
    const int32_t x = GetLeft(), y = GetTop();
    g_Graphics.SetDefaultFilter(0);
    RECT used = {};
    if (masked && GetScreenWorkTexture() && SUCCEEDED(CopyScreenHalfSizeToWorkTexture(nullptr, &used)))
        m_bodyFrames[0].SetMask(GetScreenWorkTexture(), &used, m_fade.Opacity);
    else
        m_bodyFrames[0].SetMask(nullptr, nullptr, 0);
    // Only layer 0 follows the player's opacity setting. Origin and position both lie at the
    // band's centre, so the height grows evenly up and down.
    for (int layer = 0; layer < 2; ++layer) {
        CPolyWindow& frame = m_bodyFrames[layer];
        frame.SetSize(m_width, m_height);
        frame.SetAlpha(layer == 0 ? GetBodyOpacity() : m_fade.Opacity);
        frame.SetOrigin(m_width * 0.5f, m_height * 0.5f);
        frame.SetPosition(x + m_width / 2, y + m_height / 2);
        frame.SetScale(m_fade.ScaleX, m_fade.ScaleY);
        frame.Draw(&g_Graphics, nullptr);
    }
    g_Graphics.SetPointFilter(0);
}

void CDialogBand::DrawCheckBox() {
    if (!m_checkResult || !m_checkTexture || !m_box.Item) return;
    // Unchecked pictures start at entry 0 and checked ones at 4. Status 3 is drawn like 2, so a
    // checked, disabled box uses entry 6.
    const uint32_t cell = (*m_checkResult ? 4 : 0) + std::min<uint32_t>(m_box.Status, 2);
    const RECT source = {m_checkX + m_statusOffsets[cell].x, m_checkY + m_statusOffsets[cell].y,
                         m_checkX + m_statusOffsets[cell].x + m_checkWidth,
                         m_checkY + m_statusOffsets[cell].y + m_checkHeight};
    DrawSprite(&g_Graphics, nullptr, m_box.Item->GetAbsoluteX(), m_box.Item->GetAbsoluteY(), m_checkTexture, &source,
               0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, m_fade.Opacity, 0, 0);
}
