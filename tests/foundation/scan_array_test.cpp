/*
 * Checks lib_clsScanArray, a list numbered from 1 that remembers a current item and its last
 * match. A successful find makes the match the current item, and the next find starts there unless
 * its second argument sends it back to the top. Results therefore depend on the order of the
 * calls, and 0 stands for no match. Later tests cover deleting, loading and bad indexes, which
 * also shift or clear the remembered positions.
 */
#include "foundation/scan_array.h"
#include "platform/app_error.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {
lib_clsScanArray greek()
{
    lib_clsScanArray list;
    list.Add("Alpha");
    list.Add("beta");
    list.Add("Gamma");
    return list;
}
} // namespace

TEST(ScanArray, NewListAndSearchState)
{
    lib_clsScanArray empty;
    EXPECT_EQ(empty.Count(), 0);
    // Even an empty list stands on item 1, so a first search is in range and finds nothing; it
    // does not raise an error.
    EXPECT_EQ(empty.CurrItemNo(), 1);
    EXPECT_EQ(empty.FindContains("x"), 0);
    EXPECT_FALSE(empty.Match());

    auto list = greek();
    EXPECT_EQ(list.FindStartsWith("B", true), 2);
    EXPECT_EQ(list.MatchLocInItem(), 1);
    // The third argument makes the search case-sensitive, and "beta" no longer fits "B".
    EXPECT_EQ(list.FindStartsWith("B", true, true), 0);
    // The failed search has pushed the earlier match, item 2, into the previous one.
    EXPECT_EQ(list.MatchItemNoPrev(), 2);
    EXPECT_EQ(list.CurrItemNo(), 2); // a failed search leaves the current item

    EXPECT_EQ(list.FindContains("am", true), 3);
    EXPECT_EQ(list.MatchLocInItem(), 2);
    EXPECT_EQ(list.FindContains("am"), 3); // the current item itself is tested again
    EXPECT_EQ(list.MatchItem(), "Gamma");
    list.setCurrItemNo(4);
    EXPECT_EQ(list.FindContains("a"), 0); // beyond Count: nothing tested

    list.setCurrItemNo(2);
    // The last argument limits how many items are tested, so 1 stops after "beta". The table test
    // below passes 0, which sets no limit.
    EXPECT_EQ(list.FindContains("a", false, false, false, 1), 2);
    EXPECT_EQ(list.FindContains("Gam", false, false, false, 1), 0); // only item 2 tested
}

TEST(ScanArray, EveryFindMember)
{
    lib_clsScanArray list;
    list.Add("photo.jpg");
    list.Add("two words");
    list.Add("PHOTO.JPG");
    const struct {
        const char* name;
        // A pointer to member lets one loop run all the finds that share this signature. FindLike
        // has no case argument and is tested separately.
        int (lib_clsScanArray::*find)(const QString&, bool, bool, bool, short);
        const char* text;
        bool caseSensitive;
        bool ignore;
        // Item and position both count from 1. In "photo.jpg" with its 9 characters, an ending of
        // 3 begins at 9 - 3 + 1 = 7, and "two words" gives the same 7 when its ending does not
        // match.
        int item;
        int loc;
    } cases[] = {
        { "contains", &lib_clsScanArray::FindContains, "TO.J", false, false, 1, 4 },
        { "contains exact", &lib_clsScanArray::FindContains, "TO.J", true, false, 3, 4 },
        { "not contains", &lib_clsScanArray::FindDoesNotContain, "photo", false, false, 2, 0 },
        { "equals", &lib_clsScanArray::FindEquals, "PHOTO.jpg", false, false, 1, 1 },
        { "equals ignoring blanks", &lib_clsScanArray::FindEquals, "twowords", false, true, 2, 1 },
        { "not equals", &lib_clsScanArray::FindDoesNotEqual, "photo.jpg", false, false, 2, 1 },
        { "starts", &lib_clsScanArray::FindStartsWith, "two", false, false, 2, 1 },
        { "not starts", &lib_clsScanArray::FindDoesNotStartWith, "pho", false, false, 2, 1 },
        { "ends", &lib_clsScanArray::FindEndsWith, "jpg", false, false, 1, 7 },
        { "ends exact", &lib_clsScanArray::FindEndsWith, "JPG", true, false, 3, 7 },
        { "not ends", &lib_clsScanArray::FindDoesNotEndWith, "jpg", false, false, 2, 7 },
        { "longer than item", &lib_clsScanArray::FindEndsWith, "a longer photo.jpg", false, false, 0, 0 },
    };
    for (const auto& c : cases) {
        // Passing true starts at the first item, so a case does not depend on the match before it.
        EXPECT_EQ((list.*c.find)(c.text, true, c.caseSensitive, c.ignore, 0), c.item) << c.name;
        EXPECT_EQ(list.MatchLocInItem(), c.loc) << c.name;
        EXPECT_EQ(list.Match(), c.item != 0) << c.name;
    }
    EXPECT_EQ(list.FindLike("*.JPG", true), 1);
    EXPECT_EQ(list.FindLike("two*", true), 2);
    EXPECT_EQ(list.FindLike("two?words", true), 2);
    // With blanks ignored, "two words" is compared as "twowords".
    EXPECT_EQ(list.FindLike("twowords", true, true), 2);
}

