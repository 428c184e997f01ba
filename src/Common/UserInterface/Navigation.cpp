// Focus navigation by links and searches, and the two built-in handlers "Item" and "root".
#include "Common/UserInterface/GsUIF.h"

#include "Lib/app/Report.h"

namespace GsUIF {

namespace {

// Sibling ids have 16 bits, so a chain of more than 0x10000 steps must be visiting an item again
// and would not end by itself.
constexpr uint32_t kMaxChainSteps = 0x10000;

uint32_t LinkOf(const SItemParam& param, uint32_t kind) {
    switch (kind) {
    case SEARCH_UP: return param.NavUp;
    case SEARCH_DOWN: return param.NavDown;
    case SEARCH_LEFT: return param.NavLeft;
    default: return param.NavRight;
    }
}

bool IsFirstChild(const CItem* item) { return item->GetParent() && item->GetParent()->GetFirstChild() == item; }

// Gives the item itself when it has no children, otherwise the last item of its subtree, which is
// where a backward walk has to enter.
CItem* DeepestLast(CItem* item) {
    while (CItem* last = item->GetLastChild()) item = last;
    return item;
}

}  // namespace

bool MatchesFilter(CItem* item, uint32_t options) {
    if (!item) return false;
    if ((options & SEARCH_FOCUSABLE) && !item->CanFocus()) return false;
    if ((options & SEARCH_ENABLED) && item->IsDisabled()) return false;
    if ((options & SEARCH_NO_OPTION4) && (item->GetFlags() & UIF_SKIP_OPTION4)) return false;
    return true;
}

// The kind sits in bits 8 to 11 and the options in the low four bits: 0x107 splits into kind 0x100
// and options 7. An item without a parent finds nothing, even if it has children.
CItem* CItem::FindRelated(uint32_t search) {
    if (!m_parent) return nullptr;
    const uint32_t options = search & 0xF;
    switch (search & 0xF00) {
    case SEARCH_UP:
    case SEARCH_DOWN:
    case SEARCH_LEFT:
    case SEARCH_RIGHT: return FindByNavigationLink(search);
    case SEARCH_NEXT_SIBLING: return FindNextSibling(options);
    case SEARCH_PREVIOUS_SIBLING: return FindPreviousSibling(options);
    case SEARCH_NEXT_IN_TREE: return FindNextInTreeOrder(options);
    case SEARCH_PREVIOUS_IN_TREE: return FindPreviousInTreeOrder(options);
    default: return nullptr;
    }
}

// One number covers several ranges: below 0x10000 it is a sibling's id, from 0x20000 up it names
// another search, and values between are reported as bad. NAV_STAY and anything above it are
// settled first, so they don't end in that report.
CItem* CItem::FindByNavigationLink(uint32_t search) {
    const uint32_t options = search & 0xF, kind = search & 0xF00;
    const uint32_t link = LinkOf(m_param, kind);
    if (link == NAV_STAY) return this;
    if (link > NAV_STAY) return nullptr;
    if (link >= 0x20000) {
        switch (link) {
        case NAV_NEXT_SIBLING: return FindNextSibling(options);
        case NAV_PREVIOUS_SIBLING: return FindPreviousSibling(options);
        case NAV_NEXT_IN_TREE: return FindNextInTreeOrder(options);
        case NAV_PREVIOUS_IN_TREE: return FindPreviousInTreeOrder(options);
        default:
            LogReport(SRC_LOC, REPORT_ERROR, L"error : bad navigation link 0x%x", link);
            return nullptr;
        }
    }
    if (link >= 0x10000) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : bad navigation link 0x%x", link);
        return nullptr;
    }
    CItem* candidate = FindSibling(static_cast<uint16_t>(link));
    // A sibling that fails the filter passes the search on through its own link in the same
    // direction. If the link is 5 and item 5 is disabled but links to 6, item 6 is tried next when
    // SEARCH_ENABLED is set. Coming back to the starting item returns it unfiltered.
    for (uint32_t step = 0; candidate; ++step) {
        if (step > kMaxChainSteps) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : navigation chain does not end");
            return nullptr;
        }
        if (MatchesFilter(candidate, options) || candidate == this) return candidate;
        const uint32_t next = LinkOf(candidate->m_param, kind);
        // Named links such as NAV_NEXT_SIBLING aren't followed from a skipped sibling; they end
        // the chain.
        if (next > 0xFFFF) return (options & SEARCH_NO_FALLBACK) ? nullptr : this;
        candidate = FindSibling(static_cast<uint16_t>(next));
    }
    return nullptr;
}

