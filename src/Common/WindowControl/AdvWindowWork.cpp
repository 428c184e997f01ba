/*
 * Runs the message window as one task work: a single object holds the texts, frames, skin, faces
 * and fade, built by Init and torn down by Release. MoveStep advances the fade state, the texts
 * and the faces, while DrawStep paints them back to front inside a scene of its own. The setters
 * mostly store values and flag bits that those two steps read later, and Relayout turns place,
 * size and skin into positions for the parts. Init has to succeed before a skin can be set, and
 * nothing is drawn until ShowNow or an open request sets FLAG_SHOWN.
 */
#include "Common/WindowControl/AdvWindowWork.h"

#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/Report.h"

namespace {

constexpr uint16_t kMessageTextLayer = 100;
constexpr uint16_t kNameTextLayer = 200;
// Init passes the count 2 as a literal next to this array, so a change in the number of entries
// has to be made in that call too.
constexpr UINT kGlyphEdges[2] = {512, 512};

// The text settings of a window skin, or null without one.
const SSkinTextInfo* TextInfoOf(const AdvWindow::CWindowSkinInfo* window, SSkinTextInfo* store) {
    // The result points at the caller's own store. It lasts no longer than that local, and the
    // next call with the same store overwrites it.
    if (!window || FAILED(window->GetTextInfo(store))) return nullptr;
    return store;
}

// The text settings of a window skin, or plain ones (24 pixels, weight 400, aligned to the
// start) without one.
const SSkinTextInfo& TextInfoOrPlain(const AdvWindow::CWindowSkinInfo* window, SSkinTextInfo* store) {
    if (const SSkinTextInfo* info = TextInfoOf(window, store)) return *info;
    *store = {};
    store->TextFontSize = 24;
    store->TextFontWeight = 400;
    // FillTextDefaults casts this to uint16_t for OwnerValue2, so -1 arrives there as 65535.
    store->LineHeight = -1;
    store->CharAlign = 56;
    return *store;
}

// The defaults a window's text takes from its skin settings: white on a dark edge, with the
// player's decoration and anti-alias settings.
void FillTextDefaults(const SSkinTextInfo& info, SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults) {
    // Either output may be null and is then skipped. The owner fields differ between the two
    // blocks: OwnerValue2 carries the line space in the system block but the line height in the
    // defaults block.
    if (system) {
        *system = {};
        system->FontId = static_cast<uint32_t>(info.FontFace);
        system->FontSize = info.TextFontSize;
        system->OwnerValue1 = static_cast<uint16_t>(info.CharSpace);
        system->OwnerValue2 = static_cast<uint16_t>(info.LineSpace);
        system->TextColor = 0xFFFFFF;
        system->ShadowColor = 0x202020;
    }
    if (defaults) {
        *defaults = {};
        // GlyphStyle reads this back to decide whether a glyph gets its outline and shadow.
        defaults->Decorations = g_systemInf.IsTextDecorationEnabled() ? 1 : 0;
        defaults->TextColor = 0xFFFFFF;
        defaults->ShadowColor = 0x202020;
        defaults->GlyphLevel = static_cast<uint8_t>(g_systemInf.GetTextAntialiasLevel());
        defaults->FontId = static_cast<uint32_t>(info.FontFace);
        defaults->FontSize = info.TextFontSize;
        defaults->FontWeight = static_cast<uint16_t>(info.TextFontWeight);
        defaults->CharSpace = info.CharSpace;
        defaults->LineSpace = info.LineSpace;
        defaults->OwnerValue2 = static_cast<uint16_t>(info.LineHeight);
        defaults->AlignmentOverride = static_cast<uint32_t>(info.CharAlign);
    }
}

}  // namespace

CTWork_AdvWindow::CTWork_AdvWindow() = default;

CTWork_AdvWindow::~CTWork_AdvWindow() { Release(); }

