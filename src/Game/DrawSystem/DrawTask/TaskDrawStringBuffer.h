// The text draw task: a node of the draw-task tree that shows one line of text through a text
// field. It keeps two sets of display properties, its own and those inherited from its parent,
// combines them when it draws, and hands the combined values to its children every update, so
// that nodes hung below it follow it. Also CFlg, a word of flag bits.
//
// Property codes of message 1 (argument 1 the code, argument 2 the value or a pointer to two):
// 1 position (added), 2 two free values (added, not drawn), 3 one free value (added, not
// drawn), 4 scale (multiplied), 5 opacity (own x inherited / 255), 6 colour (the own colour is
// handed on; the drawn colour is own x inherited per channel / 256).
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Game/DrawSystem/TaskSystem/TaskBuffer.h"

class CGraphics;

constexpr uint32_t kDrawStringTextChars = 512;
constexpr uint32_t kDrawStringCopyChars = 256;  // at most 254 characters kept
constexpr int32_t kDrawStringLayoutWidth = 1280;
constexpr int32_t kDrawStringLayoutHeight = 720;

enum : uint32_t {
    DRAWSTRING_MSG_PROPERTY = 1,
};
enum : int32_t {
    DRAWSTRING_PROP_ALL = -1,
    DRAWSTRING_PROP_POSITION = 1,
    DRAWSTRING_PROP_2 = 2,
    DRAWSTRING_PROP_3 = 3,
    DRAWSTRING_PROP_SCALE = 4,
    DRAWSTRING_PROP_ALPHA = 5,
    DRAWSTRING_PROP_COLOUR = 6,
};

// One line of text on a text field with its glyph textures (owned or shared).
class CDrawStringText {
public:
    CDrawStringText();
    ~CDrawStringText();
    CDrawStringText(const CDrawStringText&) = delete;
    CDrawStringText& operator=(const CDrawStringText&) = delete;

    // With a count and sizes an owned glyph set of that many textures is made (sizes[0] and
    // sizes[1] are the glyph area); else the shared set is used.
    HRESULT Create(CGraphics* graphics, CTextFieldCharTextureBuffer* shared, uint32_t count, const UINT* sizes);
    HRESULT CreateOwned(CGraphics* graphics, UINT glyphTextureSize);
    HRESULT SetText(const wchar_t* text, const uint32_t* colour);
    HRESULT Draw(int32_t x, int32_t y, const wchar_t* text, uint32_t opacity, uint32_t colour);
    void Release();

    // The most characters laid out for a glyph area and a font size (at most 511).
    static uint32_t MaxChars(int32_t areaWidth, int32_t areaHeight, int32_t fontSize);

    CTextField* GetField() { return &m_field; }
    STextFieldString* GetString() { return &m_string; }
    const wchar_t* GetText() const { return m_text; }
    uint32_t GetLayoutCount() const { return m_layoutCount; }
    bool IsCreated() const { return m_graphics != nullptr; }

private:
    CGraphics* m_graphics = nullptr;
    bool m_shared = false;
    CTextFieldCharTextureBuffer* m_glyphs = nullptr;
    CTextField m_field;
    int32_t m_areaWidth = 0;
    int32_t m_areaHeight = 0;
    wchar_t m_text[kDrawStringTextChars];
    STextFieldString m_string;
    uint32_t m_layoutCount = 0;  // how many times the text was laid out (read by tests)
};

// The nine display values of a node.
struct SDrawStringProps {
    int32_t X = 0;
    int32_t Y = 0;
    float Prop2[2] = {1.0f, 1.0f};
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    float Prop3 = 0.0f;
    uint32_t Alpha = 255;
    uint32_t Colour = 0xFFFFFFFF;
};

struct SDrawStringParams {
    const wchar_t* Name;
    int32_t UpdatePriority;
    int32_t DrawPriority;
    int32_t X, Y;
    float ScaleX, ScaleY;
    float Prop3;
    uint32_t Colour;
};

class CTaskDrawStringBuffer : public CTaskBuffer {
public:
    CTaskDrawStringBuffer();
    ~CTaskDrawStringBuffer() override;

    HRESULT SetText(const wchar_t* text, UINT glyphTextureSize, uint16_t fontSize, uint16_t fontWeight);
    // Releases the text object, then the node.
    void ReleaseAll();

