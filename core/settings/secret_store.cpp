#include "core/settings/secret_store.h"

#include <string.h>

#include <array>
#include <mutex>

#include "core/secret/secret_plugin.h"
#include "core/system/plugin_loader.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

constexpr std::size_t kErrorSize = 1024;
// A record's password is 20 characters, up to 60 bytes of UTF-8; a longer
// one of another program's is refused with the size.
constexpr std::size_t kPasswordSize = 1024;

SecretStatus statusOf(int status) {
    switch (status) {
        case TEXTREL_SECRET_DONE:
            return SecretStatus::Done;
        case TEXTREL_SECRET_NONE:
            return SecretStatus::None;
        case TEXTREL_SECRET_NO_SERVICE:
            return SecretStatus::NoService;
        case TEXTREL_SECRET_LOCKED:
            return SecretStatus::Locked;
        default:
            return SecretStatus::Failed;
    }
}

// The key's texts as the plugin takes them.
struct Utf8Key {
    explicit Utf8Key(const SecretKey& of)
        : server(cp1251ToUtf8(of.server)),
          port(cp1251ToUtf8(of.port)),
          username(cp1251ToUtf8(of.username)),
          key{server.c_str(), port.c_str(), username.c_str()} {}
    Utf8Key(const Utf8Key&) = delete;  // `key` points into the strings
    Utf8Key& operator=(const Utf8Key&) = delete;
    std::string server;
    std::string port;
    std::string username;
    textrel_secret_key key;
};

class DesktopKeyring final : public SecretStore {
public:
    SecretAnswer lookup(const SecretKey& key) override {
        SecretAnswer answer;
        const textrel_secret_api* api = plugin(answer);
        if (api == nullptr) {
            return answer;
        }
        const Utf8Key utf8(key);
        std::array<char, kPasswordSize> password{};
        std::array<char, kErrorSize> error{};
        answer.status = statusOf(
            api->lookup(&utf8.key, password.data(), password.size(), error.data(), error.size()));
        if (answer.status == SecretStatus::Done) {
            answer.password = utf8ToCp1251(password.data());
        } else {
            answer.reason = error.data();
        }
        ::explicit_bzero(password.data(), password.size());
        return answer;
    }

    SecretAnswer store(const SecretKey& key, const std::string& password) override {
        SecretAnswer answer;
        const textrel_secret_api* api = plugin(answer);
        if (api == nullptr) {
            return answer;
        }
        const Utf8Key utf8(key);
        // What a keyring's window shows beside the item.
        // TRANSLATORS: %1 is the proxy's user, %2 its server, %3 its port.
        const std::string label =
            fill(_("Textrel: пароль прокси %1@%2:%3"), {utf8.username, utf8.server, utf8.port});
        std::string text = cp1251ToUtf8(password);
        std::array<char, kErrorSize> error{};
        answer.status = statusOf(
            api->store(&utf8.key, label.c_str(), text.c_str(), error.data(), error.size()));
        if (answer.status != SecretStatus::Done) {
            answer.reason = error.data();
        }
        ::explicit_bzero(text.data(), text.size());
        return answer;
    }

private:
    // The plugin, kept once it has loaded; a failure is tried again at the
    // next call, since the plugin may be installed meanwhile.
    const textrel_secret_api* plugin(SecretAnswer& refused) {
        std::lock_guard lock(m_mutex);
        if (m_api != nullptr) {
            return m_api;
        }
        const LoadedPlugin loaded = loadPlugin({.file = TEXTREL_SECRET_PLUGIN_FILE,
                                                .title = N_("модуль связки ключей программы"),
                                                .entry = "textrel_secret_plugin",
                                                .version = TEXTREL_SECRET_PLUGIN_VERSION});
        if (loaded.api == nullptr) {
            refused.status = SecretStatus::Failed;
            refused.reason = fill(_("связка ключей недоступна: %1"), {loaded.reason});
            return nullptr;
        }
        m_api = static_cast<const textrel_secret_api*>(loaded.api);
        return m_api;
    }

    std::mutex m_mutex;
    const textrel_secret_api* m_api = nullptr;
};

}  // namespace

SecretStore& desktopKeyring() {
    static DesktopKeyring keyring;
    return keyring;
}

}  // namespace textrel
