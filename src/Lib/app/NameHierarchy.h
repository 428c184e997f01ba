// A named node with a parent link, for naming objects in debug output.
#pragma once
#include <cstddef>

class CHierarchy {
public:
    static constexpr size_t kNameChars = 64;

    CHierarchy();
    virtual ~CHierarchy();

    bool SetName(const wchar_t* name);
    const wchar_t* GetName() const { return m_name; }
    // Refuses the object itself, a parent that is already one of its ancestors, and any
    // link that would close a loop.
    bool SetParent(CHierarchy* parent);
    CHierarchy* GetParent() const { return m_parent; }

    bool GetParentName(wchar_t* buffer, size_t size) const;
    // The ancestors' names, the root first, joined by " : "; cut to the buffer.
    bool GetPath(wchar_t* buffer, size_t size) const;
    // "name(address) @ path".
    bool GetFullName(wchar_t* buffer, size_t size) const;

private:
    CHierarchy* m_parent;
    wchar_t m_name[kNameChars + 1];
};
