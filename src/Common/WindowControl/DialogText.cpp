/*
 * Maps dialog settings to text field values, then lays out and measures a string in one chain of
 * calls that stops at the first failure.
 */
#include "Common/WindowControl/DialogText.h"

#include "Common/TextControl/TextField.h"
#include "Lib/app/Report.h"

uint32_t DialogTextAlignment(int32_t kind) {
    switch (kind) {
    case 2: return 57;
    case 3: return 58;
    case 4: return 59;
    default: return 56;
    }
}

HRESULT SetDialogText(CTextField* field, const wchar_t* text, const SDialogTextStyle& style, RECT* extent) {
    if (!field || !extent) return REPORTED(E_INVALIDARG);
    STextFieldString string;
    InitTextFieldString(&string);
    string.Text = text ? text : L"";
    string.FontId = style.FontId;
    string.FontSize = style.FontSize;
    string.FontWeight = 400;
    string.Alignment = style.Alignment;
    string.Attributes.TextColor = style.Color & 0xFFFFFF;
    string.Attributes.ShadowColor = style.OutlineColor & 0xFFFFFF;
    string.Attributes.OutlineColor = style.OutlineColor & 0xFFFFFF;
    // Shadow and outline share one colour and one opacity, which is capped at 255 before narrowing
    // to 16 bits; 300 becomes 255.
    string.Attributes.ShadowAlpha = static_cast<uint16_t>(style.OutlineOpacity > 255 ? 255 : style.OutlineOpacity);
    string.Attributes.OutlineAlpha = string.Attributes.ShadowAlpha;
    HRESULT hr = field->ClearText();
    if (SUCCEEDED(hr)) hr = field->SetSize(1280, 720);
    if (SUCCEEDED(hr)) hr = field->SetCharSpace(0);
    if (SUCCEEDED(hr)) hr = field->SetLineSpace(2);
    if (SUCCEEDED(hr)) hr = field->SetText(&string);
    if (SUCCEEDED(hr)) hr = field->UpdateTextures(false);
    // Measured last, so that the rectangle belongs to the text just laid out.
    if (SUCCEEDED(hr)) hr = field->GetImageRect(extent, false);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // An inverted rectangle means nothing to measure; callers get zeros and so no negative width
    // or height.
    if (extent->right < extent->left || extent->bottom < extent->top) *extent = RECT{0, 0, 0, 0};
    return S_OK;
}
