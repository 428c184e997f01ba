// The save screen's resources and its draw pass.
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

namespace {
// Loads, draws and frees what the save screen shows. LoadResources copies the first atlas picture
// into one texture shared by the frames, title, header bar and tab marker, so SetupFrames has to
// come after it. Draw paints from back to front: frames, title, slots, header bar, buttons and the
// marker of the current page. Slots whose record is still being read get their button but no
// content. Release takes things down in the opposite sense, stopping the dialog and the read jobs
// before textures and surfaces go.
constexpr wchar_t kAtlasArchive[] = L"wnd.arc";
constexpr wchar_t kAtlasName[] = L"SaveDataWindow.wag";
constexpr int32_t kHeaderBarX = 613, kHeaderBarY = 64;
constexpr float kThumbnailScaleX = 1.04375f, kThumbnailScaleY = 1.1f;  // 160 x 90 shown as 167 x 99
// Equals a blink alpha of 255 divided by 4, as DrawSlots does it, so a pressed slot holds that
// glow instead of pulsing.
constexpr uint32_t kPressedGlow = 63;
}  // namespace

CTWork_SaveDataWindow::CTWork_SaveDataWindow() {
    m_cursorBlink.SetPeriod(800);
    m_motions[0].SetPosition(0, 0);
    m_motions[0].SetSize(800, 498);
    // The second area runs from 512 to 512 + 88 = 600, which leaves a gap of 14 below the first
    // one, ending at 498.
    m_motions[1].SetPosition(0, 512);
    m_motions[1].SetSize(800, 88);
}

CTWork_SaveDataWindow::~CTWork_SaveDataWindow() { Release(); }

// Can run repeatedly and on a half-loaded set, because the texture pointer and the ready flag are
// tested and then cleared. LoadResources relies on this to start from nothing.
void CTWork_SaveDataWindow::ReleaseResources() {
    if (m_atlasTexture) {
        // The bound picture belongs to the atlas, so the tie is cut before the atlas is released
        // below.
        m_atlasTexture->UnbindSource();
        g_Graphics.ReleaseTexture(m_atlasTexture);
    }
    m_atlasTexture = nullptr;
    m_atlas.Release();
    if (m_descriptionReady) {
        m_description.Release();
        m_descriptionGlyphs.Release();
        m_descriptionReady = false;
    }
    m_sprites.Release();
}

void CTWork_SaveDataWindow::Release() {
    // The dialog goes first, while the controls and records behind it still exist.
    TerminateTask(m_dialog);
    m_dialog = nullptr;
    // The root is deleted only while the control still holds it, which avoids deleting an item
    // that has already been removed.
    if (m_root && m_control && m_control->ContainsItem(m_root)) m_control->DeleteItem(m_root);
    m_root = nullptr;
    // No read may still be writing into a record once its surfaces and textures go.
    CancelJobs();
    for (SButtonRecord& record : m_buttons) {
        // The item pointers are only dropped here, not deleted. Draw and DrawSlots skip a button
        // whose item is null.
        record.Item = nullptr;
        record.SlotButton.Clear();
        record.ImageButton.Clear();
    }
    ReleaseResources();
    for (CSaveDataContent& content : m_contents) content.Release();
    for (CSaveDataInfo2& record : m_slotInfos) record.Reset();
}

