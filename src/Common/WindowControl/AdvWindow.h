// The message window: the skinned window in which every line of scenario text is shown, with a
// name window for the speaker and a face window for small portraits. Its public face is a set
// of free functions over the window's task; each forwards to the task's work,
// CTWork_AdvWindow, after a typed fetch.
//
// For one line of text the adventure mode calls, in this order: SetAdvWindowText,
// RestoreAdvWindowFaces, StartAdvWindowFaceMotions, SetAdvWindowCharEffect and
// ShowAdvWindow (with fade). The window never waits for input itself: its caller reads
// IsAdvWindowTextComplete, cuts the reveal short with CompleteAdvWindowText, and places the
// click-wait icon from GetAdvWindowWaitIcon.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/WindowControl/SkinInfo.h"

class CTaskInfo;
class CAdvTextInfoPack;
class CTextRubyInfoBuffer;
class CTextFontInfoBuffer;
class CTextHyperlinkInfoBuffer;
class CTextIndentInfoBuffer;
class CTextCharDefColorInfoBuffer;
class IAdvWindowMotionBase;
namespace GsUIF {
class CControl;
class CItem;
}
namespace AdvFaceWindow {
class CFaceSaveData;
class IFaceObjectMotion;
}
namespace AdvWindow {
class CSkinImageList;
class CSkinVTextureList;
}

// The scene's text parameters the message text follows: font size in percent (10..1000), the
// text colour and the edge colour (0xRRGGBB).
struct SAdvWindowTextParam {
    int32_t FontSizePercent;
    uint32_t TextColor;
    uint32_t EdgeColor;
};

// The six skin blocks of one skin, as the window keeps them (none owned).
struct SAdvWindowSkinBlocks {
    AdvWindow::CWindowSkinInfo* Message;
    const AdvWindow::SSkinNameWindow* Name;
    const AdvWindow::SSkinFaceWindow* Face;
    const SSkinWaitIcon* ShownIcons;   // kSkinWaitIconKinds
    const SSkinWaitIcon* HiddenIcons;  // kSkinWaitIconKinds
    const AdvWindow::CSkinImageList* Images;
};

// What CreateAdvWindow and the work's Init take. Holds pointers: copied whole, never by a count.
struct SAdvWindowInit {
    uint32_t MovePriority;
    uint32_t DrawPriority;
    uint32_t SkinTextureCount;          // not 0
    const uint32_t* SkinTextureEdges;   // SkinTextureCount edges, required
    GsUIF::CControl* Control;           // optional
    GsUIF::CItem* ParentItem;
    uint16_t ItemId;
    uint8_t TextOption;                 // both texts' option flag
    uint32_t LineCapacity;              // not 0
    CAdvTextInfoPack* Pack;             // required, not owned
    const SAdvWindowTextParam* SceneText;  // required, not owned
    uint32_t ExtraTextureEdge;          // 0: none
};

// Window task and state.
HRESULT CreateAdvWindow(CTaskInfo** slot, CTaskInfo* parent, const SAdvWindowInit* init);
int IsAdvWindowVisible(CTaskInfo* task);
int IsAdvWindowShown(CTaskInfo* task);
HRESULT ShowAdvWindow(CTaskInfo* task, bool fade);
HRESULT HideAdvWindow(CTaskInfo* task, bool fade);
HRESULT StartAdvWindowMotion(CTaskInfo* task, uint32_t request, const void* parameters);
bool IsAdvWindowMotionRunning(CTaskInfo* task);
HRESULT FinishAdvWindowMotion(CTaskInfo* task);
HRESULT SetAdvWindowMode(CTaskInfo* task, uint32_t mode);

// Skin, placement and textures.
HRESULT SetAdvWindowSkin(CTaskInfo* task, int32_t skinIndex, const SAdvWindowSkinBlocks* blocks);
HRESULT SetAdvWindowSkinByName(CTaskInfo* task, const wchar_t* name);
const SAdvWindowSkinBlocks* GetAdvWindowSkinBlocks(CTaskInfo* task);
HRESULT GetAdvWindowFontFace(CTaskInfo* task, int32_t* value);
HRESULT GetAdvWindowNameFontFace(CTaskInfo* task, int32_t* value);
HRESULT GetAdvWindowWaitIcon(CTaskInfo* task, const SSkinWaitIcon** icon, const AdvWindow::CSkinVTextureList** textures,
                             bool shownBank, uint32_t kind);
