// Sprite controls: buttons and vertical scroll bars drawn from a texture, standing on items of
// the program's UI control, and the set that creates, routes and draws them by id.
//
// Seven-image rule: image index = state x 3 + sub-state (state 0 normal, 1 selected;
// sub-state 0 idle, 1 focused, 2 pressed), 6 whenever the control is disabled (state 2).
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>

#include "Common/UserInterface/GsUIFForms.h"
#include "Common/WindowControl/WindowServices.h"
#include "Lib/app/Hierarchy.h"

class CVTexture;

// Two states with three sub-states each plus one disabled image: 2 x 3 + 1.
constexpr uint32_t kLUIImageCount = 7;

// One state image: offsets (used by the scroll bar's arrows), source rectangle, blend mode
// (used by the button).
struct SLUIImage {
    int32_t OffsetX, OffsetY;
    int32_t SourceX, SourceY;
    int32_t Width, Height;
    int32_t BlendMode;
};
static_assert(sizeof(SLUIImage) == 28, "state image: seven 32-bit fields");

// These two undo the seven-image rule: index 4 is state 1 with sub-state 1.
int32_t ImageIndexToState(int32_t index);
int32_t ImageIndexToSubState(int32_t index);
// Applies the rule forwards: state 1 with sub-state 2 gives 1 x 3 + 2 = 5, and state 2 gives 6
// whatever the sub-state.
int32_t ComputeImageIndex(uint32_t state, uint32_t subState);

// The view the set has of a control, whatever its kind. The virtual base matters:
// CLUISpriteControl inherits IItemForm twice and still has only one. In return, a pointer to
// IItemForm can be turned back into a derived type only with dynamic_cast.
class ILUIContainer : public virtual GsUIF::IItemForm {
public:
    using NoticeHookFn = bool (*)(ILUIContainer* container, GsUIF::SNotice* notice, int32_t* result);
    virtual uint16_t GetId() = 0;
    virtual HRESULT Update(uint32_t value) = 0;
    virtual HRESULT Draw(uint32_t opacity) = 0;
    // Optional, null for none. It runs before the set's own handling of a notice; returning true
    // stops that handling and makes *result the answer.
    NoticeHookFn NoticeHook = nullptr;
};

// The part shared by the two sprite controls: the wrapped item (with the class handler and form
// it replaced), the geometry kept in step with the item, the state and sub-state of the
// seven-image rule, and the texture.
class CLUISpriteControl : public ILUIContainer, public virtual GsUIF::IItemForm {
public:
    // May be null, so callers have to test it, as FocusButton does.
    GsUIF::CItem* GetItem() const { return m_item; }
    // Installs the container's handler on the item, keeping the class handler and its form.
    void Attach(GsUIF::CItem* item, GsUIF::ItemProc proc, GsUIF::IItemForm* self);
    // Set by the control set when it fills a new control in.
    void InitRect(int32_t x, int32_t y, int32_t width, int32_t height);

    virtual HRESULT SetTexture(CVTexture* texture);
    virtual HRESULT SetSubState(uint32_t subState);
    virtual HRESULT SetState(uint32_t state);
    virtual uint32_t GetSubState() { return m_subState; }
    virtual uint32_t GetState() { return m_state; }
    virtual int32_t GetImageIndex();
    virtual HRESULT SetNavigationLeft(uint32_t link);
    virtual HRESULT SetNavigationRight(uint32_t link);
    virtual HRESULT SetNavigationUp(uint32_t link);
    virtual HRESULT SetNavigationDown(uint32_t link);
    virtual HRESULT SetPosition(int32_t x, int32_t y);
    virtual HRESULT SetSize(int32_t width, int32_t height);
    virtual HRESULT SetScale(float x, float y);
    virtual HRESULT SetPivot(float x, float y);
    virtual void GetScale(float* x, float* y);
    virtual void GetPosition(int32_t* x, int32_t* y);
    virtual void GetSize(int32_t* width, int32_t* height);
    // Left to the derived class, as button and scroll bar bring their own way of fitting the item
    // to the control.
    virtual HRESULT UpdateItemRect() = 0;

    uint16_t GetId() override;
    HRESULT Update(uint32_t value) override;

protected:
    void DetachItem();
    static int32_t Forward(CLUISpriteControl* self, GsUIF::CItem* item, uint32_t message, void* param,
                           GsUIF::ItemProc proc, GsUIF::IItemForm* selfForm);
    // Item top-left of the rectangle scaled about the pivot.
    void ScaledCorner(float x, float y, int32_t* outX, int32_t* outY) const;