// Builds the parts in order of dependence: skin textures, the optional extra texture, the optional
// interface item, the glyph textures, then the two texts that are given the item and the glyphs.
// Each step runs only if the ones before it succeeded, and a failure ends in Release, so no
// half-built window remains. Bad arguments are refused before the old contents are released.
HRESULT CTWork_AdvWindow::Init(CTaskInfo* task, const SAdvWindowInit* init) {
    if (!task || !init || init->SkinTextureCount == 0 || !init->SkinTextureEdges || init->LineCapacity == 0 ||
        !init->Pack || !init->SceneText)
        FAIL_RETURN(E_INVALIDARG);
    // Init may be called again on a live object. What it held goes first, since the pointers below
    // are simply overwritten.
    Release();
    HRESULT hr = m_textures.Create(&g_Graphics, init->SkinTextureCount, init->SkinTextureEdges);
    if (SUCCEEDED(hr) && init->ExtraTextureEdge) {
        m_extraSource = new (std::nothrow) CSTexture;
        if (!m_extraSource) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = m_extraSource->Create(&g_Graphics, init->ExtraTextureEdge, D3DFMT_UNKNOWN);
        if (SUCCEEDED(hr))
            hr = g_Graphics.CreateTexture(&m_extraTexture, init->ExtraTextureEdge, 1, D3DFMT_UNKNOWN, false,
                                          L"AdvWindow");
        if (SUCCEEDED(hr)) hr = m_extraTexture->BindSource(m_extraSource);
    }
    // Without a control m_item stays null, and both texts are initialised with a null control and
    // item.
    if (SUCCEEDED(hr) && init->Control) {
        m_control = init->Control;
        GsUIF::SItemParam param = {};
        param.Id = init->ItemId;
        param.Width = 1280;
        param.Height = 720;
        param.NavUp = param.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
        param.NavDown = param.NavRight = GsUIF::NAV_NEXT_SIBLING;
        param.Owner1 = this;
        param.Owner2 = this;
        hr = m_control->CreateItem(&m_item, init->ParentItem, L"Item", &param, nullptr);
        if (SUCCEEDED(hr)) m_item->SetLayer(0);
    }
    if (SUCCEEDED(hr)) hr = m_glyphs.Create(&g_Graphics, 2, kGlyphEdges);
    // The last argument comes back as the context of the callbacks, which cast it to this class.
    // The object must therefore stay at its address while the texts live, which fits its deleted
    // copy operations.
    if (SUCCEEDED(hr))
        hr = m_message.Init(init->LineCapacity, init->TextOption != 0, m_control, m_item, kMessageTextLayer, &m_glyphs,
                            MessageDefaults, GlyphStyle, SpeakerColor, this);
    if (SUCCEEDED(hr))
        hr = m_name.Init(1, init->TextOption != 0, m_control, m_item, kNameTextLayer, &m_glyphs, NameDefaults,
                         GlyphStyle, SpeakerColor, this);
    if (SUCCEEDED(hr)) hr = m_message.GetField()->SetSize(1280, 720);
    if (SUCCEEDED(hr)) hr = m_name.GetField()->SetSize(1280, 720);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        Release();
        return hr;
    }
    m_faces.Reset();
    // Stored only after all creation steps have passed, so the Release on the failure path has no
    // task to hide.
    m_task = task;
    m_pack = init->Pack;
    m_sceneText = init->SceneText;
    // The message and name parts are enabled but FLAG_SHOWN is not, so Draw returns early until
    // the window is opened.
    m_flags = FLAG_MESSAGE | FLAG_NAME;
    m_state = STATE_INITIAL;
    ApplyOpacity(0);
    EnableTextItems(false);
    return S_OK;
}

// Takes things down users first: the motion holds pointers to the renders and texts, the texts use
// the glyph textures and the item, and the render layers use the skin textures. Pointers are
// nulled on the way, so a second call, or one on an object that was never initialised, finds
// nothing left to free.
void CTWork_AdvWindow::Release() {
    m_task = nullptr;  // a task being released is not hidden again
    // Deleted without Finish, unlike in EndMotion, because the renders and texts it would bring to
    // an end state are being dropped anyway.
    delete m_motion;
    m_motion = nullptr;
    m_message.Release();
    m_name.Release();
    m_faces.Clear();
    m_glyphs.Release();
    if (m_control && m_item) m_control->DeleteItem(m_item);
    m_item = nullptr;
    m_control = nullptr;
    ClearSkin();
    m_textures.Release();
    // The texture is bound to m_extraSource, so it goes before the source.
    if (m_extraTexture) g_Graphics.ReleaseTexture(m_extraTexture);
    m_extraTexture = nullptr;
    if (m_extraSource) {
        m_extraSource->Release();
        delete m_extraSource;
    }
    m_extraSource = nullptr;
    m_flags = 0;
}

// --- skin and layout ---