HRESULT SetAdvWindowPlacement(CTaskInfo* task, const POINT* position, const SIZE* size);
HRESULT ChangeAdvWindowPlacement(CTaskInfo* task, const POINT* position, const SIZE* size);
HRESULT GetAdvWindowPlacement(CTaskInfo* task, POINT* position, SIZE* size);
HRESULT SuspendAdvWindowTextures(CTaskInfo* task);
HRESULT RestoreAdvWindowTextures(CTaskInfo* task);

// Text. The records are length-prefixed (uint32 length, then the bytes); with showName the
// first record is the speaker's name.
HRESULT SetAdvWindowText(CTaskInfo* task, int32_t textId, uint32_t startRecord, uint32_t startByte, bool showName,
                         uint32_t recordCount, const uint8_t* records, const CTextRubyInfoBuffer* ruby,
                         const CTextFontInfoBuffer* fonts, const CTextHyperlinkInfoBuffer* links,
                         const CTextIndentInfoBuffer* indents, const CTextCharDefColorInfoBuffer* defColors,
                         uint32_t speedMode);
HRESULT ApplyAdvWindowTextInfo(CTaskInfo* task);
CAdvTextInfoPack* GetAdvWindowTextInfoPack(CTaskInfo* task);
HRESULT RequestAdvWindowClear(CTaskInfo* task);
HRESULT ClearAdvWindowText(CTaskInfo* task);
HRESULT CompleteAdvWindowText(CTaskInfo* task);
bool IsAdvWindowTextComplete(CTaskInfo* task);
bool HasAdvWindowText(CTaskInfo* task);
HRESULT RefreshAdvWindowText(CTaskInfo* task);
HRESULT GetAdvWindowTextRect(CTaskInfo* task, RECT* rect);
HRESULT GetAdvWindowTextLength(CTaskInfo* task, uint32_t* count);
HRESULT SetAdvWindowSimpleText(CTaskInfo* task, bool on);
HRESULT SetAdvWindowCharEffect(CTaskInfo* task, uint32_t effect);
HRESULT ReplayAdvWindowVoices(CTaskInfo* task);

// Faces (a face id is the face's key and its drawing order).
HRESULT SetAdvWindowSingleFace(CTaskInfo* task, uint32_t number, bool load);
HRESULT SetAdvWindowFace(CTaskInfo* task, int32_t faceId, uint32_t kind, uint32_t number, bool load);
HRESULT ClearAdvWindowFaces(CTaskInfo* task);
HRESULT AddAdvWindowFaceMotion(CTaskInfo* task, int32_t faceId, AdvFaceWindow::IFaceObjectMotion* motion);
HRESULT StartAdvWindowFaceMotions(CTaskInfo* task);
HRESULT FinishAdvWindowFaceMotions(CTaskInfo* task);
HRESULT AddAdvWindowFaceWait(CTaskInfo* task, int32_t faceId, uint32_t duration);
HRESULT AddAdvWindowFaceTypeWait(CTaskInfo* task, int32_t faceId, uint32_t type);
HRESULT AddAdvWindowFacePosition(CTaskInfo* task, int32_t faceId, uint32_t duration, float x, float y);
HRESULT AddAdvWindowFaceScale(CTaskInfo* task, int32_t faceId, uint32_t duration, float x, float y);
HRESULT AddAdvWindowFaceAngle(CTaskInfo* task, int32_t faceId, uint32_t duration, float angle);
HRESULT AddAdvWindowFaceOpacity(CTaskInfo* task, int32_t faceId, uint32_t duration, uint16_t opacity);
HRESULT AddAdvWindowFaceVibration(CTaskInfo* task, int32_t faceId, uint32_t duration, int32_t speed, int32_t x,
                                  int32_t y);
// Clears the faces and replays the records of the save data (null: the message state pack's).
HRESULT RestoreAdvWindowFaces(CTaskInfo* task, AdvFaceWindow::CFaceSaveData* data);
