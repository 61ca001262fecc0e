/*
 * Exercises the Core Foundation layer. It covers reference counting through CFReference: copies
 * retain, scope exit releases, adopt takes over an existing reference and transfer hands one out.
 * It also covers converting foundation values to CF objects and back, UTF-8 handling in strings,
 * type checks with dynamicCast, and the text CFCopyDescription gives for each kind of object,
 * including tap descriptions and workgroups. Results are compared with CFEqual or by converting
 * back with toValue, which gives nullopt for objects with no foundation counterpart.
 */
#include "platform/corefoundation/CATapDescription.h"
#include "platform/corefoundation/CFBoolean.h"
#include "platform/corefoundation/CFBridging.h"
#include "platform/corefoundation/CFNumber.h"
#include "platform/corefoundation/OSWorkgroup.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using namespace corefoundation;
using foundation::Value;

TEST(CoreFoundation, ReferencesCountUpAndDownAndTheLastReleaseFrees) {
    // bridge returns a wrapper that owns the string's only reference, hence the count of 1.
    auto string = bridge("Speakers");
    const CFStringRef ref = string.get();
    EXPECT_EQ(CFGetRetainCount(ref), 1);
    {
        const auto copy = string;
        EXPECT_EQ(CFGetRetainCount(ref), 2);
        // The array retains its element, so the count reaches 3; leaving the scope releases both
        // the copy and the array, bringing it back to 1.
        const auto array = CFReference<CFArrayRef>::adopt(CFArrayCreate(reinterpret_cast<const CFTypeRef *>(&ref), 1));
        EXPECT_EQ(CFGetRetainCount(ref), 3);
        EXPECT_EQ(CFArrayGetCount(array.get()), 1);
        EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 0), ref);
    }
    EXPECT_EQ(CFGetRetainCount(ref), 1);

    // Retains and releases from many threads at once balance.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Eight threads each retain and release 10000 times; any lost update would leave the count
        // at something other than 1.
        threads.emplace_back([ref] {
            for (int j = 0; j < 10000; ++j)
                CFRelease(CFRetain(ref));
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(CFGetRetainCount(ref), 1);

    // transfer gives up ownership without releasing, leaving the wrapper empty; the caller now
    // holds the single reference.
    const CFStringRef handedOut = string.transfer();
    EXPECT_FALSE(string);
    CFRelease(handedOut); // the last reference: LeakSanitizer sees it freed
}

TEST(CoreFoundation, BooleansLiveForever) {
    // The boolean constants report the largest count, and a release leaves them usable, which is
    // why one is adopted further down without a retain.
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), std::numeric_limits<CFIndex>::max());
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
}

TEST(CoreFoundation, ValuesBridgeBothWays) {
    const foundation::Dictionary description{
        {"name", "Aggregate"},
        {"uid", "org.lyrafon.aggregate"},
        {"private", true},
        {"rate", 48000.0},
        {"count", std::int64_t{-3}},
        {"icon", foundation::URL::fileURL("/icons/device.png")},
        {"subdevices", foundation::Array{foundation::Dictionary{{"uid", "BuiltIn"}}, "Other"}},
    };
    const auto bridged = bridge(description);
    ASSERT_TRUE(bridged);
    // There are seven keys at the top level; the nested dictionary and array stay inside
    // "subdevices".
    EXPECT_EQ(CFDictionaryGetCount(bridged.get()), 7);
    const auto key = bridge("rate");
    EXPECT_EQ(CFGetTypeID(CFDictionaryGetValue(bridged.get(), key.get())), CFNumberGetTypeID());
    EXPECT_EQ(CFDictionaryGetValue(bridged.get(), bridge("missing").get()), nullptr);
    // Converting back yields the same value tree, including the nested containers, the URL and the
    // int64.
    EXPECT_EQ(toValue(bridged.get()), Value(description));

    // An empty value, Data and the largest uint64 give an empty reference, and a Date inside a
    // dictionary fails the whole dictionary; a uint64 of 7 comes back as an int64.
    EXPECT_FALSE(bridgeValue(Value()));
    EXPECT_FALSE(bridgeValue(Value(foundation::Data())));
    EXPECT_FALSE(bridgeValue(Value(std::numeric_limits<std::uint64_t>::max())));
    EXPECT_FALSE(bridge(foundation::Dictionary{{"when", foundation::Date()}}));
    EXPECT_EQ(toValue(bridgeValue(Value(std::uint64_t{7})).get()), Value(std::int64_t{7}));
}

