#pragma once

// The boundary of the TLS plugin (textrel-tls.so), which the HTTP client
// loads with dlopen at its first HTTPS post, so that a start that sends
// nothing over TLS maps no OpenSSL. Plain C: nothing of C++ crosses it, no
// exception leaves the plugin, and its one visible symbol is
// textrel_tls_plugin. Texts are UTF-8; a failure writes its reason, in
// Russian, into the caller's error buffer, cut to fit and ended by a zero.
// Deadlines are std::chrono::steady_clock's, in nanoseconds since its epoch.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bumped whenever the boundary changes; the loader refuses another.
#define TEXTREL_TLS_PLUGIN_VERSION 2
// The plugin's file in the program's plugin folder.
#define TEXTREL_TLS_PLUGIN_FILE "textrel-tls.so"

enum {
    TEXTREL_TLS_READABLE = 0,
    TEXTREL_TLS_WRITABLE = 1,
};

enum {
    TEXTREL_TLS_READY = 0,
    TEXTREL_TLS_TIMED_OUT = 1,
    TEXTREL_TLS_CANCELLED = 2,
};

// What read returns besides a count of bytes.
enum {
    TEXTREL_TLS_CLOSED = 0,    // the peer ended the stream
    TEXTREL_TLS_NOTHING = -1,  // nothing has come yet
    TEXTREL_TLS_BROKEN = -2,   // the connection broke; why is in the error buffer
};

// The layer below a session (a socket, a tunnel), as its caller gives it.
typedef struct textrel_tls_link {
    void* self;
    // Reads what has come, without waiting: a count of bytes, CLOSED,
    // NOTHING or BROKEN.
    long (*read)(void* self, char* buffer, size_t size, char* error, size_t error_size);
    // Writes every byte by the deadline, waiting as it must: 0, or -1 with why.
    int (*write)(void* self, const char* data, size_t size, int64_t deadline, char* error,
                 size_t error_size);
    // Whether a read now could find bytes or the stream's end: 1 or 0.
    int (*pending)(void* self);
    // Waits for READABLE or WRITABLE by the deadline: READY, TIMED_OUT or CANCELLED.
    int (*wait)(void* self, int event, int64_t deadline);
} textrel_tls_link;

typedef struct textrel_tls_context textrel_tls_context;
typedef struct textrel_tls_session textrel_tls_session;

typedef struct textrel_tls_api {
    int version;  // TEXTREL_TLS_PLUGIN_VERSION
    // The client's TLS settings, shared by its sessions; null with why.
    textrel_tls_context* (*context_new)(char* error, size_t error_size);
    void (*context_free)(textrel_tls_context* context);
    // A session over link, returned once the handshake is done and the
    // server's certificate holds for host; null with why. host is the name
    // (its ASCII form) or the address as it goes on the wire; shown_host is
    // how the user wrote it, for the reasons. The link must outlive the
    // session.
    textrel_tls_session* (*open)(textrel_tls_context* context, const textrel_tls_link* link,
                                 const char* host, const char* shown_host, int64_t deadline,
                                 char* error, size_t error_size);
    // As the link's functions, for the decrypted stream.
    int (*write)(textrel_tls_session* session, const char* data, size_t size, int64_t deadline,
                 char* error, size_t error_size);
    long (*read)(textrel_tls_session* session, char* buffer, size_t size, char* error,
                 size_t error_size);
    int (*pending)(textrel_tls_session* session);
    int (*wait)(textrel_tls_session* session, int event, int64_t deadline);
    // Sends close_notify once, without waiting for the server's, and frees the session.
    void (*close)(textrel_tls_session* session);
} textrel_tls_api;

// The plugin's one entry point: a textrel_tls_api. It returns it untyped,
// as every plugin's entry does, so that the loader calls each through the
// one type they all have.
__attribute__((visibility("default"))) const void* textrel_tls_plugin(void);

#ifdef __cplusplus
}
#endif
