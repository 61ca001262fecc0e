/*
 * Moves pages from an ogg_stream_state to the output target, either only the pages libogg has
 * completed or every page it still holds, writing each page's header bytes and then its body
 * bytes.
 */
#include "engine/encoding/ogg/OggPageOutput.h"

#include <random>

namespace kmr::ogg {

namespace {

// A write that succeeds but takes fewer bytes than asked counts as a failure.
bool writeExactly(KMROutputTarget &target, const void *bytes, long length, foundation::NSErrorPtr *error) {
    std::int64_t written = 0;
    return target.writeBytes(bytes, length, &written, error) && written == length;
}

bool writePage(const ogg_page &page, KMROutputTarget &target, foundation::NSErrorPtr *error) {
    return writeExactly(target, page.header, page.header_len, error) &&
           writeExactly(target, page.body, page.body_len, error);
}

} // namespace

int randomSerialNumber() {
    // The random device's unsigned result is reinterpreted as int, so a serial number can be
    // negative.
    return static_cast<int>(std::random_device()());
}

bool writeCompletePages(ogg_stream_state *os, KMROutputTarget &target, foundation::NSErrorPtr *error) {
    ogg_page page;
    while (ogg_stream_pageout(os, &page) != 0) {
        if (!writePage(page, target, error))
            return false;
        if (ogg_page_eos(&page))
            break;
    }
    return true;
}

bool writeFlushedPages(ogg_stream_state *os, KMROutputTarget &target, foundation::NSErrorPtr *error) {
    ogg_page page;
    while (ogg_stream_flush(os, &page) != 0) {
        if (!writePage(page, target, error))
            return false;
    }
    return true;
}

} // namespace kmr::ogg
