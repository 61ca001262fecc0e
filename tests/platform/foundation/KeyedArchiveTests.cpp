/*
 * Tests the keyed archive: NSKeyedArchiver turns an NSCoding object graph into bytes and
 * NSKeyedUnarchiver turns them back, making objects only through the factories of NSCodingClass
 * entries the reader allows. Shape, Circle and Drawing are small NSCoding classes: each names its
 * NSCodingClass, writes its fields in encodeWithCoder and reads them by the same keys in its
 * factory. Shape lists Circle as its one allowed subclass. The tests go from round trips and
 * number kinds to class checks, then to damaged or hand-made bytes read through
 * keyedarchive::read, and end with the nesting limit and values that have no archive form.
 */
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSNumber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;

namespace {

// How many objects the decoders of this file made: a refused archive must make none.
int decodedObjects = 0;

// An abstract shape that allows its subclass Circle, and a Drawing that holds shapes and a title.
class Shape : public NSCoding {
public:
    static const NSCodingClass &codingClass();
};

class Circle final : public Shape {
public:
    explicit Circle(double radius) : radius(radius) {}
    static const NSCodingClass &codingClass() {
        // The function-local static builds the class once, on first use; its factory counts each
        // object it makes and reads radius by the key encodeWithCoder writes.
        static const NSCodingClass circleClass("Circle",
                                               [](const NSKeyedUnarchiver &coder) -> std::shared_ptr<const NSCoding> {
                                                   ++decodedObjects;
                                                   return std::make_shared<Circle>(coder.decodeDouble("radius"));
                                               });
        return circleClass;
    }
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    void encodeWithCoder(NSKeyedArchiver &coder) const override { coder.encodeDouble(radius, "radius"); }

    double radius;
};

const NSCodingClass &Shape::codingClass() {
    // A null factory makes Shape abstract: it is never made itself, only through its listed
    // subclass Circle. It is defined after Circle so the list can name Circle's class.
    static const NSCodingClass shapeClass("Shape", nullptr, {&Circle::codingClass()});
    return shapeClass;
}

class Drawing final : public NSCoding {
public:
    static const NSCodingClass &codingClass() {
        static const NSCodingClass drawingClass(
            "Drawing", [](const NSKeyedUnarchiver &coder) -> std::shared_ptr<const NSCoding> {
                ++decodedObjects;
                auto drawing = std::make_shared<Drawing>();
                // Each missing field falls back to a default instead of failing, so an absent
                // title gives an empty string.
                drawing->title = coder.decodeString("title").value_or("");
                drawing->attributes = coder.decodeValue("attributes").value_or(Value());
                drawing->shapes = coder.decodeArrayOfObjectsOfClass<Shape>("shapes").value_or(
                    std::vector<std::shared_ptr<const Shape>>());
                // inner may be null: the sample's inner drawing has none, and decoding it gives
                // nullptr.
                drawing->inner = coder.decodeObjectOfClass<Drawing>("inner");
                return drawing;
            });
        return drawingClass;
    }
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    void encodeWithCoder(NSKeyedArchiver &coder) const override {
        coder.encodeString(title, "title");
        coder.encodeValue(attributes, "attributes");
        coder.encodeArrayOfObjects(shapes, "shapes");
        coder.encodeObject(inner, "inner");
    }

