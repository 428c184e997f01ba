/*
 * Builds text nodes for the draw-task tree, lays out their text and passes display values down
 * from parent to child. CreateNode fills in a node, lays out its text and sets its handlers before
 * it joins a parent. From then on the update handler sends combined values to the children, whose
 * message handler stores them as inherited values. The draw handler combines both sets, aligns the
 * result and passes it to the text object, which lays the text out again when text or colour
 * differs. The text object needs Create first, then font values, then SetText. CFlg stands apart
 * from all this.
 */
#include "Game/DrawSystem/DrawTask/TaskDrawStringBuffer.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Lib/app/Report.h"

namespace {

// One place of the buffer is kept for the terminator.
constexpr uint32_t kMaxBufferChars = kDrawStringTextChars - 1;  // 511
// The terminator goes to index 254, so the last element of the 256 stays unused.
constexpr uint32_t kMaxCopyChars = kDrawStringCopyChars - 2;    // 254
constexpr uint32_t kAlignmentStart = 0x38;

}  // namespace

// ---- CDrawStringText

CDrawStringText::CDrawStringText() {
    m_text[0] = L'\0';
    InitTextFieldString(&m_string);
    m_string.Text = m_text;
    m_string.Alignment = kAlignmentStart;
}

CDrawStringText::~CDrawStringText() { Release(); }

// Counts whole rows times whole columns of font-size cells, less one. An area of 256 x 256 with
// font size 32 gives 8 * 8 - 1 = 63. An area of 0, as in a text object that has only used a shared
// glyph set, gives the full 511.
uint32_t CDrawStringText::MaxChars(int32_t areaWidth, int32_t areaHeight, int32_t fontSize) {
    // A font size of 0 sets no limit of its own.
    if (areaWidth <= 0 || areaHeight <= 0 || fontSize <= 0) return kMaxBufferChars;
    // Widened to 64 bits before multiplying, so a large area with a tiny font can't overflow
    // before the cap below.
    const int64_t cells = static_cast<int64_t>(areaHeight / fontSize) * (areaWidth / fontSize) - 1;
    // A font larger than the area gives 0 cells, hence -1 here, and no characters at all.
    if (cells < 0) return 0;
    return static_cast<uint32_t>(std::min<int64_t>(cells, kMaxBufferChars));
}

// Any earlier glyph set is let go first, so the object can be created again. A count of 0 or null
// sizes selects the shared set, which must then not be null. On failure the object is left
// released.
HRESULT CDrawStringText::Create(CGraphics* graphics, CTextFieldCharTextureBuffer* shared, uint32_t count,
                                const UINT* sizes) {
    Release();
    if (!graphics) return REPORT_HR(E_INVALIDARG);
    if (count && sizes) {
        m_glyphs = new (std::nothrow) CTextFieldCharTextureBuffer();
        if (!m_glyphs) return REPORT_HR(E_OUTOFMEMORY);
        m_shared = false;
        HRESULT hr = m_glyphs->Create(graphics, count, sizes);
        if (FAILED(hr)) {
            delete m_glyphs;
            m_glyphs = nullptr;
            return REPORT_HR(hr);
        }
        m_areaWidth = static_cast<int32_t>(sizes[0]);
        m_areaHeight = static_cast<int32_t>(sizes[1]);
    } else {
        m_glyphs = shared;
        m_shared = true;
    }
    if (!m_glyphs) return REPORT_HR(E_FAIL);
    HRESULT hr = m_field.Create(graphics, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        Release();
        return REPORT_HR(hr);
    }
    // The string record is initialised afresh, so font size and weight have to be set after
    // Create, not before it.
    InitTextFieldString(&m_string);
    m_string.Text = m_text;
    m_string.Alignment = kAlignmentStart;
    m_field.SetPosition(0, 0);
    m_field.SetSize(kDrawStringLayoutWidth, kDrawStringLayoutHeight);
    hr = m_glyphs->AttachField(&m_field);
    if (FAILED(hr)) {
        Release();
        return REPORT_HR(hr);
    }
    // Set last, because SetText and Draw take a non-null m_graphics as the sign that every step
    // above succeeded.
    m_graphics = graphics;
    return S_OK;
}

// One square texture; the same side length becomes both width and height of the area MaxChars
// works with.
HRESULT CDrawStringText::CreateOwned(CGraphics* graphics, UINT glyphTextureSize) {
    const UINT sizes[2] = {glyphTextureSize, glyphTextureSize};
    return Create(graphics, nullptr, 1, sizes);
}

