// The task work of the message window: the message and name texts, the three frame renders
// (message, name, face), the open and close fade, and the layout of all of them from the
// window's place, its size and the active skin. A small state machine runs the fade.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvText.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/AdvWindowMotion.h"
#include "Common/WindowControl/Face/FaceWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/app/Hierarchy.h"

class CSTexture;
class CVTexture;

// Owns its textures, texts, renders, faces and current motion, but only borrows the task, control,
// text pack and scene text settings, which must outlive their use here. Copying is disabled
// because the texts and the interface item hold this object's address.
class CTWork_AdvWindow : public ITaskWork, public virtual CDebugHierarchy {
public:
    // The first three bits choose which parts Draw paints and FLAG_SHOWN gates them all.
    // FLAG_CLEAR_REQUESTED is a note for the next SetText.
    enum : uint32_t {
        FLAG_MESSAGE = 0x1,
        FLAG_NAME = 0x2,
        FLAG_FACES = 0x4,
        FLAG_SHOWN = 0x10,
        FLAG_CLEAR_REQUESTED = 0x100,
    };
    // A request state lasts until the next Update, which turns it into STATE_MOTION; from there
    // the window goes to STATE_IDLE once the motion is done or the slot is empty.
    enum : uint32_t {
        STATE_INITIAL = 0,
        STATE_IDLE = 1,
        STATE_UNUSED = 2,
        STATE_SHOW_REQUESTED = 3,
        STATE_HIDE_REQUESTED = 4,
        STATE_MOTION = 5,
    };
    // RequestMotion checks its argument against REQUEST_CLOSE, so that value has to remain the
    // largest.
    enum : uint32_t { REQUEST_OPEN_FADE = 0, REQUEST_OPEN = 1, REQUEST_CLOSE_FADE = 2, REQUEST_CLOSE = 3 };

    CTWork_AdvWindow();
    ~CTWork_AdvWindow() override;
    CTWork_AdvWindow(const CTWork_AdvWindow&) = delete;
    CTWork_AdvWindow& operator=(const CTWork_AdvWindow&) = delete;

    HRESULT Init(CTaskInfo* task, const SAdvWindowInit* init);
    void Release();

    HRESULT SetSkin(int32_t index, const SAdvWindowSkinBlocks* blocks);
    void ClearSkin();
    HRESULT SetPosition(int32_t x, int32_t y);
    HRESULT SetPosition(const POINT* position);
    void GetPosition(POINT* position) const;
    HRESULT SetSize(int32_t width, int32_t height);
    HRESULT SetSize(const SIZE* size);
    void GetSize(SIZE* size) const;
    // Returns S_OK without doing anything while no skin is set, so place and size may be given
    // before the skin.
    HRESULT Relayout();

    HRESULT RequestMotion(uint32_t request, const void* parameters);
    HRESULT FinishMotion();
    HRESULT ShowNow();
    HRESULT HideNow();
    bool IsShown() const { return (m_flags & FLAG_SHOWN) != 0; }
    // Looks at the motion itself, not at m_state, so it is already true between a fade request and
    // the first Update after it.
    bool IsMotionRunning() const { return m_motion && !m_motion->IsDone(); }

    HRESULT ClearText();
    HRESULT RequestClear();
    // The records are consecutive, each with its length in front. The range buffers apply to the
    // message, and the name takes only defColors.
    HRESULT SetText(int32_t textId, uint32_t startRecord, uint32_t startByte, bool showName, uint32_t recordCount,
                    const uint8_t* records, const CTextRubyInfoBuffer* ruby, const CTextFontInfoBuffer* fonts,
                    const CTextHyperlinkInfoBuffer* links, const CTextIndentInfoBuffer* indents,
                    const CTextCharDefColorInfoBuffer* defColors, uint32_t speedMode);
    HRESULT CompleteText();
    bool IsRevealing() const { return m_message.IsRevealing(); }
    bool HasText();
    HRESULT RefreshText();
    HRESULT GetTextRect(RECT* rect);
    uint32_t GetTextLength() const { return m_message.GetAddedCount(); }
    HRESULT SetSimpleText(bool on, bool refresh);
    HRESULT SetCharEffect(uint32_t effect);
    void SetFacesShown(bool shown);
    HRESULT SetFace(int32_t id, uint32_t kind, uint32_t number);
    HRESULT LoadFaces();
    HRESULT ClearFaces();
    HRESULT AddFaceMotion(int32_t id, AdvFaceWindow::IFaceObjectMotion* motion);
    HRESULT StartFaceMotions();
    HRESULT FinishFaceMotions();
    AdvFaceWindow::CFaceManager& Faces() { return m_faces; }
    HRESULT GetWaitIcon(bool shownBank, uint32_t kind, const SSkinWaitIcon** icon,
                        const AdvWindow::CSkinVTextureList** textures) const;
    // Changes the state alone and starts no motion: STATE_MOTION with an empty slot falls back to
    // STATE_IDLE at the next Update.
    HRESULT SetState(uint32_t state);
    HRESULT SuspendTextures();
    HRESULT RestoreTextures();
    bool IsSuspended() const { return m_suspended; }