    std::string title;
    Value attributes;
    std::vector<std::shared_ptr<const Shape>> shapes;
    std::shared_ptr<const Drawing> inner;
};

// A failed archive records a test failure with the error's text and returns empty Data, so the
// caller goes on and fails its own checks.
Data archiveOf(const NSCoding &object) {
    NSErrorPtr error;
    std::optional<Data> data = NSKeyedArchiver::archivedDataWithRootObject(object, &error);
    EXPECT_TRUE(data) << (error ? error->localizedDescription() : "");
    return data.value_or(Data());
}

std::shared_ptr<Drawing> sampleDrawing() {
    auto drawing = std::make_shared<Drawing>();
    drawing->title = "Sketch";
    // The attributes cover every kind the round trip checks: integer, real, boolean, date, bytes,
    // and an array holding a string, a null and a nested array.
    drawing->attributes = Value(Dictionary{
        {"count", Value(3)},
        {"ratio", Value(3.0)},
        {"flag", Value(true)},
        {"created", Value(Date(123456.5))},
        {"bytes", Value(Data{0, 1, 2})},
        {"tags", Value(Array{Value("a"), Value(), Value(Array{Value(-1)})})},
    });
    drawing->shapes = {std::make_shared<Circle>(1.5), std::make_shared<Circle>(2)};
    auto inner = std::make_shared<Drawing>();
    inner->title = "Inner";
    drawing->inner = inner;
    return drawing;
}

TEST(KeyedArchive, RoundTripsStructuredValuesAndNestedObjects) {
    const Data data = archiveOf(*sampleDrawing());
    NSErrorPtr error;
    // Asking for Drawing allows the root; the shapes inside are allowed through Shape's list when
    // the factory reads them.
    const auto drawing = NSKeyedUnarchiver::unarchivedObjectOfClass<Drawing>(data, &error);
    ASSERT_NE(drawing, nullptr) << (error ? error->localizedDescription() : "");
    EXPECT_EQ(drawing->title, "Sketch");
    const Dictionary &attributes = *drawing->attributes.asDictionary();
    // Integers and reals keep their kind: 3 and 3.0 are different values to an archive.
    EXPECT_EQ(attributes.at("count").type(), Value::Type::int64);
    EXPECT_EQ(attributes.at("ratio").type(), Value::Type::real);
    EXPECT_EQ(*attributes.at("ratio").asDouble(), 3.0);
    EXPECT_EQ(attributes.at("flag").type(), Value::Type::boolean);
    EXPECT_EQ(*attributes.at("created").asDate(), Date(123456.5));
    EXPECT_EQ(*attributes.at("bytes").asData(), (Data{0, 1, 2}));
    const Array &tags = *attributes.at("tags").asArray();
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(*tags[0].asString(), "a");
    EXPECT_TRUE(tags[1].isNull());
    EXPECT_EQ(*(*tags[2].asArray())[0].asInt64(), -1);
    ASSERT_EQ(drawing->shapes.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<const Circle>(drawing->shapes[1])->radius, 2.0);
    ASSERT_NE(drawing->inner, nullptr);
    EXPECT_EQ(drawing->inner->title, "Inner");
    EXPECT_EQ(drawing->inner->inner, nullptr);
    // The same object archives to the same bytes.
    EXPECT_EQ(archiveOf(*sampleDrawing()), data);
}

TEST(KeyedArchive, NumbersKeepIntegerVersusFloat) {
    NSKeyedArchiver archiver;
    for (const auto &[key, number] :
         std::vector<std::pair<std::string, NSNumber>>{{"integer", NSNumber::numberWithInt(3)},
                                                       {"real", NSNumber::numberWithDouble(3.0)},
                                                       {"boolean", NSNumber::numberWithBool(true)}}) {
        // number.value() gives the Value inside each NSNumber, and the archive keeps its integer,
        // real and boolean kinds apart.
        archiver.encodeValue(number.value(), key);
    }
    NSKeyedUnarchiver unarchiver(archiver.encodedData());
    const auto number = [&](const char *key) { return *NSNumber::fromValue(*unarchiver.decodeValue(key)); };
    EXPECT_FALSE(number("integer").isFloatingPoint());
    EXPECT_TRUE(number("real").isFloatingPoint());
    EXPECT_TRUE(number("boolean").isBoolean());
    EXPECT_EQ(unarchiver.decodeInt64("integer"), 3);
    // A stored integer can be read as a double: 3 becomes 3.0.
    EXPECT_EQ(unarchiver.decodeDouble("integer"), 3.0);
    // An integer is never decoded from a real.
    EXPECT_THROW(unarchiver.decodeInt64("real"), NSInvalidUnarchiveOperationException);
    // A missing key reads as 0 rather than throwing.
    EXPECT_EQ(unarchiver.decodeInt64("absent"), 0);
}

TEST(KeyedArchive, InstantiatesOnlyClassesTheReaderAllows) {
    const Data data = archiveOf(*sampleDrawing());
    // The counter is reset after the sample is archived, so only the decoding below can raise it.
    decodedObjects = 0;
    NSErrorPtr error;
    // A circle is all the reader asks for: the drawing at the root is refused without making anything.
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClass<Circle>(data, &error), nullptr);
    ASSERT_NE(error, nullptr);
    // The refusal comes back as a corrupt read, and its message names the refused class.
    EXPECT_EQ(error->code(), NSCoderReadCorruptError);
    EXPECT_NE(error->localizedDescription().find("the class Drawing, which is not allowed here"), std::string::npos)
        << error->localizedDescription();
    // Zero shows the class check happens before any factory is called.
    EXPECT_EQ(decodedObjects, 0);

