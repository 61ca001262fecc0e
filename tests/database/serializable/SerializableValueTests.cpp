/*
 * Tests how Foundation-style values become database values and back. NSNumber maps to integer or
 * real according to its kind, NSNull maps only to NULL, and any NSCoding object is stored as a
 * blob holding its keyed archive and read back by class. Point and Other are minimal archivable
 * classes. The fixture stores an archived Point next to a text value and a foreign blob. Each is
 * read back through Row, the statement helpers and roundTrip, and the tests check both the values
 * and the exact error descriptions for mismatches.
 */
#include "database/Database.h"
#include "database/DatabaseSerializable.h"

#include "tests/database/Thrown.h"

#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using foundation::NSCoding;
using foundation::NSCodingClass;
using foundation::NSKeyedArchiver;
using foundation::NSKeyedUnarchiver;
using foundation::NSNull;
using foundation::NSNumber;
using foundation::Value;
using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::DatabaseSerialization;
using vantordb::DatabaseValue;

namespace {

// Two small archivable classes: a labelled point, and another class to read it back as.
class Point final : public NSCoding {
public:
    Point(std::string label, std::int64_t x, double y) : label_(std::move(label)), x_(x), y_(y) {}

    // A function-local static registers one coding class named "Point". Its factory rebuilds a
    // Point from the keys encodeWithCoder writes, and a missing label decodes as an empty string.
    static const NSCodingClass &codingClass() {
        static const NSCodingClass pointClass(
            "Point", [](const NSKeyedUnarchiver &coder) -> std::shared_ptr<const NSCoding> {
                return std::make_shared<Point>(coder.decodeString("label").value_or(""), coder.decodeInt64("x"),
                                               coder.decodeDouble("y"));
            });
        return pointClass;
    }
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    // These keys must match the ones the factory in codingClass reads.
    void encodeWithCoder(NSKeyedArchiver &coder) const override {
        coder.encodeString(label_, "label");
        coder.encodeInt64(x_, "x");
        coder.encodeDouble(y_, "y");
    }

