/*
 * Tests foundation::Value, a tagged value that can hold null, bools, signed and unsigned 64-bit
 * integers, doubles, strings, data, URLs, dates, arrays, dictionaries, sets of 64-bit row ids and
 * shared objects. Copies compare equal, and equality takes both the type and the value into
 * account. Each typed accessor answers only for its own type, except for numeric conversions that
 * lose nothing. description() renders nested containers with sorted keys and sets, and renders
 * objects through their own description() when they have one.
 */
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

using namespace foundation;

namespace {

// Has a description() member, which Value uses when it describes a Payload object.
struct Payload {
    int number;
    std::string description() const { return "Payload " + std::to_string(number); }
};

// Has no description(), so Value falls back to the type name followed by an address.
struct Opaque {};

} // namespace

TEST(Value, HoldsChangeInfoAsNestedDictionariesOfRowIdSets) {
    Dictionary changeInfo{
        {"track", Dictionary{{"insert", Int64Set{3, 1, 2}}, {"delete", Int64Set{7}}}},
        {"album", Dictionary{{"update", Int64Set{INT64_MAX, -1}}}},
    };
    Value userInfo(changeInfo);
    Value copy = userInfo;
    EXPECT_EQ(copy, userInfo);

    const Dictionary *tables = copy.asDictionary();
    ASSERT_TRUE(tables);
    const Dictionary *track = tables->at("track").asDictionary();
    ASSERT_TRUE(track);
    EXPECT_EQ(*track->at("insert").asInt64Set(), (Int64Set{1, 2, 3}));
    // Keys come out sorted (album before track), set members are sorted inside parentheses, and
    // INT64_MAX prints in full.
    EXPECT_EQ(userInfo.description(),
              "{album = {update = {(-1, 9223372036854775807)}}, track = {delete = {(7)}, insert = {(1, 2, 3)}}}");

    Dictionary changed = *tables;
    changed.erase("album");
    EXPECT_NE(Value(changed), userInfo);
    // Erasing a key from a copy leaves the dictionary inside userInfo with its two keys, so an
    // edit never reaches a Value that shares the container.
    EXPECT_EQ(userInfo.asDictionary()->size(), 2u) << "containers are shared immutably";
}

TEST(Value, TypedAccessorsAnswerOnlyTheirType) {
    EXPECT_TRUE(Value().isNull());
    EXPECT_TRUE(Value(nullptr).isNull());
    EXPECT_TRUE(Value(NSErrorPtr()).isNull());
    EXPECT_EQ(Value(true).asBool(), true);
    // An int is not a bool, so asking for a bool gives nothing.
    EXPECT_FALSE(Value(1).asBool());
    EXPECT_EQ(Value(42).type(), Value::Type::int64);
    EXPECT_EQ(Value(42u).type(), Value::Type::uint64);
    // A uint64 that fits converts to int64; UINT64_MAX does not fit int64 and -1 does not fit
    // uint64, so both of those give nothing.
    EXPECT_EQ(Value(42u).asInt64(), 42);
    EXPECT_FALSE(Value(UINT64_MAX).asInt64());
    EXPECT_FALSE(Value(-1).asUInt64());
    // A double converts only when it is integral: 2.0 gives 2 and 2.5 gives nothing, and a string
    // is never parsed as a number.
    EXPECT_EQ(Value(2.0).asInt64(), 2);
    EXPECT_FALSE(Value(2.5).asInt64());
    EXPECT_EQ(Value(3).asDouble(), 3.0);
    EXPECT_FALSE(Value("3").asInt64());
    EXPECT_EQ(*Value("text").asString(), "text");
    EXPECT_EQ(Value(1), Value(1));
    EXPECT_NE(Value(1), Value(1u)) << "equality is by type and value";
    EXPECT_EQ(Value(Data{1, 2}), Value(Data{1, 2}));
    EXPECT_EQ(*Value(URL::fileURL("/a b")).asURL(), URL::fileURL("/a b"));
    EXPECT_EQ(Value(Date(5)).asDate()->timeIntervalSinceReferenceDate(), 5);
    EXPECT_FALSE(Value("x").asURL());
}

TEST(Value, ObjectsKeepTheirTypeAndIdentity) {
    auto payload = std::make_shared<Payload>(Payload{7});
    Value value = Value::object(payload);
    EXPECT_EQ(value.asObject<Payload>(), payload);
    // asObject matches the stored type, and a mutable object may also be read as const.
    EXPECT_EQ(value.asObject<const Payload>(), payload);
    EXPECT_FALSE(value.asObject<Opaque>());
    EXPECT_EQ(value.description(), "Payload 7");
    EXPECT_EQ(value, Value::object(payload));
    // Objects compare by pointer identity, so a second Payload{7} is not equal even though its
    // contents match.
    EXPECT_NE(value, Value::object(std::make_shared<Payload>(Payload{7})));

    Value constant = Value::object(std::shared_ptr<const Payload>(payload));
    EXPECT_FALSE(constant.asObject<Payload>()) << "a const object is not handed out as mutable";
    EXPECT_TRUE(constant.asObject<const Payload>());

    EXPECT_NE(Value::object(std::make_shared<Opaque>()).description().find("Opaque 0x"), std::string::npos);
    // An empty shared_ptr makes a null Value rather than an object.
    EXPECT_TRUE(Value::object(std::shared_ptr<Opaque>()).isNull());
}

TEST(Value, DescriptionsQuoteNestedTextThatNeedsIt) {
    Value value(Dictionary{{"a", Array{Value("plain"), Value("two words"), Value(1.5), Value(), Value(false)}}});
    // Inside a container, a string with a space is quoted; the same string at the top level prints
    // bare.
    EXPECT_EQ(value.description(), "{a = (plain, \"two words\", 1.5, <null>, false)}");
    EXPECT_EQ(Value("two words").description(), "two words");
}
