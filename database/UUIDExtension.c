/*
 * Implements three SQL functions over 16-byte UUIDs. uuid() takes 16 random bytes from SQLite's
 * generator, stamps the version and variant bits and answers the hyphenated text. uuid_str and
 * uuid_blob first turn their one argument into 16 bytes through uuidFromValue, which takes a
 * 16-byte BLOB as it is or parses TEXT with parseUUIDText; they then answer text through
 * formatUUID or the raw bytes. vantordb_uuid_init registers all three and stops at the first
 * registration that fails.
 */
#include "database/UUIDExtension.h"

#include <string.h>

enum { uuidByteCount = 16, uuidTextLength = 36 };

// Writes two lower-case hex digits per byte, high nibble first, and a hyphen before bytes 4, 6, 8
// and 10, giving the 8-4-4-4-12 grouping; 32 digits plus 4 hyphens is exactly uuidTextLength, and
// the NUL fills the last slot of the caller's buffer.
static void formatUUID(const unsigned char bytes[uuidByteCount], char text[uuidTextLength + 1]) {
    static const char digits[] = "0123456789abcdef";
    char *out = text;
    for (int i = 0; i < uuidByteCount; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = '-';
        }
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0f];
    }
    *out = '\0';
}

// Maps one ASCII hex digit of either case to 0..15; every other byte, including each byte of a
// multi-byte UTF-8 character, gives -1.
static int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 32 hexadecimal digits; hyphens only between two complete bytes, never two in a row; braces only as a pair
// around the whole text.
static int parseUUIDText(const unsigned char *text, int length, unsigned char bytes[uuidByteCount]) {
    int start = 0;
    int end = length;
    // A leading brace demands a trailing one, and both are left out of the scan; "{}" leaves no
    // digits and fails the final count check.
    if (length > 0 && text[0] == '{') {
        if (text[length - 1] != '}') {
            return 0;
        }
        start = 1;
        end = length - 1;
    }
    int digitCount = 0;
    int previousWasHyphen = 0;
    for (int i = start; i < end; ++i) {
        if (text[i] == '-') {
            // A hyphen is refused at the start, in the middle of a byte (after an odd digit
            // count), right after another hyphen, or after all 32 digits; so "ab-cd…" passes but
            // "a-bcd…" does not.
            if (previousWasHyphen || digitCount == 0 || digitCount % 2 != 0 || digitCount == 2 * uuidByteCount) {
                return 0;
            }
            previousWasHyphen = 1;
            continue;
        }
        const int value = hexValue(text[i]);
        // A 33rd digit is refused here, before it could be written past the end of bytes.
        if (value < 0 || digitCount == 2 * uuidByteCount) {
            return 0;
        }
        // An even count starts a byte with the high nibble and overwrites what the buffer held; an
        // odd count ORs in the low nibble. For example, the sixth digit (count 5) lands in the low
        // half of bytes[2].
        if (digitCount % 2 == 0) {
            bytes[digitCount / 2] = (unsigned char)(value << 4);
        } else {
            bytes[digitCount / 2] |= (unsigned char)value;
        }
        ++digitCount;
        previousWasHyphen = 0;
    }
    // Only exactly 32 digits with no trailing hyphen succeed.
    return digitCount == 2 * uuidByteCount && !previousWasHyphen;
}

// The UUID an argument stands for, or 0 when it stands for none.
static int uuidFromValue(sqlite3_value *value, unsigned char bytes[uuidByteCount]) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_BLOB:
        // A BLOB stands for a UUID only at exactly 16 bytes, copied as they are.
        if (sqlite3_value_bytes(value) != uuidByteCount) {
            return 0;
        }
        memcpy(bytes, sqlite3_value_blob(value), uuidByteCount);
        return 1;
    case SQLITE_TEXT: {
        // sqlite3_value_bytes is read after sqlite3_value_text, so it counts the bytes of the
        // UTF-8 form just produced; a NULL pointer (out of memory) counts as no UUID.
        const unsigned char *text = sqlite3_value_text(value);
        return text != NULL && parseUUIDText(text, sqlite3_value_bytes(value), bytes);
    }
    default: return 0;
    }
}

static void uuidFunction(sqlite3_context *context, int argc, sqlite3_value **argv) {
    (void)argc;
    (void)argv;
    unsigned char bytes[uuidByteCount];
    sqlite3_randomness(uuidByteCount, bytes);
    // Byte 6 gets high nibble 4 (version 4) and byte 8 gets top bits 10 (the RFC 4122 variant);
    // the other 122 bits stay random.
    bytes[6] = (unsigned char)((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3f) | 0x80);
    char text[uuidTextLength + 1];
    formatUUID(bytes, text);
    // SQLITE_TRANSIENT makes SQLite copy the stack buffer before it goes out of scope.
    sqlite3_result_text(context, text, uuidTextLength, SQLITE_TRANSIENT);
}

static void uuidStrFunction(sqlite3_context *context, int argc, sqlite3_value **argv) {
    (void)argc;
    unsigned char bytes[uuidByteCount];
    if (!uuidFromValue(argv[0], bytes)) {
        // Returning without setting a result leaves the SQL result NULL.
        return;
    }
    char text[uuidTextLength + 1];
    formatUUID(bytes, text);
    sqlite3_result_text(context, text, uuidTextLength, SQLITE_TRANSIENT);
}

static void uuidBlobFunction(sqlite3_context *context, int argc, sqlite3_value **argv) {
    (void)argc;
    unsigned char bytes[uuidByteCount];
    if (!uuidFromValue(argv[0], bytes)) {
        return;
    }
    sqlite3_result_blob(context, bytes, uuidByteCount, SQLITE_TRANSIENT);
}

int vantordb_uuid_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api) {
    (void)errorMessage;
    (void)api;
    // uuid() must not be deterministic: SQLite would otherwise compute it once for a whole INSERT ... SELECT.
    int result = sqlite3_create_function(db, "uuid", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, NULL, uuidFunction, NULL, NULL);
    if (result == SQLITE_OK) {
        result = sqlite3_create_function(db, "uuid_str", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, NULL,
                                         uuidStrFunction, NULL, NULL);
    }
    if (result == SQLITE_OK) {
        result = sqlite3_create_function(db, "uuid_blob", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC,
                                         NULL, uuidBlobFunction, NULL, NULL);
    }
    // SQLITE_OK when all three registered, otherwise the code of the first failure.
    return result;
}