HRESULT CTWork_AdvWindow::SetSkin(int32_t index, const SAdvWindowSkinBlocks* blocks) {
    // Later code follows these pointers without checking them again, for example Relayout through
    // Name and Face, so an incomplete set is turned away here.
    if (!blocks || !blocks->Message || !blocks->Name || !blocks->Name->Window || !blocks->Face ||
        !blocks->Face->Window || !blocks->ShownIcons || !blocks->HiddenIcons || !blocks->Images)
        FAIL_RETURN(E_INVALIDARG);
    if (m_textures.GetCount() == 0) FAIL_RETURN(E_VM_MISSING);
    // The new skin is applied before m_blocks is touched, which keeps the old blocks at hand for
    // the rollback below. On success the parts are not laid out here; that waits for the next
    // SetPosition, SetSize, ShowNow or open fade.
    HRESULT hr = ApplySkin(*blocks);
    if (FAILED(hr)) {
        // A skin that cannot be shown leaves the window with the one it had, whole: its images
        // and the layers of all three renders (some of them may have taken the new skin).
        if (m_skinIndex < 0)
            DropSkinLayers();
        else if (FAILED(ApplySkin(m_blocks)))
            LogReport(SRC_LOC, REPORT_ERROR, L"error : the previous skin could not be restored");
        return REPORT_HR(hr);
    }
    m_faces.SetSkinBlock(blocks->Face);
    m_skinIndex = index;
    // This copies the pointers, not the skin data behind them. Relayout, the text defaults and
    // GetWaitIcon read through them later, so that data has to outlive its use here.
    m_blocks = *blocks;
    return S_OK;
}

HRESULT CTWork_AdvWindow::ApplySkin(const SAdvWindowSkinBlocks& blocks) {
    // Images are bound and uploaded before any render is set up against m_textures. The renders
    // then follow in a fixed order and the first failure stops the loop, so earlier renders may
    // already hold the new skin when this returns an error.
    HRESULT hr = m_textures.BindImages(blocks.Images);
    if (SUCCEEDED(hr)) hr = m_textures.Upload(true);
    if (FAILED(hr)) return REPORT_HR(hr);
    const struct {
        AdvWindow::CWindowRender* Render;
        const AdvWindow::CWindowSkinInfo* Skin;
    } renders[3] = {{&m_messageRender, blocks.Message},
                    {&m_nameRender, blocks.Name->Window},
                    {&m_faceRender, blocks.Face->Window}};
    for (const auto& r : renders)
        if (FAILED(hr = r.Render->Setup(r.Skin, &m_textures)) || FAILED(hr = r.Render->Update())) return REPORT_HR(hr);
    return S_OK;
}

void CTWork_AdvWindow::DropSkinLayers() {
    m_messageRender.ClearLayers();
    m_nameRender.ClearLayers();
    m_faceRender.ClearLayers();
    m_textures.UnbindImages();
}

void CTWork_AdvWindow::ClearSkin() {
    DropSkinLayers();
    m_skinIndex = -1;
    m_blocks = {};
    // Release clears m_task before it calls this, so the task is hidden only when the skin is
    // taken from a live window.
    if (m_task) HideTask(m_task);
}

HRESULT CTWork_AdvWindow::SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
    return Relayout();
}

HRESULT CTWork_AdvWindow::SetPosition(const POINT* position) {
    if (!position) FAIL_RETURN(E_INVALIDARG);
    return SetPosition(position->x, position->y);
}

void CTWork_AdvWindow::GetPosition(POINT* position) const {
    if (position) *position = {m_x, m_y};
}

HRESULT CTWork_AdvWindow::SetSize(int32_t width, int32_t height) {
    // Both sides must be 0 or more to be used. If either is negative the pair comes from the
    // skin's default size, so SetSize(-1, 300) ignores the 300. Without a skin that case fails and
    // the old size stays.
    if (width >= 0 && height >= 0) {
        m_width = width;
        m_height = height;
    } else {
        SIZE size;
        if (!m_blocks.Message || FAILED(m_blocks.Message->GetDefaultSize(&size))) FAIL_RETURN(E_FAIL);
        m_width = size.cx;
        m_height = size.cy;
    }
    return Relayout();
}

HRESULT CTWork_AdvWindow::SetSize(const SIZE* size) {
    if (!size) FAIL_RETURN(E_INVALIDARG);
    return SetSize(size->cx, size->cy);
}

void CTWork_AdvWindow::GetSize(SIZE* size) const {
    if (size) *size = {m_width, m_height};
}

