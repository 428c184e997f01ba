/*
 * Links named objects through plain parent pointers and turns each chain into text for debug
 * output. SetParent refuses links that would close a loop, and the walks up the chain rely on this
 * to end at the root. The text getters start from an empty string and add pieces through
 * AppendCut, so an overlong result is cut and still counts as success.
 */
#include "Lib/app/NameHierarchy.h"

#include <cstdint>
#include <cwchar>
#include <vector>

#include "Lib/app/Report.h"

namespace {

// Appends as much of text as fits; the buffer stays terminated.
void AppendCut(wchar_t* buffer, size_t size, const wchar_t* text) {
    // Needs a terminated buffer and a size of at least 1. With size 5, "abc" plus "xyz" becomes
    // "abcx".
    size_t used = wcslen(buffer);
    while (*text && used + 1 < size) buffer[used++] = *text++;
    buffer[used] = 0;
}

bool ChainContains(const CHierarchy* from, const CHierarchy* target) {
    for (const CHierarchy* p = from; p; p = p->GetParent())
        if (p == target) return true;
    return false;
}

}  // namespace

CHierarchy::CHierarchy() : m_parent(nullptr), m_name{} {}
CHierarchy::~CHierarchy() { m_parent = nullptr; }

bool CHierarchy::SetName(const wchar_t* name) {
    if (!name) {
        REPORT_ERR();
        return false;
    }
    // wcsncpy writes no terminator for names of 64 characters or more.
    wcsncpy(m_name, name, kNameChars);
    m_name[kNameChars] = 0;
    return true;
}

bool CHierarchy::SetParent(CHierarchy* parent) {
    if (parent == this) {
        REPORT_ERR();
        return false;
    }
    if (parent == m_parent) return true;
    // Moving up to a grandparent needs this detaching first, since the ancestor test below refuses
    // it.
    if (!parent) {
        m_parent = nullptr;
        return true;
    }
    // An ancestor already, this object already in a loop, or a parent whose own chain
    // leads back here (which would make every walk up the chain endless).
    if (ChainContains(m_parent, parent) || ChainContains(m_parent, this) || ChainContains(parent, this)) {
        REPORT_ERR();
        return false;
    }
    m_parent = parent;
    return true;
}

bool CHierarchy::GetParentName(wchar_t* buffer, size_t size) const {
    if (!buffer || size == 0) {
        REPORT_ERR();
        return false;
    }
    buffer[0] = 0;
    if (m_parent) AppendCut(buffer, size, m_parent->m_name);
    return true;
}

bool CHierarchy::GetPath(wchar_t* buffer, size_t size) const {
    if (!buffer || size == 0) {
        REPORT_ERR();
        return false;
    }
    buffer[0] = 0;
    std::vector<const CHierarchy*> chain;
    // The object's own name stays out: C under B under A gives "A : B", a root gives "".
    for (const CHierarchy* p = m_parent; p; p = p->m_parent) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) AppendCut(buffer, size, L" : ");
        AppendCut(buffer, size, (*it)->m_name);
    }
    return true;
}

bool CHierarchy::GetFullName(wchar_t* buffer, size_t size) const {
    if (!buffer || size == 0) {
        REPORT_ERR();
        return false;
    }
    buffer[0] = 0;
    wchar_t address[24];
    swprintf(address, 24, L"(%0*llx)", static_cast<int>(2 * sizeof(void*)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    AppendCut(buffer, size, m_name);
    AppendCut(buffer, size, address);
    AppendCut(buffer, size, L" @ ");
    // The path shares the buffer with the name, so size characters are enough for it.
    std::vector<wchar_t> path(size);
    GetPath(path.data(), size);
    AppendCut(buffer, size, path.data());
    return true;
}