    HRESULT Update(uint32_t elapsed);
    HRESULT Draw();

    // The task callbacks CreateAdvWindow installs.
    static STaskStepResult MoveStep(CTaskInfo* task);
    static STaskStepResult DrawStep(CTaskInfo* task);

    // State for the interface functions and tests.
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetState() const { return m_state; }
    int32_t GetSkinIndex() const { return m_skinIndex; }
    const SAdvWindowSkinBlocks* GetSkinBlocks() const { return &m_blocks; }
    CAdvTextInfoPack* GetPack() const { return m_pack; }
    CAdvText& MessageText() { return m_message; }
    CAdvText& NameText() { return m_name; }
    AdvWindow::CWindowRender& MessageRender() { return m_messageRender; }
    AdvWindow::CWindowRender& NameRender() { return m_nameRender; }
    AdvWindow::CWindowRender& FaceRender() { return m_faceRender; }
    const IAdvWindowMotionBase* GetMotion() const { return m_motion; }
    CTaskInfo* GetTask() const { return m_task; }
    GsUIF::CItem* GetItem() const { return m_item; }

private:
    // The four functions below are handed to CAdvText by Init. They are static, so the first two
    // reach the window through context, while the other two do not use it.
    static HRESULT MessageDefaults(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults, void* context);
    static HRESULT NameDefaults(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults, void* context);
    static HRESULT GlyphStyle(STextCharAttributes* attributes, const SAdvTextSystemDefaults* system,
                              const SAdvTextDefaults* defaults, void* context);
    static int32_t SpeakerColor(int32_t speaker, void* context);
    HRESULT EndMotion();
    // Binds the skin's images and sets the three renders up; no rollback of its own.
    HRESULT ApplySkin(const SAdvWindowSkinBlocks& blocks);
    // The renders' layers and the images bound to the skin textures, nothing else.
    void DropSkinLayers();
    void ApplyOpacity(uint32_t opacity);
    void EnableTextItems(bool enabled);
    bool AreTexturesReleased() const;

    uint32_t m_flags = 0;
    // Draw needs this and a reported release together before it skips the window, so the frame in
    // which the release is requested is still painted.
    bool m_suspended = false;  // textures asked to go until RestoreTextures
    CTaskInfo* m_task = nullptr;
    CAdvText m_name;
    CAdvText m_message;
    CTextFieldCharTextureBuffer m_glyphs;
    CAdvTextInfoPack* m_pack = nullptr;
    // Read afresh each time MessageDefaults runs, so changes made by its owner take effect when
    // the defaults are next fetched.
    const SAdvWindowTextParam* m_sceneText = nullptr;
    AdvWindow::CSkinVTextureList m_textures;
    // Both stay null unless Init is given an extra texture edge.
    CSTexture* m_extraSource = nullptr;
    CVTexture* m_extraTexture = nullptr;
    // -1 while no skin is set; SetSkin uses this to tell whether there is an earlier skin to
    // restore.
    int32_t m_skinIndex = -1;
    // Pointers into skin data held elsewhere. A null Message marks the window as having no skin
    // and makes Relayout do nothing.
    SAdvWindowSkinBlocks m_blocks = {};
    AdvWindow::CWindowRender m_messageRender;
    AdvWindow::CWindowRender m_nameRender;
    AdvWindow::CWindowRender m_faceRender;
    int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    uint32_t m_state = STATE_INITIAL;
    // The single motion slot, owned here. EndMotion empties it before a new fade is stored, so two
    // fades never run at once.
    IAdvWindowMotionBase* m_motion = nullptr;
    GsUIF::CControl* m_control = nullptr;
    // Created through m_control and deleted through it as well, so Release needs both pointers
    // until the item is gone.
    GsUIF::CItem* m_item = nullptr;
    AdvFaceWindow::CFaceManager m_faces;
};