    GsUIF::CItem* m_item = nullptr;
    GsUIF::ItemProc m_savedProc = nullptr;
    void* m_savedData = nullptr;
    int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    // Scale 1 about pivot 0, 0 leaves the rectangle as it was given.
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_pivotX = 0, m_pivotY = 0;
    // Starts as normal and idle, which is image 0 x 3 + 0 = 0.
    uint32_t m_state = 0;
    uint32_t m_subState = 0;
    CVTexture* m_texture = nullptr;
};

class CLUIButton : public CLUISpriteControl {
public:
    CLUIButton() = default;
    ~CLUIButton() override;

    virtual HRESULT SetImage(uint32_t index, const SLUIImage* image);
    HRESULT UpdateItemRect() override;
    HRESULT Draw(uint32_t opacity) override;

    // Static because the item takes a plain function pointer; the button comes back through the
    // user data, as the IItemForm pointer that AddCore gave to Attach.
    static int32_t ItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }

private:
    // All three colour channels at 255, with the top byte 0.
    uint32_t m_color = 0xFFFFFF;
    // Zeroed, so the source rectangles are empty until SetImage fills them.
    SLUIImage m_images[kLUIImageCount] = {};
};

class CLUIScrollBar : public CLUISpriteControl {
public:
    CLUIScrollBar() = default;
    ~CLUIScrollBar() override;

    virtual HRESULT SetTopArrowImage(uint32_t index, const SLUIImage* image);
    virtual HRESULT SetBottomArrowImage(uint32_t index, const SLUIImage* image);
    virtual HRESULT CheckArgument1(int32_t value, int32_t unused);
    virtual HRESULT CheckArgument2(int32_t value, int32_t unused);
    virtual int32_t GetScrollPosition();
    virtual HRESULT SetScrollPosition(int32_t position);
    virtual int32_t GetFormPart();
    // Gives -1 when no part is current. During the callback for entering a part it still gives the
    // previous one.
    virtual int32_t GetCurrentPart() { return m_currentPart; }
    virtual HRESULT SetCurrentPart(int32_t part);
    virtual HRESULT SetRange(int32_t min, int32_t max);
    virtual HRESULT GetRange(int32_t* min, int32_t* max);
    virtual HRESULT SetPageSize(int32_t size);
    virtual HRESULT GetPageSize(int32_t* size);
    virtual HRESULT SetStep(int32_t step);
    virtual HRESULT GetStep(int32_t* step);
    HRESULT UpdateItemRect() override;
    HRESULT Draw(uint32_t opacity) override;

    static int32_t ItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
    // Meaningful once AddCore has attached the bar: it checks that the item has such a form and
    // drops the bar otherwise. AddScrollBarDef relies on this and uses the result without a null
    // test.
    GsUIF::CScrollBarForm* GetForm() const;
    // Copies of the frame descriptors and their status offsets; the frames are set up after.
    HRESULT SetFrames(const SPolyWindowDesc* track, const POINT* trackOffsets, const SPolyWindowDesc* box,
                      const POINT* boxOffsets, CTexture* texture);
    const CPolyWindow& GetTrackFrame() const { return m_trackFrame; }
    const CPolyWindow& GetBoxFrame() const { return m_boxFrame; }
    // Returns a reference into the bar, so it follows later changes and must not be kept beyond
    // the bar's life.
    const GsUIF::SScrollRange& GetRangeRecord() const { return m_range; }
    // Element looks of the last draw: top arrow, bottom arrow, track, box.
    void GetDrawnIndices(int32_t out[4]) const;

private:
    void ElementIndices(int32_t out[4]);

    // Written by the set's notice handler: a part number on entering, -1 when the part is lost or
    // left.
    int32_t m_currentPart = -1;
    // An empty range until AddCore copies the form's start range into it.
    GsUIF::SScrollRange m_range = {0, 0, 1, 1};
    SLUIImage m_topImages[kLUIImageCount] = {};
    SLUIImage m_bottomImages[kLUIImageCount] = {};
    SPolyWindowDesc m_boxDesc = {};
    SPolyWindowDesc m_trackDesc = {};
    POINT m_trackOffsets[kLUIImageCount] = {};
    POINT m_boxOffsets[kLUIImageCount] = {};
    CPolyWindow m_boxFrame;
    CPolyWindow m_trackFrame;
    // All -1 until a draw has stored the looks of the four elements.
    int32_t m_drawn[4] = {-1, -1, -1, -1};
};

