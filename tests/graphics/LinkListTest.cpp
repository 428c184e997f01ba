#include <gtest/gtest.h>

#include <vector>

#include "Lib/app/LinkList.h"

namespace {

using IntList = CLinkList<long, int>;

std::vector<int> Values(IntList& list) {
    std::vector<int> out;
    for (IntList::Node* q = list.First(); q != list.End(); q = q->Next) out.push_back(q->Value);
    return out;
}

}  // namespace

TEST(LinkList, EqualKeysKeepInsertionOrder) {
    IntList list;
    const long keys[] = {5, 3, 5, 1};
    const int values[] = {50, 30, 51, 10};
    for (int i = 0; i < 4; ++i) ASSERT_NE(list.InsertByKey(keys[i], &values[i]), nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{10, 30, 50, 51}));
    for (IntList::Node* q = list.First(); q != list.End(); q = q->Next) EXPECT_EQ(q->Head, list.End());
}

TEST(LinkList, UnsignedKeysCompareUnsigned) {
    CLinkList<unsigned long, int> list;
    const int a = 1, b = 2;
    list.InsertByKey(0xFFFFFFFFul, &a);
    list.InsertByKey(1, &b);
    EXPECT_EQ(list.First()->Value, 2);
    EXPECT_EQ(list.First()->Next->Value, 1);
}

TEST(LinkList, EraseGivesFollowerAndRefusesForeignNodes) {
    IntList list, other;
    const int v = 7;
    IntList::Node* first = list.InsertByKey(1, &v);
    IntList::Node* last = list.InsertByKey(2, &v);
    IntList::Node* foreign = other.InsertByKey(1, &v);
    EXPECT_EQ(list.Erase(foreign), nullptr);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(other.GetCount(), 1u);
    EXPECT_EQ(list.Erase(first), last);
    EXPECT_EQ(list.Erase(last), list.End());
    EXPECT_TRUE(list.IsEmpty());
}

TEST(LinkList, PoolKeepsAtMostItsCapacity) {
    IntList list;
    ASSERT_TRUE(list.CreateNodePool(1));
    const int v = 1;
    IntList::Node* a = list.InsertByKey(1, &v);  // takes the one spare node
    IntList::Node* b = list.InsertByKey(2, &v);  // newly allocated
    EXPECT_EQ(list.GetSpareCount(), 0u);
    list.Erase(a);  // back to the pool
    list.Erase(b);  // the pool is full: deleted
    EXPECT_EQ(list.GetSpareCount(), 1u);
    IntList::Node* again = list.InsertByKey(3, &v);
    EXPECT_EQ(again, a);
    EXPECT_EQ(list.GetSpareCount(), 0u);

    // Held to its pool, the list refuses a node once the spares are gone.
    list.SetPoolOnly(true);
    EXPECT_EQ(list.InsertByKey(4, &v), nullptr);
    EXPECT_EQ(list.PushFront(4, &v), nullptr);
    EXPECT_EQ(list.InsertBefore(list.End(), 4, &v), nullptr);
    EXPECT_EQ(list.GetCount(), 1u);
    list.Erase(again);
    EXPECT_EQ(list.PushFront(5, &v), a);
}

TEST(LinkList, UnlinkingTheHeadOfAnEmbeddedRingPromotesTheNext) {
    CLinkListNode<long, int> n1, n2, n3;
    n1.InsertByKey(2, &n2);
    n1.InsertByKey(3, &n3);
    ASSERT_EQ(n3.Head, &n1);
    n1.Unlink();
    EXPECT_TRUE(n1.IsAlone());
    EXPECT_EQ(n2.Head, nullptr);
    EXPECT_EQ(n3.Head, &n2);
    EXPECT_EQ(n2.Next, &n3);
    EXPECT_EQ(n3.Next, &n2);
}