// Each stage runs only if the one before it succeeded. A failure leaves the parts made so far in
// place, and the next load or Release clears them.
HRESULT CTWork_SaveDataWindow::LoadResources() {
    ReleaseResources();
    CPartialFile content;
    HRESULT hr = OpenContent(&content, kAtlasArchive, kAtlasName, nullptr);
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    if (SUCCEEDED(hr)) hr = m_atlas.LoadFromFile(&content, kAtlasName, nullptr, nullptr);
    // Closed before the result is looked at, so the file does not stay open after a failed seek or
    // load.
    content.Close();
    if (FAILED(hr)) return REPORT_HR(hr);
    // An atlas without pictures gives null here and is refused, as there would be nothing to size
    // the texture by.
    CSTexture* picture = m_atlas.GetCount() ? m_atlas.GetTexture(0) : nullptr;
    if (!picture) FAIL_RETURN(E_FAIL);
    hr = g_Graphics.CreateTexture(&m_atlasTexture, picture->GetEdge(), 1, picture->GetFormat(), false,
                                  L"SaveDataWindow");
    if (FAILED(hr)) {
        // Nulled so that ReleaseResources does not try to unbind and release a texture that was
        // never made.
        m_atlasTexture = nullptr;
        return REPORT_HR(hr);
    }
    hr = m_atlasTexture->BindSource(picture);
    if (SUCCEEDED(hr)) hr = m_atlasTexture->UpdateFromSource(true);
    if (FAILED(hr)) return REPORT_HR(hr);
    const UINT edges[1] = {256};
    hr = m_descriptionGlyphs.Create(&g_Graphics, 1, edges);
    // Set even when creating the glyphs failed, so that ReleaseResources still releases whatever
    // the description and its glyphs hold.
    m_descriptionReady = true;
    if (SUCCEEDED(hr)) hr = m_description.Create(&g_Graphics, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) hr = m_description.SetPosition(0, 53);
    if (SUCCEEDED(hr)) hr = m_description.SetSize(1280, 100);
    if (SUCCEEDED(hr)) hr = m_description.SetLayoutFlags(512);
    if (SUCCEEDED(hr)) hr = m_descriptionGlyphs.AttachField(&m_description);
    if (SUCCEEDED(hr)) hr = m_sprites.Create(100);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::SetDescription(const wchar_t* text) {
    if (!m_descriptionReady) FAIL_RETURN(E_VM_MISSING);
    // The old text goes first, so a null or empty string simply leaves the description blank.
    HRESULT hr = m_description.ClearText();
    if (SUCCEEDED(hr) && text && text[0]) {
        STextFieldString string;
        InitSaveDataTextString(&string, text, 0xFFFFFF, 57);
        hr = m_description.SetText(&string);
    }
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_SaveDataWindow::SetupFrames() {
    SPolyWindowDesc backdrop = SaveBackdropFrameDesc();
    backdrop.Texture = m_atlasTexture;
    SPolyWindowDesc panel = SavePanelFrameDesc();
    panel.Texture = m_atlasTexture;
    HRESULT hr = m_backdrop.Setup(&backdrop);
    if (SUCCEEDED(hr)) hr = m_panel.Setup(&panel);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// ---- Drawing --------------------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::DrawContent(uint32_t n, int32_t x, int32_t y, uint16_t opacity) {
    CSaveDataInfo2* record = GetSlotInfo(m_page, n);
    if (!record) return E_FAIL;
    uint16_t o = opacity;
    // In load mode a slot the filter refused is dimmed to a third, texts and picture alike: 255
    // becomes 85. In save mode it keeps its full opacity.
    if (m_mode == SAVE_MODE_LOAD && !record->Block.Loadable) o = static_cast<uint16_t>(o / 3);
    CSaveDataContent& content = m_contents[n];
    HRESULT hr = content.Title.SetPosition(x + 224, y + 20);
    if (SUCCEEDED(hr)) hr = content.Title.Draw(o);
    if (SUCCEEDED(hr)) hr = content.PlayTime.SetPosition(x + 224, y + 20);
    if (SUCCEEDED(hr)) hr = content.PlayTime.Draw(o);
    if (SUCCEEDED(hr)) hr = content.SaveTime.SetPosition(x + 224, y + 85);
    if (SUCCEEDED(hr)) hr = content.SaveTime.Draw(o);
    if (FAILED(hr)) return REPORT_HR(hr);
    g_Graphics.SetDefaultFilter(0);
    // A slot whose header was not read shows its texts but no picture, even if a texture is
    // present.
    if (record->Block.HeaderRead && content.ThumbnailTexture) {
        const RECT source = {0, 0, 160, 90};
        hr = DrawSprite(&g_Graphics, nullptr, x + 24, y + 9, content.ThumbnailTexture, &source, 0, 0,
                        kThumbnailScaleX, kThumbnailScaleY, 0, 0xFFFFFF, o, 0, 0);
    }
    // Runs before the draw result is checked, so a failed thumbnail does not leave the other
    // filter set.
    g_Graphics.SetPointFilter(0);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_SaveDataWindow::DrawSlots() {
    // Taken once for the whole pass, so the slots pulse in step.
    const uint32_t blink = static_cast<uint32_t>(m_cursorBlink.GetAlpha()) / 4;
    for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n) {
        SButtonRecord& record = m_buttons[SAVE_ID_SLOT_FIRST + n];
        if (!record.Item) continue;
        const int32_t x = record.Item->GetAbsoluteX() + record.OffsetX, y = record.Item->GetAbsoluteY() + record.OffsetY;
        const uint32_t glow = record.State == 2 ? kPressedGlow : blink;
        HRESULT hr = record.SlotButton.Draw(record.State, x, y, m_opacity, glow);
        // The worker may be writing the block of a queued record, so its content is left out.
        // Content uses the record's own opacity and the button the screen's, so the two can fade
        // separately.
        if (SUCCEEDED(hr) && !IsQueuedForDraw(n)) hr = DrawContent(n, x, y, record.Opacity);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::Draw() {
    if (!m_atlasTexture) return S_FALSE;
    // Clamped before narrowing to eight bits; an opacity of 300 would otherwise wrap to 44.
    const uint8_t alpha = static_cast<uint8_t>(m_opacity > 255 ? 255 : m_opacity);
    // The pair is drawn twice, the second time over the first. With ordinary alpha blending a
    // frame at half opacity then covers about three quarters of what lies behind it.
    for (int pass = 0; pass < 2; ++pass) {
        for (CPolyWindow* frame : {&m_backdrop, &m_panel}) {
            frame->SetPosition(0, 0);
            frame->SetSize(1280, 720);
            frame->SetAlpha(alpha);
            frame->Draw(&g_Graphics, nullptr);
        }
    }

    const SSaveDataImagePart& title = GetSaveTitleImage(m_mode);
    // The image part stores a size, while the source rectangle needs right and bottom edges, hence
    // the sums.
    const RECT titleSource = {title.U, title.V, title.U + title.Width, title.V + title.Height};
    m_sprites.SetTexture(m_atlasTexture);
    m_sprites.SetBlendMode(0);
    m_sprites.AddSimple(title.Dx + m_offsets[0], title.Dy, &titleSource, m_opacity);
    m_sprites.Draw(&g_Graphics, nullptr);

    HRESULT hr = DrawSlots();
    if (FAILED(hr)) return hr;  // drawn again next frame

    IDirect3DDevice9* device = g_Graphics.GetDevice();
    D3DCAPS9 caps = {};
    // Linear filtering is switched on only when the device supports it for both enlarging and
    // shrinking; otherwise the filters stay as the slots left them.
    if (device && SUCCEEDED(device->GetDeviceCaps(&caps)) &&
        (caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) && (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR)) {
        for (DWORD stage = 0; stage < 2; ++stage) {
            device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        }
    }

    const RECT bar = {kSaveHeaderBarImage.U, kSaveHeaderBarImage.V, kSaveHeaderBarImage.U + kSaveHeaderBarImage.Width,
                      kSaveHeaderBarImage.V + kSaveHeaderBarImage.Height};
    m_sprites.SetTexture(m_atlasTexture);
    m_sprites.SetBlendMode(0);
    m_sprites.AddSimple(kHeaderBarX, kHeaderBarY, &bar, m_opacity);
    m_sprites.Draw(&g_Graphics, nullptr);
    const auto drawImageButton = [this](uint16_t id) {
        SButtonRecord& record = m_buttons[id];
        if (!record.Item) return;
        const RECT r = record.Item->GetAbsoluteRect();
        record.ImageButton.Draw(record.State, record.Inert, r.left + record.OffsetX, r.top + record.OffsetY,
                                r.right - r.left, r.bottom - r.top, m_opacity, 255);
    };
    // The slot ids are missing from these three ranges because DrawSlots has already drawn them.
    // Only the first m_switchCount switch buttons are in use.
    for (uint16_t id = 0; id < m_switchCount; ++id) drawImageButton(id);
    for (uint16_t id = SAVE_ID_TAB_FIRST; id <= SAVE_ID_TAB_QUICK; ++id) drawImageButton(id);
    for (uint16_t id = SAVE_ID_QUIT; id < SAVE_ID_COUNT; ++id) drawImageButton(id);

    // The page is checked before it serves as an index. The marker is drawn after the buttons so
    // that it lies on top of its tab.
    if (m_page < kSavePageCount) {
        SButtonRecord& tab = m_buttons[SAVE_ID_TAB_FIRST + m_page];
        const SSaveDataImagePart* marker = tab.ImageButton.GetMarker();
        if (tab.Item && marker)
            DrawSaveDataImagePart(m_atlasTexture, *marker, tab.Item->GetAbsoluteX() + tab.OffsetX,
                                  tab.Item->GetAbsoluteY() + tab.OffsetY, 0xFFFFFF, m_opacity,
                                  static_cast<uint32_t>(marker->Blend));
    }

    // The linear filters above were set directly on the device, so both stages are set again
    // through g_Graphics before anything else is drawn.
    for (DWORD stage = 0; stage < 2; ++stage) {
        hr = g_Graphics.SetMipFilter(stage, true);
        if (SUCCEEDED(hr)) hr = g_Graphics.SetDefaultFilter(stage);
        if (FAILED(hr)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"g_Graphics.SetMipmapEnable() の実行に失敗。");
            ExitErrorReportHr(SRC_LOC, hr);
            return hr;
        }
    }
    g_Graphics.SetPointFilter(0);
    return S_OK;
}
