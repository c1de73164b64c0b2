// textrel-send: the windows' sends, history and files from scripts and the
// terminal, on the same core and without Qt.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "core/files/data_place.h"
#include "core/system/translations.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace {

using textrel::_;
using textrel::fill;
using textrel::cli::CommandError;
using textrel::cli::InputError;

struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<std::string> dir;
    std::optional<std::string> format;
    std::optional<std::string> number;
    textrel::cli::Invocation invocation;
    std::vector<std::string> positional;  // the command's name first
    // The options given, of textrel::cli::Option, each with the name it was given by.
    std::vector<std::pair<unsigned, std::string>> given;
};

// Options may stand before or after the command and its arguments; "--" ends
// them, so that a message may begin with "--".
CommandLine parse(int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!optionsEnded && (argument == "-h" || argument == "-V" || argument == "-m")) {
            argument = argument == "-h" ? "--help" : argument == "-V" ? "--version" : "--message";
        }
        if (optionsEnded || !argument.starts_with("--")) {
            if (!textrel::isValidUtf8(argument)) {
                throw InputError(_("аргумент не в кодировке UTF-8"));
            }
            line.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto value = [&]() -> std::string {
            if (equals != std::string::npos) {
                return argument.substr(equals + 1);
            }
            if (i + 1 >= argc) {
                throw InputError(fill(_("параметру %1 нужно значение"), {name}));
            }
            return argv[++i];
        };
        const auto flag = [&](bool& set) {
            if (equals != std::string::npos) {
                throw InputError(fill(_("параметр %1 не принимает значения"), {name}));
            }
            set = true;
        };
        using namespace textrel::cli;
        if (name == "--help") {
            flag(line.help);
        } else if (name == "--version") {
            flag(line.version);
        } else if (name == "--proxy") {
            flag(line.invocation.useProxy);
            line.given.emplace_back(kProxyOption, name);
        } else if (name == "--verbose") {
            flag(line.invocation.verbose);
            line.given.emplace_back(kVerboseOption, name);
        } else if (name == "--dir") {
            line.dir = value();  // a path: any bytes
            line.given.emplace_back(kDirOption, name);
        } else if (name == "--split") {
            flag(line.invocation.split);
            line.given.emplace_back(kSplitOption, name);
        } else if (name == "--wait") {
            flag(line.invocation.wait);
            line.given.emplace_back(kWaitOption, name);
        } else if (name == "--message" || name == "--group") {
            // The message may be any text, "-" for standard input; checked as
            // the message argument is.
            const std::string text = value();
            if (!textrel::isValidUtf8(text)) {
                throw InputError(_("аргумент не в кодировке UTF-8"));
            }
            if (name == "--message") {
                if (line.invocation.message) {
                    throw InputError(_("сообщение указано дважды"));
                }
                line.invocation.message = text;
                line.given.emplace_back(kMessageOption, "-m");
            } else {
                // After the arguments so far: the command's name is not one.
                line.invocation.groups.emplace_back(
                    line.positional.empty() ? 0 : line.positional.size() - 1, text);
                line.given.emplace_back(kGroupOption, name);
            }
        } else if (name == "--format" || name == "--number") {
            const std::string text = value();
            if (!textrel::isValidUtf8(text)) {
                throw InputError(_("аргумент не в кодировке UTF-8"));
            }
            const bool format = name == "--format";
            (format ? line.format : line.number) = text;
            line.given.emplace_back(format ? kFormatOption : kNumberOption, name);
        } else {
            throw InputError(fill(_("неизвестный параметр %1"), {name}));
        }
    }
    return line;
}

// Only the sends take --verbose: their outcome line stands for every status,
// so a send refused before its post (its input, proxy.ini, the address book)
// names it too.
void sayRefusal(const textrel::cli::Invocation& invocation, textrel::SendOutcome outcome) {
    if (!invocation.verbose) {
        return;
    }
    const textrel::OutcomeView view = textrel::outcomeView(outcome);
    textrel::cli::printOut("outcome: " + std::string(view.keyword) + "\n");
}

int run(int argc, char** argv) {
    CommandLine line = parse(argc, argv);
    if (line.help) {
        return textrel::cli::printOut(textrel::cli::usageText());
    }
    if (line.version) {
        return textrel::cli::printOut("textrel-send " TEXTREL_VERSION "\n");
    }
    if (line.positional.empty()) {
        throw InputError(_("не указана команда"), _("textrel-send --help перечисляет команды"));
    }
    const textrel::cli::Command* command = textrel::cli::findCommand(line.positional.front());
    if (command == nullptr) {
        throw InputError(fill(_("неизвестная команда «%1»"), {line.positional.front()}),
                         _("textrel-send --help перечисляет команды"));
    }
    // An option the command does not take is refused, as an unknown one is.
    const unsigned options = textrel::cli::optionsOf(command->name);
    for (const auto& [option, name] : line.given) {
        if ((options & option) == 0) {
            throw InputError(
                fill(_("неизвестный параметр %1 для команды %2"), {name, command->name}),
                _("textrel-send --help перечисляет параметры команд"));
        }
    }
    textrel::cli::Invocation& invocation = line.invocation;
    for (const auto& given : line.given) {
        invocation.given |= given.first;
    }
    invocation.format = line.format.value_or("text");
    invocation.hasNumber = line.number.has_value();
    invocation.number = line.number.value_or("");
    if (line.dir) {
        std::error_code error;
        if (!std::filesystem::is_directory(*line.dir, error)) {
            throw InputError(_("папка не найдена"), *line.dir);
        }
        invocation.paths = textrel::DataPaths::in(*line.dir);
    }
    invocation.command = command;
    invocation.arguments.assign(line.positional.begin() + 1, line.positional.end());
    try {
        return command->run(invocation);
    } catch (const CommandError& error) {
        sayRefusal(invocation, error.status() == textrel::kSettingWrong
                                   ? textrel::SendOutcome::SettingWrong
                                   : textrel::SendOutcome::InputRefused);
        throw;
    } catch (const textrel::UntrustedFileError& error) {
        // Any command's data file that is another user's: the send's row for it.
        sayRefusal(invocation, textrel::SendOutcome::FileRefused);
        const textrel::OutcomeView view = textrel::outcomeView(textrel::SendOutcome::FileRefused);
        throw CommandError(view.status, error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The date and time of the history in the user's formats, as the windows
    // write them, and the texts in the user's language.
    std::setlocale(LC_ALL, "");
    textrel::startTranslations();
    // A write past a file-size limit then fails with EFBIG, which is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const CommandError& error) {
        textrel::cli::complain(error.what(), error.reason());
        return error.status();
    } catch (const std::exception& error) {
        textrel::cli::complain(error.what());
        return textrel::kNotDelivered;
    }
}
