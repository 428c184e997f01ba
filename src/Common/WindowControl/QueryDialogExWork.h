// The work classes of the query dialog with prepared text images (see QueryDialog.h): the
// dialog itself and its child and interrupting forms.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/WindowControl/QueryDialogLocal.h"

class CTWork_QueryDialogEx : public CQueryDialogCore {
public:
    CTWork_QueryDialogEx();

    using CQueryDialogCore::SetButtonFrames;
    HRESULT SetButtonFrames(const SPolyWindowDesc* descs, const RECT* labelMargins);
    // Releases the own fields and glyph set; with a non-zero size makes them again.
    HRESULT SetGlyphSize(int32_t size);
    HRESULT Start(CTaskInfo* task, const SQDTextImage* question, const SQDTextImage* const* labels, int32_t* result,
                  uint8_t* closedByClick, int32_t* checkResult, uint16_t itemId, uint32_t options,
                  const POINT* cursorReturn, void* modalToken, int32_t minimumWidth);
    HRESULT Draw() override;

    // For tests.
    int32_t GetLabelWidth(int32_t i) const { return i >= 0 && i < 4 ? m_labelWidths[i] : 0; }
    const RECT& GetLabelMargins() const { return m_margins; }
    CTextField* GetLabelField(int32_t i) const { return i >= 0 && i < 4 ? m_labelFields[i] : nullptr; }

private:
    // Checks a record in use; a picture whose texture is released is reported once per start.
    HRESULT CheckRecord(const SQDTextImage& record, bool* reported);
    // Lays a text record into its field and measures it, or takes a picture record's size.
    HRESULT PrepareRecord(const SQDTextImage& record, CTextField* own, uint16_t fontSize, uint32_t alignment,
                          CTextField** field, int32_t* width, int32_t* height);
    void DrawRecord(const SQDTextImage& record, CTextField* field, int32_t x, int32_t y, uint32_t status);
    void DrawBackdrop();
    void OnButtonStatus(int32_t index) override;

    SQDTextImage m_questionRecord = {};
    SQDTextImage m_labelRecords[4] = {};
    CTextField* m_questionField = nullptr;
    CTextField* m_labelFields[4] = {};
    RECT m_margins = {40, 8, 40, 8};
    CGsSprite m_backdrop;
};

class CTWork_QueryDialogExs : public CQueryDialogForm {
public:
    HRESULT OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority, void* modalToken) override;
    // Copies the records with their texts, the frames and the margins (null: style 0).
    void Keep(const SQDTextImage* question, const SQDTextImage* const* labels, const SPolyWindowDesc* frames,
                 const RECT* margins);

    SQDTextImage Question = {};
    SQDTextImage Labels[4] = {};
    std::wstring Texts[5];  // the texts of the text records, question first
    SPolyWindowDesc Frames[2] = {};
    RECT Margins = {40, 8, 40, 8};
};

class CTaskWork_QueryDialogExInter : public CTWork_QueryDialogExs {
public:
    ~CTaskWork_QueryDialogExInter() override;
    CDialogCapture* GetCapture() override { return &Capture; }

    CDialogCapture Capture;
};