// Wraps round: among siblings A, B, C a search from B tries C, then A, then settles on B even if B
// fails the filter. SEARCH_NO_FALLBACK gives null after the first pass.
CItem* CItem::FindNextSibling(uint32_t options) {
    for (CItem* s = NextSibling(); s; s = s->NextSibling())
        if (MatchesFilter(s, options)) return s;
    if (options & SEARCH_NO_FALLBACK) return nullptr;
    for (CItem* s = m_parent ? m_parent->GetFirstChild() : nullptr; s && s != this; s = s->NextSibling())
        if (MatchesFilter(s, options)) return s;
    return this;
}

CItem* CItem::FindPreviousSibling(uint32_t options) {
    for (CItem* s = PreviousSibling(); s; s = s->PreviousSibling())
        if (MatchesFilter(s, options)) return s;
    if (options & SEARCH_NO_FALLBACK) return nullptr;
    for (CItem* s = m_parent ? m_parent->GetLastChild() : nullptr; s && s != this; s = s->PreviousSibling())
        if (MatchesFilter(s, options)) return s;
    return this;
}

// Walks parents before children without wrapping, so the end of the tree gives null.
// fromLeafSibling records that cur was reached by a sibling step from a childless item, not by
// going down or by climbing out of a subtree.
CItem* CItem::FindNextInTreeOrder(uint32_t options) {
    CItem* cur = nullptr;
    bool fromLeafSibling = false;
    if (GetFirstChild()) {
        cur = GetFirstChild();
    } else {
        if (!m_parent) return nullptr;
        cur = NextSibling();
        fromLeafSibling = true;
        if (!cur) {
            for (CItem* p = m_parent; p && !cur; p = p->m_parent) cur = p->NextSibling();
            fromLeafSibling = false;
        }
    }
    while (cur) {
        const uint32_t flags = cur->m_param.Flags;
        // UIF_TREE_STOP counts however the item was reached. UIF_TREE_STOP_FIRST counts for a
        // first child or after a sibling step from a childless item, but not after climbing out of
        // a subtree.
        const bool candidate =
            (flags & UIF_TREE_STOP) || ((flags & UIF_TREE_STOP_FIRST) && (IsFirstChild(cur) || fromLeafSibling));
        if (candidate && MatchesFilter(cur, options)) return cur;
        if (CItem* child = cur->GetFirstChild()) {
            cur = child;
            fromLeafSibling = false;
            continue;
        }
        if (CItem* next = cur->NextSibling()) {
            cur = next;
            fromLeafSibling = true;
            continue;
        }
        CItem* next = nullptr;
        for (CItem* p = cur->m_parent; p && !next; p = p->m_parent) next = p->NextSibling();
        cur = next;
        fromLeafSibling = false;
    }
    return nullptr;
}

CItem* CItem::FindPreviousInTreeOrder(uint32_t options) {
    CItem* cur = PreviousSibling();
    cur = cur ? DeepestLast(cur) : m_parent;
    CItem* remembered = nullptr;
    while (cur) {
        const uint32_t flags = cur->m_param.Flags;
        const bool candidate = (flags & UIF_TREE_STOP) || ((flags & UIF_TREE_STOP_FIRST) && IsFirstChild(cur));
        if (candidate) {
            if (MatchesFilter(cur, options)) return cur;
            // When a stop fails the filter, the latest plain item that passed stands in for it: if
            // plain X passes and the walk then meets a disabled stop Y that is filtered out, X is
            // the result. Running out of items gives null, even if X was remembered.
            if (remembered) return remembered;
        } else if (MatchesFilter(cur, options)) {
            remembered = cur;
        }
        CItem* previous = cur->PreviousSibling();
        cur = previous ? DeepestLast(previous) : cur->m_parent;
    }
    return nullptr;
}

