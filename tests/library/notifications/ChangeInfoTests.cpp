/*
 * Tests the round trip between LXChangeInfo and the dictionary form carried as notification user
 * info. It also checks that the reader accepts only the exact shape the writer produces.
 */
#include "library/LXChangeInfo.h"

#include <gtest/gtest.h>

using Kind = vantordb::Database::RowChangeType;
using foundation::Dictionary;
using foundation::Int64Set;
using foundation::Value;

namespace {

TEST(ChangeInfoTest, TheUserInfoOfAChangeInfoReadsBackAsTheSameChangeInfo) {
    const LXChangeInfo changeInfo{
        {"track", {{Kind::insert, {1, 2}}, {Kind::delete_, {3}}, {Kind::update, {1}}}},
        {"smart_playlist", {{Kind::update, {9}}}},
    };
    const Dictionary userInfo = changeInfoAsUserInfo(changeInfo);
    // Each table maps to a dictionary keyed by lowercase kind names, and delete_ is written as
    // "delete".
    EXPECT_EQ(userInfo.at("track"),
              Value(Dictionary{
                  {"insert", Value(Int64Set{1, 2})}, {"delete", Value(Int64Set{3})}, {"update", Value(Int64Set{1})}}));
    EXPECT_EQ(changeInfoFromUserInfo(userInfo), changeInfo);
    EXPECT_EQ(changeInfoFromUserInfo(Dictionary{}), LXChangeInfo{});
}

TEST(ChangeInfoTest, OneEntryOfAnotherShapeRejectsTheWholeUserInfo) {
    const Value goodTable(Dictionary{{"delete", Value(Int64Set{4})}});
    const Value foreignTables[] = {
        Value(Int64Set{4}),
        Value("track"),
        Value(Dictionary{{"remove", Value(Int64Set{4})}}),
        Value(Dictionary{{"delete", Value(foundation::Array{Value(4)})}}),
        Value(Dictionary{{"delete", Value(4)}}),
        Value(Dictionary{{"delete", Value(Int64Set{4})}, {"Insert", Value(Int64Set{5})}}),
    };
    // Each foreign shape sits beside a valid album entry, so nullopt shows that one bad table
    // rejects the whole dictionary. Keys are case-sensitive, and values must be Int64Set.
    for (const Value &foreign : foreignTables) {
        EXPECT_EQ(changeInfoFromUserInfo(Dictionary{{"album", goodTable}, {"track", foreign}}), std::nullopt)
            << foreign.description();
    }
}

} // namespace
