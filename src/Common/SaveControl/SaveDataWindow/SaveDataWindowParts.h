// The drawing pieces of the save screen: image parts (rectangles of the screen's picture
// atlas), frame parts (nine-part frames cut from it), the part sets of the slot buttons and
// the image sets of the other buttons, the two button drawers, and a slot's contents (its
// thumbnail texture and three texts).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/Texture.h"
#include "Common/TextControl/TextField.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Lib/app/Hierarchy.h"

class CSaveDataInfo2;

// A rectangle of the atlas drawn at an offset from the button's position.
struct SSaveDataImagePart {
    int32_t Dx, Dy;
    int32_t U, V, Width, Height;
    int32_t Blend;  // 0 normal, 1 add
};

// A nine-part frame placed at an offset from the button's position.
struct SSaveDataFramePart {
    int32_t X, Y, Width, Height;
    int32_t Blend;
    SPolyWindowDesc Desc;  // its texture is set when the frame is built
};

enum : uint32_t { SAVE_PART_IMAGE = 28, SAVE_PART_FRAME = 196 };

struct SSaveDataPartEntry {
    uint32_t Kind;  // SAVE_PART_IMAGE or SAVE_PART_FRAME
    const void* Part;
};

struct SSaveDataPartList {
    const SSaveDataPartEntry* Entries;
    uint32_t Count;
};

// A slot button's parts: A sprites (drawn last), B the focus frame, C the base frame.
struct SSaveDataPartSet {
    SSaveDataPartList A, B, C;
};

// The images of an image button by role.
enum : uint32_t {
    IMAGE_ROLE_NORMAL = 0,
    IMAGE_ROLE_FOCUSED,
    IMAGE_ROLE_PRESSED,
    IMAGE_ROLE_UNDERLAY_IDLE,
    IMAGE_ROLE_UNDERLAY_ACTIVE,
    IMAGE_ROLE_MARKER,
    IMAGE_ROLE_COUNT = 8,
};
struct SSaveDataImageSet {
    const SSaveDataImagePart* Roles[IMAGE_ROLE_COUNT];
};

// Draws one atlas rectangle at (x + dx, y + dy) at scale 1, white, with the opacity and blend.
HRESULT DrawSaveDataImagePart(CVTexture* texture, const SSaveDataImagePart& part, int32_t x, int32_t y,
                              uint32_t color, uint16_t opacity, uint32_t blend);

// A slot button: the parts of its set, frames made for this button.
class CSaveDataButton {
public:
    CSaveDataButton() = default;
    virtual ~CSaveDataButton() { Clear(); }
    CSaveDataButton(const CSaveDataButton&) = delete;
    CSaveDataButton& operator=(const CSaveDataButton&) = delete;

    HRESULT Build(const SSaveDataPartSet* set, CVTexture* texture);
    void Clear();
    // C with the opacity, in states 1 and 2 then B with the glow, then A.
    HRESULT Draw(int32_t state, int32_t x, int32_t y, uint16_t opacity, uint32_t glow);
    const SSaveDataPartSet* GetSet() const { return m_set; }

private:
    struct SPart {
        const SSaveDataImagePart* Image = nullptr;
        const SSaveDataFramePart* Frame = nullptr;
        CPolyWindow* Window = nullptr;  // owned, frames only
    };
    enum { LIST_A = 0, LIST_C = 1, LIST_B = 2 };
    HRESULT BuildList(const SSaveDataPartList& list, std::vector<SPart>* parts);
    HRESULT DrawList(const std::vector<SPart>& parts, int32_t x, int32_t y, uint16_t opacity, uint32_t glow);
    HRESULT DrawListOnce(const std::vector<SPart>& parts, int32_t x, int32_t y, uint16_t opacity, uint32_t blend,
                         bool forceBlend);

    const SSaveDataPartSet* m_set = nullptr;
    CVTexture* m_texture = nullptr;
    std::vector<SPart> m_lists[3];
};

// An image button: the images of its set by state.
class CSaveDataButtonB {
public:
    CSaveDataButtonB() = default;
    virtual ~CSaveDataButtonB() = default;

    HRESULT Set(const SSaveDataImageSet* set, CVTexture* texture);
    void Clear();
    const SSaveDataImagePart* GetMarker() const { return m_set ? m_set->Roles[IMAGE_ROLE_MARKER] : nullptr; }
    const SSaveDataImageSet* GetSet() const { return m_set; }
    // Underlay, then the state's image; grey when inert; the focused image at opacity x glow / 255.
    HRESULT Draw(int32_t state, bool inert, int32_t x, int32_t y, int32_t width, int32_t height, uint16_t opacity,
                 uint32_t glow);

private:
    const SSaveDataImageSet* m_set = nullptr;
    CVTexture* m_texture = nullptr;
};

// What one visible slot shows besides its button: the thumbnail and three texts.
class CSaveDataContent : public CDebugHierarchy {
public:
    static constexpr UINT kThumbnailEdge = 256;

    CSaveDataContent() = default;
    ~CSaveDataContent() override { Release(); }
    CSaveDataContent(const CSaveDataContent&) = delete;
    CSaveDataContent& operator=(const CSaveDataContent&) = delete;

    HRESULT Create();
    void Release();
    void ClearTexts();
    // The system-memory thumbnail into the device texture (no dirty marking).
    HRESULT UploadThumbnail();
    // Copies the record's thumbnail surface into the system-memory texture and uploads it.
    HRESULT SetThumbnail(const CSaveDataInfo2& record);

    CSTexture Thumbnail;
    CVTexture* ThumbnailTexture = nullptr;
    CTextFieldCharTextureBuffer Glyphs;
    CTextField Title;
    CTextField PlayTime;
    CTextField SaveTime;

private:
    bool m_created = false;
};

// Text colours of a slot.
constexpr uint32_t kSaveSlotColorAutoQuick = 0xB4FFB4;
constexpr uint32_t kSaveSlotColorMarked = 0x00FFFF;
constexpr uint32_t kSaveSlotColorPlain = 0xFFFFFF;

// The attributes of the screen's texts: font 0, size 14, the colour, outlined.
void InitSaveDataTextString(STextFieldString* string, const wchar_t* text, uint32_t color, uint32_t alignment);

// The three texts of a slot for its record (null or unread: only "<word>.<nn> - はじめから").
HRESULT SetSlotTexts(CTextField* title, CTextField* playTime, CTextField* saveTime, const CSaveDataInfo2* record,
                     const wchar_t* word, uint32_t number, bool autoOrQuick);
// The texts alone, for the fields and tests: title, play time and save time of a record.
void FormatSlotTexts(const CSaveDataInfo2* record, const wchar_t* word, uint32_t number, wchar_t* title,
                     size_t titleChars, wchar_t* playTime, size_t playChars, wchar_t* saveTime, size_t saveChars);
uint32_t SlotTextColor(const CSaveDataInfo2* record, bool autoOrQuick);