    // The abstract class allows its listed subclass, never itself.
    const Data circle = archiveOf(Circle(4));
    EXPECT_EQ(
        std::dynamic_pointer_cast<const Circle>(NSKeyedUnarchiver::unarchivedObjectOfClass<Shape>(circle))->radius,
        4.0);
    // The archive is read as raw fields so the root's class name can be rewritten, which
    // encodeWithCoder could never produce; the test takes fields[0] to hold the root object node.
    keyedarchive::Fields fields = keyedarchive::read(circle);
    std::get<keyedarchive::Node::Object>(fields[0].second.value).className = "Shape";
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClass<Shape>(keyedarchive::write(fields), &error), nullptr);
    EXPECT_NE(error->localizedDescription().find("abstract class Shape"), std::string::npos);
}

TEST(KeyedArchive, ArchiveWithoutRootGivesNothingWithoutError) {
    NSKeyedArchiver archiver;
    archiver.encodeString("value", "other");
    NSErrorPtr error;
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClass<Drawing>(archiver.encodedData(), &error), nullptr);
    // An archive with no root object is not an error: the result is null and error stays null.
    EXPECT_EQ(error, nullptr);
}

// Every damaged form of a valid archive is refused with an error (AddressSanitizer watches the reads).
TEST(KeyedArchive, RefusesDamagedArchives) {
    const Data valid = archiveOf(*sampleDrawing());
    // Each proper prefix, from zero bytes to one byte short of the whole, must fail with an error,
    // never with a silent null.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        NSErrorPtr error;
        EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClass<Drawing>(valid.subdata(0, length), &error), nullptr);
        EXPECT_NE(error, nullptr) << length;
    }
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Three masks per byte: the lowest bit, the highest bit, and all eight bits.
        for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Data damaged = valid;
            damaged[i] ^= flip;
            NSErrorPtr error;
            // A flip inside a payload may still read: then it reads as a drawing, or as an archive whose root
            // key became another key (no object and no error).
            const auto drawing = NSKeyedUnarchiver::unarchivedObjectOfClass<Drawing>(damaged, &error);
            if (drawing == nullptr && error == nullptr) {
                // A null result without an error is allowed only when the damage took away the
                // root key.
                EXPECT_FALSE(NSKeyedUnarchiver(damaged).containsValueForKey(NSKeyedArchiveRootObjectKey)) << i;
            }
        }
    }
}

