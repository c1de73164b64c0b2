#pragma once

// The boundary to the number reader, a plugin loaded at the first number
// read: libphonenumber with its protobuf, ICU and Abseil is a dozen shared
// libraries, and loading them cost every start of either program several
// milliseconds, although most starts read no number. Plain C, so that
// nothing but these bytes crosses it; its one visible symbol is
// textrel_phone_plugin, whose version the loader compares with its own.

#include <stddef.h>

extern "C" {

// Bumped whenever the boundary changes; the loader refuses another.
#define TEXTREL_PHONE_PLUGIN_VERSION 1

struct TextrelPhoneNumber {
    int country;                  // 996
    unsigned long long national;  // 543123456
    int hasExtension;
    char e164[32];  // "+996543123456", NUL-terminated
};

struct TextrelPhoneApi {
    int version;  // TEXTREL_PHONE_PLUGIN_VERSION
    // Reads the text as libphonenumber does with the region KG: 1 and the
    // number filled, or 0 when it is no number. Never throws.
    int (*parse)(const char* text, size_t size, struct TextrelPhoneNumber* out);
};

// The plugin's one entry point: a TextrelPhoneApi, returned untyped as every
// plugin's entry is, so that the loader calls each through one type.
__attribute__((visibility("default"))) const void* textrel_phone_plugin(void);
}

// The plugin's file in the program's plugin folder.
inline constexpr const char* kPhonePluginName = "textrel-phonenumber.so";
