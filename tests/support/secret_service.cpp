/*
 * Gives a test its own Secret Service: it spawns a private dbus-daemon and, when asked,
 * gnome-keyring-daemon on that bus, then reads and writes items there through libsecret. The
 * constructor works in a fixed order, first the bus, then DBUS_SESSION_BUS_ADDRESS, then the
 * keyring, because the keyring daemon and libsecret both find the bus through that variable. A
 * step that fails leaves its reason in m_unavailable and ends the setup early. The destructor
 * stops the keyring before the bus, waits for the process's shared bus connection to go, and only
 * then puts the variable back.
 */
#include "tests/support/secret_service.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "core/secret/secret_plugin.h"

extern char** environ;

namespace textrel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";

// Listens in the scratch folder and starts nothing on demand: no service of
// the machine's answers on this bus unless the test starts it.
const char* const kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=@DIR@</listen>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Lets unique_ptr drop one GObject reference; the object itself lives on while something else
// still holds another.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

// Built once, on the first call, and handed out by reference because libsecret takes its address.
// The struct starts zeroed, so the attribute after the third has a null name, which is where
// libsecret stops reading the list.
const SecretSchema& schema() {
    static const SecretSchema made = [] {
        SecretSchema schema{};
        schema.name = TEXTREL_SECRET_SCHEMA;
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"port", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[2] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return made;
}

// A proxy of its own each time, as the program's plugin makes it; the bus
// going away must not end the test with SIGTERM.
class Service {
public:
    explicit Service() {
        // secret_service_open_sync makes a new proxy, where secret_service_get_sync could hand
        // back a cached one tied to an earlier session's bus. No error is asked for: a failure
        // leaves the pointer null, which operator bool reports.
        m_service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                                 nullptr, nullptr));
        if (m_service) {
            // The flag belongs to the connection, not to the proxy, and the session bus connection
            // is shared within the process, so clearing it through one proxy holds for the others
            // on that connection too.
            g_dbus_connection_set_exit_on_close(
                g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service.get())), FALSE);
        }
    }

    SecretService* get() const { return m_service.get(); }
    explicit operator bool() const { return m_service != nullptr; }

private:
    Owned<SecretService> m_service;
};