    bool operator==(const Point &other) const { return label_ == other.label_ && x_ == other.x_ && y_ == other.y_; }

private:
    std::string label_;
    std::int64_t x_;
    double y_;
};

// Encodes nothing; it exists so that a Point archive can be requested as a different class and be
// refused.
class Other final : public NSCoding {
public:
    static const NSCodingClass &codingClass() {
        static const NSCodingClass otherClass(
            "Other",
            [](const NSKeyedUnarchiver &) -> std::shared_ptr<const NSCoding> { return std::make_shared<Other>(); });
        return otherClass;
    }
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    void encodeWithCoder(NSKeyedArchiver &) const override {}
};

// Compile-time checks: numbers, null and shared pointers to const archivable objects are
// serializable, and plain int is not. For a pointer to non-const Point only bindability is
// asserted.
static_assert(vantordb::DatabaseSerializable<NSNumber>);
static_assert(vantordb::DatabaseSerializable<NSNull>);
static_assert(vantordb::DatabaseSerializable<std::shared_ptr<const Point>>);
static_assert(vantordb::ParameterBindable<std::shared_ptr<Point>>);
static_assert(!vantordb::DatabaseSerializable<int>);

// The value the statement answers for ?1 bound to the value, read back as T.
template <typename T, typename Value>
T roundTrip(Database &database, const Value &value) {
    // SELECT ?1 returns the bound value as it is, so reading it as T goes through both
    // serialization and deserialization.
    const auto statement = database.prepare("SELECT ?1");
    statement->bind(value, 1);
    return statement->front<T>();
}

TEST(SerializableNumberTest, SerializesByItsKind) {
    struct Case {
        NSNumber number;
        DatabaseValue expected;
    };
    // Integers, including INT64_MIN and bool true, become integer values; float and double, even
    // 3.0, become real. INT64_MIN is written as -9223372036854775807 - 1 because
    // 9223372036854775808 does not fit in int64.
    const std::vector<Case> cases = {
        {NSNumber::numberWithDouble(2.5), DatabaseValue(2.5)},
        {NSNumber::numberWithInt(42), DatabaseValue(42)},
        {NSNumber::numberWithLongLong(-9223372036854775807 - 1), DatabaseValue(INT64_MIN)},
        {NSNumber::numberWithBool(true), DatabaseValue(1)},
        {NSNumber::numberWithFloat(0.25f), DatabaseValue(0.25)},
        {NSNumber::numberWithDouble(3.0), DatabaseValue(3.0)},
    };
    for (const Case &c : cases) {
        const DatabaseValue value = DatabaseSerialization<NSNumber>::serialized(c.number);
        // description() names the failing case in the test output.
        EXPECT_EQ(value.kind(), c.expected.kind()) << c.number.description();
        EXPECT_EQ(value, c.expected) << c.number.description();
    }
}

TEST(SerializableNumberTest, KeepsIntegerVersusFloatThroughTheDatabase) {
    Database database;
    // A double 3.0 comes back floating point and an int 3 comes back integer, because the storage
    // class carries the kind through the database.
    const NSNumber three = roundTrip<NSNumber>(database, NSNumber::numberWithDouble(3.0));
    EXPECT_TRUE(three.isFloatingPoint());
    EXPECT_EQ(three.doubleValue(), 3.0);
    const NSNumber integer = roundTrip<NSNumber>(database, NSNumber::numberWithInt(3));
    EXPECT_FALSE(integer.isFloatingPoint());
    EXPECT_EQ(integer.longLongValue(), 3);
    // typeof shows the storage classes directly: integer for the int, real for the double.
    EXPECT_EQ(database.prepare("SELECT typeof(?1) || typeof(?2)")
                  ->bindParameterValues(NSNumber::numberWithInt(1), NSNumber::numberWithDouble(1))
                  .front<std::string>(),
              "integerreal");
}

TEST(SerializableNumberTest, RefusesWhatIsNoNumber) {
    // Text is refused even when it reads as digits such as "7"; there is no conversion from text.
    EXPECT_EQ(
        thrownDescription<DatabaseError>([] { DatabaseSerialization<NSNumber>::deserialize(DatabaseValue("abc")); }),
        ".text(\"abc\") is not a number");
    EXPECT_EQ(
        thrownDescription<DatabaseError>([] { DatabaseSerialization<NSNumber>::deserialize(DatabaseValue("7")); }),
        ".text(\"7\") is not a number");
    Database database;
    // NULL is deserialized, not read as an absent value.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { database.prepare("SELECT NULL")->optionalFront<NSNumber>(); }),
              ".null is not a number");
    // Zero rows gives an empty optional, whereas a NULL row is an error.
    EXPECT_FALSE(database.prepare("SELECT 1 WHERE 0")->optionalFront<NSNumber>().has_value());
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { database.prepare("SELECT x'00'")->front<NSNumber>(); }),
              ".blob(1 bytes) is not a number");
}

TEST(SerializableNullTest, BindsNullAndAcceptsOnlyNull) {
    // NSNull serializes to NULL and deserializes from nothing else; integer 0 is refused.
    EXPECT_TRUE(DatabaseSerialization<NSNull>::serialized(NSNull::null()).isNull());
    Database database;
    EXPECT_EQ(database.prepare("SELECT ?1 IS NULL")->bindParameterValues(NSNull::null()).front<bool>(), true);
    EXPECT_EQ(roundTrip<NSNull>(database, NSNull::null()), NSNull::null());
    EXPECT_EQ(thrownDescription<DatabaseError>([] { DatabaseSerialization<NSNull>::deserialize(DatabaseValue(0)); }),
              ".integer(0) is not null");
}

class SerializableObjectTest : public ::testing::Test {
protected:
    // Row 1 holds an archived Point, row 2 text and row 3 four arbitrary bytes, so each refusal
    // case has its own row. Binding a shared_ptr to non-const Point exercises ParameterBindable.
    void SetUp() override {
        database.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, object)");
        const auto insert = database.prepare("INSERT INTO t VALUES (1, ?1), (2, 'text'), (3, x'00010203')");
        insert->bind(std::make_shared<Point>("origin", 3, 0.5), 1);
        insert->execute();
    }

    // Returns the single object column of the row with this id, or an empty optional if there is
    // none.
    std::optional<vantordb::Row> row(std::int64_t id) {
        const auto statement = database.prepare("SELECT object FROM t WHERE id = ?1");
        statement->bind(id, 1);
        return statement->nextRow();
    }

    Database database;
};

