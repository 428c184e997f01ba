// Dirty areas: which parts of a screen-sized drawing area changed since the last
// redraw, as a short list of non-overlapping rectangles or a whole-screen mark.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/LinkList.h"

class CDirtyArea {
public:
    // Ordering of the shared work list: insertion order (nodes are pushed at the front).
    template <class T>
    struct alway {
        bool operator()(const T&, const T&) const { return false; }
    };
    using RectList = CLinkList<long, tagRECT, std::less<long>>;
    using WorkList = CLinkList<long, tagRECT, alway<long>>;

    CDirtyArea();
    virtual ~CDirtyArea();

    bool Create(int nodeCount, unsigned sharedCount);
    void Release();
    bool SetScreenSize(const SIZE* size);
    bool SetScreenSize(int width, int height);
    bool GetScreenSize(SIZE* size) const;
    bool AddRect(const RECT* rect);
    bool AddArea(CDirtyArea* other);
    bool Clear();
    const RECT* GetRect(int index);
    void UpdateBounds();

    bool IsWholeScreen() const { return m_whole; }
    const RECT& GetBounds() const { return m_bounds; }
    RectList& GetList() { return m_list; }

    // The shared work list and its reference count, for tests.
    static int GetSharedReferenceCount();
    static WorkList& GetSharedWorkList();

private:
    void MarkWholeScreen();
    bool MergeWorkList();
    bool Consolidate();
    void DropSharedReference();

    RectList m_list;
    int m_width;
    int m_height;
    RECT m_bounds;
    bool m_whole;
    bool m_holdsShared;
};

// Copies the listed rectangles in order; 0 when the whole screen is marked. The array
// must hold max(node count - 1, 1) rectangles.
int CopyDirtyRects(RECT* out, CDirtyArea* area);
const wchar_t* DirtyAreaReasonName(uint8_t reason);