// Null both when the lookup fails and when no collection has the default alias; store and lock
// treat the two alike. startKeyring makes the same call by itself because it has to tell them
// apart.
Owned<SecretCollection> defaultCollection(SecretService* service) {
    return Owned<SecretCollection>(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
}

// The caller owns the returned table and must unref it. Names and values are read in pairs up to a
// null pointer, so the closing null has to stay last.
GHashTable* attributesOf(const std::string& server, const std::string& port,
                         const std::string& user) {
    return secret_attributes_build(&schema(), "server", server.c_str(), "port", port.c_str(),
                                   "user", user.c_str(), static_cast<const char*>(nullptr));
}

// A file that cannot be opened gives an empty string, so a missing log does not get in the way of
// the message it is appended to.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Builds the null-terminated array that posix_spawn takes. The pointers lead into the strings of
// texts, so that vector must outlive the result and stay unchanged after the call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Asks with SIGTERM, polls for about 2 s (100 times 20 ms), then falls back to SIGKILL, and reaps
// the child either way so that no zombie stays. It leaves pid at -1, which turns a second call
// into a no-op and tells the destructor that the bus has ended.
void stop(pid_t& pid) {
    // kill() with 0 or -1 would signal a whole process group or every process it may reach, so a
    // daemon that was never started must not get that far.
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

SecretServiceSession::SecretServiceSession(Keyring keyring) {
    // Kept as an optional because a variable that was unset must be unset again afterwards, not
    // set to an empty value.
    if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_addressBefore = before;
    }
    if (!startBus()) {
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    if (keyring == Keyring::NoService) {
        return;
    }
    if (!startKeyring(keyring != Keyring::NoKeyring)) {
        return;
    }
    // Locking comes after startKeyring has seen the default collection, since lock() needs it to
    // exist; a Locked session therefore begins as an unlocked one.
    if (keyring == Keyring::Locked && !lock()) {
        m_unavailable = "the keyring could not be locked";
    }
}

SecretServiceSession::~SecretServiceSession() {
    stop(m_keyring);
    stop(m_bus);
    // GDBus keeps one connection to the session bus for the process while
    // anything holds it: wait until the one to this bus is gone, so that the
    // next session's calls make theirs. libsecret's signal handlers, run from
    // the default main context, hold it until they have run. Once it is gone,
    // a connection is tried to the address of the bus that has ended, and fails.
    for (int i = 0; i < 200 && m_bus < 0 && !m_address.empty(); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // Gives a new reference to the shared connection while one is still held, and otherwise
        // tries to connect afresh. DBUS_SESSION_BUS_ADDRESS must still name the ended bus here, or
        // that attempt could reach the bus from before the session and never come back null.
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared == nullptr) {
            break;
        }
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        // Gives back the reference just taken; keeping it would hold the very connection the loop
        // waits to lose. With 10 ms a round, the sleeps add up to 2 s at most.
        g_object_unref(shared);
        std::this_thread::sleep_for(10ms);
    }
    if (m_addressBefore) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_addressBefore->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// Returns true only after the daemon has printed its address, so the caller can put m_address into
// the environment at once.
bool SecretServiceSession::startBus() {
    if (::access(kDbusDaemon, X_OK) != 0) {
        m_unavailable = "dbus-daemon is not installed (scripts/test installs it)";
        return false;
    }
    std::filesystem::create_directories(m_home / "bus");
    std::string config = kBusConfig;
    // Replaces the five characters of @DIR@ with the folder created above, in which the daemon
    // makes its socket.
    config.replace(config.find("@DIR@"), 5, (m_home / "bus").string());
    writeBytes(m_home / "bus.conf", config);

    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0) {
        m_unavailable = "no pipe for dbus-daemon";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, so the daemon inherits neither as such. The duplicate on
    // descriptor 3 lacks that flag and survives the exec, and it is the one that --print-address=3
    // names.
    posix_spawn_file_actions_adddup2(&actions, address[1], 3);
    const std::string log = (m_home / "bus.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {kDbusDaemon, "--config-file=" + (m_home / "bus.conf").string(),
                                     "--nofork", "--print-address=3"};
    std::vector<char*> args = pointers(argv);
    const int spawned = ::posix_spawn(&m_bus, kDbusDaemon, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(address[1]);
    if (spawned != 0) {
        ::close(address[0]);
        // posix_spawn leaves the pid unspecified when it fails; -1 keeps the destructor from
        // signalling a process that is not ours.
        m_bus = -1;
        m_unavailable = "dbus-daemon did not start";
        return false;
    }
    std::string line;
    char c = 0;
    // Reads byte by byte up to the newline. This process has closed its own write end by now, so a
    // daemon that dies without printing gives end of file and an empty line here instead of a
    // hang.
    while (::read(address[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(address[0]);
    if (line.empty()) {
        m_unavailable = "dbus-daemon gave no address";
        return false;
    }
    m_address = line;
    return true;
}

// withLogin decides three things together: the --unlock option, the password on standard input,
// and whether a default collection must exist before the daemon counts as ready. A failure after
// the spawn may leave the daemon running, for the destructor to stop.
bool SecretServiceSession::startKeyring(bool withLogin) {
    if (::access(kKeyringDaemon, X_OK) != 0) {
        m_unavailable = "gnome-keyring-daemon is not installed (scripts/test installs it)";
        return false;
    }
    const std::filesystem::path runtime = m_home / "run";
    std::filesystem::create_directories(runtime);
    // The XDG Base Directory specification wants the runtime folder open to its owner alone, mode
    // 0700.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    // The daemon's files in the scratch folder, and no display to prompt on.
    std::vector<std::string> environment;
    // Copies the environment without six names: four are set anew below and the two for displays
    // stay out. The old entries are dropped first because a lookup may stop at the first of two
    // equal names. DBUS_SESSION_BUS_ADDRESS passes through and already names the private bus.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name != "XDG_DATA_HOME" && name != "XDG_CONFIG_HOME" &&
            name != "XDG_RUNTIME_DIR" && name != "DISPLAY" && name != "WAYLAND_DISPLAY") {
            environment.push_back(entry);
        }
    }
    environment.push_back("HOME=" + m_home.path().string());
    environment.push_back("XDG_DATA_HOME=" + (m_home / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (m_home / "config").string());
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());

    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        m_unavailable = "no pipe for gnome-keyring-daemon";
        return false;
    }
    const std::string log = (m_home / "keyring.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so the log is already open on descriptor 1.
    // Standard error then shares its file offset, and the two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> argv = {kKeyringDaemon, "--foreground", "--components=secrets"};
    if (withLogin) {
        // Gives --foreground, --unlock, --components=secrets. This has to happen before pointers()
        // runs, because inserting moves the strings it would point into.
        argv.insert(argv.begin() + 2, "--unlock");
    }
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    const int spawned =
        ::posix_spawn(&m_keyring, kKeyringDaemon, &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        m_keyring = -1;
        m_unavailable = "gnome-keyring-daemon did not start";
        return false;
    }
    // The login keyring's password, then its end.
    const std::string password = withLogin ? "test keyring" : "";
    // A short count is a failure too: the daemon would otherwise make its keyring with a cut-off
    // password.
    const bool written = ::write(input[1], password.data(), password.size()) ==
                         static_cast<ssize_t>(password.size());
    ::close(input[1]);
    if (!written) {
        m_unavailable = "gnome-keyring-daemon took no password";
        return false;
    }
    // Ready once it answers for the default keyring, and its login keyring
    // is that one.
    for (int i = 0; i < 400; ++i) {
        // Notices an early exit at once instead of after all the rounds. The child is reaped here,
        // so m_keyring goes back to -1 and the destructor leaves that pid alone.
        if (::waitpid(m_keyring, nullptr, WNOHANG) == m_keyring) {
            m_keyring = -1;
            m_unavailable = "gnome-keyring-daemon ended: " + readAll(log);
            return false;
        }
        if (const Service service; service) {
            GError* error = nullptr;
            SecretCollection* collection = secret_collection_for_alias_sync(
                service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
            // A null collection has two meanings, and the error tells them apart: with one the
            // lookup failed, without one the service answered that there is no default keyring.
            const bool answered = error == nullptr;
            g_clear_error(&error);
            if (collection != nullptr) {
                g_object_unref(collection);
            }
            // With a login the collection must be there; without one its absence is the expected
            // answer. For example, withLogin true with no error and a null collection means the
            // service is up before its keyring, so the loop goes on.
            if (answered && (collection != nullptr) == withLogin) {
                return true;
            }
        }
        // 400 rounds of 25 ms make the 10 s named in the message below; the time spent in the
        // calls comes on top.
        std::this_thread::sleep_for(25ms);
    }
    m_unavailable = "gnome-keyring-daemon did not answer within 10 s: " + readAll(log);
    return false;
}

std::optional<KeyringItem> SecretServiceSession::item(const std::string& server,
                                                      const std::string& port,
                                                      const std::string& user) const {
    const Service service;
    if (!service) {
        return std::nullopt;
    }
    GHashTable* attributes = attributesOf(server, port, user);
    // SECRET_SEARCH_ALL is not given, so one match at most comes back. SECRET_SEARCH_UNLOCK is
    // left out too, so looking does not unlock a locked keyring; a locked item is then reported as
    // none.
    GList* items = secret_service_search_sync(service.get(), &schema(), attributes,
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, nullptr);
    g_hash_table_unref(attributes);
    std::optional<KeyringItem> found;
    if (items != nullptr && !secret_item_get_locked(SECRET_ITEM(items->data))) {
        SecretItem* item = SECRET_ITEM(items->data);
        KeyringItem kept;
        // Without a loaded secret the item is still returned, with an empty password.
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Copied by length, so a zero byte inside the secret is kept, and copied before the
            // unref, which may free the bytes.
            kept.password.assign(bytes, length);
            secret_value_unref(value);
        }
        gchar* label = secret_item_get_label(item);
        kept.label = label != nullptr ? label : "";
        g_free(label);
        GHashTable* held = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer name = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, held);
        while (g_hash_table_iter_next(&iter, &name, &value)) {
            kept.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
        }
        g_hash_table_unref(held);
        found = std::move(kept);
    }
    // Frees the links and drops the reference on each item; a null list, from no match or a failed
    // search, is valid here.
    g_list_free_full(items, g_object_unref);
    return found;
}

bool SecretServiceSession::store(const std::string& server, const std::string& port,
                                 const std::string& user, const std::string& password) {
    const Service service;
    if (!service) {
        return false;
    }
    const Owned<SecretCollection> collection = defaultCollection(service.get());
    if (!collection) {
        return false;
    }
    GHashTable* attributes = attributesOf(server, port, user);
    // With -1 libsecret measures the text itself, so the password ends at its first zero byte.
    SecretValue* value = secret_value_new(password.c_str(), -1, "text/plain");
    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes: storing twice for
    // one server, port and user leaves one item with the second password.
    SecretItem* item =
        secret_item_create_sync(collection.get(), &schema(), attributes, "stored by the test",
                                value, SECRET_ITEM_CREATE_REPLACE, nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (item == nullptr) {
        return false;
    }
    g_object_unref(item);
    return true;
}

bool SecretServiceSession::lock() {
    const Service service;
    if (!service) {
        return false;
    }
    const Owned<SecretCollection> collection = defaultCollection(service.get());
    if (!collection) {
        return false;
    }
    // The list borrows the pointer without taking a reference. g_list_free frees only the links,
    // and the collection goes with its Owned.
    GList* objects = g_list_append(nullptr, collection.get());
    const gint locked = secret_service_lock_sync(service.get(), objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    // The call returns how many objects were locked. One was passed, so only 1 means success.
    return locked == 1;
}

}  // namespace textrel::test