TEST_F(SerializableObjectTest, ReadsBackAnEqualObjectOfTheSameClass) {
    const auto stored = row(1);
    ASSERT_TRUE(stored);
    // The same object decodes by index and by column name; typeof confirms it is stored as a blob.
    const auto point = stored->value<std::shared_ptr<const Point>>(0);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(*point, Point("origin", 3, 0.5));
    EXPECT_EQ(*stored->value<std::shared_ptr<const Point>>("object"), *point);
    EXPECT_EQ(database.prepare("SELECT typeof(object) FROM t WHERE id = 1")->front<std::string>(), "blob");
}

TEST_F(SerializableObjectTest, RefusesOtherClassesTextAndForeignBytes) {
    // Reading the archive as raw Data gives its byte count, which the expected message must
    // contain.
    const std::size_t archiveSize = row(1)->value<foundation::Data>(0).size();
    // A valid Point archive read as Other fails on class, text fails as not a blob, four arbitrary
    // bytes fail as no valid Point, and a bad index or name fails before decoding.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row(1)->value<std::shared_ptr<const Other>>(0); }),
              ".blob(" + std::to_string(archiveSize) + " bytes) is not a valid instance of Other");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row(2)->value<std::shared_ptr<const Point>>(0); }),
              ".text(\"text\") is not a blob");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row(3)->value<std::shared_ptr<const Point>>(0); }),
              ".blob(4 bytes) is not a valid instance of Point");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row(1)->value<std::shared_ptr<const Point>>(1); }),
              "Column index 1 out of bounds");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row(1)->value<std::shared_ptr<const Point>>("missing"); }),
              "Unknown column \"missing\"");
}

TEST_F(SerializableObjectTest, StatementOperationsDeserializeEveryRow) {
    // Keeps only row 1 and adds a second Point, so every row holds an object for the whole-column
    // helpers.
    database.execute("DELETE FROM t WHERE id > 1");
    const auto insert = database.prepare("INSERT INTO t VALUES (2, ?1)");
    insert->bind(std::make_shared<const Point>("second", 7, -1.0), 1);
    insert->execute();

    const auto points =
        database.prepare("SELECT object FROM t ORDER BY id")->leftmostColumn<std::shared_ptr<const Point>>();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(*points[1], Point("second", 7, -1.0));
    // {1, 1} requests column 1 twice. The result is indexed by requested column, then by row, so
    // columns[1][0] is the first row's origin point.
    const auto columns =
        database.prepare("SELECT id, object FROM t ORDER BY id")->columns<std::shared_ptr<const Point>>({1, 1});
    EXPECT_EQ(*columns[1][0], Point("origin", 3, 0.5));
    // front on an empty result throws rather than returning a default.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { database.prepare("SELECT 1 WHERE 0")->front<NSNumber>(); }),
              "Statement returned no rows");
}

// The predicate model archives as any other object: stored and read back as its abstract class.
TEST(SerializablePredicateTest, PredicateTravelsThroughABlob) {
    using foundation::NSExpression;
    using foundation::NSPredicate;
    // Builds the predicate rating > 3.0 with the direct modifier. It is stored as a blob and read
    // back as the abstract NSPredicate, then compared by equality and by format string.
    const std::shared_ptr<const NSPredicate> predicate = foundation::NSComparisonPredicate::predicateWithLeftExpression(
        NSExpression::expressionForKeyPath("rating"), NSExpression::expressionForConstantValue(Value(3.0)),
        foundation::NSComparisonPredicateModifier::direct, foundation::NSPredicateOperatorType::greaterThan);
    Database database;
    const auto restored = roundTrip<std::shared_ptr<const NSPredicate>>(database, predicate);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->isEqual(*predicate));
    EXPECT_EQ(restored->predicateFormat(), predicate->predicateFormat());
}

} // namespace
