/*
 * Draws text and numbers and plays sounds for the extras screens, through three independent
 * helpers. The text helper keeps its last layout and repeats it at a new position or opacity; the
 * number helper queues digits into its batch and flushes them in the same call. The sound helper
 * compares the settings' volume with the one it last applied. Text and numbers need a successful
 * Create before Draw, and a sound needs Load before Play.
 */
#include "Game/AppendixPart/Util/QuvParts.h"

#include <cwchar>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Utilitys/Utility.h"
#include "Game/AppendixPart/Util/QuvTexture.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

// ---- Text

CQuvText::CQuvText() = default;

CQuvText::~CQuvText() { Release(); }

// Can be called again, since it starts with Release. A shared glyph set is only pointed to and
// must outlive this object or its next Release, which detaches the field through that pointer.
HRESULT CQuvText::Create(CTextFieldCharTextureBuffer* shared) {
    Release();
    HRESULT hr = m_field.Create(&g_Graphics, nullptr, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (!shared) {
        const UINT edges[1] = {512};
        hr = m_ownGlyphs.Create(&g_Graphics, 1, edges);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    m_glyphs = shared ? shared : &m_ownGlyphs;
    hr = m_glyphs->AttachField(&m_field);
    if (SUCCEEDED(hr)) hr = m_field.SetSize(1280, 720);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_laidOut = false;
    return S_OK;
}

void CQuvText::Release() {
    // The field is detached while both it and the glyph set still exist; clearing m_glyphs then
    // makes a second Release skip this step.
    if (m_glyphs) m_glyphs->DetachField(&m_field);
    m_glyphs = nullptr;
    m_field.Release();
    m_ownGlyphs.Release();
    m_laidOut = false;
}

void CQuvText::SetFont(uint16_t size, uint16_t weight) {
    m_size = size;
    m_weight = weight;
    // Only marks the layout as stale; the next Draw lays the text out with the new font.
    m_laidOut = false;
}

void CQuvText::SetAlignment(uint32_t alignment) {
    m_alignment = alignment;
    m_laidOut = false;
}

HRESULT CQuvText::Draw(int32_t x, int32_t y, int32_t opacity, uint32_t colour, const wchar_t* text) {
    if (!m_glyphs) return REPORTED(E_VM_MISSING);
    if (!text) text = L"";
    // m_laidOut forces the first layout even if the text equals the initial contents of m_text.
    // The comparison stops at kMaxChars because the stored copy is cut there; otherwise a longer
    // text would be laid out on each call.
    if (!m_laidOut || colour != m_colour || wcsncmp(text, m_text, kMaxChars) != 0) {
        wcsncpy(m_text, text, kMaxChars);
        // wcsncpy writes no terminator when the text has 512 or more characters, so the extra
        // element of m_text is set here.
        m_text[kMaxChars] = L'\0';
        m_colour = colour;
        STextFieldString string;
        InitTextFieldString(&string);
        string.Text = m_text;
        string.FontSize = m_size;
        string.FontWeight = m_weight;
        string.Alignment = m_alignment;
        string.Attributes.TextColor = colour;
        HRESULT hr = m_field.SetText(&string);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        m_laidOut = true;
        ++m_layouts;
    }
    // Position and opacity are applied on each call, so moving or fading a text costs no new
    // layout.
    HRESULT hr = m_field.SetPosition(x, y);
    if (SUCCEEDED(hr)) hr = m_field.UpdateTextures(false);
    if (SUCCEEDED(hr)) hr = m_field.Draw(ClampOpacity(opacity));
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

// ---- Numbers

HRESULT CQuvDigit::Create(CVTexture* texture, const SSpriteDigitSet* digits, uint32_t capacity) {
    // The texture and the digit set are not owned and must outlive this object's use of them. Both
    // are stored only once the batch exists.
    if (!texture || !digits) return REPORTED(E_INVALIDARG);
    HRESULT hr = m_batch.Create(capacity);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_texture = texture;
    m_digits = digits;
    return S_OK;
}

void CQuvDigit::Release() {
    m_batch.Release();
    m_texture = nullptr;
    m_digits = nullptr;
}

// Takes the result of queueing. On failure the batch is emptied, so digits queued before the error
// do not appear with the next number.
HRESULT CQuvDigit::Flush(HRESULT queued) {
    if (FAILED(queued)) {
        m_batch.Clear();
        return ReportHResult(SRC_LOC, queued);
    }
    HRESULT hr = m_batch.Draw(&g_Graphics, nullptr);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

HRESULT CQuvDigit::Draw(int32_t x, int32_t y, int32_t opacity, int64_t value, uint32_t flags,
                        uint32_t minimumDigits) {
    if (!m_digits) return REPORTED(E_VM_MISSING);
    HRESULT hr = m_batch.SetTexture(m_texture);
    if (SUCCEEDED(hr))
        hr = AddSpriteNumberSimple(&m_batch, x, y, 0xFFFFFF, ClampOpacity(opacity), m_digits, flags, value,
                                   minimumDigits);
    return Flush(hr);
}

HRESULT CQuvDigit::DrawEx(int32_t x, int32_t y, float pivotX, float pivotY, float scale, float angle, uint32_t colour,
                          int32_t opacity, int64_t value, uint32_t flags, uint32_t minimumDigits) {
    if (!m_digits) return REPORTED(E_VM_MISSING);
    HRESULT hr = m_batch.SetTexture(m_texture);
    if (SUCCEEDED(hr))
        hr = AddSpriteNumber(&m_batch, x, y, pivotX, pivotY, scale, scale, angle, colour, ClampOpacity(opacity),
                             m_digits, flags, value, minimumDigits);
    return Flush(hr);
}

HRESULT CQuvDigit::DrawSubpixel(float x, float y, float scale, uint32_t colour, int32_t opacity, int64_t value,
                                uint32_t flags, uint32_t minimumDigits) {
    if (!m_digits) return REPORTED(E_VM_MISSING);
    HRESULT hr = m_batch.SetTexture(m_texture);
    if (SUCCEEDED(hr))
        hr = AddSpriteNumberSubpixel(&m_batch, x, y, 0.0f, 0.0f, scale, scale, 0.0f, colour, ClampOpacity(opacity),
                                     m_digits, flags, value, minimumDigits);
    return Flush(hr);
}

// ---- Sound

HRESULT CQuvSound::Load(const wchar_t* archive, const wchar_t* pack, uint32_t entry, uint32_t kind) {
    // Arguments are tested before Release, so a null one leaves the current sound loaded; a
    // failure further down leaves none.
    if (!archive || !pack) return REPORTED(E_INVALIDARG);
    Release();
    CPartialFile file;
    HRESULT hr = OpenContent(&file, archive, pack, nullptr);
    if (SUCCEEDED(hr)) hr = OpenDuvikPackEntry(&file, entry);
    if (SUCCEEDED(hr)) hr = m_player.OpenFromFile(&file, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_kind = kind;
    // -1 means no volume applied yet. It differs from the 0 of a disabled kind, so even silence is
    // sent to the player the first time.
    m_volume = -1;
    m_loaded = true;
    return S_OK;
}

void CQuvSound::Release() {
    if (!m_loaded) return;
    m_player.Stop(true);
    m_player.Close();
    m_loaded = false;
}

HRESULT CQuvSound::RefreshVolume() {
    if (!m_loaded) return REPORTED(E_VM_MISSING);
    const int32_t volume = g_systemInf.IsSoundKindEnabled(m_kind) ? g_systemInf.GetVolume(m_kind) : 0;
    // S_FALSE still counts as success, so Play carries on when the volume is unchanged.
    if (volume == m_volume) return S_FALSE;
    HRESULT hr = m_player.SetVolume(VolumeToDsVolume(volume));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Stored only after the player accepted it, so a failed change is tried again on the next
    // call.
    m_volume = volume;
    return S_OK;
}

HRESULT CQuvSound::Play(bool loop) {
    // Also serves as the test for a loaded sound, and sets the volume before the first sample is
    // heard.
    HRESULT hr = RefreshVolume();
    if (SUCCEEDED(hr)) hr = m_player.Play(loop);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

void CQuvSound::Stop() {
    // The sound stays loaded, so Play can start it again without another Load.
    if (m_loaded) m_player.Stop(true);
}
