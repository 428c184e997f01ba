// The save screen's button drawers, slot contents and slot texts.
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowParts.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/SaveControl/SystemInf.h"
#include "Lib/app/Report.h"

// Draws the buttons of the save screen and prepares the picture and texts of each slot.
// CSaveDataButton turns a part set into lists of images and frame windows it owns, while
// CSaveDataButtonB only points at a set of pictures and chooses among them by state; both draw
// their images through DrawSaveDataImagePart. CSaveDataContent holds one slot's thumbnail and
// three text fields and needs Create before it is filled. SetSlotTexts formats a record into
// strings and hands them to those fields. Button state 0 is idle, 1 focused and 2 pressed.
HRESULT DrawSaveDataImagePart(CVTexture* texture, const SSaveDataImagePart& part, int32_t x, int32_t y,
                              uint32_t color, uint16_t opacity, uint32_t blend) {
    if (part.Width <= 0 || part.Height <= 0) return S_FALSE;  // an empty part draws nothing
    // Right and bottom are exclusive: U 608, V 336 and size 296 by 56 give the rectangle 608, 336,
    // 904, 392.
    const RECT source = {part.U, part.V, part.U + part.Width, part.V + part.Height};
    return DrawSprite(&g_Graphics, nullptr, x + part.Dx, y + part.Dy, texture, &source, 0, 0, 1.0f, 1.0f, 0, color,
                      opacity, blend, 0);
}

// ---- Slot button ----------------------------------------------------------------------------

void CSaveDataButton::Clear() {
    // The lists own their windows through plain pointers, so each is deleted before its list is
    // emptied. The set and texture are only referenced and are not released here.
    for (std::vector<SPart>& list : m_lists) {
        for (SPart& part : list) delete part.Window;
        list.clear();
    }
    m_set = nullptr;
    m_texture = nullptr;
}

// Appends to parts and, on failure, leaves there what was added before; Build clears it. Only the
// window not yet in the list has to be deleted here.
HRESULT CSaveDataButton::BuildList(const SSaveDataPartList& list, std::vector<SPart>* parts) {
    for (uint32_t i = 0; i < list.Count; ++i) {
        const SSaveDataPartEntry& entry = list.Entries[i];
        SPart part;
        if (entry.Kind == SAVE_PART_IMAGE) {
            part.Image = static_cast<const SSaveDataImagePart*>(entry.Part);
        } else if (entry.Kind == SAVE_PART_FRAME) {
            part.Frame = static_cast<const SSaveDataFramePart*>(entry.Part);
            part.Window = new (std::nothrow) CPolyWindow();
            if (!part.Window) FAIL_RETURN(E_OUTOFMEMORY);
            // The table's description is constant and shared by all slots, so the texture goes
            // into a copy.
            SPolyWindowDesc desc = part.Frame->Desc;
            desc.Texture = m_texture;
            const HRESULT hr = part.Window->Setup(&desc);
            if (FAILED(hr)) {
                delete part.Window;
                return REPORT_HR(hr);
            }
        } else {
            FAIL_RETURN(E_INVALIDARG);
        }
        // push_back can throw when memory runs out; caught here, the window is deleted instead of
        // leaking and the caller gets an HRESULT.
        try {
            parts->push_back(part);
        } catch (const std::exception& e) {
            LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
            delete part.Window;
            return E_FAIL;
        }
    }
    return S_OK;
}

// Starts by clearing, so after any failure, bad arguments included, the button is empty and Draw
// returns S_FALSE. The set and texture are kept as pointers and must outlive the button's use of
// them.
HRESULT CSaveDataButton::Build(const SSaveDataPartSet* set, CVTexture* texture) {
    Clear();
    if (!set || !texture) FAIL_RETURN(E_INVALIDARG);
    m_set = set;
    // BuildList puts m_texture into each window, so it must be set before the lists are built.
    m_texture = texture;
    HRESULT hr = BuildList(set->A, &m_lists[LIST_A]);
    if (SUCCEEDED(hr)) hr = BuildList(set->C, &m_lists[LIST_C]);
    if (SUCCEEDED(hr)) hr = BuildList(set->B, &m_lists[LIST_B]);
    if (FAILED(hr)) Clear();
    return hr;
}

