#include "core/net/tls_transport.h"

#include <exception>
#include <mutex>
#include <utility>

#include "core/system/plugin_loader.h"
#include "core/text/translate.h"
#include "core/tls/tls_boundary.h"

namespace textrel {

namespace {

constexpr std::size_t kErrorSize = 1024;

// The plugin, kept once it has loaded; a failure is tried again at the
// next post, since the plugin may be installed meanwhile.
const textrel_tls_api& plugin() {
    static std::mutex mutex;
    static const textrel_tls_api* api = nullptr;
    std::lock_guard lock(mutex);
    if (api != nullptr)
        return *api;
    const LoadedPlugin loaded = loadPlugin({.file = TEXTREL_TLS_PLUGIN_FILE,
                                            .title = N_("модуль TLS программы"),
                                            .entry = "textrel_tls_plugin",
                                            .version = TEXTREL_TLS_PLUGIN_VERSION});
    if (loaded.api == nullptr)
        throw TransportError(fill(_("HTTPS недоступен: %1"), {loaded.reason}));
    api = static_cast<const textrel_tls_api*>(loaded.api);
    return *api;
}

WaitResult waitResultOf(int result) {
    switch (result) {
        case TEXTREL_TLS_READY:
            return WaitResult::Ready;
        case TEXTREL_TLS_TIMED_OUT:
            return WaitResult::TimedOut;
        // A code not listed above ends the wait as cancelled, so an unknown answer is not taken
        // for readiness.
        default:
            return WaitResult::Cancelled;
    }
}

int pluginWaitResult(WaitResult result) {
    switch (result) {
        case WaitResult::Ready:
            return TEXTREL_TLS_READY;
        case WaitResult::TimedOut:
            return TEXTREL_TLS_TIMED_OUT;
        default:
            return TEXTREL_TLS_CANCELLED;
    }
}

// The layer below, as the plugin's link.
long linkRead(void* self, char* buffer, size_t size, char* error, size_t errorSize) {
    const ReadOutcome got = static_cast<Transport*>(self)->readSome(buffer, size);
    switch (got.status) {
        case ReadStatus::Data:
            return static_cast<long>(got.size);
        case ReadStatus::Nothing:
            return TEXTREL_TLS_NOTHING;
        case ReadStatus::Closed:
            return TEXTREL_TLS_CLOSED;
        default:
            tell(got.error.empty() ? _("соединение прервано") : got.error, error, errorSize);
            return TEXTREL_TLS_BROKEN;
    }
}

int linkWrite(void* self, const char* data, size_t size, int64_t deadline, char* error,
              size_t errorSize) {
    // An exception must not unwind through the plugin, whose interface knows only return codes and
    // error text.
    try {
        static_cast<Transport*>(self)->writeAll(std::string_view(data, size), deadlineOf(deadline));
        return 0;
    } catch (const std::exception& e) {
        tell(e.what(), error, errorSize);
        return -1;
    }
}

int linkPending(void* self) {
    return static_cast<Transport*>(self)->pending() ? 1 : 0;
}

int linkWait(void* self, int event, int64_t deadline) {
    return pluginWaitResult(static_cast<Transport*>(self)->wait(
        event == TEXTREL_TLS_WRITABLE ? SocketEvent::Writable : SocketEvent::Readable,
        deadlineOf(deadline)));
}

// The plugin's session as a Transport, over the link it was opened on.
class TlsTransport final : public Transport {
public:
    TlsTransport(const TlsContext& context, std::unique_ptr<Transport> link)
        : m_api(context.api()), m_link(std::move(link)) {
        m_below = {m_link.get(), linkRead, linkWrite, linkPending, linkWait};
    }
    ~TlsTransport() override {
        if (m_session != nullptr)
            m_api.close(m_session);
    }
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    void open(const TlsContext& context, const std::string& host, const std::string& shown,
              Deadline deadline) {
        char error[kErrorSize] = "";
        m_session = m_api.open(context.get(), &m_below, host.c_str(), shown.c_str(),
                               ticks(deadline), error, sizeof error);
        if (m_session == nullptr)
            throw TransportError(error);
    }

    void writeAll(std::string_view bytes, Deadline deadline) override {
        char error[kErrorSize] = "";
        if (m_api.write(m_session, bytes.data(), bytes.size(), ticks(deadline), error,
                        sizeof error) != 0)
            throw TransportError(error);
    }

    ReadOutcome readSome(char* buffer, std::size_t size) override {
        char error[kErrorSize] = "";
        // A positive result is a byte count. Whatever is neither that nor one of the two codes
        // below becomes Broken with the plugin's text.
        const long got = m_api.read(m_session, buffer, size, error, sizeof error);
        if (got > 0)
            return ReadOutcome::data(static_cast<std::size_t>(got));
        if (got == TEXTREL_TLS_NOTHING)
            return ReadOutcome::only(ReadStatus::Nothing);
        if (got == TEXTREL_TLS_CLOSED)
            return ReadOutcome::only(ReadStatus::Closed);
        return ReadOutcome::broken(error);
    }

    bool pending() const override { return m_api.pending(m_session) != 0; }

    WaitResult wait(SocketEvent event, Deadline deadline) override {
        return waitResultOf(m_api.wait(
            m_session, event == SocketEvent::Writable ? TEXTREL_TLS_WRITABLE : TEXTREL_TLS_READABLE,
            ticks(deadline)));
    }

private:
    const textrel_tls_api& m_api;
    std::unique_ptr<Transport> m_link;
    textrel_tls_link m_below{};
    textrel_tls_session* m_session = nullptr;
};

}  // namespace

TlsContext::TlsContext() : m_api(&plugin()) {
    char error[kErrorSize] = "";
    m_context = m_api->context_new(error, sizeof error);
    // Throwing here means the destructor does not run, so context_free is not called for a context
    // that was never made.
    if (m_context == nullptr)
        throw TransportError(error);
}

TlsContext::~TlsContext() {
    m_api->context_free(m_context);
}

std::unique_ptr<Transport> openTls(const TlsContext& context, std::unique_ptr<Transport> link,
                                   const std::string& host, const std::string& shown,
                                   Transport::Deadline deadline) {
    auto tls = std::make_unique<TlsTransport>(context, std::move(link));
    tls->open(context, host, shown.empty() ? host : shown, deadline);
    return tls;
}

}  // namespace textrel
