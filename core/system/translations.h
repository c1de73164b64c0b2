#pragma once

// Where the program's catalogues lie and which language they give: the
// core's and textrel-send's (gettext's .mo, core/text/translate.h) and the
// window's (Qt's .qm). Like the plugins (plugin_path.h), the installed
// program takes those of the prefix it was configured for, and a program run
// from the build tree the build tree's.

#include <filesystem>
#include <string>

namespace textrel {

// Binds the texts' domain to its folder, its texts given in UTF-8 whatever
// the locale's character set, as the program's own texts are. After
// setlocale(), before the first text.
void startTranslations();

// The language of the catalogue gettext takes for the user's LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG ("en"), or empty when the texts stay in their
// Russian source (Russian, C, POSIX, a language without a catalogue). The
// window takes its own catalogue by it, so that a box never mixes two.
std::string translatedLanguage();

// The folder of the window's catalogues, textrel_<language>.qm.
std::filesystem::path windowCatalogueFolder();

}  // namespace textrel
