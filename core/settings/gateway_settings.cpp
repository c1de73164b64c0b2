#include "core/settings/gateway_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "core/files/data_file.h"
#include "core/system/posix_file.h"
#include "core/text/ascii.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"
#include "core/text/word_list.h"

namespace textrel {
namespace {

constexpr std::string_view kExpectedAddress =
    N_("ожидается https://узел[:порт], http://узел[:порт] или узел[:порт]");

// Far more than two lines and their comments; a larger file is not ours.
constexpr std::size_t kMaxFileSize = 64 * 1024;

// What the sources have set so far, by the gateways' order.
using Found = std::vector<std::optional<GatewayHost>>;
using FoundDelays = std::vector<std::optional<std::chrono::seconds>>;

// Whole seconds from 0 to kMaxGatewayDelay, digits only.
std::optional<std::chrono::seconds> parseDelay(std::string_view value) {
    if (value.empty() || value.size() > 4 ||
        value.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::chrono::seconds delay{std::stoi(std::string(value))};
    if (delay > kMaxGatewayDelay) {
        return std::nullopt;
    }
    return delay;
}

// What a line of the file must be: "ожидается KEY = АДРЕС или KEY = АДРЕС".
std::string expectedLine(std::span<const GatewaySource> gateways) {
    std::vector<std::string> lines;
    for (const GatewaySource& gateway : gateways) {
        // TRANSLATORS: a line of gateways.conf; %1 is its key, "fonex".
        lines.push_back(fill(_("%1 = АДРЕС"), {gateway.key}));
    }
    // TRANSLATORS: %1 lists the lines, "fonex = АДРЕС или megacom = АДРЕС".
    return fill(_("ожидается %1"), {wordList(lines, _(" или "))});
}

// Far more than an address; a longer value is shown cut, so that a runaway
// variable does not flood the terminal.
constexpr std::size_t kShownValueLimit = 100;

// Bytes from a setting as the user may see them, so that a hostile value
// reaches no terminal raw, and an invisible character is seen.
std::string printable(std::string_view bytes) {
    return escapedText(bytes, {.invisibles = true});
}

std::string quotedValue(std::string_view bytes) {
    return '"' +
           escapedText(bytes, {.invisibles = true, .quotes = true, .limit = kShownValueLimit}) +
           '"';
}

// What the address should be, or why its name could not be read.
std::string expectedAddress(const std::string& fault) {
    return fault.empty() ? std::string(_(kExpectedAddress)) : fault;
}

// A file and a line of it, as an error names them.
std::string place(const std::string& path, std::size_t line) {
    // TRANSLATORS: %1 is a settings file, %2 the number of a line in it.
    return fill(_("%1, строка %2"), {printable(path), std::to_string(line)});
}

// Checks the whole file and fills `found` from it where nothing is set yet.
// Returns the first fault, or an empty text.
std::string takeFile(const std::string& path, std::string_view text,
                     std::span<const GatewaySource> gateways, Found& found, FoundDelays& delays) {
    Found fromFile(gateways.size());
    FoundDelays delaysFromFile(gateways.size());
    std::vector<std::size_t> seenOn(gateways.size(), 0);
    std::vector<std::size_t> delaySeenOn(gateways.size(), 0);
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A CR LF line ends in CR.
        const std::string_view line =
            ascii::trimBlanks(raw.ends_with('\r') ? raw.substr(0, raw.size() - 1) : raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return fill(_("Нет знака «=» в %1: %2; %3"),
                        {place(path, lineNumber), quotedValue(line), expectedLine(gateways)});
        }
        const std::string_view key = ascii::trimBlanks(line.substr(0, equals));
        const std::string_view value = ascii::trimBlanks(line.substr(equals + 1));
        const bool delay = key.ends_with(kGatewayDelaySuffix);
        const std::string_view gateway =
            delay ? key.substr(0, key.size() - kGatewayDelaySuffix.size()) : key;
        std::size_t slot = 0;
        while (slot < gateways.size() && gateways[slot].key != gateway) {
            ++slot;
        }
        if (slot < gateways.size() && delay) {
            if (delaySeenOn[slot] != 0) {
                return fill(_("Пауза шлюза %1 задана дважды в %2, строки %3 и %4; оставьте одну из "
                              "них"),
                            {gateway, printable(path), std::to_string(delaySeenOn[slot]),
                             std::to_string(lineNumber)});
            }
            delaySeenOn[slot] = lineNumber;
            delaysFromFile[slot] = parseDelay(value);
            if (!delaysFromFile[slot]) {
                return fill(_("Неверная пауза шлюза в %1: %2; ожидается число секунд от 0 до %3"),
                            {place(path, lineNumber), quotedValue(value),
                             std::to_string(kMaxGatewayDelay.count())});
            }
            continue;
        }
        if (slot == gateways.size()) {
            return fill(_("Неизвестный шлюз в %1: %2; %3"),
                        {place(path, lineNumber), quotedValue(key), expectedLine(gateways)});
        }
        if (seenOn[slot] != 0) {
            return fill(
                _("Шлюз %1 задан дважды в %2, строки %3 и %4; оставьте одну из них"),
                {key, printable(path), std::to_string(seenOn[slot]), std::to_string(lineNumber)});
        }
        seenOn[slot] = lineNumber;
        std::string fault;
        fromFile[slot] = parseGatewayAddress(value, fault);
        if (!fromFile[slot]) {
            return fill(_("Неверный адрес шлюза в %1: %2; %3"),
                        {place(path, lineNumber), quotedValue(value), expectedAddress(fault)});
        }
    }
    for (std::size_t slot = 0; slot < gateways.size(); ++slot) {
        if (!found[slot] && fromFile[slot]) {
            found[slot] = std::move(fromFile[slot]);
        }
        if (!delays[slot] && delaysFromFile[slot]) {
            delays[slot] = delaysFromFile[slot];
        }
    }
    return {};
}

constexpr std::string_view kUserFileShown = "~/.config/textrel/gateways.conf";

// A gateway that only has the build's placeholder: a setting that is missing,
// and where to put it.
std::string unsetText(const GatewaySource& slot, std::string_view placeholder,
                      const std::string& file) {
    // TRANSLATORS: %1 is the gateway (FONEX), %2 the build's placeholder
    // address, %3 the settings file, %4 the gateway's key in it (fonex), %5
    // its variable (TEXTREL_FONEX_HOST).
    return fill(_("Не задан адрес шлюза %1 (в сборке лишь образец «%2»): впишите его в %3 "
                  "строкой «%4 = https://узел[:порт]» или задайте %5"),
                {slot.name, printable(placeholder), printable(file), slot.key, slot.variable});
}

// False for an empty text as well, which lets callers turn an unset variable into "" and treat
// unset, empty and relative alike.
bool isAbsolute(std::string_view path) {
    return path.starts_with('/');
}

// Trailing slashes go first, so "/etc/xdg/" gives "/etc/xdg/textrel/gateways.conf" and "/" gives
// "/textrel/gateways.conf", neither with a doubled slash.
std::string settingsFileIn(std::string_view folder) {
    while (folder.ends_with('/')) {
        folder.remove_suffix(1);
    }
    return std::string(folder) + "/textrel/gateways.conf";
}

// The file, or its folder, is a link to nothing: a name the user made, so
// the setting is broken, not missing.
bool danglingLink(const std::string& path) {
    // Meaningful only after open() has failed with ENOENT. lstat() does not follow the last link,
    // so its success here means that the name exists and its target does not.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        return true;  // open() found nothing at its end
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return false;
    }
    // Only the immediate folder is looked at. An ordinary folder without the file is no link, so
    // the answer is false and the file counts as missing.
    const std::string folder = path.substr(0, slash);
    return ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
           ::stat(folder.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

std::string gatewaySettingsHelp(std::span<const GatewaySource> gateways) {
    std::vector<std::string> variables;
    std::string builtIn;
    std::vector<std::string> lines;
    std::vector<std::string> delayLines;
    for (const GatewaySource& gateway : gateways) {
        variables.emplace_back(gateway.variable);
        delayLines.push_back(
            fill(_("«%1 = N»"), {std::string(gateway.key) + std::string(kGatewayDelaySuffix)}));
        builtIn += (builtIn.empty() ? "" : ", ") + std::string(gateway.name) + " " +
                   std::string(gateway.builtIn);
        lines.push_back(fill(_("«%1 = АДРЕС»"), {gateway.key}));
    }
    // TRANSLATORS: %1 lists the gateways' variables, %2 the build's addresses
    // ("FONEX sms.fonex.example, MEGACOM www.megacom.example"), %3 the lines
    // of gateways.conf.
    return fill(_("Адрес шлюза: https://узел[:порт], http://узел[:порт] или узел[:порт]\n"
                  "(без порта 443 для https, иначе 80; адрес IPv6 в скобках: https://[::1]:8443;\n"
                  "имя узла можно писать и кириллицей: https://смс.пример.кг).\n"
                  "Для каждого шлюза берётся первый найденный адрес:\n"
                  "  1. переменная окружения %1;\n"
                  "  2. $XDG_CONFIG_HOME/textrel/gateways.conf (по умолчанию ~/.config);\n"
                  "  3. textrel/gateways.conf в папках $XDG_CONFIG_DIRS по порядку\n"
                  "     (по умолчанию /etc/xdg);\n"
                  "  4. адрес сборки: %2\n"
                  "     (адрес в домене .example лишь образец: отправка на него остановится).\n"
                  "В файле строки %3, пробелы вокруг «=» не\n"
                  "важны; пустые строки и строки, что начинаются с «#», пропускаются. Неверный\n"
                  "адрес, неизвестное имя или строка без «=» останавливают отправку.\n"),
                {wordList(variables, _(" или ")), builtIn, wordList(lines, _(" и "))}) +
           // TRANSLATORS: %1 lists the pause lines of gateways.conf, %2 the
           // longest pause, %3 the pause without a line.
           fill(_("Строки %1 задают паузу в секундах\n(0-%2, по умолчанию %3) между отправками "
                  "из очереди на этот шлюз.\n"),
                {wordList(delayLines, _(" и ")), std::to_string(kMaxGatewayDelay.count()),
                 std::to_string(kDefaultGatewayDelay.count())});
}

std::optional<std::string> userSettingsFile(const EnvironmentLookup& environment) {
    const std::string configHome = environment("XDG_CONFIG_HOME").value_or("");
    if (isAbsolute(configHome)) {
        return settingsFileIn(configHome);
    }
    if (const std::string home = environment("HOME").value_or(""); isAbsolute(home)) {
        return settingsFileIn(home + "/.config");
    }
    return std::nullopt;
}

std::vector<std::string> gatewaySettingsFiles(const EnvironmentLookup& environment) {
    std::vector<std::string> files;
    if (std::optional<std::string> user = userSettingsFile(environment)) {
        files.push_back(std::move(*user));
    }
    // `rest` and `folder` below are views into this string, so it has to outlive the loop.
    std::string dirs = environment("XDG_CONFIG_DIRS").value_or("");
    if (dirs.empty()) {
        dirs = "/etc/xdg";
    }
    std::string_view rest = dirs;
    // Each turn takes the text up to the next colon, and the last entry has none after it.
    // "/a::b:/c" yields "/a", "", "b" and "/c", of which "/a" and "/c" become paths. If no entry
    // is absolute, no system file is looked for; /etc/xdg does not step in.
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Relative entries are to be ignored, as are the empty ones.
        if (isAbsolute(folder)) {
            files.push_back(settingsFileIn(folder));
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return files;
}

GatewaySettings readGatewaySettings(const EnvironmentLookup& environment,
                                    const SettingsFileReader& readFile,
                                    std::span<const GatewaySource> gateways) {
    GatewaySettings settings;
    Found found(gateways.size());
    FoundDelays delays(gateways.size());
    for (std::size_t slot = 0; slot < gateways.size(); ++slot) {
        // An empty variable counts as unset, as the XDG variables do.
        const std::optional<std::string> value = environment(gateways[slot].variable);
        if (!value || value->empty()) {
            continue;
        }
        std::string fault;
        found[slot] = parseGatewayAddress(*value, fault);
        if (!found[slot]) {
            settings.error =
                fill(_("Неверный адрес шлюза в %1: %2; %3"),
                     {gateways[slot].variable, quotedValue(*value), expectedAddress(fault)});
            return settings;
        }
    }
    const auto missing = [&found] {
        return std::any_of(found.begin(), found.end(), [](const auto& host) { return !host; });
    };
    if (missing()) {
        for (const std::string& path : gatewaySettingsFiles(environment)) {
            const SettingsFile file = readFile(path);
            if (file.status == SettingsFile::Status::Unreadable) {
                settings.error = fill(_("Адреса шлюзов не прочитаны: %1"), {printable(file.error)});
                return settings;
            }
            if (file.status == SettingsFile::Status::Read) {
                settings.error = takeFile(path, file.text, gateways, found, delays);
                if (!settings.error.empty()) {
                    return settings;
                }
            }
            if (!missing()) {
                break;
            }
        }
    }
    const std::string file = userSettingsFile(environment).value_or(std::string(kUserFileShown));
    for (std::size_t slot = 0; slot < gateways.size(); ++slot) {
        settings.delays.push_back(delays[slot].value_or(kDefaultGatewayDelay));
        if (found[slot]) {
            settings.hosts.push_back(std::move(*found[slot]));
            settings.unset.emplace_back();
            continue;
        }
        // The build's default, checked when the build was compiled.
        GatewayHost builtIn = parseGatewayHost(gateways[slot].builtIn);
        settings.unset.push_back(isPlaceholderHost(builtIn.host)
                                     ? unsetText(gateways[slot], builtIn.host, file)
                                     : std::string());
        settings.hosts.push_back(std::move(builtIn));
    }
    return settings;
}

namespace {

std::string danglingText(const std::string& path) {
    return fill(_("не удалось открыть файл «%1»: ссылка ведёт к тому, чего нет"), {path});
}

// The user's file, found and opened by the data files' rule: another user's
// file would choose where the messages go.
FileDescriptor openUserFile(const std::string& path, SettingsFile& file) {
    std::optional<DataPlace> place;
    try {
        place.emplace(path);
        FileDescriptor fd = openDataFile(*place, DataFileUse::Read);
        if (!fd && place->dangling()) {
            file.status = SettingsFile::Status::Unreadable;
            file.error = danglingText(path);
        }
        return fd;
    } catch (const UntrustedFileError& error) {
        // Its text, in the middle of a line as the others: "не удалось ...".
        file.status = SettingsFile::Status::Unreadable;
        file.error = error.what();
        if (file.error.starts_with("Не ")) {
            file.error.replace(0, std::string_view("Н").size(), "н");
        } else if (!file.error.empty()) {
            file.error.front() = ascii::lower(file.error.front());
        }
    } catch (const FileError& error) {
        const int code = error.code().value();
        if (code != ENOTDIR) {
            file.status = SettingsFile::Status::Unreadable;
            file.error = code == EISDIR || code == EINVAL
                             ? fill(_("файл «%1» не обычный файл"), {path})
                             : fileErrorText(code, _("не удалось открыть файл"), path);
        }
    }
    return {};
}

FileDescriptor openSystemFile(const std::string& path, SettingsFile& file) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold the send.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        const int error = errno;
        if (error == ENOTDIR || (error == ENOENT && !danglingLink(path))) {
            return fd;
        }
        file.status = SettingsFile::Status::Unreadable;
        file.error = error == ENOENT ? danglingText(path)
                                     : fileErrorText(error, _("не удалось открыть файл"), path);
    }
    return fd;
}

}  // namespace

SettingsFile readSettingsFile(const std::string& path, SettingsFileOwner owner) {
    SettingsFile file;
    const FileDescriptor fd =
        owner == SettingsFileOwner::User ? openUserFile(path, file) : openSystemFile(path, file);
    if (!fd) {
        return file;  // missing, or unreadable with the reason
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        file.status = SettingsFile::Status::Unreadable;
        file.error = fileErrorText(errno, _("не удалось прочитать файл"), path);
        return file;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxFileSize)) {
        file.status = SettingsFile::Status::Unreadable;
        file.error = fill(
            S_ISREG(info.st_mode) ? _("файл «%1» больше 64 КиБ") : _("файл «%1» не обычный файл"),
            {path});
        return file;
    }
    std::string bytes(kMaxFileSize + 1, '\0');
    const ssize_t size = readFully(fd.get(), bytes.data(), bytes.size());
    if (size < 0 || static_cast<std::size_t>(size) > kMaxFileSize) {
        file.status = SettingsFile::Status::Unreadable;
        file.error = size < 0 ? fileErrorText(errno, _("не удалось прочитать файл"), path)
                              : fill(_("файл «%1» больше 64 КиБ"), {path});
        return file;
    }
    bytes.resize(static_cast<std::size_t>(size));
    file.status = SettingsFile::Status::Read;
    file.text = std::move(bytes);
    return file;
}

GatewaySettings loadGatewaySettings(std::span<const GatewaySource> gateways) {
    const EnvironmentLookup environment = [](std::string_view name) -> std::optional<std::string> {
        if (const char* value = std::getenv(std::string(name).c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    };
    const std::optional<std::string> userFile = userSettingsFile(environment);
    const SettingsFileReader reader = [&userFile](const std::string& path) {
        return readSettingsFile(
            path, path == userFile ? SettingsFileOwner::User : SettingsFileOwner::System);
    };
    return readGatewaySettings(environment, reader, gateways);
}

}  // namespace textrel
