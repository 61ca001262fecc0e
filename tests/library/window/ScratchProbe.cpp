/*
 * Reads the first window's selection through the collection's connection after both libraries
 * settle, printing either success or the exception text to standard error.
 */
#include "tests/library/window/WindowFixture.h"
TEST_F(WindowLibraryTest, ScratchProbe) {
    std::shared_ptr<LXLibrary> first = LXLibrary::create(collection);
    std::shared_ptr<LXLibrary> second = LXLibrary::create(collection);
    settle(*first);
    settle(*second);
    try {
        sync([&](vantordb::Database &db) { return count(db, "SELECT count(*) FROM \"" + first->shortIdentifier + "\".selection;"); });
        std::fprintf(stderr, "PROBE ok\n");
    } catch (const std::exception &e) { std::fprintf(stderr, "PROBE %s\n", e.what()); }
}