// The parent's handler can replace param.Target, and DefItemProc passes UIM_NAVTARGET further up,
// so a higher ancestor may redirect the move too. The reply value is ignored.
CItem* AdjustNavigationTarget(CItem* item, CItem* target, uint32_t direction) {
    if (!item) return target;
    SNavTargetParam param = {direction, target, item};
    item->SendMessageToParent(UIM_NAVTARGET, &param);
    return param.Target;
}

int32_t DefItemProc(CItem* item, uint32_t message, void* param, void*) {
    switch (message) {
    case UIM_CREATE: return 1;
    case UIM_INPUT: {
        const SInputParam* input = static_cast<const SInputParam*>(param);
        if (!item || !input) return 0;
        SNoticeInput notice = {};
        notice.Code = UIN_INPUT;
        notice.Reporter = item;
        notice.Input = *input;
        // The parent gets the input first; a reply other than 0 means it took it, and no key then
        // moves the focus.
        if (item->SendMessageToParent(UIM_NOTIFY, &notice) != 0) return 0;
        static const struct {
            uint32_t Key, Search, Direction;
        } kKeys[] = {{KG_UP, 0x007, 0x000}, {KG_DOWN, 0x107, 0x100}, {KG_LEFT, 0x207, 0x200}, {KG_RIGHT, 0x307, 0x300}};
        // One move per message, decided by table order: with KG_UP and KG_RIGHT both set, just the
        // up search runs.
        for (const auto& k : kKeys) {
            if (!(input->Repeated & k.Key)) continue;
            CItem* target = item->FindRelated(k.Search);
            target = AdjustNavigationTarget(item, target, k.Direction);
            if (item->GetControl()) item->GetControl()->SetFocus(target, false);
            break;
        }
        return 0;
    }
    case UIM_HITTEST: {
        const SPointParam* point = static_cast<const SPointParam*>(param);
        return item && point && item->HitTest(point->X, point->Y) ? 1 : 0;
    }
    case UIM_NOTIFY:
    case UIM_ENTRY:
    case UIM_NAVTARGET: return item ? item->SendMessageToParent(message, param) : 0;
    case UIM_QUERYTYPE:
        if (param) *static_cast<uint16_t*>(param) = 0;
        return 1;
    default: return 0;
    }
}

int32_t RootItemProc(CItem* item, uint32_t message, void* param, void*) {
    switch (message) {
    case UIM_CREATE:
    case UIM_HITTEST: return 1;
    case UIM_INPUT: {
        const SInputParam* input = static_cast<const SInputParam*>(param);
        if (!item || !input || !item->GetFirstChild()) return 0;
        CItem* found = nullptr;
        SEntryParam entry = {};
        // Both directions begin at the first child, or at what a 0x607 search finds from it when
        // it can't take focus. The backward case then searches once more from there with 0x507.
        if (input->Triggered & (KG_DOWN | KG_RIGHT)) {
            found = item->GetFirstChild();
            if (!found->CanFocus()) found = found->FindRelated(0x607);
            entry.Backward = 0;
            entry.Vertical = (input->Repeated & KG_DOWN) ? 1 : 0;
        } else if (input->Triggered & (KG_UP | KG_LEFT)) {
            found = item->GetFirstChild();
            if (!found->CanFocus()) found = found->FindRelated(0x607);
            if (found) found = found->FindRelated(0x507);
            entry.Backward = 1;
            entry.Vertical = (input->Repeated & KG_UP) ? 1 : 0;
        } else {
            return 0;
        }
        if (!found) return 0;
        // The handler of UIM_ENTRY may put another item in entry.Target, so focus is set from the
        // struct after the message returns, not from found.
        entry.Target = found;
        found->SendMessage(UIM_ENTRY, &entry);
        if (item->GetControl()) item->GetControl()->SetFocus(entry.Target, false);
        return 0;
    }
    case UIM_QUERYTYPE:
        if (!param) return 0;
        *static_cast<uint16_t*>(param) = 0;
        return 1;
    default: return 0;
    }
}

}  // namespace GsUIF
