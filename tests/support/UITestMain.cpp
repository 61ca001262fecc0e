/*
 * Entry point for UI test binaries that need no platform preparation; runUITests does the whole
 * setup and supplies the exit status.
 */
#include "tests/support/UITest.h"

int main(int argc, char **argv) {
    return test_support::runUITests(argc, argv);
}
