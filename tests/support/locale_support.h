#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "tests/support/file_support.h"

namespace textrel::test {

// Sets the category to a locale such as "ru_RU.UTF-8". A machine without the
// compiled locale gets one of the test's own in the folder, and LOCPATH then
// names the folder; false, with LOCPATH unset, when the locale cannot be had.
inline bool useLocale(int category, const std::string& name, const TempDir& folder) {
    if (::setlocale(category, name.c_str()) != nullptr) {
        return true;
    }
    const std::size_t dot = name.find('.');
    const std::string build = "localedef -i " + name.substr(0, dot) + " -f " +
                              name.substr(dot + 1) + " '" + (folder / name).string() +
                              "' >/dev/null 2>&1";
    [[maybe_unused]] const int warnings = std::system(build.c_str());
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    if (::setlocale(category, name.c_str()) != nullptr) {
        return true;
    }
    ::unsetenv("LOCPATH");
    return false;
}

}  // namespace textrel::test
