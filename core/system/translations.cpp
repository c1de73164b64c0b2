/*
 * Binds the gettext domain and finds folders and language of the catalogues, choosing build or
 * installed folders through runFromBuildTree(). The language is read from the catalogue gettext
 * actually picked, so startTranslations() has to come first.
 */
#include "core/system/translations.h"

#include <libintl.h>

#include <string_view>

#include "core/system/plugin_path.h"
#include "core/text/translate.h"

#if !defined(TEXTREL_INSTALLED_LOCALE_DIR) || !defined(TEXTREL_BUILD_LOCALE_DIR) || \
    !defined(TEXTREL_INSTALLED_CATALOGUE_DIR) || !defined(TEXTREL_BUILD_CATALOGUE_DIR)
#error "The build must say where the catalogues lie"
#endif

namespace textrel {

void startTranslations() {
    ::bindtextdomain(kTextDomain,
                     runFromBuildTree() ? TEXTREL_BUILD_LOCALE_DIR : TEXTREL_INSTALLED_LOCALE_DIR);
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string translatedLanguage() {
    // The translation of "" is the header of the catalogue gettext chose,
    // and "" itself when it chose none.
    const std::string_view header = ::dgettext(kTextDomain, "");
    constexpr std::string_view kField = "Language: ";
    std::size_t at = header.find(kField);
    // Only a match at the start of a line is the field. In "X-Language: en" the name is found at
    // 2, after a '-', so the search goes on from 3.
    while (at != std::string_view::npos && at != 0 && header[at - 1] != '\n') {
        at = header.find(kField, at + 1);
    }
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = header.substr(at + kField.size());
    return std::string(rest.substr(0, rest.find('\n')));
}

std::filesystem::path windowCatalogueFolder() {
    return runFromBuildTree() ? TEXTREL_BUILD_CATALOGUE_DIR : TEXTREL_INSTALLED_CATALOGUE_DIR;
}

}  // namespace textrel