// Input of AddButtonDef, which refuses a null Texture and reads all seven images.
struct SLUIButtonDef {
    int32_t X, Y, Width, Height;
    SLUIImage Images[kLUIImageCount];
    CVTexture* Texture;
};

// Input of AddScrollBarDef. Texture must not be null; it serves the arrows and is also passed on
// for both frames.
struct SLUIScrollBarDef {
    int32_t X, Y, Width, Height;
    // Height of each arrow part. Twice this value has to fit into Height, as the track gets what
    // is left: 200 - 2 x 20 = 160.
    int32_t ArrowLength;
    int32_t BoxLength;  // 0: sized from page and range
    int32_t Reserved1;
    int32_t PageSize;
    int32_t Reserved2;
    SLUIImage TopArrow[kLUIImageCount];
    SLUIImage BottomArrow[kLUIImageCount];
    SPolyWindowDesc TrackFrame;
    POINT TrackOffsets[kLUIImageCount];
    SPolyWindowDesc BoxFrame;
    POINT BoxOffsets[kLUIImageCount];
    CVTexture* Texture;
};

// Owns its controls and the screen item they stand on. The usual order is Create, then context and
// callbacks, then the Add calls; Reset or the destructor takes everything down. Pointers handed
// out by the Add and Find calls stay the set's property and end with the removal of the control.
class CLUICtrl : public virtual CDebugHierarchy {
public:
    using ButtonEventFn = HRESULT (*)(uint16_t id, CLUIButton* button, bool flag, void* context);
    using NoticeFn = HRESULT (*)(uint16_t id, ILUIContainer* container, GsUIF::SNotice* notice, void* context,
                                 uint8_t* handled);
    using ScrollBarEventFn = HRESULT (*)(uint16_t id, CLUIScrollBar* bar, GsUIF::SNotice* notice, void* context);
    using FactoryFn = HRESULT (*)(ILUIContainer** container, void* argument);

    CLUICtrl();
    ~CLUICtrl() override;
    // Not copyable: two sets would delete the same containers, and the screen item carries the
    // address of one set as its user data.
    CLUICtrl(const CLUICtrl&) = delete;
    CLUICtrl& operator=(const CLUICtrl&) = delete;

    HRESULT Create(const wchar_t* name);
    void Reset();
    // The pointer is passed unchanged to each callback. Create and Reset clear it.
    HRESULT SetOwnerContext(void* context);
    HRESULT SetClickCallback(ButtonEventFn fn);
    HRESULT SetFocusCallback(ButtonEventFn fn);
    HRESULT SetPressCallback(ButtonEventFn fn);
    HRESULT SetPressLostCallback(ButtonEventFn fn);
    HRESULT SetFocusLostCallback(ButtonEventFn fn);
    HRESULT SetInputCallback(NoticeFn fn);
    HRESULT SetFocusArriveCallback(NoticeFn fn);
    HRESULT SetFocusLeaveCallback(NoticeFn fn);
    HRESULT SetEnabled(bool enabled);
    HRESULT Update(uint32_t value);
    HRESULT Draw(uint32_t opacity);
    HRESULT Nop() { return S_OK; }

    HRESULT AddButton(uint16_t id, const RECT* rect, CVTexture* texture, const SLUIImage* images, CLUIButton** out);
    HRESULT AddButtonDef(uint16_t id, const SLUIButtonDef* def, CLUIButton** out);
    // The factory is called twice, first with a null container to create it and then to finish it.
    // It has to return the kind that the method asks for.
    HRESULT AddCustomButton(uint16_t id, FactoryFn factory, void* argument, CLUIButton** out);
    HRESULT AddScrollBarDef(uint16_t id, const SLUIScrollBarDef* def, CLUIScrollBar** out);
    HRESULT AddCustomScrollBar(uint16_t id, FactoryFn factory, void* argument, CLUIScrollBar** out);

    HRESULT RemoveButton(uint16_t id);
    HRESULT RemoveScrollBar(uint16_t id);
    HRESULT Remove(uint16_t id);
    void RemoveAllButtons();
    void RemoveAllScrollBars();