// Draws the parts in list order and stops at the first failure. With forceBlend the given blend
// replaces each part's own; without it the argument is ignored.
HRESULT CSaveDataButton::DrawListOnce(const std::vector<SPart>& parts, int32_t x, int32_t y, uint16_t opacity,
                                      uint32_t blend, bool forceBlend) {
    for (const SPart& part : parts) {
        HRESULT hr = S_OK;
        if (part.Window) {
            const SSaveDataFramePart& f = *part.Frame;
            CPolyWindow& w = *part.Window;
            w.SetPosition(x + f.X, y + f.Y);
            w.SetSize(f.Width, f.Height);
            w.SetBlend(forceBlend ? blend : static_cast<uint32_t>(f.Blend));
            // Window alpha has only 8 bits, so the opacity is limited first; 256 would otherwise
            // turn into 0 and hide the frame.
            w.SetAlpha(static_cast<uint8_t>(std::min<uint16_t>(opacity, 255)));
            hr = w.Draw(&g_Graphics, nullptr);
        } else if (part.Image) {
            hr = DrawSaveDataImagePart(m_texture, *part.Image, x, y, 0xFFFFFF, opacity,
                                       forceBlend ? blend : static_cast<uint32_t>(part.Image->Blend));
        }
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CSaveDataButton::DrawList(const std::vector<SPart>& parts, int32_t x, int32_t y, uint16_t opacity,
                                  uint32_t glow) {
    HRESULT hr = DrawListOnce(parts, x, y, opacity, 0, false);
    // Only the low 16 bits of glow count, and 0 saves the second pass. The pass scales the opacity
    // by glow / 255: opacity 200 with glow 128 gives 100.
    const uint32_t g = glow & 0xFFFF;
    if (SUCCEEDED(hr) && g != 0)
        hr = DrawListOnce(parts, x, y, static_cast<uint16_t>(opacity * g / 255), 1, true);
    return hr;
}

HRESULT CSaveDataButton::Draw(int32_t state, int32_t x, int32_t y, uint16_t opacity, uint32_t glow) {
    if (!m_set) return S_FALSE;
    // Drawn from back to front: the base list C, the highlight list B when focused or pressed,
    // then A on top. Only B receives the glow.
    HRESULT hr = DrawList(m_lists[LIST_C], x, y, opacity, 0);
    if (SUCCEEDED(hr) && (state == 1 || state == 2)) hr = DrawList(m_lists[LIST_B], x, y, opacity, glow);
    if (SUCCEEDED(hr)) hr = DrawList(m_lists[LIST_A], x, y, opacity, 0);
    return hr;
}

// ---- Image button -----------------------------------------------------------------------------

HRESULT CSaveDataButtonB::Set(const SSaveDataImageSet* set, CVTexture* texture) {
    // Unlike CSaveDataButton::Build, a call with bad arguments leaves the former pictures in
    // place.
    if (!set || !texture) FAIL_RETURN(E_INVALIDARG);
    m_set = set;
    m_texture = texture;
    return S_OK;
}

void CSaveDataButtonB::Clear() {
    m_set = nullptr;
    m_texture = nullptr;
}

HRESULT CSaveDataButtonB::Draw(int32_t state, bool inert, int32_t x, int32_t y, int32_t, int32_t, uint16_t opacity,
                               uint32_t glow) {
    if (!m_set) return S_FALSE;
    // An inert button has all its pictures darkened to half brightness, in every state.
    const uint32_t color = inert ? 0x808080 : 0xFFFFFF;
    const SSaveDataImagePart* active = m_set->Roles[IMAGE_ROLE_UNDERLAY_ACTIVE];
    // Both underlays are drawn with the active one's blend; a set without an active underlay uses
    // 0.
    const uint32_t underlayBlend = active ? static_cast<uint32_t>(active->Blend) : 0;
    const SSaveDataImagePart* underlay = state == 0 ? m_set->Roles[IMAGE_ROLE_UNDERLAY_IDLE] : active;
    HRESULT hr = S_OK;
    if (underlay) hr = DrawSaveDataImagePart(m_texture, *underlay, x, y, color, opacity, underlayBlend);
    const SSaveDataImagePart* image = nullptr;
    uint16_t a = opacity;
    switch (state) {
    case 0: image = m_set->Roles[IMAGE_ROLE_NORMAL]; break;
    case 1:
        image = m_set->Roles[IMAGE_ROLE_FOCUSED];
        // The focused picture pulses over its steady underlay: with opacity 255 and glow 128 it is
        // drawn at 128, and with glow 0 only the underlay is seen.
        a = static_cast<uint16_t>(opacity * (glow & 0xFFFF) / 255);
        break;
    case 2: image = m_set->Roles[IMAGE_ROLE_PRESSED]; break;
    // An unknown state draws the active underlay alone.
    default: break;
    }
    if (SUCCEEDED(hr) && image)
        hr = DrawSaveDataImagePart(m_texture, *image, x, y, color, a, static_cast<uint32_t>(image->Blend));
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// ---- Slot content -----------------------------------------------------------------------------

HRESULT CSaveDataContent::Create() {
    Release();
    // Set before anything is made, because Release does nothing without it; a creation that fails
    // halfway can then still be cleaned up.
    m_created = true;
    HRESULT hr = Thumbnail.Create(&g_Graphics, kThumbnailEdge, kFormatBackBuffer);  // all zero
    if (SUCCEEDED(hr)) hr = g_Graphics.CreateTexture(&ThumbnailTexture, kThumbnailEdge, 1, Thumbnail.GetFormat(),
                                                     false, L"SaveDataThumbnail");
    if (FAILED(hr)) ThumbnailTexture = nullptr;
    // The texture takes its pixels from Thumbnail, so both must exist before they are bound.
    if (SUCCEEDED(hr)) hr = ThumbnailTexture->BindSource(&Thumbnail);
    const UINT edges[1] = {256};
    if (SUCCEEDED(hr)) hr = Glyphs.Create(&g_Graphics, 1, edges);
    CTextField* fields[3] = {&Title, &PlayTime, &SaveTime};
    // Each field is created before it is attached, and the glyph store must be ready by then.
    // After an earlier failure the loop does nothing and the first error is returned.
    for (CTextField* field : fields) {
        if (SUCCEEDED(hr)) hr = field->Create(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) hr = Glyphs.AttachField(field);
    }
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void CSaveDataContent::Release() {
    if (!m_created) return;
    // Taken in reverse order of creation where it matters: the fields before the glyphs they are
    // attached to, and the texture unbound and released before its source, Thumbnail.
    m_created = false;
    Title.Release();
    PlayTime.Release();
    SaveTime.Release();
    Glyphs.Release();
    if (ThumbnailTexture) {
        ThumbnailTexture->UnbindSource();
        g_Graphics.ReleaseTexture(ThumbnailTexture);
    }
    ThumbnailTexture = nullptr;
    Thumbnail.Release();
}

void CSaveDataContent::ClearTexts() {
    Title.ClearText();
    PlayTime.ClearText();
    SaveTime.ClearText();
}

HRESULT CSaveDataContent::UploadThumbnail() {
    if (!ThumbnailTexture) FAIL_RETURN(E_VM_MISSING);
    const HRESULT hr = ThumbnailTexture->UpdateFromSource(false);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Two steps: the record's picture is copied into the slot's own Thumbnail, then uploaded to the
// bound texture. Without the upload the texture would keep the previous record's picture.
HRESULT CSaveDataContent::SetThumbnail(const CSaveDataInfo2& record) {
    if (!Thumbnail.GetTexture() || !record.Thumbnail.GetSurface()) FAIL_RETURN(E_VM_MISSING);
    const HRESULT hr =
        GsCopySurfaceToTexture(Thumbnail.GetTexture(), 0, 0, record.Thumbnail.GetSurface(), nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return UploadThumbnail();
}

// ---- Slot texts -------------------------------------------------------------------------------

void InitSaveDataTextString(STextFieldString* string, const wchar_t* text, uint32_t color, uint32_t alignment) {
    InitTextFieldString(string);
    string->Text = text;
    string->FontId = 0;
    string->FontSize = 14;
    string->FontWeight = 0;
    STextCharAttributes& a = string->Attributes;
    a.TextColor = color;
    a.EffectFlags = TEXT_EFFECT_OUTLINE;
    // Read at each call, so a changed setting shows only in texts set afterwards.
    a.GlyphLevel = g_systemInf.GetTextAntialiasLevel();
    a.ShadowX = a.ShadowY = 0;
    a.ShadowColor = 0;
    a.ShadowAlpha = 1;
    a.OutlineX = 1;
    a.OutlineY = 0;
    a.OutlineColor = 0;
    a.OutlineAlpha = 256;
    a.LineHeight = 0;
    string->Alignment = alignment;
}

uint32_t SlotTextColor(const CSaveDataInfo2* record, bool autoOrQuick) {
    // The page decides first: an auto or quick save keeps its colour even if its header carries
    // the mark in bit 0 of SaveFlags.
    if (autoOrQuick) return kSaveSlotColorAutoQuick;
    if (record && (record->Block.Header.SaveFlags & 1)) return kSaveSlotColorMarked;
    return kSaveSlotColorPlain;
}

void FormatSlotTexts(const CSaveDataInfo2* record, const wchar_t* word, uint32_t number, wchar_t* title,
                     size_t titleChars, wchar_t* playTime, size_t playChars, wchar_t* saveTime, size_t saveChars) {
    // Without a header only the title is written, such as "no.05 - はじめから", and the two times
    // become empty strings, which SetSlotTexts does not set.
    if (!record || !record->Block.HeaderRead) {
        _snwprintf(title, titleChars, L"%ls.%02u - はじめから", word, number);
        // _snwprintf writes no terminator when the text fills the buffer, so the last character is
        // forced to 0 here and after each call below. The sizes must therefore be at least 1.
        title[titleChars - 1] = 0;
        playTime[0] = saveTime[0] = 0;
        return;
    }
    const SLocalSaveHeader& h = record->Block.Header;
    // The precisions limit how much is read from the header's title and comment, so neither needs
    // a terminator within its length.
    _snwprintf(title, titleChars, L"%ls.%02u\n%.*ls\n%.*ls", word, number, static_cast<int>(LOCAL_SAVE_TITLE_UNITS),
               h.Title, static_cast<int>(LOCAL_SAVE_COMMENT_UNITS), h.Comment);
    title[titleChars - 1] = 0;
    // 9999 hours, 59 minutes, 59 seconds and 999 ms, or 35999999999 ms, which needs 64 bits. The
    // limit keeps the hours within four digits. A play time of 3725000 ms is 3725 s and prints as
    // 1 hour, 2 minutes, 5 seconds.
    constexpr uint64_t kMaxPlayMs = ((9999ull * 60 + 59) * 60 + 59) * 1000 + 999;
    const uint64_t seconds = std::min(h.PlayTimeMs, kMaxPlayMs) / 1000;
    _snwprintf(playTime, playChars, L"%4u時間 %2u分 %2u秒", static_cast<unsigned>(seconds / 3600),
               static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    playTime[playChars - 1] = 0;
    SYSTEMTIME t = {};
    // No time zone is applied, so the date and time appear just as the header holds them.
    FileTimeToSystemTime(&h.SaveTime, &t);
    _snwprintf(saveTime, saveChars, L"%4u年 %2u月 %2u日  %2u時 %2u分 %2u秒", t.wYear, t.wMonth, t.wDay, t.wHour,
               t.wMinute, t.wSecond);
    saveTime[saveChars - 1] = 0;
}

HRESULT SetSlotTexts(CTextField* title, CTextField* playTime, CTextField* saveTime, const CSaveDataInfo2* record,
                     const wchar_t* word, uint32_t number, bool autoOrQuick) {
    if (!title || !playTime || !saveTime || !word) FAIL_RETURN(E_INVALIDARG);
    constexpr size_t kChars = 256;
    wchar_t texts[3][kChars];
    FormatSlotTexts(record, word, number, texts[0], kChars, texts[1], kChars, texts[2], kChars);
    const uint32_t color = SlotTextColor(record, autoOrQuick);
    CTextField* fields[3] = {title, playTime, saveTime};
    for (int i = 0; i < 3; ++i) {
        CTextField* field = fields[i];
        STextFieldString string;
        InitSaveDataTextString(&string, texts[i], color, i == 0 ? 56 : 58);
        // Clearing comes first and for every field, so one whose new text is empty ends up blank
        // instead of keeping the former record's text.
        HRESULT hr = field->ClearText();
        if (SUCCEEDED(hr)) hr = field->SetSize(300, 100);
        if (SUCCEEDED(hr)) hr = field->SetLayoutFlags(i == 0 ? 768 : 512);
        if (SUCCEEDED(hr) && texts[i][0]) hr = field->SetText(&string);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}
