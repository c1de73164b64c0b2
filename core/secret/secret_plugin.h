#pragma once

// The boundary of the keyring plugin (textrel-secret.so): libsecret, and
// through it the desktop's Secret Service (GNOME Keyring, KeePassXC, KWallet),
// loaded only when a proxy password is to be stored or read, so that a start
// or a send whose proxy never asks for one maps none of GLib's D-Bus. Plain
// C: nothing of C++ crosses it, no exception leaves the plugin, and its one
// visible symbol is textrel_secret_plugin. Texts are UTF-8; a failure writes
// its reason, in Russian, into the caller's error buffer, cut to fit and
// ended by a zero.
//
// Nothing prompts: a locked keyring is told as LOCKED, never unlocked, so
// that neither a script nor the window waits on a dialog it did not open.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bumped whenever the boundary changes; the loader refuses another.
#define TEXTREL_SECRET_PLUGIN_VERSION 1
// The plugin's file in the program's plugin folder.
#define TEXTREL_SECRET_PLUGIN_FILE "textrel-secret.so"
// The schema of the program's items; their attributes are "server", "port"
// and "user".
#define TEXTREL_SECRET_SCHEMA "org.textrel.Textrel.Proxy"

enum {
    TEXTREL_SECRET_DONE = 0,        // stored, or found
    TEXTREL_SECRET_NONE = 1,        // the keyring holds no password for the proxy
    TEXTREL_SECRET_NO_SERVICE = 2,  // no session bus, no Secret Service on it, or
                                    // no keyring in it to store into
    TEXTREL_SECRET_LOCKED = 3,      // the keyring is locked
    TEXTREL_SECRET_FAILED = 4,      // the service refused; why is in the error buffer
};

// Whose password: the proxy's server, port and user name as the proxy
// record holds them.
typedef struct textrel_secret_key {
    const char* server;
    const char* port;
    const char* user;
} textrel_secret_key;

typedef struct textrel_secret_api {
    int version;  // TEXTREL_SECRET_PLUGIN_VERSION
    // The password kept for the key, into password (ended by a zero): DONE,
    // NONE, NO_SERVICE, LOCKED (the keyring holds one but is locked) or FAILED.
    int (*lookup)(const textrel_secret_key* key, char* password, size_t password_size, char* error,
                  size_t error_size);
    // Stores the password for the key in the default keyring under the label,
    // replacing the one kept there before: DONE, NO_SERVICE, LOCKED or FAILED.
    int (*store)(const textrel_secret_key* key, const char* label, const char* password,
                 char* error, size_t error_size);
} textrel_secret_api;

// The plugin's one entry point: a textrel_secret_api, returned untyped as
// every plugin's entry is, so that the loader calls each through one type.
__attribute__((visibility("default"))) const void* textrel_secret_plugin(void);

#ifdef __cplusplus
}
#endif
