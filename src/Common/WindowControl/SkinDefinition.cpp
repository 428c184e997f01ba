// The statement table of the skin definition file: every keyword, where it may stand, its
// argument signature, what it stores into the skin records and the messages of failed checks.
#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/SkinParseState.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace AdvWindow {

namespace {

using Args = const DefArgument*;

// --- name tables ---

struct SNameValue {
    // Matched with wcscmp, so keywords in the skin file are case-sensitive and must match the
    // whole name.
    const wchar_t* Name;
    // Held in 64 bits because the hidden wait icon kinds use bit 31: in 32 signed bits they would
    // turn negative and look like the -1 that Lookup returns for an unknown name.
    int64_t Value;
};

// Linear search over a table whose length is deduced from the array, so these tables need no
// closing row. An unknown or null name gives -1, and callers test for a negative result, so no
// entry may carry a negative value.
template <size_t N>
int64_t Lookup(const SNameValue (&table)[N], const wchar_t* name) {
    if (!name) return -1;
    for (const SNameValue& e : table)
        if (wcscmp(e.Name, name) == 0) return e.Value;
    return -1;
}

// Default and Gothic share the value 0, so the name cannot be recovered from a stored face.
const SNameValue kFontFaces[] = {{L"Default", 0}, {L"Gothic", 0}, {L"Mincho", 2}};
// Default is the same number as SemiBold, 600, which is also what OnText presets for both weights.
// FontWeight narrows these values to 16 bits, so new entries must stay within that range.
const SNameValue kFontWeights[] = {{L"Default", 600}, {L"DontCare", 0}, {L"Thin", 100}, {L"ExtraLight", 200},
                                   {L"Light", 300},   {L"Normal", 400},  {L"Medium", 500}, {L"SemiBold", 600},
                                   {L"Bold", 700},    {L"ExtraBold", 800}, {L"Heavy", 900}};
const SNameValue kCharAligns[] = {{L"Start", 56}, {L"Center", 57}, {L"End", 58}, {L"Distribute", 59}};
// Single bits that OnSkinOption combines: NameExist and FaceExist together give 3.
const SNameValue kSkinOptions[] = {{L"NameExist", 1}, {L"FaceExist", 2}};
// Three groups in separate bit ranges, joined by OR in OnIconOption: the placement in the low
// bits, the vertical names in 0x30 and the horizontal ones in 0x300. TextEnd, HCenter and VBottom
// together give 0x122. Names with the value 0 add no bits, so writing them is the same as leaving
// them out.
const SNameValue kIconOptions[] = {{L"Screen", 0},     {L"Window", 1},   {L"TextEnd", 2}, {L"HLeft", 0},
                                   {L"HCenter", 0x100}, {L"HRight", 0x200}, {L"VTop", 0},   {L"VCenter", 0x10},
                                   {L"VBottom", 0x20}};
// Bit 31 marks the hidden variant and the low bits repeat the number of the shown kind, so
// HiddenAuto is 0x80000000 plus the 3 of Auto. OnWaitIcon splits the two again and uses the low
// part as an array index.
const SNameValue kIconKinds[] = {{L"Push", 0},
                                 {L"Break", 1},
                                 {L"PageEnd", 2},
                                 {L"Auto", 3},
                                 {L"Skip", 4},
                                 {L"Fast", 5},
                                 {L"Voice", 6},
                                 {L"HiddenPush", 0x80000000LL},
                                 {L"HiddenBreak", 0x80000001LL},
                                 {L"HiddenPageEnd", 0x80000002LL},
                                 {L"HiddenAuto", 0x80000003LL},
                                 {L"HiddenSkip", 0x80000004LL},
                                 {L"HiddenFast", 0x80000005LL},
                                 {L"HiddenVoice", 0x80000006LL}};
const SNameValue kOpacities[] = {{L"Base", 0}, {L"Frame", 1}};
const SNameValue kBlends[] = {{L"Normal", 0}, {L"Add", 1}, {L"Sub", 2}, {L"Multi", 3}};
const SNameValue kOrigins[] = {{L"Begin", 0}, {L"Center", 1}, {L"End", 2}};
// Horizontal sizings use the low four bits and vertical ones the next four, so that OnPart can
// store both in one word. The two tables must not overlap.
const SNameValue kHSizings[] = {{L"Fixed", 0}, {L"Stretch", 1}, {L"Wrap", 2}};
const SNameValue kVSizings[] = {{L"Fixed", 0}, {L"Stretch", 0x10}, {L"Wrap", 0x20}};

// --- helpers ---

// A decimal integer: an optional sign and the leading digits, kept to its low 32 bits.
int32_t Number(const wchar_t* text) {
    // Reading stops at the first character that is not a digit: "12px" gives 12, and text without
    // leading digits gives 0. Callers that refuse 0 therefore refuse such text as well.
    const wchar_t* p = text;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    // Accumulated unsigned because overflow there wraps by definition, while signed overflow would
    // be undefined behaviour.
    uint32_t value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - L'0');
    // Negation also happens in unsigned arithmetic: for "-12" the value 12 becomes 4294967284,
    // which is -12 once converted to a signed number.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Decides between a plain number and a name in OnOpacity and OnLineHeight. A sign is not a digit,
// so "-1" and "+5" count as names here, and so does empty text.
bool IsDigitsOnly(const wchar_t* text) {
    if (!*text) return false;
    for (const wchar_t* p = text; *p; ++p)
        if (*p < L'0' || *p > L'9') return false;
    return true;
}

// A digits-only value, saturated far above every limit checked here.
uint32_t DigitsValue(const wchar_t* text) {
    // Expects text that has passed IsDigitsOnly, since the characters are not checked again.
    uint64_t value = 0;
    // The loop ends as soon as the value reaches 32 bits full, so before each step it is below
    // 2^32 and the multiplication cannot overflow 64 bits. For "99999999999" it stops after ten
    // digits at 9999999999, and the return below caps that to 0xFFFFFFFF.
    for (const wchar_t* p = text; *p && value < 0xFFFFFFFFull; ++p) value = value * 10 + static_cast<uint32_t>(*p - L'0');
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// A failed check: the message goes to the log (no box is shown) and the reading stops.
HRESULT Fail(const SSourceLocation& loc, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogMessageBoxV(loc, nullptr, MB_ICONERROR, L"skin", format, args);
    va_end(args);
    // The same code for each failed check, so a handler can report and leave in one return
    // statement.
    return E_DATA_DAMAGED;
}
// A macro so that SRC_LOC is expanded in the handler that fails and not inside a shared helper.
// Helpers that take their message as a parameter call Fail directly.
#define SKIN_FAIL(...) Fail(SRC_LOC, __VA_ARGS__)

// The parse state, or null after reporting it missing.
SSkinParseState* StateOf(void* user) {
    // The reader hands its user pointer to the handlers untyped. It must point to an
    // SSkinParseState, as nothing here can check the type.
    SSkinParseState* s = static_cast<SSkinParseState*>(user);
    if (!s) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return s;
}
// Declares the local s and returns from the enclosing function on failure, so it needs a parameter
// called user and can stand only once in a handler. NEED_SKIN and NEED_WINDOW include it and
// replace it rather than follow it.
#define STATE_OR_FAIL()                       \
    SSkinParseState* s = StateOf(user);       \
    if (!s) return E_VM_MISSING
// For statements that write into the open skin. OnSkin sets the pointer and OnSkinEnd clears it,
// so the check fails outside a Skin block.
#define NEED_SKIN()                           \
    STATE_OR_FAIL();                          \
    if (!s->Skin) {                           \
        LogReport(SRC_LOC, REPORT_ERROR, L"error"); \
        return E_FAIL;                        \
    }
// For statements that need an open window block. Window is set by the three window handlers and
// cleared by their end handlers and by OnSkin.
#define NEED_WINDOW()                         \
    NEED_SKIN();                              \
    if (!s->Window) {                         \
        LogReport(SRC_LOC, REPORT_ERROR, L"error"); \
        return E_FAIL;                        \
    }

// Reads an origin name from a[1] and an offset from a[2]. The output is written only after the
// name is known to be valid. The message is used as a format and must take exactly two strings,
// the keyword and the rejected name.
HRESULT ParseEdge(SSkinEdge* out, Args a, const wchar_t* message) {
    const int64_t origin = Lookup(kOrigins, a[1].Text);
    if (origin < 0) return Fail(SRC_LOC, message, a[0].Text, a[1].Text);
    out->Origin = static_cast<int32_t>(origin);
    out->Offset = Number(a[2].Text);
    return S_OK;
}

// --- skin level ---

HRESULT OnSkin(Args a, Args, uint32_t, void* user) {
    // In the handlers a[0] is the keyword, used in messages, and a[1] onward are its arguments.
    // The second parameter points past the last argument and is used only where their number
    // varies.
    STATE_OR_FAIL();
    const wchar_t* name = a[1].Text;
    // The length is checked before the database sees the name. A name of exactly kSkinNameChars
    // characters is still accepted.
    if (wcslen(name) > kSkinNameChars) return REPORTED(E_FAIL);
    // A result of zero or more is an existing skin, so a second definition under the same name is
    // refused instead of replacing the first.
    if (s->Database->FindSkin(name, nullptr) >= 0) {
        Fail(SRC_LOC, L"%ls : 既に定義されています。", a[0].Text);
        return E_FAIL;
    }
    CSkinInfo* skin = s->Database->AddSkin(name, nullptr);
    if (!skin) return REPORTED(E_FAIL);
    s->Skin = skin;
    s->Window = nullptr;
    // The "already defined" marks count per skin. Without this reset the second skin in a file
    // could not define its own windows, image set or wait icons.
    s->ImageSetDefined = s->MessageDefined = s->NameDefined = s->FaceDefined = false;
    memset(s->IconDefined, 0, sizeof(s->IconDefined));
    s->IconKind = kNoIconKind;
    s->IconShown = true;
    return S_OK;
}

// Nothing is committed here: the skin was added to the database when the block opened, and the
// statements have been writing into it since.
HRESULT OnSkinEnd(Args, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Skin = nullptr;
    return S_OK;
}

HRESULT OnSkinOption(Args a, Args end, uint32_t, void* user) {
    NEED_SKIN();
    // Collected locally and handed over once after the last name, so an unknown flag leaves the
    // options of the skin untouched.
    uint32_t options = 0;
    for (Args p = a + 1; p < end; ++p) {
        const int64_t v = Lookup(kSkinOptions, p->Text);
        if (v < 0) return SKIN_FAIL(L"%ls : %ls は無効なフラグです。", a[0].Text, p->Text);
        options |= static_cast<uint32_t>(v);
    }
    s->Skin->SetOptions(options);
    return S_OK;
}

HRESULT OnDefaultPosition(Args a, Args, uint32_t, void* user) {
    NEED_SKIN();
    return s->Skin->SetDefaultPosition(Number(a[1].Text), Number(a[2].Text));
}

HRESULT OnImageSet(Args a, Args, uint32_t, void* user) {
    NEED_SKIN();
    if (s->ImageSetDefined) return SKIN_FAIL(L"%ls : 既に定義されています。", a[0].Text);
    // Marked before the name is checked, so one skin gets a single attempt at this statement.
    s->ImageSetDefined = true;
    if (wcslen(a[1].Text) > kSkinNameChars) return REPORTED(E_INVALIDARG);
    // The set is registered with the database first, and a negative result stops the statement
    // before the skin refers to a set that was not added.
    if (s->Database->AddImageSet(a[1].Text) < 0) return REPORTED(E_FAIL);
    return s->Skin->SetImageSetName(a[1].Text);
}

// Points Window at the record inside the skin, so the statements of the block write straight into
// it. TextDefined is reset because one Text block is allowed per window, not per skin.
HRESULT OnMessageWindow(Args a, Args, uint32_t, void* user) {
    NEED_SKIN();
    if (s->MessageDefined) return SKIN_FAIL(L"%ls : 既に定義されています。", a[0].Text);
    s->MessageDefined = true;
    s->Window = &s->Skin->MessageWindow();
    s->TextDefined = false;
    return S_OK;
}

// Unlike the sizes, the position is gathered in the parse state and passed on by OnNameWindowEnd.
// It is preset here to offset 0 from Begin on both axes, which is what a block without a Position
// statement ends up with.
HRESULT OnNameWindow(Args a, Args, uint32_t, void* user) {
    NEED_SKIN();
    if (s->NameDefined) return SKIN_FAIL(L"%ls : 既に定義されています。", a[0].Text);
    s->NameDefined = true;
    s->Window = &s->Skin->NameWindow();
    s->TextDefined = false;
    s->NamePosition[0] = s->NamePosition[1] = SSkinEdge{SKIN_ORIGIN_BEGIN, 0};
    return S_OK;
}

// Works like the name window but keeps two pairs, the position and the offset of the Face
// statement. Both are preset so that values from an earlier skin cannot leak into this one.
HRESULT OnFaceWindow(Args a, Args, uint32_t, void* user) {
    NEED_SKIN();
    if (s->FaceDefined) return SKIN_FAIL(L"%ls : 既に定義されています。", a[0].Text);
    s->FaceDefined = true;
    s->Window = &s->Skin->FaceWindow();
    s->TextDefined = false;
    s->FacePosition[0] = s->FacePosition[1] = SSkinEdge{SKIN_ORIGIN_BEGIN, 0};
    s->FaceOffset[0] = s->FaceOffset[1] = SSkinEdge{SKIN_ORIGIN_BEGIN, 0};
    return S_OK;
}

// Closes the message window, which gathers nothing at window level that would still have to be
// passed on.
HRESULT OnWindowEnd(Args, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Window = nullptr;
    return S_OK;
}

// Passes on what Position and the nested Size block have gathered. The position goes first because
// its setter can fail, and then none of the sizes is applied.
HRESULT OnNameWindowEnd(Args, Args, uint32_t, void* user) {
    NEED_SKIN();
    HRESULT hr = s->Skin->SetNamePosition(&s->NamePosition[0], &s->NamePosition[1]);
    if (FAILED(hr)) return hr;
    // The indexes 0 to 4 are the template arguments given to OnNameSize in kNameSizeTable, and the
    // two places must change together.
    s->Skin->SetNameLeftMargin(s->NameSize[0]);
    s->Skin->SetNameRightMargin(s->NameSize[1]);
    s->Skin->SetNameWidthMin(s->NameSize[2]);
    s->Skin->SetNameWidthMax(s->NameSize[3]);
    s->Skin->SetNameHeight(s->NameSize[4]);
    s->Window = nullptr;
    return S_OK;
}

// The offset is set only if the position was accepted, and the first failing code is returned.
// Window is cleared only on success.
HRESULT OnFaceWindowEnd(Args, Args, uint32_t, void* user) {
    NEED_SKIN();
    HRESULT hr = s->Skin->SetFacePosition(&s->FacePosition[0], &s->FacePosition[1]);
    if (SUCCEEDED(hr)) hr = s->Skin->SetFaceOffset(&s->FaceOffset[0], &s->FaceOffset[1]);
    if (FAILED(hr)) return hr;
    s->Window = nullptr;
    return S_OK;
}

// --- window level ---

HRESULT OnMinSize(Args a, Args, uint32_t, void* user) {
    NEED_WINDOW();
    const SIZE size = {Number(a[1].Text), Number(a[2].Text)};
    // No range is checked here; whatever the setter returns becomes the result of the statement,
    // as in the two handlers that follow.
    return s->Window->SetMinSize(&size);
}

HRESULT OnMaxSize(Args a, Args, uint32_t, void* user) {
    NEED_WINDOW();
    const SIZE size = {Number(a[1].Text), Number(a[2].Text)};
    return s->Window->SetMaxSize(&size);
}

HRESULT OnDefaultSize(Args a, Args, uint32_t, void* user) {
    NEED_WINDOW();
    const SIZE size = {Number(a[1].Text), Number(a[2].Text)};
    return s->Window->SetDefaultSize(&size);
}

// Fills out[0] from a[1] and a[2] and out[1] from a[3] and a[4], so out must have room for two
// edges. Arguments Center, 10, End, -20 give {1, 10} and {2, -20}. Both names are resolved before
// anything is stored, so a bad second origin leaves the pair as it was.
HRESULT ParseEdgePair(SSkinEdge* out, Args a) {
    const wchar_t* kMessage = L"%ls : \"%ls\" は無効な原点指定です。";
    const int64_t h = Lookup(kOrigins, a[1].Text);
    if (h < 0) return Fail(SRC_LOC, kMessage, a[0].Text, a[1].Text);
    const int64_t v = Lookup(kOrigins, a[3].Text);
    if (v < 0) return Fail(SRC_LOC, kMessage, a[0].Text, a[3].Text);
    out[0] = SSkinEdge{static_cast<int32_t>(h), Number(a[2].Text)};
    out[1] = SSkinEdge{static_cast<int32_t>(v), Number(a[4].Text)};
    return S_OK;
}

HRESULT OnNamePosition(Args a, Args, uint32_t, void* user) {
    NEED_WINDOW();
    return ParseEdgePair(s->NamePosition, a);
}

HRESULT OnFacePosition(Args a, Args, uint32_t, void* user) {
    NEED_WINDOW();
    return ParseEdgePair(s->FacePosition, a);
}

HRESULT OnFaceOffset(Args a, Args, uint32_t, void* user) {
    NEED_WINDOW();
    return ParseEdgePair(s->FaceOffset, a);
}

// One handler per slot of NameSize, chosen at compile time by the table row. It only touches the
// parse state; OnNameWindowEnd moves the values into the skin.
template <int I>
HRESULT OnNameSize(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->NameSize[I] = Number(a[1].Text);
    return S_OK;
}

HRESULT OnText(Args a, Args, uint32_t, void* user) {
    NEED_WINDOW();
    if (s->TextDefined) return SKIN_FAIL(L"%ls : 既に定義されています。", a[0].Text);
    s->TextDefined = true;
    // Starts from what the window holds now, so fields without a statement in the block keep their
    // value. It must come before the presets below, which it would otherwise overwrite.
    s->Window->GetTextInfo(&s->Text);
    s->Text.TextFontWeight = 600;
    s->Text.RubyFontWeight = 600;
    // The feed times start at -1, so a block that leaves them out passes on the same value as one
    // that writes -1.
    s->Text.CharFeedTime = -1;
    s->Text.PageFeedBase = -1;
    s->Text.PageFeedPerChar = -1;
    s->Text.FontFace = 0;
    return S_OK;
}

// Hands over the gathered text record in one piece; until then the statements of the Text block
// have changed only the copy in the parse state.
HRESULT OnTextEnd(Args, Args, uint32_t, void* user) {
    NEED_WINDOW();
    return s->Window->SetTextInfo(&s->Text);
}

// Variable, Fixed and WaitIcon blocks share the handlers for opacity, blend, margins and images,
// which write through these pointers. Each such block must call this when it opens, or its
// statements would land in the record of the previous block. A null target means the block has no
// such field. Image and source have the same type, so swapping them would still compile.
void BeginLayerTargets(SSkinParseState* s, uint32_t* opacity, uint32_t* blend, SSkinEdge* margin, SSkinPoint* status,
                       int32_t* image, int32_t* source) {
    s->OpacityTarget = opacity;
    s->BlendTarget = blend;
    s->MarginTarget = margin;
    s->LayerStatus = status;
    s->ImageTarget = image;
    s->SourceTarget = source;
    s->StatusTarget = nullptr;
}

HRESULT OnVariable(Args, Args, uint32_t, void* user) {
    NEED_WINDOW();
    SSkinVariableLayer& v = s->Variable;
    // The same record serves each Variable block in turn, so it is cleared to keep values of the
    // previous layer out of this one.
    memset(&v, 0, sizeof(v));
    v.Kind = SKIN_LAYER_VARIABLE;
    // The size limits start at -1 instead of 0, so a layer without MaxSize or MinSize can be told
    // from one that writes 0.
    v.MaxSize[0] = v.MaxSize[1] = v.MinSize[0] = v.MinSize[1] = -1;
    // No source rectangle is passed because Image takes a single number in this block and is
    // stored by OnVariableImage.
    BeginLayerTargets(s, &v.Opacity, &v.Blend, v.Margin, v.Status, &v.Image, nullptr);
    return S_OK;
}

HRESULT OnVariableEnd(Args, Args, uint32_t, void* user) {
    NEED_WINDOW();
    // Both layer types go through one header pointer, so each record has to begin with the layout
    // of SSkinLayerHeader.
    return s->Window->AddLayer(reinterpret_cast<const SSkinLayerHeader*>(&s->Variable));
}

// Same pattern as OnVariable, but with a source target, since Image in this block also gives four
// numbers for Source.
HRESULT OnFixed(Args, Args, uint32_t, void* user) {
    NEED_WINDOW();
    SSkinFixedLayer& f = s->Fixed;
    memset(&f, 0, sizeof(f));
    f.Kind = SKIN_LAYER_FIXED;
    BeginLayerTargets(s, &f.Opacity, &f.Blend, f.Margin, f.Status, &f.Image, f.Source);
    return S_OK;
}

HRESULT OnFixedEnd(Args, Args, uint32_t, void* user) {
    NEED_WINDOW();
    return s->Window->AddLayer(reinterpret_cast<const SSkinLayerHeader*>(&s->Fixed));
}

// --- text block ---

HRESULT OnTextMargin(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    // Stored in the order written: arguments 1 to 4 go to Margin[0] to Margin[3].
    for (int i = 0; i < 4; ++i) s->Text.Margin[i] = Number(a[1 + i].Text);
    return S_OK;
}

HRESULT OnFontFace(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const int64_t v = Lookup(kFontFaces, a[1].Text);
    if (v < 0) return SKIN_FAIL(L"%ls : \"%ls\" は無効なフォントフェイスです。", a[0].Text, a[1].Text);
    s->Text.FontFace = static_cast<int32_t>(v);
    return S_OK;
}

HRESULT FontSize(int16_t* out, Args a) {
    const int32_t v = Number(a[1].Text);
    // Checked in 32 bits before narrowing, because 40000 would become -25536 in the 16-bit field.
    // Text without digits reads as 0 and is refused here too.
    if (v < 1 || v > 32767)
        return Fail(SRC_LOC, L"%ls : サイズは %u ～ %u の範囲で指定してください。", a[0].Text, 1u, 32767u);
    *out = static_cast<int16_t>(v);
    return S_OK;
}

HRESULT FontWeight(int16_t* out, Args a) {
    const int64_t v = Lookup(kFontWeights, a[1].Text);
    if (v < 0) return Fail(SRC_LOC, L"%ls : \"%ls\" は無効なフォントウェイトです。", a[0].Text, a[1].Text);
    *out = static_cast<int16_t>(v);
    return S_OK;
}

HRESULT OnTextFontSize(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    return FontSize(&s->Text.TextFontSize, a);
}
HRESULT OnRubyFontSize(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    return FontSize(&s->Text.RubyFontSize, a);
}
HRESULT OnTextFontWeight(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    return FontWeight(&s->Text.TextFontWeight, a);
}
HRESULT OnRubyFontWeight(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    return FontWeight(&s->Text.RubyFontWeight, a);
}

HRESULT OnLineSpace(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Text.LineSpace = static_cast<int16_t>(Number(a[1].Text));
    return S_OK;
}

HRESULT OnLineHeight(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const wchar_t* v = a[1].Text;
    // Default is stored as -1, which cannot clash with a written height since those are limited to
    // 0 to 32767.
    if (wcscmp(v, L"Default") == 0) {
        s->Text.LineHeight = -1;
        return S_OK;
    }
    // Signed numbers fail this test and end in the last message, so "-1" is not another way to
    // write Default.
    if (IsDigitsOnly(v)) {
        const uint32_t n = DigitsValue(v);
        if (n > 32767) return SKIN_FAIL(L"%ls : 0 ～ %u の範囲内で指定してください。", a[0].Text, 32767u);
        s->Text.LineHeight = static_cast<int16_t>(n);
        return S_OK;
    }
    return SKIN_FAIL(L"%ls : \"%ls\" は無効な指定です。", a[0].Text, v);
}

HRESULT OnCharSpace(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Text.CharSpace = static_cast<int16_t>(Number(a[1].Text));
    return S_OK;
}

HRESULT OnCharAlign(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const int64_t v = Lookup(kCharAligns, a[1].Text);
    if (v < 0) return SKIN_FAIL(L"%ls : \"%ls\" は無効な文字揃え指定です。", a[0].Text, a[1].Text);
    s->Text.CharAlign = static_cast<int16_t>(v);
    return S_OK;
}

HRESULT OnCharFeedTime(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Text.CharFeedTime = static_cast<int16_t>(Number(a[1].Text));
    return S_OK;
}

// Two separate fields, a base value and one per character, both preset to -1 by OnText.
HRESULT OnPageFeedTime(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Text.PageFeedBase = static_cast<int16_t>(Number(a[1].Text));
    s->Text.PageFeedPerChar = static_cast<int16_t>(Number(a[2].Text));
    return S_OK;
}

// --- layer blocks and wait icons (through the targets of the block being built) ---

template <int I>
HRESULT OnMarginEdge(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    // The target is null until the first layer or icon block has opened, so a margin without one
    // is refused.
    if (!s->MarginTarget) return REPORTED(E_FAIL);
    return ParseEdge(&s->MarginTarget[I], a, L"%ls : \"%ls\" は無効な指定です。");
}

// Writes to the Variable record directly instead of through a target, because only kVariableTable
// offers these size statements.
HRESULT OnLayerMaxSize(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Variable.MaxSize[0] = Number(a[1].Text);
    s->Variable.MaxSize[1] = Number(a[2].Text);
    return S_OK;
}

HRESULT OnLayerMinSize(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Variable.MinSize[0] = Number(a[1].Text);
    s->Variable.MinSize[1] = Number(a[2].Text);
    return S_OK;
}

HRESULT OnOpacity(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    if (!s->OpacityTarget) return REPORTED(E_FAIL);
    const wchar_t* v = a[1].Text;
    // Digits give a fixed opacity, offset by SKIN_OPACITY_FIXED to keep it apart from the named
    // values 0 and 1. So 128 is stored as 128 + SKIN_OPACITY_FIXED, while Frame is stored as plain
    // 1.
    if (IsDigitsOnly(v)) {
        const uint32_t n = DigitsValue(v);
        // DigitsValue saturates, so a number too long for 32 bits is refused here as well instead
        // of wrapping into the valid range.
        if (n >= 256) return SKIN_FAIL(L"%ls : \"%ls\" は無効な不透明度です。", a[0].Text, v);
        *s->OpacityTarget = n + SKIN_OPACITY_FIXED;
        return S_OK;
    }
    const int64_t named = Lookup(kOpacities, v);
    if (named < 0) return SKIN_FAIL(L"%ls : \"%ls\" は無効な不透明属性です。", a[0].Text, v);
    *s->OpacityTarget = static_cast<uint32_t>(named);
    return S_OK;
}

HRESULT OnBlend(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    if (!s->BlendTarget) return REPORTED(E_FAIL);
    const int64_t v = Lookup(kBlends, a[1].Text);
    if (v < 0) return SKIN_FAIL(L"%ls : \"%ls\" は無効な合成方法です。", a[0].Text, a[1].Text);
    *s->BlendTarget = static_cast<uint32_t>(v);
    return S_OK;
}

HRESULT OnVariableImage(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const int32_t v = Number(a[1].Text);
    if (v < 0) return SKIN_FAIL(L"%ls : 不の値は指定できません。", a[0].Text);
    s->Variable.Image = v;
    return S_OK;
}

HRESULT OnPictureImage(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    // Both targets are needed: a Variable block sets no source target and uses OnVariableImage for
    // its Image statement.
    if (!s->ImageTarget || !s->SourceTarget) return REPORTED(E_FAIL);
    int32_t v[5];
    for (int i = 0; i < 5; ++i) v[i] = Number(a[1 + i].Text);
    // The first, fourth and fifth numbers must not be negative, while the second and third may be.
    // All five are read and checked before any is stored.
    if (v[0] < 0 || v[3] < 0 || v[4] < 0) return SKIN_FAIL(L"%ls : 不の値は指定できません。", a[0].Text);
    *s->ImageTarget = v[0];
    for (int i = 0; i < 4; ++i) s->SourceTarget[i] = v[1 + i];
    return S_OK;
}

HRESULT OnStatusOffset(Args, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    // Opens the status points of the current layer for OnStatus. They stay closed outside this
    // block, so a Ready or Select statement cannot write without it.
    s->StatusTarget = s->LayerStatus;
    return S_OK;
}

HRESULT OnStatusOffsetEnd(Args, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->StatusTarget = nullptr;
    return S_OK;
}

// The index picks one of eight points: 0 to 3 for the plain states and the same order plus 4 for
// the checked ones, so CheckedHold is 2 + 4 = 6.
template <int I>
HRESULT OnStatus(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    if (!s->StatusTarget) return REPORTED(E_FAIL);
    s->StatusTarget[I] = SSkinPoint{Number(a[1].Text), Number(a[2].Text)};
    return S_OK;
}

template <int I>
HRESULT OnFrameSize(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const int32_t v = Number(a[1].Text);
    if (v < 0) return SKIN_FAIL(L"%ls : 不の値は指定できません。", a[0].Text);
    s->Variable.Frame[I] = v;
    return S_OK;
}

// Takes two sizes and two sizing names for one of nine parts. Every argument is checked before
// returning, so one bad statement may log several messages.
template <int I>
HRESULT OnPart(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const int32_t x = Number(a[1].Text), y = Number(a[2].Text);
    const int64_t h = Lookup(kHSizings, a[3].Text), v = Lookup(kVSizings, a[4].Text);
    HRESULT hr = S_OK;
    if (x < 0 || y < 0) hr = SKIN_FAIL(L"%ls : サイズに不の値は指定できません。", a[0].Text);
    if (h < 0) hr = SKIN_FAIL(L"%ls : \"%ls\" は無効なサイジング指定です。", a[0].Text, a[3].Text);
    if (v < 0) hr = SKIN_FAIL(L"%ls : \"%ls\" は無効なサイジング指定です。", a[0].Text, a[4].Text);
    if (FAILED(hr)) return hr;
    // Reached only when both lookups succeeded; a -1 in the OR would set every bit. Stretch with
    // Wrap gives 0x01 | 0x20 = 0x21.
    s->Variable.Parts[I] = SSkinPart{x, y, static_cast<uint32_t>(h | v)};
    return S_OK;
}

HRESULT OnWaitIcon(Args a, Args, uint32_t, void* user) {
    NEED_SKIN();
    const int64_t value = Lookup(kIconKinds, a[1].Text);
    if (value < 0) return SKIN_FAIL(L"%ls : %ls は無効な名前です。", a[0].Text, a[1].Text);
    // Splits the table value: HiddenAuto, 0x80000003, gives shown = false and kind = 3.
    const bool shown = (value & 0x80000000LL) == 0;
    const uint32_t kind = static_cast<uint32_t>(value & 0x7FFFFFFF);
    // The shown and hidden forms of a kind are tracked separately, so Auto and HiddenAuto can both
    // be defined in one skin.
    bool& defined = s->IconDefined[shown ? 0 : 1][kind];
    if (defined) Fail(SRC_LOC, L"%ls : %ls は既に定義されています。", a[0].Text, a[1].Text);  // reading goes on
    defined = true;
    s->IconShown = shown;
    s->IconKind = kind;
    // Loads the icon the skin holds now, so statements left out of the block keep its values,
    // apart from the frame count and interval preset below.
    s->Skin->GetWaitIcon(shown, kind, &s->Icon);
    s->Icon.FrameCount = 1;
    s->Icon.Interval = 100;
    // Wait icons have no status points, hence the null; kWaitIconTable offers no StatusOffset
    // block either.
    BeginLayerTargets(s, &s->Icon.Opacity, &s->Icon.Blend, s->Icon.Margin, nullptr, &s->Icon.Image, s->Icon.Source);
    return S_OK;
}

HRESULT OnWaitIconEnd(Args, Args, uint32_t, void* user) {
    NEED_SKIN();
    // Guards the kind before it is passed on as an index; it is valid only between OnWaitIcon and
    // the reset below.
    if (s->IconKind >= kSkinWaitIconKinds) return REPORTED(E_FAIL);
    HRESULT hr = s->Skin->SetWaitIcon(s->IconShown, s->IconKind, &s->Icon);
    // Whatever code the setter fails with, the reader gets E_INVALIDARG.
    if (FAILED(hr)) return E_INVALIDARG;
    s->IconKind = kNoIconKind;
    s->IconShown = true;
    return S_OK;
}

HRESULT OnIconOption(Args a, Args end, uint32_t, void* user) {
    STATE_OR_FAIL();
    // Cleared first because OnWaitIcon loaded the options the icon already had: the statement
    // replaces them rather than adding to them.
    s->Icon.Options = 0;
    for (Args p = a + 1; p < end; ++p) {
        const int64_t v = Lookup(kIconOptions, p->Text);
        if (v < 0) return SKIN_FAIL(L"%ls : \"%ls\" は無効な指定です。", a[0].Text, p->Text);
        s->Icon.Options |= static_cast<uint32_t>(v);
    }
    return S_OK;
}

HRESULT OnIconFrame(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const int32_t v = Number(a[1].Text);
    // The upper limit is the largest value of the 16-bit field, and 0 is refused, which also
    // catches text without digits.
    if (v < 1 || v > 32767)
        return SKIN_FAIL(L"%ls : フレーム数は 1 ～ %u の範囲内で指定してください。", a[0].Text, 32767u);
    s->Icon.FrameCount = static_cast<int16_t>(v);
    return S_OK;
}

HRESULT OnIconInterval(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    const int32_t v = Number(a[1].Text);
    if (v < 1 || v > 32767)
        return SKIN_FAIL(L"%ls : 表示時間は数は 1 ～ %u の範囲内で指定してください。", a[0].Text, 32767u);
    // Replaces the preset of 100 from OnWaitIcon, which stays in force when the Animation block
    // has no Interval.
    s->Icon.Interval = static_cast<int16_t>(v);
    return S_OK;
}

HRESULT OnIconNextCell(Args a, Args, uint32_t, void* user) {
    STATE_OR_FAIL();
    s->Icon.NextCell[0] = Number(a[1].Text);
    s->Icon.NextCell[1] = Number(a[2].Text);
    return S_OK;
}

// --- tables ---

#define END_ROWS                      \
    {L"$EndBlock", L"", nullptr, nullptr}, { nullptr, nullptr, nullptr, nullptr }

// Each row holds a keyword, its argument signature, a handler and the table of a nested block; a
// row of nulls ends the table. The handler on $EndBlock finishes the block, here by closing the
// status points again. The signature must cover the arguments its handler reads: nn stands with
// handlers that use a[1] and a[2].
const DefKeyword kStatusOffsetTable[] = {
    {L"Ready", L"nn", OnStatus<0>, nullptr},         {L"Select", L"nn", OnStatus<1>, nullptr},
    {L"Hold", L"nn", OnStatus<2>, nullptr},          {L"Disable", L"nn", OnStatus<3>, nullptr},
    {L"CheckedReady", L"nn", OnStatus<4>, nullptr},  {L"CheckedSelect", L"nn", OnStatus<5>, nullptr},
    {L"CheckedHold", L"nn", OnStatus<6>, nullptr},   {L"CheckedDisable", L"nn", OnStatus<7>, nullptr},
    {L"$EndBlock", L"", OnStatusOffsetEnd, nullptr}, {nullptr, nullptr, nullptr, nullptr}};

// Left, Top, Right, Bottom map to indexes 0 to 3. Only a block whose margin target has four edges
// may use this table.
const DefKeyword kFourEdgeTable[] = {{L"Left", L"in", OnMarginEdge<0>, nullptr},
                                     {L"Top", L"in", OnMarginEdge<1>, nullptr},
                                     {L"Right", L"in", OnMarginEdge<2>, nullptr},
                                     {L"Bottom", L"in", OnMarginEdge<3>, nullptr},
                                     END_ROWS};

// For blocks that use just the first two edges, Fixed and WaitIcon. The END_ROWS ending has no
// handler, as the values already went through the margin target.
const DefKeyword kTwoEdgeTable[] = {{L"Left", L"in", OnMarginEdge<0>, nullptr},
                                    {L"Top", L"in", OnMarginEdge<1>, nullptr},
                                    END_ROWS};

// The index order is Left, Right, Top, Bottom, which differs from the margin tables, so the
// indexes cannot be copied from one to the other.
const DefKeyword kFrameTable[] = {{L"Left", L"n", OnFrameSize<0>, nullptr},   {L"Right", L"n", OnFrameSize<1>, nullptr},
                                  {L"Top", L"n", OnFrameSize<2>, nullptr},    {L"Bottom", L"n", OnFrameSize<3>, nullptr},
                                  {L"HCenter", L"n", OnFrameSize<4>, nullptr}, {L"VCenter", L"n", OnFrameSize<5>, nullptr},
                                  END_ROWS};

// Corners are 0 to 3, edges 4 to 7 and the center 8; these are positions in the Parts array of the
// Variable layer.
const DefKeyword kPartsTable[] = {{L"TopLeft", L"nnii", OnPart<0>, nullptr},     {L"TopRight", L"nnii", OnPart<1>, nullptr},
                                  {L"BottomLeft", L"nnii", OnPart<2>, nullptr},  {L"BottomRight", L"nnii", OnPart<3>, nullptr},
                                  {L"Top", L"nnii", OnPart<4>, nullptr},         {L"Bottom", L"nnii", OnPart<5>, nullptr},
                                  {L"Left", L"nnii", OnPart<6>, nullptr},        {L"Right", L"nnii", OnPart<7>, nullptr},
                                  {L"Center", L"nnii", OnPart<8>, nullptr},      END_ROWS};

// AreaMargin, Frame and Parts need no opening handler because OnVariable has already prepared the
// record they write to. StatusOffset has one, since its target must be opened first.
const DefKeyword kVariableTable[] = {{L"AreaMargin", L"", nullptr, kFourEdgeTable},
                                     {L"MaxSize", L"nn", OnLayerMaxSize, nullptr},
                                     {L"MinSize", L"nn", OnLayerMinSize, nullptr},
                                     {L"Opacity", L"?", OnOpacity, nullptr},
                                     {L"Blend", L"i", OnBlend, nullptr},
                                     {L"Image", L"n", OnVariableImage, nullptr},
                                     {L"StatusOffset", L"", OnStatusOffset, kStatusOffsetTable},
                                     {L"Frame", L"", nullptr, kFrameTable},
                                     {L"Parts", L"", nullptr, kPartsTable},
                                     {L"$EndBlock", L"", OnVariableEnd, nullptr},
                                     {nullptr, nullptr, nullptr, nullptr}};

// Image has the same keyword as in the Variable block but takes five numbers and a different
// handler, matching the source target set by OnFixed.
const DefKeyword kFixedTable[] = {{L"AreaMargin", L"", nullptr, kTwoEdgeTable},
                                  {L"Opacity", L"?", OnOpacity, nullptr},
                                  {L"Blend", L"i", OnBlend, nullptr},
                                  {L"Image", L"nnnnn", OnPictureImage, nullptr},
                                  {L"StatusOffset", L"", OnStatusOffset, kStatusOffsetTable},
                                  {L"$EndBlock", L"", OnFixedEnd, nullptr},
                                  {nullptr, nullptr, nullptr, nullptr}};

// These handlers write to the shared text record, which reaches the window only through OnTextEnd
// on the $EndBlock row.
const DefKeyword kTextTable[] = {{L"AreaMargin", L"nnnn", OnTextMargin, nullptr},
                                 {L"FontFace", L"i", OnFontFace, nullptr},
                                 {L"TextFontSize", L"n", OnTextFontSize, nullptr},
                                 {L"TextFontWeight", L"i", OnTextFontWeight, nullptr},
                                 {L"RubyFontSize", L"n", OnRubyFontSize, nullptr},
                                 {L"RubyFontWeight", L"i", OnRubyFontWeight, nullptr},
                                 {L"LineSpace", L"?", OnLineSpace, nullptr},
                                 {L"LineHeight", L"?", OnLineHeight, nullptr},
                                 {L"CharSpace", L"n", OnCharSpace, nullptr},
                                 {L"CharAline", L"i", OnCharAlign, nullptr},
                                 {L"CharFeedTime", L"n", OnCharFeedTime, nullptr},
                                 {L"PageFeedTime", L"nn", OnPageFeedTime, nullptr},
                                 {L"$EndBlock", L"", OnTextEnd, nullptr},
                                 {nullptr, nullptr, nullptr, nullptr}};

// The template arguments must keep the order in which OnNameWindowEnd reads NameSize.
const DefKeyword kNameSizeTable[] = {{L"LeftMargin", L"n", OnNameSize<0>, nullptr},
                                     {L"RightMargin", L"n", OnNameSize<1>, nullptr},
                                     {L"WidthMin", L"n", OnNameSize<2>, nullptr},
                                     {L"WidthMax", L"n", OnNameSize<3>, nullptr},
                                     {L"Height", L"n", OnNameSize<4>, nullptr},
                                     END_ROWS};

const DefKeyword kMessageWindowTable[] = {{L"MinSize", L"nn", OnMinSize, nullptr},
                                          {L"MaxSize", L"nn", OnMaxSize, nullptr},
                                          {L"DefaultSize", L"nn", OnDefaultSize, nullptr},
                                          {L"Text", L"", OnText, kTextTable},
                                          {L"Variable", L"", OnVariable, kVariableTable},
                                          {L"Fixed", L"", OnFixed, kFixedTable},
                                          {L"$EndBlock", L"", OnWindowEnd, nullptr},
                                          {nullptr, nullptr, nullptr, nullptr}};

// Closes with its own end handler, not OnWindowEnd: without it the gathered position and sizes
// would never reach the skin.
const DefKeyword kNameWindowTable[] = {{L"Position", L"inin", OnNamePosition, nullptr},
                                       {L"Size", L"", nullptr, kNameSizeTable},
                                       {L"MinSize", L"nn", OnMinSize, nullptr},
                                       {L"MaxSize", L"nn", OnMaxSize, nullptr},
                                       {L"DefaultSize", L"nn", OnDefaultSize, nullptr},
                                       {L"Text", L"", OnText, kTextTable},
                                       {L"Variable", L"", OnVariable, kVariableTable},
                                       {L"Fixed", L"", OnFixed, kFixedTable},
                                       {L"$EndBlock", L"", OnNameWindowEnd, nullptr},
                                       {nullptr, nullptr, nullptr, nullptr}};

// Has no Text block and no size limits, unlike the other two windows. Position and Face take the
// same arguments but fill separate pairs.
const DefKeyword kFaceWindowTable[] = {{L"Position", L"inin", OnFacePosition, nullptr},
                                       {L"Face", L"inin", OnFaceOffset, nullptr},
                                       {L"DefaultSize", L"nn", OnDefaultSize, nullptr},
                                       {L"Variable", L"", OnVariable, kVariableTable},
                                       {L"Fixed", L"", OnFixed, kFixedTable},
                                       {L"$EndBlock", L"", OnFaceWindowEnd, nullptr},
                                       {nullptr, nullptr, nullptr, nullptr}};

// Its handlers write into the icon being built, so closing this block needs no work; OnWaitIconEnd
// commits everything together.
const DefKeyword kAnimationTable[] = {{L"Frame", L"n", OnIconFrame, nullptr},
                                      {L"Interval", L"n", OnIconInterval, nullptr},
                                      {L"NextCell", L"nn", OnIconNextCell, nullptr},
                                      END_ROWS};

const DefKeyword kWaitIconTable[] = {{L"Option", L"*", OnIconOption, nullptr},
                                     {L"AreaMargin", L"", nullptr, kTwoEdgeTable},
                                     {L"Opacity", L"?", OnOpacity, nullptr},
                                     {L"Blend", L"i", OnBlend, nullptr},
                                     {L"Image", L"nnnnn", OnPictureImage, nullptr},
                                     {L"Animation", L"", nullptr, kAnimationTable},
                                     {L"$EndBlock", L"", OnWaitIconEnd, nullptr},
                                     {nullptr, nullptr, nullptr, nullptr}};

// The nested tables are defined innermost first because each row refers to its table by name.
const DefKeyword kSkinTable[] = {{L"Option", L"*", OnSkinOption, nullptr},
                                 {L"DefaultPosition", L"nn", OnDefaultPosition, nullptr},
                                 {L"ImageSet", L"s", OnImageSet, nullptr},
                                 {L"MessageWindow", L"", OnMessageWindow, kMessageWindowTable},
                                 {L"NameWindow", L"", OnNameWindow, kNameWindowTable},
                                 {L"FaceWindow", L"", OnFaceWindow, kFaceWindowTable},
                                 {L"WaitIcon", L"i", OnWaitIcon, kWaitIconTable},
                                 {L"$EndBlock", L"", OnSkinEnd, nullptr},
                                 {nullptr, nullptr, nullptr, nullptr}};

// The top level accepts only Skin and has no $EndBlock row, since there is no enclosing block to
// close.
const DefKeyword kRootTable[] = {{L"Skin", L"s", OnSkin, kSkinTable}, {nullptr, nullptr, nullptr, nullptr}};

// Narrows the lookup results that fit in 32 bits; the -1 for an unknown name survives unchanged.
int32_t AsInt(int64_t v) { return static_cast<int32_t>(v); }

}  // namespace

// The table has static storage, so the pointer stays valid and the caller must not free it.
const DefKeyword* GetSkinStatementTable() { return kRootTable; }

// These lookups share the tables used by the statements, so a name means the same value in both.
// An unknown or null name gives -1.
int32_t LookupSkinFontFace(const wchar_t* name) { return AsInt(Lookup(kFontFaces, name)); }
int32_t LookupSkinFontWeight(const wchar_t* name) { return AsInt(Lookup(kFontWeights, name)); }
int32_t LookupSkinCharAlign(const wchar_t* name) { return AsInt(Lookup(kCharAligns, name)); }
int32_t LookupSkinOption(const wchar_t* name) { return AsInt(Lookup(kSkinOptions, name)); }
int32_t LookupSkinWaitIconOption(const wchar_t* name) { return AsInt(Lookup(kIconOptions, name)); }
// Stays 64 bits wide, unlike its neighbours: HiddenPush is 2147483648, which would turn negative
// in 32 bits and pass for an unknown name.
int64_t LookupSkinWaitIconKind(const wchar_t* name) { return Lookup(kIconKinds, name); }
int32_t LookupSkinOpacity(const wchar_t* name) { return AsInt(Lookup(kOpacities, name)); }
int32_t LookupSkinBlend(const wchar_t* name) { return AsInt(Lookup(kBlends, name)); }
int32_t LookupSkinOrigin(const wchar_t* name) { return AsInt(Lookup(kOrigins, name)); }
int32_t LookupSkinHSizing(const wchar_t* name) { return AsInt(Lookup(kHSizings, name)); }
int32_t LookupSkinVSizing(const wchar_t* name) { return AsInt(Lookup(kVSizings, name)); }

}  // namespace AdvWindow
