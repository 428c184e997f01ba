// The parts every form-keeping class handler shares: the form made on message 1 and kept as the
// item's user data, deleted on message 2, and the input, pointer and focus messages handed to it.
#pragma once
#include <new>

#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Report.h"

namespace GsUIF {

// Makes the form for a new item and keeps it as the item's user data; null (reported) when
// there is no item or no memory.
template <typename TForm>
TForm* CreateItemForm(CItem* item) {
    if (!item) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    TForm* form = new (std::nothrow) TForm(item);
    if (!form) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    item->SetUserData(static_cast<IItemForm*>(form));
    return form;
}

inline int32_t DestroyItemForm(CItem* item, void* userData) {
    delete static_cast<IItemForm*>(userData);
    if (item) item->SetUserData(nullptr);
    return 0;
}

// Hands input, mouse and focus messages to the form (0 without one); false for other messages.
template <typename TForm>
bool RouteFocusMessage(TForm* form, uint32_t message, void* param, int32_t* result) {
    switch (message) {
    case UIM_INPUT: *result = form ? form->OnInput(static_cast<SInputParam*>(param)) : 0; return true;
    case UIM_MOUSE: *result = form ? form->OnMouse(static_cast<SMouseParam*>(param)) : 0; return true;
    case UIM_KILLFOCUS: *result = form ? form->OnKillFocus() : 0; return true;
    case UIM_SETFOCUS: *result = form ? form->OnSetFocus(static_cast<SFocusParam*>(param)) : 0; return true;
    default: return false;
    }
}

// As RouteFocusMessage, and wheel and hit-test messages as well.
template <typename TForm>
bool RoutePointerMessage(TForm* form, uint32_t message, void* param, int32_t* result) {
    switch (message) {
    case UIM_WHEEL: *result = form ? form->OnWheel(static_cast<SWheelParam*>(param)) : 0; return true;
    case UIM_HITTEST: *result = form ? form->OnHitTest(static_cast<SPointParam*>(param)) : 0; return true;
    default: return RouteFocusMessage(form, message, param, result);
    }
}

// The class handler of a form that takes wheel and hit-test messages as well: message 1 makes
// the form from its creation record, 2 deletes it, the pointer messages go to it and the rest to
// the default handler.
template <typename TForm, typename TCreate>
int32_t PointerFormItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    TForm* form = dynamic_cast<TForm*>(static_cast<IItemForm*>(userData));
    int32_t result = 0;
    switch (message) {
    case UIM_CREATE:
        form = CreateItemForm<TForm>(item);
        return form && form->Init(static_cast<const TCreate*>(param)) ? 1 : 0;
    case UIM_DESTROY: return DestroyItemForm(item, userData);
    default:
        if (RoutePointerMessage(form, message, param, &result)) return result;
        return DefItemProc(item, message, param, userData);
    }
}

// Dotted outlines of a form's parts (rectAt(i) for i below count) in the item's debug colour,
// for the debug view.
template <typename TRectAt>
void DrawDebugRects(HDC dc, const CItem* item, size_t count, TRectAt rectAt) {
    if (!dc) return;
    HPEN pen = CreatePen(PS_DOT, 1, GetItemDebugColor(item));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (size_t i = 0; i < count; ++i) {
        const RECT r = rectAt(i);
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

}  // namespace GsUIF