TEST(ScanArray, DeleteLoadAndInvalidIndexes)
{
    auto list = greek();
    list.FindEquals("Gamma", true);
    // The match stays on item 3 while the current item goes back to 1, so the deletion can be seen
    // acting on both.
    list.setCurrItemNo(1);
    EXPECT_TRUE(list.Delete(1));
    EXPECT_EQ(list.CurrItemNo(), 0);
    // "Gamma" moved up from 3 to 2, and the remembered match moved with it.
    EXPECT_EQ(list.MatchItemNo(), 2);
    EXPECT_EQ(list.item(2), "Gamma");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_THROW(list.FindContains("a"), AppError); // searching from item 0 is out of range
    EXPECT_TRUE(list.Delete(2));
    // Deleting the matched item itself clears the match.
    EXPECT_FALSE(list.Match());
    EXPECT_EQ(list.MatchItemNo(), 0);

    // Only "beta" is left, so 0 and 2 are the nearest indexes outside the list.
    for (int bad : { 0, 2 }) {
        try {
            list.item(bad);
            ADD_FAILURE();
        } catch (const AppError& e) {
            EXPECT_EQ(e.number(), kErrLibGeneral);
            EXPECT_EQ(e.source(), "clsScanArray:Item_Get()");
            EXPECT_EQ(e.description(), "Invalid Index");
        }
        EXPECT_THROW(list.setItem(bad, "x"), AppError);
        try {
            list.Delete(bad);
            ADD_FAILURE();
        } catch (const AppError& e) {
            EXPECT_EQ(e.number(), kErrListDelete);
            EXPECT_EQ(e.source(), "clsScanArray_ItemDel");
        }
    }

    // Loading starts at index 1, so "unused" is never taken. Up to index 5 there are three texts
    // and two empty strings: true skips the empty ones and gives 3, false keeps them and gives 5.
    const QStringList parts { "unused", "a", "", "b", "", "c" };
    lib_clsScanArray loaded;
    EXPECT_EQ(loaded.LoadArray(parts, 5, true), 3);
    EXPECT_EQ(loaded.item(3), "c");
    // The second load replaces the first one; appending would have made 8 items.
    EXPECT_EQ(loaded.LoadArray(parts, 5, false), 5);
    EXPECT_EQ(loaded.item(2), "");
    EXPECT_EQ(loaded.item(5), "c");
    loaded.setItem(1, "A");
    EXPECT_EQ(loaded.FindEquals("a", true), 1);
}
