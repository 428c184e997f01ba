// Window skins in memory: one skin describes the message window, the name window and the face
// window (their sizes, frame layers and text settings) and the click-wait icons. Plain data with
// checking setters; the skin definition file fills it, the windows read it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

constexpr uint32_t kSkinNameChars = 260;
constexpr uint32_t kSkinWaitIconKinds = 7;  // Push, Break, PageEnd, Auto, Skip, Fast, Voice
constexpr uint32_t kSkinStatusCount = 8;    // Ready .. CheckedDisable

enum : int32_t { SKIN_ORIGIN_BEGIN = 0, SKIN_ORIGIN_CENTER = 1, SKIN_ORIGIN_END = 2 };
enum : uint32_t { SKIN_OPACITY_BASE = 0, SKIN_OPACITY_FRAME = 1, SKIN_OPACITY_FIXED = 2 };  // fixed: value - 2
enum : uint32_t { SKIN_LAYER_VARIABLE = 0, SKIN_LAYER_FIXED = 1 };
enum : uint32_t { SKIN_OPTION_NAME = 1, SKIN_OPTION_FACE = 2 };

struct SSkinEdge {
    int32_t Origin;  // SKIN_ORIGIN_*
    int32_t Offset;
};

struct SSkinPoint {
    int32_t X, Y;
};

struct SSkinTextInfo {
    int32_t Margin[4];  // left, top, right, bottom
    int32_t FontFace;   // 0 gothic, 2 mincho
    int16_t TextFontSize;
    int16_t TextFontWeight;
    int16_t RubyFontSize;
    int16_t RubyFontWeight;
    int16_t LineSpace;
    int16_t LineHeight;  // -1: the text engine's own
    int16_t CharSpace;
    int16_t CharAlign;   // 56 start, 57 centre, 58 end, 59 distribute
    int16_t CharFeedTime;     // -1: the player's text speed
    int16_t PageFeedBase;     // -1: the player's auto wait
    int16_t PageFeedPerChar;  // -1: the player's wait per character
};

struct SSkinLayerHeader {
    uint32_t Kind;  // SKIN_LAYER_*
};

struct SSkinPart {
    int32_t X, Y;
    uint32_t Mode;
};

struct SSkinVariableLayer {
    uint32_t Kind;  // SKIN_LAYER_VARIABLE
    SSkinEdge Margin[4];
    int32_t MaxSize[2];
    int32_t MinSize[2];
    uint32_t Opacity;
    uint32_t Blend;
    int32_t Image;
    SSkinPoint Status[kSkinStatusCount];
    int32_t Frame[6];  // Left, Right, Top, Bottom, HCenter, VCenter
    SSkinPart Parts[9];  // TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right, Center
};

struct SSkinFixedLayer {
    uint32_t Kind;  // SKIN_LAYER_FIXED
    SSkinEdge Margin[2];
    uint32_t Opacity;
    uint32_t Blend;
    SSkinPoint Status[kSkinStatusCount];
    int32_t Image;
    int32_t Source[4];  // x, y, width, height
};

struct SSkinWaitIcon {
    uint32_t Options;  // anchor 0 screen / 1 window / 2 text end, | 0x100/0x200 horizontal, | 0x10/0x20 vertical
    SSkinEdge Margin[2];
    uint32_t Opacity;
    uint32_t Blend;
    int32_t Image;
    int32_t Source[4];
    int16_t FrameCount;
    int16_t Interval;
    int32_t NextCell[2];
};

// One layer of a window: a variable (nine-part) or a fixed block.
union USkinLayer {
    SSkinLayerHeader Header;
    SSkinVariableLayer Variable;
    SSkinFixedLayer Fixed;
};

int32_t ResolveSkinEdge(int32_t begin, int32_t end, const SSkinEdge* edge);

namespace AdvWindow {

class CWindowSkinInfo {
public:
    CWindowSkinInfo();
    virtual ~CWindowSkinInfo();
    CWindowSkinInfo(const CWindowSkinInfo&) = delete;
    CWindowSkinInfo& operator=(const CWindowSkinInfo&) = delete;

