// The burn list's order, time left and buttons.
#include "tools/burn/BurnList.h"

#include <gtest/gtest.h>

namespace plenk {
namespace {

// Each row lasts 10 seconds and has only a title, enough to follow it through a move.
BurnList ListOf(std::initializer_list<const char*> titles)
{
    BurnList list;
    for (const char* title : titles) list.Append({"", title, "", "", "", 10});
    return list;
}

std::string Titles(const BurnList& list)
{
    std::string titles;
    // With titles of one letter the row order reads as a word, such as "BCDA".
    for (const BurnRow& row : list.Rows()) titles += row.title;
    return titles;
}

TEST(BurnList, DraggedRowGoesBeforeTheDropRowOrToTheEnd)
{
    struct Case {
        // The drop row is counted before the dragged row is taken out: 1 to 3 puts B before D and
        // gives ACBD, not ABDC.
        int drag, drop;
        const char* order;
    } const cases[] = {
        {0, -1, "BCDA"},  // below the last row
        {0, 4, "BCDA"},  {0, 9, "BCDA"}, {3, 0, "DABC"},
        {1, 3, "ACBD"},  {2, 1, "ACBD"}, {1, 1, "ABCD"},  // dropped on itself
        {1, 2, "ABCD"},                                   // just below itself
        {7, 0, "ABCD"},                                   // no such row
    };
    for (const Case& c : cases) {
        BurnList list = ListOf({"A", "B", "C", "D"});
        list.MoveRow(c.drag, c.drop);
        EXPECT_EQ(Titles(list), c.order) << c.drag << " -> " << c.drop;
    }
}

TEST(BurnList, AvailableTimeIsTheCapacityLessTheRowsAndMayFallBelowZero)
{
    BurnList list;
    list.SetCapacity(4797);
    list.Append({"", "a", "", "", "", 240});
    list.Append({"", "b", "", "", "", 210});
    // 4797 - 240 - 210 = 4347 s, which is 72 minutes and 27 seconds.
    EXPECT_EQ(list.AvailableSeconds(), 4347);
    EXPECT_EQ(AvailableTimeText(list.AvailableSeconds()), "72:27");
    list.SetCapacity(400);
    EXPECT_EQ(AvailableTimeText(list.AvailableSeconds()), "-00:50");
    // Below zero a full minute is written without a leading zero, while less than a minute keeps
    // "00" as above.
    EXPECT_EQ(AvailableTimeText(-100), "-1:40");
    EXPECT_EQ(AvailableTimeText(5), "00:05");
    EXPECT_TRUE(list.Remove(0));
    EXPECT_FALSE(list.Remove(5));
    // The first row's 240 s are back, 400 - 210 = 190, and the refused removal changed nothing.
    EXPECT_EQ(list.AvailableSeconds(), 190);
    list.Clear();
    EXPECT_EQ(list.AvailableSeconds(), 400) << "after Remove All the capacity again";
}

TEST(BurnList, ButtonsFollowTheRowCount)
{
    BurnList list;
    EXPECT_FALSE(list.EnabledButtons().open);
    list.Append({});
    EXPECT_TRUE(list.EnabledButtons().open);
    EXPECT_TRUE(list.EnabledButtons().remove);
    // Remove All needs at least two rows; for one row Remove is enough.
    EXPECT_FALSE(list.EnabledButtons().removeAll);
    list.Append({});
    EXPECT_TRUE(list.EnabledButtons().removeAll);
}

}  // namespace
}  // namespace plenk
