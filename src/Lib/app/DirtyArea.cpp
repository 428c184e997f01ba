/*
 * Collects changed screen parts as disjoint rectangles sorted by top edge. AddRect clips a
 * rectangle and queues it on the work list; MergeWorkList cuts it against the listed rectangles it
 * touches until nothing is queued, and Consolidate joins what is stacked. When nodes run out, the
 * whole-screen mark takes over and later adds change nothing until Clear. Create and SetScreenSize
 * come before the first add, and Clear must follow to lift the mark that SetScreenSize sets. The
 * work list is shared by all areas without a lock, so adds must not run at the same time.
 */
#include "Lib/app/DirtyArea.h"

#include <algorithm>

#include "Lib/app/Report.h"

namespace {

// Rectangles waiting to be merged during one add operation; empty between operations.
// The list object itself is never destroyed, so that dirty areas that are globals can
// still drop their references at exit; its node pool is freed with the last reference.
CDirtyArea::WorkList& WorkListObject() {
    static CDirtyArea::WorkList* list = new CDirtyArea::WorkList();
    return *list;
}
// Counts the areas whose m_holdsShared is set; the shared pool is freed when it falls to 0.
int g_workReferences = 0;

// Right and bottom are exclusive, so equal edges already mean empty.
bool IsEmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

void GrowBounds(RECT& bounds, const RECT& r) {
    // All-zero bounds count as the point 0,0, not as nothing: after Clear, adding {100,50,200,80}
    // gives {0,0,200,80}.
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
}

bool Contains(const RECT& outer, const RECT& inner) {
    return outer.top <= inner.top && outer.bottom >= inner.bottom && outer.left <= inner.left &&
           outer.right >= inner.right;
}

// Vertical ranges overlap and horizontal ranges overlap or meet.
bool Touches(const RECT& a, const RECT& w) {
    // The test is uneven on purpose: rectangles side by side with a common edge form one wide
    // band, but stacked ones would give a middle band of height 0. Those are left to Consolidate.
    return a.top < w.bottom && w.top < a.bottom && a.left <= w.right && w.left <= a.right;
}

struct SBand {
    RECT Rect;
    // True sends the band back to the work list, as it may touch other listed rectangles. False
    // marks a piece of a listed rectangle, which touches no other and can be listed again
    // directly.
    bool New;
};

// Cuts a listed rectangle a and a new rectangle w that touch into at most three bands.
int SplitIntoBands(const RECT& a, const RECT& w, SBand bands[3]) {
    if (Contains(a, w)) {
        bands[0] = {a, false};
        return 1;
    }
    if (Contains(w, a)) {
        bands[0] = {w, true};
        return 1;
    }
    // For a = {0,0,10,10} and w = {5,5,20,15} the bands are {0,0,10,5} from a, the shared rows
    // {0,5,20,10}, and {5,10,20,15} from w; the last two are new.
    int n = 0;
    if (a.top != w.top) {
        const bool aHigher = a.top < w.top;
        const RECT& upper = aHigher ? a : w;
        bands[n++] = {{upper.left, upper.top, upper.right, std::max(a.top, w.top)}, !aHigher};
    }
    bands[n++] = {{std::min(a.left, w.left), std::max(a.top, w.top), std::max(a.right, w.right),
                   std::min(a.bottom, w.bottom)},
                  true};
    if (a.bottom != w.bottom) {
        const bool aLower = a.bottom > w.bottom;
        const RECT& lower = aLower ? a : w;
        bands[n++] = {{lower.left, std::min(a.bottom, w.bottom), lower.right, lower.bottom}, !aLower};
    }
    // Only the first band absorbs the bands that continue it straight down.
    int kept = 1;
    // With a = {0,0,10,10} and w = {0,5,10,15}, all three bands line up and become {0,0,10,15}.
    // The others are packed in place, kept never passing i.
    for (int i = 1; i < n; ++i) {
        SBand& first = bands[0];
        if (bands[i].Rect.top == first.Rect.bottom && bands[i].Rect.left == first.Rect.left &&
            bands[i].Rect.right == first.Rect.right) {
            first.Rect.bottom = bands[i].Rect.bottom;
            // One new part makes the whole band new, since it now reaches beyond the listed
            // rectangle.
            first.New = first.New || bands[i].New;
        } else {
            bands[kept++] = bands[i];
        }
    }
    return kept;
}

}  // namespace

CDirtyArea::CDirtyArea() : m_width(0), m_height(0), m_bounds{0, 0, 0, 0}, m_whole(false), m_holdsShared(false) {}

CDirtyArea::~CDirtyArea() {
    DropSharedReference();
    m_list.FreeNodePool();
}

int CDirtyArea::GetSharedReferenceCount() { return g_workReferences; }

