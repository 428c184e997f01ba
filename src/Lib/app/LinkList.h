// Ordered, circular, doubly linked list of key/value nodes with an optional pool of
// spare nodes. Nodes stay in the order of the functor (equal keys in insertion order).
// A node may also be embedded in another object and linked into a ring by itself.
#pragma once
#include <cstdint>
#include <functional>
#include <new>

template <class K, class V, class C = std::less<K>>
class CLinkListNode {
public:
    K Key;
    V Value;
    CLinkListNode* Head;  // null when this node is the head of its ring
    CLinkListNode* Next;
    CLinkListNode* Prev;

    CLinkListNode() : Key(), Value(), Head(nullptr), Next(this), Prev(this) {}
    CLinkListNode(const CLinkListNode&) = delete;
    CLinkListNode& operator=(const CLinkListNode&) = delete;
    virtual ~CLinkListNode() { Unlink(); }

    bool IsAlone() const { return Next == this; }
    CLinkListNode* RingHead() { return Head ? Head : this; }

    // Takes the node out of its ring; a head hands its role to the node after it.
    bool Unlink() {
        if (!Head && Next != this) {
            CLinkListNode* newHead = Next;
            newHead->Head = nullptr;
            for (CLinkListNode* q = newHead->Next; q != this; q = q->Next) q->Head = newHead;
        }
        if (Next != this) {
            Next->Prev = Prev;
            Prev->Next = Next;
            Next = Prev = this;
        }
        Head = nullptr;
        return true;
    }

    // Links node in before this one.
    void InsertBefore(CLinkListNode* node) {
        node->Unlink();
        node->Next = this;
        node->Prev = Prev;
        Prev->Next = node;
        Prev = node;
        node->Head = RingHead();
    }

    // Inserts node into this node's ring after every node whose key is not greater than key.
    bool InsertByKey(const K& key, CLinkListNode* node) {
        CLinkListNode* head = RingHead();
        C less;
        CLinkListNode* q = head->Next;
        while (q != head && !less(key, q->Key)) q = q->Next;
        node->Key = key;
        node->Unlink();
        q->InsertBefore(node);
        return true;
    }
};

template <class K, class V, class C = std::less<K>>
class CLinkList {
public:
    using Node = CLinkListNode<K, V, C>;

    CLinkList() : m_pool(nullptr), m_capacity(0), m_spare(0), m_poolOnly(false) {}
    CLinkList(const CLinkList&) = delete;
    CLinkList& operator=(const CLinkList&) = delete;
    virtual ~CLinkList() { FreeNodePool(); }

    // Iteration: from First() along Next until End() comes back.
    Node* First() { return m_head.Next; }
    Node* End() { return &m_head; }
    bool IsEmpty() const { return m_head.Next == &m_head; }
    uint32_t GetCount() const {
        uint32_t n = 0;
        for (const Node* q = m_head.Next; q != &m_head; q = q->Next) ++n;
        return n;
    }
    uint32_t GetPoolCapacity() const { return m_capacity; }
    uint32_t GetSpareCount() const { return m_spare; }

    bool Contains(const Node* node) const {
        for (const Node* q = m_head.Next; q != &m_head; q = q->Next)
            if (q == node) return true;
        return false;
    }

    // A list held to its pool never allocates: a node is refused once the spares run
    // out, as when memory runs out.
    void SetPoolOnly(bool poolOnly) { m_poolOnly = poolOnly; }

    // A spare node of the pool, or a new one; null when memory runs out.
    Node* TakeNode() {
        if (m_spare > 0) return m_pool[--m_spare];
        if (m_poolOnly) return nullptr;
        return new (std::nothrow) Node();
    }

    // Unlinks a node and keeps it as spare while the pool has room, else deletes it.
    void DisposeNode(Node* node) {
        node->Unlink();
        node->Key = K();
        node->Value = V();
        if (m_spare < m_capacity)
            m_pool[m_spare++] = node;
        else
            delete node;
    }

    Node* InsertByKey(const K& key, const V* value) {
        Node* node = TakeNode();
        if (!node) return nullptr;
        if (value) node->Value = *value;
        m_head.RingHead()->InsertByKey(key, node);
        return node;
    }

    // Links a new node right after the head.
    Node* PushFront(const K& key, const V* value) {
        Node* node = TakeNode();
        if (!node) return nullptr;
        node->Key = key;
        if (value) node->Value = *value;
        m_head.Next->InsertBefore(node);
        return node;
    }

    // Links a new node before position (a node of this list or End()).
    Node* InsertBefore(Node* position, const K& key, const V* value) {
        Node* node = TakeNode();
        if (!node) return nullptr;
        node->Key = key;
        if (value) node->Value = *value;
        position->InsertBefore(node);
        return node;
    }

    // Gives the node that followed the erased one; null (nothing changed) for a foreign node.
    Node* Erase(Node* node) {
        if (!node || node == &m_head || !Contains(node)) return nullptr;
        Node* next = node->Next;
        DisposeNode(node);
        return next;
    }

    void Clear() {
        while (m_head.Next != &m_head) DisposeNode(m_head.Next);
    }

    void FreeNodePool() {
        Clear();
        for (uint32_t i = 0; i < m_spare; ++i) delete m_pool[i];
        delete[] m_pool;
        m_pool = nullptr;
        m_capacity = 0;
        m_spare = 0;
    }

    // A pool of n pre-built spare nodes (the old pool is freed first); false, without a
    // pool, when memory runs out.
    bool CreateNodePool(uint32_t n) {
        FreeNodePool();
        if (n == 0) return true;
        m_pool = new (std::nothrow) Node*[n];
        if (!m_pool) return false;
        m_capacity = n;
        for (uint32_t i = 0; i < n; ++i) {
            Node* node = new (std::nothrow) Node();
            if (!node) {
                FreeNodePool();
                return false;
            }
            m_pool[m_spare++] = node;
        }
        return true;
    }

private:
    Node m_head;
    Node** m_pool;
    uint32_t m_capacity;
    uint32_t m_spare;
    bool m_poolOnly;
};