    HRESULT AddLayer(const SSkinLayerHeader* layer);
    void ClearLayers();
    HRESULT SetTextInfo(const SSkinTextInfo* text);
    HRESULT GetTextInfo(SSkinTextInfo* text) const;
    HRESULT SetMaxSize(const SIZE* size);
    HRESULT SetMinSize(const SIZE* size);
    HRESULT SetDefaultSize(const SIZE* size);
    HRESULT GetMaxSize(SIZE* size) const;
    HRESULT GetMinSize(SIZE* size) const;
    HRESULT GetDefaultSize(SIZE* size) const;
    HRESULT CopyFrom(const CWindowSkinInfo* other);
    int32_t GetAutoPageWait(int32_t characters) const;
    uint32_t GetLayerCount() const { return static_cast<uint32_t>(m_layers.size()); }
    const USkinLayer* GetLayer(uint32_t index) const { return index < m_layers.size() ? m_layers[index] : nullptr; }

private:
    SIZE m_maxSize = {0, 0};
    SIZE m_minSize = {0, 0};
    SIZE m_defaultSize = {0, 0};
    std::vector<USkinLayer*> m_layers;
    SSkinTextInfo m_text;
};

struct SSkinNameWindow {
    CWindowSkinInfo* Window;
    SSkinEdge Position[2];
    int32_t LeftMargin, RightMargin, WidthMin, WidthMax, Height;
};

struct SSkinFaceWindow {
    CWindowSkinInfo* Window;
    SSkinEdge Position[2];
    SSkinEdge Face[2];
};

class CSkinInfo {
public:
    CSkinInfo();
    virtual ~CSkinInfo();
    CSkinInfo(const CSkinInfo&) = delete;
    CSkinInfo& operator=(const CSkinInfo&) = delete;

    HRESULT SetImageSetName(const wchar_t* name);
    HRESULT GetImageSetName(wchar_t* buffer) const;  // kSkinNameChars + 1 characters
    const wchar_t* GetImageSetName() const { return m_imageSet; }
    HRESULT SetDefaultPosition(int32_t x, int32_t y);
    HRESULT SetDefaultPosition(const POINT* position);
    POINT GetDefaultPosition() const { return m_defaultPosition; }
    HRESULT SetNamePosition(const SSkinEdge* h, const SSkinEdge* v);
    HRESULT SetFacePosition(const SSkinEdge* h, const SSkinEdge* v);
    HRESULT SetFaceOffset(const SSkinEdge* h, const SSkinEdge* v);
    HRESULT GetNamePosition(SSkinEdge* h, SSkinEdge* v) const;
    HRESULT GetFacePosition(SSkinEdge* h, SSkinEdge* v) const;
    HRESULT GetFaceOffset(SSkinEdge* h, SSkinEdge* v) const;
    void SetNameLeftMargin(int32_t v) { m_nameBlock.LeftMargin = v; }
    void SetNameRightMargin(int32_t v) { m_nameBlock.RightMargin = v; }
    void SetNameWidthMin(int32_t v) { m_nameBlock.WidthMin = v; }
    void SetNameWidthMax(int32_t v) { m_nameBlock.WidthMax = v; }
    void SetNameHeight(int32_t v) { m_nameBlock.Height = v; }
    void SetOptions(uint32_t options) { m_options = options; }
    uint32_t GetOptions() const { return m_options; }
    HRESULT SetWaitIcon(bool shown, uint32_t kind, const SSkinWaitIcon* icon);
    HRESULT GetWaitIcon(bool shown, uint32_t kind, SSkinWaitIcon* icon) const;
    // The whole bank of kSkinWaitIconKinds icons, shown or hidden.
    const SSkinWaitIcon* GetWaitIcons(bool shown) const { return shown ? m_icons : m_hiddenIcons; }
    HRESULT CopyFrom(const CSkinInfo* other);

    CWindowSkinInfo* GetMessageWindow() { return m_messageBlock; }
    const SSkinNameWindow* GetNameWindow() const { return &m_nameBlock; }
    const SSkinFaceWindow* GetFaceWindow() const { return &m_faceBlock; }
    CWindowSkinInfo& MessageWindow() { return m_message; }
    CWindowSkinInfo& NameWindow() { return m_name; }
    CWindowSkinInfo& FaceWindow() { return m_face; }

private:
    wchar_t m_imageSet[kSkinNameChars + 1];
    POINT m_defaultPosition = {0, 0};
    CWindowSkinInfo m_message;
    CWindowSkinInfo m_name;
    CWindowSkinInfo m_face;
    CWindowSkinInfo* m_messageBlock;
    SSkinNameWindow m_nameBlock;
    SSkinFaceWindow m_faceBlock;
    SSkinWaitIcon m_icons[kSkinWaitIconKinds];
    SSkinWaitIcon m_hiddenIcons[kSkinWaitIconKinds];
    uint32_t m_options = 0;
};

// The skin module's empty name queries.
const wchar_t* GetSkinInfoEmptyName();

}  // namespace AdvWindow
