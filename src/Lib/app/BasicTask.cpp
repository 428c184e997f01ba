/*
 * Keeps nodes in circular doubly linked rings and runs a task's step. A lone node links to itself,
 * so relinking needs no null checks. InsertByPriority only finds the place and leaves the linking
 * to Insert.
 */
#include "Lib/app/BasicTask.h"

#include "Lib/app/Report.h"

void CChain::Unlink() {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_next = this;
    m_prev = this;
}

void CChain::Insert(CChain* node, bool before) {
    if (!node || node == this) return;
    node->Unlink();
    // Neighbours are read after the unlink, because node may itself have been one of them.
    CChain* left = before ? m_prev : this;
    CChain* right = left->m_next;
    node->m_prev = left;
    node->m_next = right;
    left->m_next = node;
    right->m_prev = node;
}

void CChain::Splice(CChain* other, bool before) {
    if (!other) return;
    for (const CChain* node = this;;) {  // joining a ring into itself would tear it
        if (node == other) return;
        node = node->m_next;
        if (node == this) break;
    }
    CChain* left = before ? m_prev : this;
    CChain* right = left->m_next;
    CChain* first = other;
    CChain* last = other->m_prev;
    left->m_next = first;
    first->m_prev = left;
    last->m_next = right;
    right->m_prev = last;
}

int32_t CChain::GetCount() const {
    int32_t count = 0;
    for (const CChain* node = m_next; node != this; node = node->m_next) ++count;
    return count;
}

STaskStepResult CBasicTask::Run(CTaskInfo* owner) {
    if (!Step) {
        LogReport(SRC_LOC, REPORT_ERROR, L"null ptr : prio=0x%08x", Prio);
        return TASK_STEP_ERROR;
    }
    return Step(owner ? owner : AsTask());
}

void CBasicTask::InsertByPriority(CBasicTask* node) {
    if (!node || node == this) return;
    // The head takes part in the comparison: a ring head carries priority 0.
    CBasicTask* at = this;
    // With 0, 10, 20 in the ring, a new 10 passes the head and the old 10 and lands before 20; a
    // walk that comes back to the head makes the node the tail.
    while (node->Prio >= at->Prio) {
        at = static_cast<CBasicTask*>(at->Next());
        if (at == this) break;
    }
    at->Insert(node, true);
}