// Places the parts from the stored position, size and skin. It stops at the first failure, so
// parts handled earlier may have moved while later ones have not.
HRESULT CTWork_AdvWindow::Relayout() {
    if (!m_blocks.Message) return S_OK;  // laid out once a skin is set
    // The name and face windows are placed against both edges of the message window: with m_x =
    // 100 and m_width = 800 the horizontal pair is 100 and 900.
    const int32_t right = m_x + m_width, bottom = m_y + m_height;
    HRESULT hr = m_messageRender.SetPosition(m_x, m_y);
    if (SUCCEEDED(hr)) hr = m_messageRender.SetSize(m_width, m_height);
    if (FAILED(hr)) return REPORT_HR(hr);

    SSkinTextInfo text;
    // Only the position follows the skin's margins; the message field keeps the 1280 by 720 size
    // Init gave it.
    if (const SSkinTextInfo* info = TextInfoOf(m_blocks.Message, &text))
        m_message.SetPosition(m_x + info->Margin[0], m_y + info->Margin[1]);

    const AdvWindow::SSkinNameWindow* name = m_blocks.Name;
    const int32_t nameX = ResolveSkinEdge(m_x, right, &name->Position[0]);
    const int32_t nameY = ResolveSkinEdge(m_y, bottom, &name->Position[1]);
    if (const SSkinTextInfo* info = TextInfoOf(name->Window, &text)) {
        m_name.SetPosition(nameX + info->Margin[0], nameY + info->Margin[1]);
        // Margins 0 and 2 are taken off the width, 1 and 3 off the height: WidthMax 300 with side
        // margins of 20 leaves 260. If either result is 0 or less the field keeps its former size.
        const int32_t width = name->WidthMax - info->Margin[0] - info->Margin[2];
        const int32_t height = name->Height - info->Margin[1] - info->Margin[3];
        if (width > 0 && height > 0 && FAILED(hr = m_name.GetField()->SetSize(width, height))) return REPORT_HR(hr);
    }
    if (FAILED(hr = m_nameRender.SetPosition(nameX, nameY)) || FAILED(hr = m_nameRender.SetSize(m_width, m_height)))
        return REPORT_HR(hr);

    const AdvWindow::SSkinFaceWindow* face = m_blocks.Face;
    hr = m_faceRender.SetPosition(ResolveSkinEdge(m_x, right, &face->Position[0]),
                                  ResolveSkinEdge(m_y, bottom, &face->Position[1]));
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// --- showing and hiding ---

HRESULT CTWork_AdvWindow::EndMotion() {
    // S_FALSE tells FinishMotion that there was nothing to end. A motion still running is told to
    // Finish before it is deleted, since the window would otherwise stay at the opacity of its
    // last update.
    if (!m_motion) return S_FALSE;
    if (!m_motion->IsDone()) m_motion->Finish();
    delete m_motion;
    m_motion = nullptr;
    return S_OK;
}

HRESULT CTWork_AdvWindow::RequestMotion(uint32_t request, const void* parameters) {
    if (request > REQUEST_CLOSE) FAIL_RETURN(E_INVALIDARG);
    // Any earlier motion is ended before the new one is built. If the new request then fails, the
    // old motion is gone all the same and the slot is empty.
    EndMotion();
    switch (request) {
    case REQUEST_OPEN_FADE:
    case REQUEST_CLOSE_FADE: {
        const bool open = request == REQUEST_OPEN_FADE;
        // For the two fades, parameters points to a uint32_t with the duration in milliseconds;
        // null passes 0 on to Setup.
        const uint32_t duration = parameters ? *static_cast<const uint32_t*>(parameters) : 0;
        auto* fade = new (std::nothrow) CAdvWindowMotion_Fade;
        if (!fade) FAIL_RETURN(E_OUTOFMEMORY);
        SAdvWindowFadeParam param = {static_cast<uint8_t>(open ? 1 : 0), duration, &m_messageRender, &m_nameRender,
                                     &m_faceRender, &m_name, &m_message};
        HRESULT hr = fade->Setup(&param);
        if (FAILED(hr)) {
            delete fade;
            return REPORT_HR(hr);
        }
        // An opening window is laid out first, so changes to skin, place or size show from its
        // first frame. The slot, flags and state are set after this, so a failure leaves them as
        // they were.
        if (open && FAILED(hr = Relayout())) {
            delete fade;
            return hr;
        }
        m_motion = fade;
        m_flags = open ? (m_flags | FLAG_SHOWN) : (m_flags & ~FLAG_SHOWN);
        m_state = STATE_SHOW_REQUESTED;
        return S_OK;
    }
    case REQUEST_OPEN:
        m_flags |= FLAG_SHOWN;
        m_state = STATE_SHOW_REQUESTED;
        return E_NOTIMPL;
    default:
        m_flags &= ~FLAG_SHOWN;
        m_state = STATE_HIDE_REQUESTED;
        return E_NOTIMPL;
    }
}

// m_state is left alone: if it is STATE_MOTION, the next Update finds the slot empty and goes
// idle.
HRESULT CTWork_AdvWindow::FinishMotion() { return EndMotion() == S_FALSE ? S_FALSE : S_OK; }

// Opens without a fade. If the layout fails it returns with the opacity already full but without
// FLAG_SHOWN being set, the links being enabled or the task being told.
HRESULT CTWork_AdvWindow::ShowNow() {
    EndMotion();
    ApplyOpacity(255);
    HRESULT hr = Relayout();
    if (FAILED(hr)) return hr;
    EnableTextItems(true);
    m_flags |= FLAG_SHOWN;
    // The show event goes to the task itself, then to its children and its parent, and only if the
    // task is running.
    if (m_task && IsTaskRunning(m_task)) {
        m_task->Flags |= TASK_RUNNING | TASK_VISIBLE;
        m_task->SendEvent(TASK_EVENT_SHOW, 1);
        m_task->SendEventToChildren(TASK_EVENT_PARENT_CHANGED, 1);
        m_task->SendEventToParent(TASK_EVENT_CHILD_SHOW, reinterpret_cast<intptr_t>(m_task));
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::HideNow() {
    EndMotion();
    ApplyOpacity(0);
    EnableTextItems(false);
    m_flags &= ~FLAG_SHOWN;
    return S_OK;
}

void CTWork_AdvWindow::ApplyOpacity(uint32_t opacity) {
    m_messageRender.SetOpacity(opacity);
    m_nameRender.SetOpacity(opacity);
    m_faceRender.SetOpacity(opacity);
    // The renders top out at 255, but the texts count 256 as opaque, so full opacity is raised by
    // one for them. Other values pass unchanged: 128 stays 128 for all five parts.
    m_message.SetOpacity(opacity == 255 ? 256 : opacity);
    m_name.SetOpacity(opacity == 255 ? 256 : opacity);
}

void CTWork_AdvWindow::EnableTextItems(bool enabled) {
    m_message.SetItemEnabled(enabled);
    m_name.SetItemEnabled(enabled);
}

HRESULT CTWork_AdvWindow::SetState(uint32_t state) {
    if (state > STATE_MOTION) FAIL_RETURN(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

// --- text ---

HRESULT CTWork_AdvWindow::ClearText() {
    m_message.Clear();
    m_name.Clear();
    // Without FLAG_NAME the name's frame is no longer drawn either, while the message frame stays.
    // Any pending clear request is settled here too.
    m_flags &= ~(FLAG_NAME | FLAG_CLEAR_REQUESTED);
    return S_OK;
}

HRESULT CTWork_AdvWindow::RequestClear() {
    // Only SetText looks at this flag, so the old text stays on screen until new text arrives.
    m_flags |= FLAG_CLEAR_REQUESTED;
    return S_OK;
}

// Takes the name from the first record if showName is set, and the message from the rest. With
// three records and a name, two go to the message. With no records left after the name, the reveal
// mode is still set but the message text is not replaced.
HRESULT CTWork_AdvWindow::SetText(int32_t textId, uint32_t startRecord, uint32_t startByte, bool showName,
                                  uint32_t recordCount, const uint8_t* records, const CTextRubyInfoBuffer* ruby,
                                  const CTextFontInfoBuffer* fonts, const CTextHyperlinkInfoBuffer* links,
                                  const CTextIndentInfoBuffer* indents, const CTextCharDefColorInfoBuffer* defColors,
                                  uint32_t speedMode) {
    if ((recordCount && !records) || speedMode > ADV_REVEAL_TOGETHER) FAIL_RETURN(E_INVALIDARG);
    if (m_flags & FLAG_CLEAR_REQUESTED) ClearText();
    HRESULT hr;
    if (showName && recordCount) {
        m_flags |= FLAG_NAME;
        m_name.Clear();
        if (FAILED(hr = m_name.SetLayoutMask(1))) return REPORT_HR(hr);
        const SAdvTextRanges nameRanges = {nullptr, nullptr, nullptr, nullptr, defColors};
        if (FAILED(hr = m_name.SetText(-1, 1, records, 0, 0, 0, &nameRanges))) return REPORT_HR(hr);
        // A record is a 4-byte length followed by that many bytes, so a name record of length 6
        // moves the pointer on by 10. The buffer's size is not known here, so the length must be
        // right.
        records += 4 + ByteOrder::GetU32(records);
        --recordCount;
    } else {
        m_flags &= ~FLAG_NAME;
    }
    m_flags |= FLAG_MESSAGE;
    if (FAILED(hr = m_message.SetRevealMode(speedMode))) return REPORT_HR(hr);
    if (recordCount == 0) return S_OK;
    if (FAILED(hr = m_message.SetLayoutMask(0))) return REPORT_HR(hr);
    uint32_t speed = g_systemInf.GetTextSpeed();
    SSkinTextInfo text;
    if (const SSkinTextInfo* info = TextInfoOf(m_blocks.Message, &text))
        if (info->CharFeedTime >= 0) speed = static_cast<uint32_t>(info->CharFeedTime);
    const SAdvTextRanges ranges = {fonts, ruby, links, indents, defColors};
    if (FAILED(hr = m_message.SetText(textId, recordCount, records, startRecord, startByte, speed, &ranges)))
        return REPORT_HR(hr);
    return S_OK;
}

HRESULT CTWork_AdvWindow::CompleteText() {
    m_message.Finish();
    return S_OK;
}

bool CTWork_AdvWindow::HasText() {
    // The text fields' own lines: a cleared text keeps its last line count until new text comes.
    return ((m_flags & FLAG_MESSAGE) && !m_message.GetField()->GetLines().empty()) ||
           ((m_flags & FLAG_NAME) && !m_name.GetField()->GetLines().empty());
}

HRESULT CTWork_AdvWindow::RefreshText() {
    HRESULT hr = S_OK;
    if ((m_flags & FLAG_MESSAGE) && FAILED(hr = m_message.RefreshAttributes(true))) return REPORT_HR(hr);
    if ((m_flags & FLAG_NAME) && FAILED(hr = m_name.RefreshAttributes(true))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CTWork_AdvWindow::GetTextRect(RECT* rect) {
    if (!rect) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = m_message.GetField()->GetImageRect(rect, true);
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    return S_OK;
}

HRESULT CTWork_AdvWindow::SetSimpleText(bool on, bool refresh) {
    CAdvText* texts[2] = {&m_message, &m_name};
    for (CAdvText* text : texts) {
        text->SetDecorationsSuppressed(on);
        // With refresh on, a text is redone only if its last known state differs from the new one,
        // so repeating the same setting does no work.
        if (refresh && text->WereDecorationsSuppressed() != on) {
            HRESULT hr = text->RefreshAttributes(false);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::SetCharEffect(uint32_t effect) {
    HRESULT hr = m_message.SetCharEffect(effect);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Governs the face pictures alone; Draw paints the face frame without looking at this flag.
void CTWork_AdvWindow::SetFacesShown(bool shown) { m_flags = shown ? (m_flags | FLAG_FACES) : (m_flags & ~FLAG_FACES); }

HRESULT CTWork_AdvWindow::SetFace(int32_t id, uint32_t kind, uint32_t number) {
    HRESULT hr = m_faces.SetFace(id, kind, number);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_AdvWindow::LoadFaces() {
    HRESULT hr = m_faces.LoadPictures();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_AdvWindow::ClearFaces() {
    m_faces.Clear();
    m_flags &= ~FLAG_FACES;
    return S_OK;
}

HRESULT CTWork_AdvWindow::AddFaceMotion(int32_t id, AdvFaceWindow::IFaceObjectMotion* motion) {
    if (!motion) FAIL_RETURN(E_INVALIDARG);
    AdvFaceWindow::CFaceObject* face = m_faces.FindFace(id);
    // On this path the motion has not been passed on or deleted, so it is still the caller's.
    if (!face) FAIL_RETURN(E_FAIL);
    HRESULT hr = face->AddMotion(motion);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_AdvWindow::StartFaceMotions() {
    // The flag follows the face count, so starting with no faces also turns face drawing off.
    SetFacesShown(m_faces.GetFaceCount() != 0);
    HRESULT hr = m_faces.StartMotions();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_AdvWindow::FinishFaceMotions() {
    m_faces.FinishMotions();
    return S_OK;
}

HRESULT CTWork_AdvWindow::GetWaitIcon(bool shownBank, uint32_t kind, const SSkinWaitIcon** icon,
                                      const AdvWindow::CSkinVTextureList** textures) const {
    if (kind >= kSkinWaitIconKinds || !icon || !textures) FAIL_RETURN(E_INVALIDARG);
    // The icon handed out points into the skin's own array and the texture list is this object's
    // member, so neither should be kept past a skin change or Release.
    const SSkinWaitIcon* bank = shownBank ? m_blocks.ShownIcons : m_blocks.HiddenIcons;
    if (!bank) FAIL_RETURN(E_VM_MISSING);
    *icon = &bank[kind];
    *textures = &m_textures;
    return S_OK;
}

// The textures are only asked to go: the device lets them go after this frame's render, so
// the frame still shows the window (a screen opened over the scene in the same frame takes
// its picture of the scene from it). From the next frame on the window draws nothing.
HRESULT CTWork_AdvWindow::SuspendTextures() {
    // Set before the requests, so it holds even if one of them fails. Draw skips the window only
    // when textures are reported released as well.
    m_suspended = true;
    HRESULT hr = m_textures.RequestTemporaryRelease();
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = m_glyphs.SuspendTextures())) return REPORT_HR(hr);
    if (FAILED(hr = m_faces.SuspendTextures())) return REPORT_HR(hr);
    return S_OK;
}

bool CTWork_AdvWindow::AreTexturesReleased() const {
    // One released set is enough, because frames without glyphs or glyphs without frames would not
    // make a usable picture.
    return m_textures.IsTemporarilyReleased() || m_glyphs.IsTemporarilyReleased();
}

HRESULT CTWork_AdvWindow::RestoreTextures() {
    HRESULT hr = m_textures.RestoreTemporaryRelease();
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = m_glyphs.RestoreTextures())) return REPORT_HR(hr);
    if (FAILED(hr = m_faces.RestoreTextures())) return REPORT_HR(hr);
    // Reached only when all three sets are back. After a failure the window still counts as
    // suspended and Draw keeps checking the textures.
    m_suspended = false;
    return S_OK;
}

// --- per frame ---

HRESULT CTWork_AdvWindow::Update(uint32_t elapsed) {
    // A request takes one Update just to reach STATE_MOTION, and that frame's time is not given to
    // the motion. At 16 ms a frame, a 200 ms fade has this one call and then 13 more to cover its
    // time (13 x 16 = 208). Show and hide requests take the same path.
    switch (m_state) {
    case STATE_SHOW_REQUESTED:
    case STATE_HIDE_REQUESTED: m_state = STATE_MOTION; break;
    case STATE_MOTION:
        if (!m_motion) {
            m_state = STATE_IDLE;
            break;
        }
        m_motion->Update(elapsed);
        if (m_motion->IsDone()) {
            m_state = STATE_IDLE;
            EndMotion();
        }
        break;
    default: break;
    }
    // Texts and faces advance in every state, even while the window is hidden.
    HRESULT hr = m_message.Update(elapsed);
    if (SUCCEEDED(hr)) hr = m_name.Update(elapsed);
    if (SUCCEEDED(hr)) hr = m_faces.Update(elapsed);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Paints back to front: message frame and text, name frame and text, then the faces with their
// frame on top. The first failure ends the drawing, so later parts are missing from that frame.
HRESULT CTWork_AdvWindow::Draw() {
    // Without its textures the window would draw bare quads.
    if (!(m_flags & FLAG_SHOWN) || (m_suspended && AreTexturesReleased())) return S_OK;
    HRESULT hr;
    if (m_flags & FLAG_MESSAGE) {
        if (FAILED(hr = m_messageRender.Draw(&g_Graphics, nullptr))) return REPORT_HR(hr);
        if (FAILED(hr = m_message.Draw())) return REPORT_HR(hr);
    }
    if (m_flags & FLAG_NAME) {
        if (FAILED(hr = m_nameRender.Draw(&g_Graphics, nullptr))) return REPORT_HR(hr);
        if (FAILED(hr = m_name.Draw())) return REPORT_HR(hr);
    }
    if (m_flags & FLAG_FACES) {
        // The faces have no position or opacity of their own here; they borrow both from the face
        // frame, and so fade along with it.
        const POINT at = m_faceRender.GetPosition();
        m_faces.Draw(&g_Graphics, static_cast<float>(at.x), static_cast<float>(at.y), m_faceRender.GetOpacity());
    }
    if (FAILED(hr = m_faceRender.Draw(&g_Graphics, nullptr))) return REPORT_HR(hr);  // over the faces
    return S_OK;
}

STaskStepResult CTWork_AdvWindow::MoveStep(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = work->Update(g_FrameTimer.Clamped);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_AdvWindow::DrawStep(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) {
        g_Graphics.ApplyStateBlock();
        g_Graphics.SetFullViewport();
        hr = g_Graphics.BeginScene();
        if (SUCCEEDED(hr)) {
            hr = work->Draw();
            // Runs even if Draw failed, since each successful BeginScene needs its EndScene before
            // the next scene can begin. The error is reported afterwards.
            g_Graphics.EndScene();
        }
    }
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

// --- text attributes ---

HRESULT CTWork_AdvWindow::MessageDefaults(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults, void* context) {
    auto* work = static_cast<CTWork_AdvWindow*>(context);
    if (!work || !work->m_pack) return 0x8007000D;
    SSkinTextInfo store;
    const SSkinTextInfo& info = TextInfoOrPlain(work->m_blocks.Message, &store);
    FillTextDefaults(info, system, defaults);
    // Only this block takes the scene's and pack's values; the system block keeps what the skin
    // gave.
    if (defaults) {
        // The scene's colours and size, the pack's font and the skin's ruby.
        const SAdvWindowTextParam* scene = work->m_sceneText;
        if (scene) {
            defaults->TextColor = scene->TextColor;
            defaults->ShadowColor = scene->EdgeColor;
        }
        // A pack font of -1 means none was chosen, and the skin's font face is used.
        defaults->FontId = static_cast<uint32_t>(work->m_pack->FontId != -1 ? work->m_pack->FontId : info.FontFace);
        const int32_t percent = scene ? scene->FontSizePercent : 100;
        // Multiplying before dividing keeps the integer result useful: 90 percent of 24 is 2160 /
        // 100 = 21, with the fraction cut off. Without scene settings 100 percent leaves the size
        // as it is.
        defaults->FontSize = static_cast<int16_t>(percent * info.TextFontSize / 100);
        defaults->RubyFontSize = static_cast<uint16_t>(info.RubyFontSize);
        defaults->OwnerValue1 = static_cast<uint16_t>(info.RubyFontWeight);
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::NameDefaults(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults, void* context) {
    auto* work = static_cast<CTWork_AdvWindow*>(context);
    if (!work) return E_FAIL;
    SSkinTextInfo store;
    // Before a skin is set there is no name window, and the plain settings are used.
    FillTextDefaults(TextInfoOrPlain(work->m_blocks.Name ? work->m_blocks.Name->Window : nullptr, &store), system,
                     defaults);
    return S_OK;
}

HRESULT CTWork_AdvWindow::GlyphStyle(STextCharAttributes* attributes, const SAdvTextSystemDefaults*,
                                     const SAdvTextDefaults* defaults, void*) {
    if (!attributes || !defaults) FAIL_RETURN(E_INVALIDARG);
    InitTextCharAttributes(attributes);
    attributes->TextColor = defaults->TextColor;
    attributes->GlyphLevel = defaults->GlyphLevel;
    // Outline and shadow share the one ShadowColor, which for the message is the scene's edge
    // colour. With decorations off, only the text colour and glyph level are changed from the
    // initial attributes.
    if (defaults->Decorations) {
        attributes->EffectFlags |= TEXT_EFFECT_SHADOW | TEXT_EFFECT_OUTLINE;
        attributes->OutlineX = attributes->OutlineY = 2;
        attributes->OutlineColor = defaults->ShadowColor;
        attributes->OutlineAlpha = 256;
        attributes->ShadowX = attributes->ShadowY = 1;
        attributes->ShadowColor = defaults->ShadowColor;
        attributes->ShadowAlpha = 256;
    }
    return S_OK;
}

int32_t CTWork_AdvWindow::SpeakerColor(int32_t speaker, void*) {
    // Gives -1 in place of a colour when the player has turned character colours off.
    return g_systemInf.IsCharacterTextColorEnabled() ? g_systemInf.GetCharacterTextColor(speaker, false) : -1;
}