CDirtyArea::WorkList& CDirtyArea::GetSharedWorkList() { return WorkListObject(); }

void CDirtyArea::DropSharedReference() {
    // The flag makes repeated calls harmless: an area gives back its reference once, whether
    // through Release, a failed Create or the destructor.
    if (!m_holdsShared) return;
    m_holdsShared = false;
    if (g_workReferences > 0) --g_workReferences;
    if (g_workReferences == 0) WorkListObject().FreeNodePool();
}

bool CDirtyArea::Create(int nodeCount, unsigned sharedCount) {
    // A second Create keeps the reference already held, so the area is not counted twice; the
    // shared pool is then left at its size.
    const bool held = m_holdsShared;
    m_holdsShared = false;
    m_list.Clear();
    if (!held) {
        // The pool is rebuilt only for the first holder or when it is too small; a smaller request
        // keeps the larger pool.
        if (g_workReferences == 0 || WorkListObject().GetPoolCapacity() < sharedCount) {
            if (!WorkListObject().CreateNodePool(sharedCount)) {
                if (g_workReferences == 0) WorkListObject().FreeNodePool();
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
                return false;
            }
        }
        ++g_workReferences;
    }
    // Set before the area's own pool is made, so that DropSharedReference can undo the count if
    // that fails.
    m_holdsShared = true;
    if (!m_list.CreateNodePool(nodeCount > 0 ? static_cast<uint32_t>(nodeCount) : 0)) {
        DropSharedReference();
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

void CDirtyArea::Release() {
    DropSharedReference();
    m_list.Clear();
}

bool CDirtyArea::SetScreenSize(const SIZE* size) {
    if (!size || size->cx < 0 || size->cy < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_width = size->cx;
    m_height = size->cy;
    // Listed rectangles were clipped to the old size, so they are dropped and everything counts as
    // dirty.
    m_list.Clear();
    MarkWholeScreen();
    return true;
}

bool CDirtyArea::SetScreenSize(int width, int height) {
    SIZE size = {width, height};
    return SetScreenSize(&size);
}

bool CDirtyArea::GetScreenSize(SIZE* size) const {
    if (!size) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    size->cx = m_width;
    size->cy = m_height;
    return true;
}

void CDirtyArea::MarkWholeScreen() {
    // The list is not emptied here; GetRect and CopyDirtyRects ignore it while the mark is set.
    m_whole = true;
    m_bounds = {0, 0, m_width, m_height};
}

bool CDirtyArea::Clear() {
    m_list.Clear();
    m_whole = false;
    m_bounds = {0, 0, 0, 0};
    return true;
}

bool CDirtyArea::AddRect(const RECT* rect) {
    if (!rect || m_whole) {
        MarkWholeScreen();
        return true;
    }
    // On an 800 x 600 screen {-10,590,50,620} becomes {0,590,50,600}. A rectangle wholly outside
    // comes out empty and is ignored.
    RECT r = {std::max(rect->left, 0L), std::max(rect->top, 0L), std::min(rect->right, static_cast<LONG>(m_width)),
              std::min(rect->bottom, static_cast<LONG>(m_height))};
    if (IsEmptyRect(r)) return true;
    WorkListObject().Clear();
    // Without a node the rectangle cannot be listed: the whole screen is dirty then, which
    // is never too little.
    const bool ok = WorkListObject().PushFront(r.top, &r) && MergeWorkList();
    // A failed merge leaves rectangles behind, and the next add may belong to another area.
    WorkListObject().Clear();
    if (!ok) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        m_list.Clear();
        MarkWholeScreen();
    }
    return true;
}

bool CDirtyArea::AddArea(CDirtyArea* other) {
    if (!other || m_whole) {
        MarkWholeScreen();
        return true;
    }
    // Adding an area to itself would change the list while it is being walked.
    if (other == this) return true;
    for (RectList::Node* q = other->m_list.First(); q != other->m_list.End(); q = q->Next) {
        if (!AddRect(&q->Value)) return false;
    }
    return true;
}

// False when a node could not be had: a rectangle is then missing from the list.
bool CDirtyArea::MergeWorkList() {
    // Gathered in a local copy, so m_bounds changes only once the work list is drained.
    RECT bounds = m_bounds;
    while (!WorkListObject().IsEmpty()) {
        WorkList::Node* first = WorkListObject().First();
        // Copied, because the node is erased before the rectangle is used for the last time;
        // listed below is copied for the same reason.
        const RECT w = first->Value;
        GrowBounds(bounds, w);
        RectList::Node* a = m_list.First();
        while (a != m_list.End() && !Touches(a->Value, w)) a = a->Next;
        WorkListObject().Erase(first);
        if (a == m_list.End()) {
            // Touching nothing listed is what lets a rectangle settle, and this keeps the list
            // disjoint.
            if (!m_list.InsertByKey(w.top, &w)) return false;
            continue;
        }
        const RECT listed = a->Value;
        RectList::Node* place = m_list.Erase(a);
        SBand bands[3];
        const int count = SplitIntoBands(listed, w, bands);
        for (int i = 0; i < count; ++i) {
            const RECT& band = bands[i].Rect;
            bool ok;
            if (bands[i].New) {
                // Goes round the loop again and is compared with the whole list, as it may have
                // grown into a neighbour.
                ok = WorkListObject().PushFront(band.top, &band) != nullptr;
            } else {
                // A kept band never starts above the rectangle it was cut from, so the search for
                // its place can begin where that one stood.
                RectList::Node* q = place;
                while (q != m_list.End() && q->Key <= band.top) q = q->Next;
                ok = m_list.InsertBefore(q, band.top, &band) != nullptr;
            }
            if (!ok) return false;
        }
    }
    m_bounds = bounds;
    if (!Consolidate()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

bool CDirtyArea::Consolidate() {
    for (RectList::Node* p = m_list.First(); p != m_list.End(); p = p->Next) {
        RectList::Node* q = p->Next;
        // The list is sorted by top, so the walk can stop at the first rectangle that starts below
        // p.
        while (q != m_list.End() && q->Value.top <= p->Value.bottom) {
            if (q->Value.top == p->Value.bottom && q->Value.left == p->Value.left && q->Value.right == p->Value.right) {
                // Only the bottom moves, so p's key and the sort order stay valid. The longer p
                // can then take the next one: rows 0-5 and 5-9 make 0-9, which meets 9-12.
                p->Value.bottom = q->Value.bottom;
                q = m_list.Erase(q);
            } else {
                q = q->Next;
            }
        }
    }
    const uint32_t count = m_list.GetCount();
    if (count == 1) {
        const RECT& r = m_list.First()->Value;
        if (r.left <= 0 && r.top <= 0 && r.right >= m_width && r.bottom >= m_height) m_whole = true;
    } else if (m_list.GetSpareCount() == 0) {
        // Gives up precision before an insert can fail. An unmarked list of several rectangles
        // thus leaves a node free, which the array size for CopyDirtyRects relies on; a single
        // rectangle is exempt.
        m_whole = true;
    }
    if (m_whole) m_bounds = {0, 0, m_width, m_height};
    return true;
}

const RECT* CDirtyArea::GetRect(int index) {
    // Null means either a whole-screen mark or an index past the end; IsWholeScreen tells which.
    // The pointer leads into a list node, so it must not be kept across changes.
    if (m_whole || index < 0) return nullptr;
    int i = 0;
    for (RectList::Node* q = m_list.First(); q != m_list.End(); q = q->Next, ++i)
        if (i == index) return &q->Value;
    return nullptr;
}

void CDirtyArea::UpdateBounds() {
    // Starts afresh from the list, so the bounds can shrink here, while adding only grows them.
    RECT bounds = {0, 0, 0, 0};
    for (RectList::Node* q = m_list.First(); q != m_list.End(); q = q->Next) {
        const RECT& r = q->Value;
        if (r.left <= 0 && r.right >= m_width && r.top <= 0 && r.bottom >= m_height) {
            MarkWholeScreen();
            return;
        }
        GrowBounds(bounds, r);
    }
    m_bounds = bounds;
}

int CopyDirtyRects(RECT* out, CDirtyArea* area) {
    // 0 can also mean an empty list, so callers need IsWholeScreen to know whether to redraw all
    // or nothing.
    if (!out || !area || area->IsWholeScreen()) return 0;
    int n = 0;
    CDirtyArea::RectList& list = area->GetList();
    for (CDirtyArea::RectList::Node* q = list.First(); q != list.End(); q = q->Next) out[n++] = q->Value;
    return n;
}

const wchar_t* DirtyAreaReasonName(uint8_t reason) {
    static const wchar_t* const kNames[] = {L"Actively",      L"Actively(Task)",   L"Actively(Prev)",
                                            L"BeginDrawing",  L"NoPartialDrawingSupport", L"EndDrawing",
                                            L"LayerCombine",  L"ChangePrioNew",    L"ChangePrioPrev",
                                            L"ChangePrioPrevPv", L"ReturnInterrupt", L"LayerDecombine",
                                            L"LayerLevelChange"};
    // The value is the position in the table, so the order of names matters: 12 gives
    // LayerLevelChange and 13 gives unknown.
    return reason < sizeof(kNames) / sizeof(kNames[0]) ? kNames[reason] : L"unknown";
}
