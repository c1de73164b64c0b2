// The C boundary over openssl_session: every exception is caught here and
// becomes the error text, since none may cross into the program.
#include "core/tls/tls_plugin.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/text/translate.h"
#include "core/tls/openssl_session.h"
#include "core/tls/tls_boundary.h"

// Callers see only a declared name in the header, so they hold a bare pointer and must return it
// through contextFree.
struct textrel_tls_context {
    textrel::OpensslContext context;
};

struct textrel_tls_session {
    std::unique_ptr<textrel::OpensslSession> session;
};

namespace {

using textrel::deadlineOf;
using textrel::tell;

// Runs body; a throw becomes fallback, with its text told.
template <typename Result, typename Body>
Result guarded(Result fallback, char* error, std::size_t size, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it has to be caught first; otherwise its own
        // what() would be told instead of this text.
        tell(textrel::_("не хватило памяти"), error, size);
    } catch (const std::exception& e) {
        tell(e.what(), error, size);
    } catch (...) {
        tell(textrel::_("неизвестная ошибка"), error, size);
    }
    // Reached only after a catch, since a body that succeeds has already returned.
    return fallback;
}

textrel_tls_context* contextNew(char* error, size_t size) {
    // The result type is spelled out because a bare nullptr would deduce std::nullptr_t, which the
    // new pointer cannot convert to.
    return guarded<textrel_tls_context*>(nullptr, error, size,
                                         [] { return new textrel_tls_context{}; });
}

void contextFree(textrel_tls_context* context) {
    delete context;
}

textrel_tls_session* sessionOpen(textrel_tls_context* context, const textrel_tls_link* link,
                                 const char* host, const char* shownHost, int64_t deadline,
                                 char* error, size_t size) {
    return guarded<textrel_tls_session*>(nullptr, error, size, [&] {
        // If open throws, the language frees the storage taken by new, so a failed handshake
        // leaves nothing for sessionClose.
        return new textrel_tls_session{textrel::OpensslSession::open(
            context->context, *link, host, shownHost != nullptr ? shownHost : host,
            deadlineOf(deadline))};
    });
}

int sessionWrite(textrel_tls_session* session, const char* data, size_t size, int64_t deadline,
                 char* error, size_t errorSize) {
    return guarded(-1, error, errorSize, [&] {
        session->session->writeAll(std::string_view(data, size), deadlineOf(deadline));
        return 0;
    });
}

long sessionRead(textrel_tls_session* session, char* buffer, size_t size, char* error,
                 size_t errorSize) {
    // The cast makes Result long like the body's value; the bare constant would deduce its enum
    // type.
    return guarded(static_cast<long>(TEXTREL_TLS_BROKEN), error, errorSize, [&] {
        std::string why;
        const long got = session->session->readSome(buffer, size, why);
        // A broken read comes back as a value, not a throw, so guarded never sees it and its
        // reason is copied here. Counts, CLOSED and NOTHING leave the error buffer untouched.
        if (got == TEXTREL_TLS_BROKEN)
            tell(why, error, errorSize);
        return got;
    });
}

int sessionPending(textrel_tls_session* session) {
    return session->session->pending() ? 1 : 0;
}

int sessionWait(textrel_tls_session* session, int event, int64_t deadline) {
    return session->session->wait(event, deadlineOf(deadline));
}

void sessionClose(textrel_tls_session* session) {
    delete session;
}

// The entries are positional and must follow the field order of textrel_tls_api.
const textrel_tls_api kApi = {
    TEXTREL_TLS_PLUGIN_VERSION,
    contextNew,
    contextFree,
    sessionOpen,
    sessionWrite,
    sessionRead,
    sessionPending,
    sessionWait,
    sessionClose,
};

}  // namespace

// C linkage keeps the name unmangled, so a lookup by plain name finds it. The table is static and
// the caller must not free it.
extern "C" const void* textrel_tls_plugin(void) {
    return &kApi;
}
