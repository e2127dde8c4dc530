/*
 * Joins nodes that live inside other objects into a ring, without allocating or owning them. The
 * list's head is itself a ring member, so linking and unlinking need no special case for an empty
 * list or its ends. A node with a null previous pointer is in no list. A destroyed node unlinks
 * itself, and a destroyed list detaches its nodes, so either may go first.
 */
#pragma once
// The engine's intrusive, circular, doubly linked list with a head node. A node pushed to the
// back is linked directly after the head, so walks visit the most recently linked node first.

class ListNode_ {
public:
    ListNode_() : m_Prev(nullptr), m_Next(nullptr) {}
    ~ListNode_() { RemoveNode(); }
    ListNode_(const ListNode_&) = delete;
    ListNode_& operator=(const ListNode_&) = delete;

    bool IsInList() const { return m_Prev != nullptr; }
    void RemoveNode() {
        // An unlinked node has no neighbours to patch, so a repeated call does nothing.
        if (!m_Prev)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }
    // Links this node directly after the position node.
    void InsertAfter(ListNode_& position) {
        // Leaving the old ring first lets a linked node be moved in one call. The position must
        // itself be linked and must not be this node, since its next pointer is followed below.
        // With head, A in the ring, inserting B after head gives head, B, A.
        RemoveNode();
        m_Prev = &position;
        m_Next = position.m_Next;
        position.m_Next->m_Prev = this;
        position.m_Next = this;
    }
    ListNode_* GetNext() const { return m_Next; }
    ListNode_* GetPrev() const { return m_Prev; }

private:
    template <class T> friend class List;
    ListNode_* m_Prev;
    ListNode_* m_Next;
};

template <class T> class ListNode : public ListNode_ {
public:
    explicit ListNode(T data) : m_Data(data) {}
    T GetData() const { return m_Data; }

private:
    T m_Data;
};

template <class Node> class List {
public:
    List() { m_Head.m_Prev = m_Head.m_Next = &m_Head; }
    ~List() { clear(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    void push_back(Node& node) { node.InsertAfter(m_Head); }
    static void insert_after(Node& node, ListNode_& position) { node.InsertAfter(position); }
    bool empty() const { return m_Head.m_Next == &m_Head; }
    void clear() {
        ListNode_* n = m_Head.m_Next;
        while (n != &m_Head) {
            // The next pointer is read before the node's links are cleared, or the walk would lose
            // its way.
            ListNode_* next = n->m_Next;
            n->m_Prev = n->m_Next = nullptr;
            n = next;
        }
        m_Head.m_Prev = m_Head.m_Next = &m_Head;
    }

    class iterator {
    public:
        explicit iterator(ListNode_* n) : m_Node(n) {}
        Node& operator*() const { return static_cast<Node&>(*m_Node); }
        Node* operator->() const { return static_cast<Node*>(m_Node); }
        // Stepping reads the current node's link, so advance before removing that node; afterwards
        // its next pointer is null, not the end.
        iterator& operator++() {
            m_Node = m_Node->GetNext();
            return *this;
        }
        bool operator!=(const iterator& o) const { return m_Node != o.m_Node; }
        bool operator==(const iterator& o) const { return m_Node == o.m_Node; }

    private:
        ListNode_* m_Node;
    };
    iterator begin() { return iterator(m_Head.m_Next); }
    // The end is the bare head, which carries no data and must not be dereferenced.
    iterator end() { return iterator(&m_Head); }

private:
    ListNode_ m_Head;
};