    // Own values (position setters hand property 1 on).
    void SetX(int32_t x);
    void SetY(int32_t y);
    void SetScaleX(float x) { m_own.ScaleX = x; }
    void SetScaleY(float y) { m_own.ScaleY = y; }
    void SetProperty3(float value) { m_own.Prop3 = value; }
    void SetAlpha(uint32_t alpha) { m_own.Alpha = alpha & 0xFF; }
    void SetColour(uint32_t colour) { m_own.Colour = colour; }
    // Inherited values (from the parent's message 1).
    HRESULT SetInheritedProperty(int32_t code, intptr_t value);
    void SetInheritedX(int32_t x);
    void SetInheritedY(int32_t y);
    void SetInheritedProperty3(float value);
    void SetInheritedScaleX(float x);
    void SetInheritedScaleY(float y);
    void SetInheritedAlpha(uint32_t alpha);
    void SetInheritedColour(uint32_t colour);

    // Message 1 to the children for one property code, or every code (-1).
    HRESULT SendProperty(int32_t code);
    HRESULT SendAllProperties() { return SendProperty(DRAWSTRING_PROP_ALL); }

    // What the node draws with: position and opacity combined, colour per channel, and the
    // top-left after the alignment flags moved it by the glyph image's size.
    POINT CombinedPosition() const;
    uint32_t CombinedAlpha() const { return m_own.Alpha * m_inherited.Alpha / 255; }
    uint32_t CombinedColour() const;
    static POINT AlignPosition(uint32_t flags, POINT position, const RECT& image);
    // The colour as the text field takes it (red and blue exchanged).
    static uint32_t ToFieldColour(uint32_t argb);

    // Further operations of the text.
    HRESULT SetLayoutSize(int32_t width, int32_t height);
    HRESULT GetLayoutSize(int32_t* width, int32_t* height);
    void SetFontId(uint32_t id) { m_text.GetString()->FontId = id; }
    void SetFontSize(uint16_t size) { m_text.GetString()->FontSize = size; }
    void SetFontWeight(uint16_t weight) { m_text.GetString()->FontWeight = weight; }
    HRESULT SetLineSpace(int32_t space) { return m_text.GetField()->SetLineSpace(space); }
    HRESULT SetCharSpace(int32_t space) { return m_text.GetField()->SetCharSpace(space); }
    HRESULT DrawTextAt(int32_t x, int32_t y, const wchar_t* text, uint32_t opacity, uint32_t colour);
    int32_t GetTextWidth();
    int32_t GetTextHeight();

    const SDrawStringProps& GetOwn() const { return m_own; }
    const SDrawStringProps& GetInherited() const { return m_inherited; }
    const wchar_t* GetTextCopy() const { return m_copy; }
    CDrawStringText* GetTextObject() { return &m_text; }

    static STaskStepResult UpdateHandler(STaskStepResult* result, CTaskBuffer* node);
    static STaskStepResult DrawHandler(STaskStepResult* result, CTaskBuffer* node);
    static STaskStepResult ReleaseHandler(STaskStepResult* result, CTaskBuffer* node);
    static int32_t MessageHandler(CTaskBuffer* node, uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);

private:
    void SendReported(int32_t code);
    HRESULT Draw();

    CDrawStringText m_text;
    wchar_t m_copy[kDrawStringCopyChars];
    SDrawStringProps m_own;
    SDrawStringProps m_inherited;
};

STaskStepResult DrawStringUpdateHandler(STaskStepResult* result, CTaskBuffer* node);
STaskStepResult DrawStringDrawHandler(STaskStepResult* result, CTaskBuffer* node);
STaskStepResult DrawStringReleaseHandler(STaskStepResult* result, CTaskBuffer* node);
int32_t DrawStringMessageHandler(CTaskBuffer* node, uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);

// Creates a text node (null on failure, reported). With a parent the node is added to it.
CTaskDrawStringBuffer* CreateDrawStringTask(CTaskBuffer* parent, const wchar_t* name, int32_t updatePriority,
                                            int32_t drawPriority, const wchar_t* text, UINT glyphTextureSize,
                                            uint16_t fontSize, uint16_t fontWeight, int32_t x, int32_t y,
                                            float scaleX, float scaleY, float prop3, uint32_t colour);
// The same from a parameter record; with a parent the node is also marked owned.
CTaskDrawStringBuffer* CreateDrawStringTaskFromParams(CTaskBuffer* parent, const SDrawStringParams* params,
                                                      const wchar_t* text, UINT glyphTextureSize, uint16_t fontSize,
                                                      uint16_t fontWeight);

// A word of flag bits. For a bit number of 32 or more the bit (n mod 32) is changed and the
// answer is false.
class CFlg {
public:
    virtual ~CFlg() = default;
    bool Set(uint32_t n, bool on);
    bool Set(uint32_t n) { return Set(n, true); }
    bool Clear(uint32_t n);
    bool Toggle(uint32_t n);
    bool Test(uint32_t n) const { return n < 32 && (m_bits & (1u << n)) != 0; }
    void ClearAll() { m_bits = 0; }
    uint32_t Get() const { return m_bits; }

private:
    uint32_t m_bits = 0;
};