    // Unknown ids give null without a report, whereas the SetButton calls report them and return
    // E_NOT_FOUND.
    ILUIContainer* Find(uint16_t id) const;
    CLUIButton* GetButton(uint16_t id) const;
    CLUIScrollBar* GetScrollBar(uint16_t id) const;
    CLUIButton* GetFirstButton();
    CLUIButton* GetNextButton();
    // True for a focused scroll bar as well as for a button.
    bool HasFocus() const { return m_focused != nullptr; }
    int32_t GetFocusId() const;
    int32_t TakeLastClickedId();
    uint32_t GetCount() const { return static_cast<uint32_t>(m_containers.size()); }
    GsUIF::CItem* GetOwnItem() const { return m_ownItem; }

    HRESULT SetButtonState(uint16_t id, uint32_t state);
    HRESULT SetButtonSubState(uint16_t id, uint32_t subState);
    HRESULT SetButtonImageIndex(uint16_t id, uint32_t index);
    HRESULT SetButtonNavigationLeft(uint16_t id, uint32_t link);
    HRESULT SetButtonNavigationRight(uint16_t id, uint32_t link);
    HRESULT SetButtonNavigationUp(uint16_t id, uint32_t link);
    HRESULT SetButtonNavigationDown(uint16_t id, uint32_t link);
    HRESULT SetButtonPosition(uint16_t id, int32_t x, int32_t y);
    HRESULT SetButtonSize(uint16_t id, int32_t width, int32_t height);
    HRESULT SetButtonScale(uint16_t id, float x, float y);
    HRESULT SetButtonPivot(uint16_t id, float x, float y);
    HRESULT FocusButton(uint16_t id, bool byMouse);
    static HRESULT ClearFocus(bool byMouse);

    static HRESULT DefaultButtonFactory(ILUIContainer** container, void* argument);
    static HRESULT DefaultScrollBarFactory(ILUIContainer** container, void* argument);
    // Handler of the set's own item; the user data is the CLUICtrl itself.
    static int32_t SetItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);

private:
    HRESULT AddCore(uint16_t id, bool scrollBar, const RECT& rect, FactoryFn factory, void* argument,
                    ILUIContainer** out);
    CLUIButton* ButtonOrReport(uint16_t id) const;
    int32_t OnButtonNotice(uint16_t id, CLUIButton* button, GsUIF::SNotice* notice);
    int32_t OnScrollBarNotice(uint16_t id, CLUIScrollBar* bar, GsUIF::SNotice* notice);
    void ResetCallbacks();
    void DeleteContainer(std::map<uint16_t, ILUIContainer*>::iterator it);
    bool HoldsContainer(uint16_t id, const ILUIContainer* container) const;

    // Owning pointers. The order of the map sets the order of updating, drawing and enumeration.
    std::map<uint16_t, ILUIContainer*> m_containers;
    // Null before Create, after Reset and once the control has destroyed the item. The Add calls
    // and SetEnabled refuse to work without it.
    GsUIF::CItem* m_ownItem = nullptr;
    // Id taken from the shared pool, or -1 when none is held; Reset returns it.
    int32_t m_ownId = -1;
    void* m_context = nullptr;
    // Without initializers here: the constructor fills them through ResetCallbacks, and the
    // setters replace null by a default, so a call never meets a null slot.
    ButtonEventFn m_click, m_focus, m_press, m_pressLost, m_focusLost;
    NoticeFn m_input, m_focusArrive, m_focusLeave;
    // By callback number, one above the index: 1 press or part lost, 2 focus lost or part left, 3
    // part entered, 4 pressed, 5 value, 6 input, 7 focus arriving, 8 focus leaving.
    ScrollBarEventFn m_scrollCallbacks[8];
    int32_t m_lastClicked = -1;
    // Points into m_containers without owning. Focus notices set and clear it, and removing the
    // container clears it too.
    ILUIContainer* m_focused = nullptr;
    // Cursor of GetFirstButton and GetNextButton; end means that no enumeration is running. It has
    // to be moved off an entry before that entry is erased.
    std::map<uint16_t, ILUIContainer*>::iterator m_enumeration;
    // Expires with the set: a notice whose callback may delete the set checks it before it
    // writes to the set again (a removed button or a reset set is seen through the ids).
    std::shared_ptr<const char> m_life = std::make_shared<const char>(0);
};