TEST(KeyedArchive, RefusesMalformedStructure) {
    // Writes the magic LXKA and then the version as two bytes, low byte first: version 2 becomes
    // 02 00.
    const auto header = [](std::uint16_t version) {
        Data data = Data::fromString("LXKA");
        const std::uint8_t versionBytes[] = {static_cast<std::uint8_t>(version),
                                             static_cast<std::uint8_t>(version >> 8)};
        data.append(versionBytes, 2);
        return data;
    };
    // Appends the listed bytes to a copy of the data passed in.
    const auto withBytes = [](Data data, std::initializer_list<std::uint8_t> bytes) {
        data.append(std::data(bytes), bytes.size());
        return data;
    };
    struct Case {
        const char *name;
        Data data;
        const char *reason;
    };
    // A version 1 header with these four zero bytes is the smallest archive that reads, and it
    // reads to no fields.
    const Data empty = withBytes(header(1), {0, 0, 0, 0});
    const std::vector<Case> cases = {
        {"foreign bytes", Data::fromString("bplist00"), "not an archive"},
        {"future version", withBytes(header(2), {0, 0, 0, 0}), "unsupported version 2"},
        {"trailing bytes", withBytes(empty, {0}), "followed by 1 more bytes"},
        // Four billion entries claimed by six bytes: refused before anything is allocated for them.
        {"huge count", withBytes(header(1), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), "truncated"},
        {"huge string", withBytes(header(1), {1, 0, 0, 0, 1, 0, 0, 0, 'k', 5, 0xFF, 0xFF, 0xFF, 0x7F}), "truncated"},
        {"unknown tag", withBytes(header(1), {1, 0, 0, 0, 1, 0, 0, 0, 'k', 42}), "unknown value tag 42"},
        {"repeated key", withBytes(header(1), {2, 0, 0, 0, 1, 0, 0, 0, 'k', 0, 1, 0, 0, 0, 'k', 0}),
         "out of order or repeated"},
        {"nameless object", withBytes(header(1), {1, 0, 0, 0, 1, 0, 0, 0, 'k', 10, 0, 0, 0, 0, 0, 0, 0, 0}),
         "no class name"},
    };
    // Each case must throw NSInvalidUnarchiveOperationException with the case's reason in its
    // message; reading without a throw is a failure.
    for (const Case &c : cases) {
        try {
            keyedarchive::read(c.data);
            ADD_FAILURE() << c.name << " was read";
        } catch (const NSInvalidUnarchiveOperationException &exception) {
            EXPECT_NE(std::string(exception.what()).find(c.reason), std::string::npos)
                << c.name << ": " << exception.what();
        }
    }
    EXPECT_TRUE(keyedarchive::read(empty).empty());
}

TEST(KeyedArchive, LimitsNesting) {
    // Arrays nested one level deeper than allowed, written by hand: one field holding them.
    Data data = Data::fromString("LXKA");
    data.append("\x01\x00\x01\x00\x00\x00\x01\x00\x00\x00k", 11);
    // The loop runs maximumDepth + 1 times, one array level per pass, so the nesting is one level
    // past the limit.
    for (int i = 0; i <= keyedarchive::maximumDepth; ++i) {
        data.append("\x08\x01\x00\x00\x00", 5);
    }
    data.append("\x00", 1);
    try {
        keyedarchive::read(data);
        ADD_FAILURE() << "read";
    } catch (const NSInvalidUnarchiveOperationException &exception) {
        EXPECT_NE(std::string(exception.what()).find("nested more than 128 levels"), std::string::npos)
            << exception.what();
    }

    // Writing refuses the same depth.
    keyedarchive::Node node;
    // Each pass wraps the previous node in a one-element array, giving maximumDepth + 1 levels
    // around the default node.
    for (int i = 0; i <= keyedarchive::maximumDepth; ++i) {
        node = keyedarchive::Node{keyedarchive::Node::Array{std::move(node)}};
    }
    // The writer refuses with NSInvalidArchiveOperationException, the archiving counterpart of the
    // reading error.
    EXPECT_THROW(keyedarchive::write({{"k", std::move(node)}}), NSInvalidArchiveOperationException);
}

TEST(KeyedArchive, RefusesValuesWithoutArchiveForm) {
    NSKeyedArchiver archiver;
    // A UUID has no archive form. 2^63 is one past the largest signed 64-bit integer and is
    // refused, while 7 is stored and reads back through decodeInt64.
    EXPECT_THROW(archiver.encodeValue(Value(UUID()), "id"), NSInvalidArchiveOperationException);
    EXPECT_THROW(archiver.encodeValue(Value(std::uint64_t{1} << 63), "big"), NSInvalidArchiveOperationException);
    archiver.encodeValue(Value(std::uint64_t{7}), "small");
    EXPECT_EQ(NSKeyedUnarchiver(archiver.encodedData()).decodeInt64("small"), 7);
}

} // namespace