TEST(CoreFoundation, StringsHoldValidUTF8) {
    // The length of 9 counts the UTF-8 bytes of the expected text: 3 for "caf", 2 for the accented
    // letter, 1 for the space and 3 for the replacement character.
    const auto string = bridge("caf\xC3\xA9 \xFF");
    EXPECT_STREQ(CFStringGetCStringPtr(string.get()), "caf\u00e9 \uFFFD");
    EXPECT_EQ(CFStringGetLength(string.get()), 9);
    // A multi-byte sequence cut short at the end is replaced the same way.
    const auto made = CFReference<CFStringRef>::adopt(CFStringCreateWithBytes("ab\xC3", 3));
    EXPECT_EQ(toString(made.get()), "ab\uFFFD");

    EXPECT_EQ(toStrings(bridge(std::vector<std::string>{"BuiltIn", "USB"}).get()),
              (std::vector<std::string>{"BuiltIn", "USB"}));
    const auto mixed = bridgeValue(Value(foundation::Array{"BuiltIn", std::int64_t{1}}));
    // toStrings needs every element to be a string; a single number makes it give nullopt.
    EXPECT_EQ(toStrings(dynamicCast<CFArrayRef>(mixed.get())), std::nullopt);
}

TEST(CoreFoundation, TypesAreToldApartAndCompared) {
    const auto string = bridge("1");
    const auto number = bridgeValue(Value(std::int64_t{1}));
    EXPECT_EQ(dynamicCast<CFStringRef>(string.get()), string.get());
    EXPECT_EQ(dynamicCast<CFStringRef>(number.get()), nullptr);
    // dynamicCast of a null reference gives null without checking a type.
    EXPECT_EQ(dynamicCast<CFNumberRef>(static_cast<CFTypeRef>(nullptr)), nullptr);
    EXPECT_EQ(CFGetTypeID(string.get()), CFStringGetTypeID());
    // Equality compares contents, so two separately bridged "1" strings match, and nested
    // containers are compared all the way down.
    EXPECT_TRUE(CFEqual(string.get(), bridge("1").get()));
    EXPECT_FALSE(CFEqual(string.get(), number.get()));
    EXPECT_TRUE(CFEqual(bridge(foundation::Dictionary{{"a", foundation::Array{1.5}}}).get(),
                        bridge(foundation::Dictionary{{"a", foundation::Array{1.5}}}).get()));
}

TEST(CoreFoundation, EveryObjectHasAPrintableText) {
    const auto tap = CFReference<const CATapDescription *>::adopt(CATapDescription::create("Music tap"));
    const auto workgroup = CFReference<os_workgroup_t>::adopt(WorkgroupObject::create("IO thread"));
    const auto withTap =
        CFReference<CFArrayRef>::adopt(CFArrayCreate(std::vector<CFTypeRef>{bridge("x").get(), tap.get()}.data(), 2));
    const std::pair<CFReference<CFTypeRef>, const char *> cases[] = {
        {bridge("Speakers"), "Speakers"},
        {bridgeValue(Value(std::int64_t{42})), "42"},
        {bridgeValue(Value(0.5)), "0.5"},
        {CFReference<CFTypeRef>::adopt(kCFBooleanTrue), "true"},
        {bridge(foundation::URL::fileURL("/a b")), "file:///a%20b"},
        {CFReference<CFTypeRef>::retain(tap.get()), "<CATapDescription: Music tap>"},
        {CFReference<CFTypeRef>::retain(workgroup.get()), "<os_workgroup: IO thread>"},
        {bridge(foundation::Dictionary{{"uid", "BuiltIn"}, {"n", std::int64_t{2}}}), "{n = 2, uid = BuiltIn}"},
        {CFReference<CFTypeRef>::retain(withTap.get()), "(x, \"<CATapDescription: Music tap>\")"},
    };
    for (const auto &[object, text] : cases) {
        const auto description = CFReference<CFStringRef>::adopt(CFCopyDescription(object.get()));
        EXPECT_EQ(toString(description.get()), text);
    }
    // An array holding a tap description has no foundation value, so the conversion gives nullopt.
    EXPECT_EQ(toValue(withTap.get()), std::nullopt);
}