// A null text keeps the present text and a null colour the present colour, but the layout is
// redone either way. The text must not point into m_text, which is cleared before the copy.
HRESULT CDrawStringText::SetText(const wchar_t* text, const uint32_t* colour) {
    if (!m_graphics) return E_FAIL;
    if (text) {
        const uint32_t limit = MaxChars(m_areaWidth, m_areaHeight, m_string.FontSize);
        wmemset(m_text, 0, kDrawStringTextChars);
        wcsncpy(m_text, text, limit);
        // wcsncpy writes no terminator when the text fills the limit. The limit is at most 511, so
        // this index stays inside the buffer.
        m_text[limit] = L'\0';
    }
    if (colour) m_string.Attributes.TextColor = *colour;
    m_string.Text = m_text;
    HRESULT hr = m_field.SetText(&m_string);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_field.UpdateTextures(false);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Counts only layouts where both the field and its textures were updated.
    ++m_layoutCount;
    return S_OK;
}

HRESULT CDrawStringText::Draw(int32_t x, int32_t y, const wchar_t* text, uint32_t opacity, uint32_t colour) {
    if (!m_graphics) return E_FAIL;
    // The text as it would be laid out: a text longer than the limit is compared by the part
    // that fits, so that it is not laid out again every frame.
    const wchar_t* wanted = text ? text : L"";
    const size_t limit = MaxChars(m_areaWidth, m_areaHeight, m_string.FontSize);
    // The length test catches a limit that has dropped since the last layout. With 63 characters
    // stored and a limit now of 15, the first 15 match, but 63 is not 15, so the text is laid out
    // again.
    const bool sameText = wcsncmp(wanted, m_text, limit) == 0 && wcslen(m_text) == std::min(wcslen(wanted), limit);
    if (colour != m_string.Attributes.TextColor || !sameText) {
        HRESULT hr = SetText(wanted, &colour);
        if (FAILED(hr)) return hr;
    }
    // Position and opacity are applied on every call without a new layout, so moving or fading
    // text costs less than recolouring it.
    HRESULT hr = m_field.SetPosition(x, y);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_field.Draw(std::min<uint32_t>(opacity, 255));
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// The field is detached before an owned glyph set is destroyed; a shared set is only detached and
// stays with its owner. Clearing m_graphics makes SetText and Draw fail until the next Create.
void CDrawStringText::Release() {
    if (m_glyphs && !m_shared) {
        m_glyphs->DetachField(&m_field);
        m_glyphs->Release();
        delete m_glyphs;
    } else if (m_glyphs) {
        m_glyphs->DetachField(&m_field);
    }
    m_glyphs = nullptr;
    m_shared = false;
    m_graphics = nullptr;
    m_field.Release();
}

// ---- CTaskDrawStringBuffer

CTaskDrawStringBuffer::CTaskDrawStringBuffer() { m_copy[0] = L'\0'; }

CTaskDrawStringBuffer::~CTaskDrawStringBuffer() { ReleaseAll(); }

// Must stay repeatable: when CreateNode fails it calls this and then deletes the node, whose
// destructor calls it again.
void CTaskDrawStringBuffer::ReleaseAll() {
    m_text.Release();
    CTaskBuffer::Release();
}

// Each call builds a new glyph set, so this is for setting up or replacing the text, not for use
// every frame. The text is kept in m_copy, apart from the text object's own buffer, so that Draw
// can restore it after DrawTextAt has shown something else.
HRESULT CTaskDrawStringBuffer::SetText(const wchar_t* text, UINT glyphTextureSize, uint16_t fontSize,
                                       uint16_t fontWeight) {
    if (!text) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    HRESULT hr = m_text.CreateOwned(&g_Graphics, glyphTextureSize);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Create sets the same size without looking at the result; here a failure is noticed.
    hr = SetLayoutSize(kDrawStringLayoutWidth, kDrawStringLayoutHeight);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The font size must be in place before the layout below, since it limits the length: a 256
    // texture with size 32 shows 63 characters even if m_copy holds 254.
    m_text.GetString()->FontSize = fontSize;
    m_text.GetString()->FontWeight = fontWeight;
    wcsncpy(m_copy, text, kMaxCopyChars);
    m_copy[kMaxCopyChars] = L'\0';
    hr = m_text.SetText(m_copy, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// For the setters, which return nothing: a failed send is reported and the stored value stays.
void CTaskDrawStringBuffer::SendReported(int32_t code) {
    HRESULT hr = SendProperty(code);
    if (FAILED(hr)) REPORT_HR(hr);
}

// The value is stored before sending, because SendProperty reads the members to form the combined
// position.
void CTaskDrawStringBuffer::SetX(int32_t x) {
    m_own.X = x;
    SendReported(DRAWSTRING_PROP_POSITION);
}

void CTaskDrawStringBuffer::SetY(int32_t y) {
    m_own.Y = y;
    SendReported(DRAWSTRING_PROP_POSITION);
}

// Children are told at once, so a parent's move travels down through the whole branch without
// waiting for each node's update.
void CTaskDrawStringBuffer::SetInheritedX(int32_t x) {
    m_inherited.X = x;
    SendReported(DRAWSTRING_PROP_POSITION);
}

void CTaskDrawStringBuffer::SetInheritedY(int32_t y) {
    m_inherited.Y = y;
    SendReported(DRAWSTRING_PROP_POSITION);
}

void CTaskDrawStringBuffer::SetInheritedProperty3(float value) {
    m_inherited.Prop3 = value;
    SendReported(DRAWSTRING_PROP_3);
}

void CTaskDrawStringBuffer::SetInheritedScaleX(float x) {
    m_inherited.ScaleX = x;
    SendReported(DRAWSTRING_PROP_SCALE);
}

void CTaskDrawStringBuffer::SetInheritedScaleY(float y) {
    m_inherited.ScaleY = y;
    SendReported(DRAWSTRING_PROP_SCALE);
}

// The mask keeps the value in 0 to 255, the range that CombinedAlpha's division by 255 relies on.
void CTaskDrawStringBuffer::SetInheritedAlpha(uint32_t alpha) {
    m_inherited.Alpha = alpha & 0xFF;
    SendReported(DRAWSTRING_PROP_ALPHA);
}

// What is sent on is the node's own colour, so an inherited colour affects this node's drawing but
// not its children.
void CTaskDrawStringBuffer::SetInheritedColour(uint32_t colour) {
    m_inherited.Colour = colour;
    SendReported(DRAWSTRING_PROP_COLOUR);
}

HRESULT CTaskDrawStringBuffer::SetInheritedProperty(int32_t code, intptr_t value) {
    // Codes 1 to 4 carry a pointer in value, so 0 is refused for them. Codes 5 and 6 carry the
    // number itself, where 0 is a valid opacity or colour.
    const bool pair = code >= DRAWSTRING_PROP_POSITION && code <= DRAWSTRING_PROP_SCALE;
    if (pair && value == 0) return E_INVALIDARG;
    switch (code) {
    case DRAWSTRING_PROP_POSITION: {
        const int32_t* p = reinterpret_cast<const int32_t*>(value);
        // Each setter sends on its own. Going from (10, 20) to (30, 40), the children are first
        // told of a position with the new x and old y, then of the final one.
        SetInheritedX(p[0]);
        SetInheritedY(p[1]);
        return S_OK;
    }
    case DRAWSTRING_PROP_2: {
        const float* p = reinterpret_cast<const float*>(value);
        // Stored without a send; the children get it with the next update.
        m_inherited.Prop2[0] = p[0];
        m_inherited.Prop2[1] = p[1];
        return S_OK;
    }
    case DRAWSTRING_PROP_3:
        SetInheritedProperty3(reinterpret_cast<const float*>(value)[0]);
        return S_OK;
    case DRAWSTRING_PROP_SCALE: {
        const float* p = reinterpret_cast<const float*>(value);
        SetInheritedScaleX(p[0]);
        SetInheritedScaleY(p[1]);
        return S_OK;
    }
    case DRAWSTRING_PROP_ALPHA:
        SetInheritedAlpha(static_cast<uint32_t>(value) & 0xFF);
        return S_OK;
    case DRAWSTRING_PROP_COLOUR:
        SetInheritedColour(static_cast<uint32_t>(value));
        return S_OK;
    // Unknown codes are ignored and count as success.
    default:
        return S_OK;
    }
}

// DRAWSTRING_PROP_ALL becomes the range 1 to 6, any other code a range of one. The range is
// checked after the child test, so a node without children returns S_OK for any code.
HRESULT CTaskDrawStringBuffer::SendProperty(int32_t code) {
    if (!GetChildRoot()) return S_OK;  // no children to tell
    const int32_t first = code == DRAWSTRING_PROP_ALL ? DRAWSTRING_PROP_POSITION : code;
    const int32_t last = code == DRAWSTRING_PROP_ALL ? DRAWSTRING_PROP_COLOUR : code;
    if (first < DRAWSTRING_PROP_POSITION || last > DRAWSTRING_PROP_COLOUR) return E_INVALIDARG;
    for (int32_t c = first; c <= last; ++c) {
        // Both arrays live for one pass of the loop, so a receiver must copy the values during the
        // call and not keep the pointer.
        int32_t position[2] = {m_own.X + m_inherited.X, m_own.Y + m_inherited.Y};
        float values[2] = {0.0f, 0.0f};
        intptr_t argument = 0;
        switch (c) {
        case DRAWSTRING_PROP_POSITION:
            argument = reinterpret_cast<intptr_t>(position);
            break;
        case DRAWSTRING_PROP_2:
            values[0] = m_own.Prop2[0] + m_inherited.Prop2[0];
            values[1] = m_own.Prop2[1] + m_inherited.Prop2[1];
            argument = reinterpret_cast<intptr_t>(values);
            break;
        case DRAWSTRING_PROP_3:
            values[0] = m_own.Prop3 + m_inherited.Prop3;
            argument = reinterpret_cast<intptr_t>(values);
            break;
        case DRAWSTRING_PROP_SCALE:
            values[0] = m_own.ScaleX * m_inherited.ScaleX;
            values[1] = m_own.ScaleY * m_inherited.ScaleY;
            argument = reinterpret_cast<intptr_t>(values);
            break;
        case DRAWSTRING_PROP_ALPHA:
            argument = static_cast<intptr_t>(CombinedAlpha());
            break;
        default:
            argument = static_cast<intptr_t>(m_own.Colour);  // the own colour, not combined
            break;
        }
        const int32_t status = SendToChildren(DRAWSTRING_MSG_PROPERTY, c, argument, 0);
        // The first negative answer ends the loop, and the codes after it are not sent.
        if (status < 0) return E_FAIL;
    }
    return S_OK;
}

POINT CTaskDrawStringBuffer::CombinedPosition() const {
    return {m_own.X + m_inherited.X, m_own.Y + m_inherited.Y};
}

// Multiplies each of the four bytes and divides by 256 by shifting. Two bytes of 255 give 65025 >>
// 8 = 254, so white on white draws as 0xFEFEFEFE, while a 0 on either side stays 0.
uint32_t CTaskDrawStringBuffer::CombinedColour() const {
    uint32_t colour = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (m_own.Colour >> shift) & 0xFF;
        const uint32_t b = (m_inherited.Colour >> shift) & 0xFF;
        colour |= ((a * b) >> 8) << shift;
    }
    return colour;
}

// Keeps the top byte and green in place: 0xFF112233 becomes 0xFF332211. Applying it twice gives
// back the original.
uint32_t CTaskDrawStringBuffer::ToFieldColour(uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
}

// Centring wins when both flags of an axis are set; with none, position is the top-left corner. An
// image of 100 x 30 at (400, 300), centred in x and aligned to the bottom, starts at (350, 270).
POINT CTaskDrawStringBuffer::AlignPosition(uint32_t flags, POINT position, const RECT& image) {
    const int32_t width = image.right - image.left;
    const int32_t height = image.bottom - image.top;
    if (flags & TASKBUF_ALIGN_CENTRE_X) {
        position.x -= width / 2;
    } else if (flags & TASKBUF_ALIGN_RIGHT) {
        position.x -= width;
    }
    if (flags & TASKBUF_ALIGN_CENTRE_Y) {
        position.y -= height / 2;
    } else if (flags & TASKBUF_ALIGN_BOTTOM) {
        position.y -= height;
    }
    return position;
}

// Alignment uses the size of the layout present before m_text.Draw. Passing m_copy every frame is
// cheap, as an unchanged text and colour are not laid out again. Scale plays no part here; it is
// just handed to the children.
HRESULT CTaskDrawStringBuffer::Draw() {
    RECT image = {};
    HRESULT hr = m_text.GetField()->GetImageRect(&image, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    const POINT at = AlignPosition(GetFlags(), CombinedPosition(), image);
    hr = m_text.Draw(at.x, at.y, m_copy, CombinedAlpha(), ToFieldColour(CombinedColour()));
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CTaskDrawStringBuffer::SetLayoutSize(int32_t width, int32_t height) {
    return m_text.GetField()->SetSize(width, height);
}

HRESULT CTaskDrawStringBuffer::GetLayoutSize(int32_t* width, int32_t* height) {
    return m_text.GetField()->GetSize(width, height);
}

// Bypasses the node's alignment, inherited values and colour exchange: the position is final and
// the colour must already be in the field's order. A text other than the last one shown causes a
// new layout, and the node's next Draw causes another to bring m_copy back.
HRESULT CTaskDrawStringBuffer::DrawTextAt(int32_t x, int32_t y, const wchar_t* text, uint32_t opacity,
                                          uint32_t colour) {
    return m_text.Draw(x, y, text ? text : m_copy, opacity, colour);
}

// Measures the text as last laid out, which may be one given to DrawTextAt; 0 if the field can't
// tell.
int32_t CTaskDrawStringBuffer::GetTextWidth() {
    RECT image = {};
    return SUCCEEDED(m_text.GetField()->GetImageRect(&image, false)) ? image.right - image.left : 0;
}

int32_t CTaskDrawStringBuffer::GetTextHeight() {
    RECT image = {};
    return SUCCEEDED(m_text.GetField()->GetImageRect(&image, false)) ? image.bottom - image.top : 0;
}

// Sending everything each update is what carries changes from setters that send nothing
// themselves, such as SetAlpha and SetScaleX. The cast is unchecked, so the handler may only be
// set on nodes of this class.
STaskStepResult CTaskDrawStringBuffer::UpdateHandler(STaskStepResult* result, CTaskBuffer* node) {
    STaskStepResult r = TASK_STEP_CONTINUE;
    HRESULT hr = static_cast<CTaskDrawStringBuffer*>(node)->SendAllProperties();
    if (FAILED(hr)) {
        REPORT_HR(hr);
        r = TASK_STEP_ERROR;
    }
    if (result) *result = r;
    return r;
}

STaskStepResult CTaskDrawStringBuffer::DrawHandler(STaskStepResult* result, CTaskBuffer* node) {
    STaskStepResult r = TASK_STEP_CONTINUE;
    HRESULT hr = static_cast<CTaskDrawStringBuffer*>(node)->Draw();
    if (FAILED(hr)) {
        REPORT_HR(hr);
        r = TASK_STEP_ERROR;
    }
    if (result) *result = r;
    return r;
}

// Takes the same steps in the same order as ReleaseAll.
STaskStepResult CTaskDrawStringBuffer::ReleaseHandler(STaskStepResult* result, CTaskBuffer* node) {
    CTaskDrawStringBuffer* self = static_cast<CTaskDrawStringBuffer*>(node);
    self->m_text.Release();
    self->CTaskBuffer::Release();
    if (result) *result = TASK_STEP_CONTINUE;
    return TASK_STEP_CONTINUE;
}

// Answers 0 for every message, including a property that SetInheritedProperty refused, so the
// sender goes on to its next code.
int32_t CTaskDrawStringBuffer::MessageHandler(CTaskBuffer* node, uint32_t code, intptr_t a1, intptr_t a2,
                                              intptr_t) {
    if (code == DRAWSTRING_MSG_PROPERTY)
        static_cast<CTaskDrawStringBuffer*>(node)->SetInheritedProperty(static_cast<int32_t>(a1), a2);
    return 0;
}

STaskStepResult DrawStringUpdateHandler(STaskStepResult* result, CTaskBuffer* node) {
    return CTaskDrawStringBuffer::UpdateHandler(result, node);
}
STaskStepResult DrawStringDrawHandler(STaskStepResult* result, CTaskBuffer* node) {
    return CTaskDrawStringBuffer::DrawHandler(result, node);
}
STaskStepResult DrawStringReleaseHandler(STaskStepResult* result, CTaskBuffer* node) {
    return CTaskDrawStringBuffer::ReleaseHandler(result, node);
}
int32_t DrawStringMessageHandler(CTaskBuffer* node, uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3) {
    return CTaskDrawStringBuffer::MessageHandler(node, code, a1, a2, a3);
}

namespace {

// Shared by both creators. A node whose text can't be laid out never reaches the parent; without a
// parent the caller receives a node outside any tree.
CTaskDrawStringBuffer* CreateNode(CTaskBuffer* parent, const SDrawStringParams& p, bool owned, const wchar_t* text,
                                  UINT glyphTextureSize, uint16_t fontSize, uint16_t fontWeight) {
    CTaskDrawStringBuffer* node = new (std::nothrow) CTaskDrawStringBuffer();
    if (!node) {
        REPORT_HR(E_OUTOFMEMORY);
        return nullptr;
    }
    // The name goes through %ls so that a percent sign in it is not read as a format.
    node->SetName(L"%ls", p.Name ? p.Name : L"");
    node->SetX(p.X);
    node->SetY(p.Y);
    node->SetScaleX(p.ScaleX);
    node->SendProperty(DRAWSTRING_PROP_SCALE);
    node->SetScaleY(p.ScaleY);
    node->SendProperty(DRAWSTRING_PROP_SCALE);
    node->SetProperty3(p.Prop3);
    node->SendProperty(DRAWSTRING_PROP_3);
    node->SetColour(p.Colour);
    node->SendProperty(DRAWSTRING_PROP_COLOUR);
    // SetText refuses null, so a missing text becomes an empty one.
    HRESULT hr = node->SetText(text ? text : L"", glyphTextureSize, fontSize, fontWeight);
    if (SUCCEEDED(hr)) {
        node->AddFlags(TASKBUF_UPDATE | TASKBUF_DRAW | (owned ? TASKBUF_OWNED : 0));
        node->SetUpdatePriority(p.UpdatePriority);
        node->SetUpdateHandler(DrawStringUpdateHandler);
        node->SetDrawPriority(p.DrawPriority);
        node->SetDrawHandler(DrawStringDrawHandler);
        node->SetMessageHandler(DrawStringMessageHandler);
        node->SetReleaseHandler(DrawStringReleaseHandler);
        // Added last, so the tree receives a node with its text, priorities and handlers complete.
        if (parent) hr = parent->AddChild(node);
    }
    if (FAILED(hr)) {
        REPORT_HR(hr);
        node->ReleaseAll();
        delete node;
        return nullptr;
    }
    return node;
}

}  // namespace

CTaskDrawStringBuffer* CreateDrawStringTask(CTaskBuffer* parent, const wchar_t* name, int32_t updatePriority,
                                            int32_t drawPriority, const wchar_t* text, UINT glyphTextureSize,
                                            uint16_t fontSize, uint16_t fontWeight, int32_t x, int32_t y,
                                            float scaleX, float scaleY, float prop3, uint32_t colour) {
    // The values must follow the field order of SDrawStringParams; the priorities and coordinates
    // share a type, so a swap would still compile.
    const SDrawStringParams params = {name, updatePriority, drawPriority, x, y, scaleX, scaleY, prop3, colour};
    return CreateNode(parent, params, false, text, glyphTextureSize, fontSize, fontWeight);
}

CTaskDrawStringBuffer* CreateDrawStringTaskFromParams(CTaskBuffer* parent, const SDrawStringParams* params,
                                                      const wchar_t* text, UINT glyphTextureSize, uint16_t fontSize,
                                                      uint16_t fontWeight) {
    if (!params) {
        REPORT_ERR();
        return nullptr;
    }
    return CreateNode(parent, *params, parent != nullptr, text, glyphTextureSize, fontSize, fontWeight);
}

// ---- CFlg

bool CFlg::Set(uint32_t n, bool on) {
    if (!on) return Clear(n);
    // The remainder keeps the shift below the word's 32 bits, beyond which it is undefined.
    // Set(35) sets bit 3 and answers false even if it was already on.
    if (n >= 32) {
        m_bits |= 1u << (n % 32);
        return false;
    }
    // The answer is the state before the change, so a caller can tell whether the bit was newly
    // set.
    const bool before = (m_bits & (1u << n)) != 0;
    m_bits |= 1u << n;
    return before;
}

bool CFlg::Clear(uint32_t n) {
    if (n >= 32) {
        m_bits &= ~(1u << (n % 32));
        return false;
    }
    const bool before = (m_bits & (1u << n)) != 0;
    m_bits &= ~(1u << n);
    return before;
}

bool CFlg::Toggle(uint32_t n) {
    if (n >= 32) {
        m_bits |= 1u << (n % 32);
        return false;
    }
    // The old state is returned, so the new one is its opposite: with bit 2 on, Toggle(2) answers
    // true and leaves it off.
    const bool before = (m_bits & (1u << n)) != 0;
    m_bits ^= 1u << n;
    return before;
}
