#pragma once

// The boundary to the number reader, a plugin loaded at the first number
// read: libphonenumber with its protobuf, ICU and Abseil is a dozen shared
// libraries, and loading them cost every start of either program several
// milliseconds, although most starts read no number. Plain C, so that
// nothing but these bytes crosses it.

#include <stddef.h>

extern "C" {

struct TextrelPhoneNumber {
    int country;                  // 996
    unsigned long long national;  // 543123456
    int hasExtension;
    char e164[32];  // "+996543123456", NUL-terminated
};

// Reads the text as libphonenumber does with the region KG: 1 and the number
// filled, or 0 when it is no number. Never throws.
int textrel_parse_phone_number(const char* text, size_t size, struct TextrelPhoneNumber* out);
}

// The plugin's file in the program's plugin folder.
inline constexpr const char* kPhonePluginName = "textrel-phonenumber.so";
