/*
 * Lists, for every layout tag, its full and simple names, its channel labels, its bitmap and the
 * tag found again from those channels. Each tag gets one tab-separated line, with "-" for each
 * absent answer. An MD5 digest of the whole listing must equal a fixed value.
 */
#include "platform/audiotoolbox/ChannelLayoutTable.h"

#include "tests/support/LayoutTagListing.h"

#include <gtest/gtest.h>

namespace {

using namespace audiotoolbox;

// Every tag's layout names, channels, bitmap and the tag its channels are named by, as they were when
// checked by hand.
TEST(ChannelLayoutTable, EveryTagAnswersAsBefore) {
    std::string named;
    const std::string listing = test_support::LayoutTagListing(
        [](AudioChannelLayoutTag tag) {
            AudioChannelLayout layout{};
            layout.mChannelLayoutTag = tag;
            std::string line =
                LayoutName(layout, false).value_or("-") + "\t" + LayoutName(layout, true).value_or("-") + "\t";
            const auto channels = ChannelsOfTag(tag);
            if (!channels)
                return line + "-";
            for (const AudioChannelDescription &channel : *channels)
                line += std::to_string(channel.mChannelLabel) + " ";
            const auto bitmap = BitmapForTag(tag);
            // Mapping the channels back to a tag shows whether the table's lookups agree with each
            // other.
            const auto named = TagForChannels(*channels);
            return line + "\t" + (bitmap ? std::to_string(*bitmap) : "-") + "\t" +
                   (named ? std::to_string(*named) : "-");
        },
        [](const std::string &line) { return line.find("\t-\t-\t-") == std::string::npos; }, &named);
    // On a mismatch, the lines gathered into named are printed to help find which tags answer
    // differently.
    EXPECT_EQ(test_support::MD5Hex(listing), "c7ccc5adf79d69019b2a4591776b8b1d") << "The named tags answer:\n" << named;
}

} // namespace
