/*
 * Checks that languages set by the process come back unchanged, and that otherwise they follow
 * LANG in the system's locale files. etc/locale.conf goes before etc/default/locale. The value
 * loses its quotes, encoding and modifier, and the underscore becomes a hyphen.
 */
#include "macos/PreferredLanguages.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

namespace {

using Languages = std::vector<std::string>;

TEST(PreferredLanguages, AreWhatTheProcessSet) {
    testsupport::ScopedPreferredLanguages scoped({"pt-BR", "en"});
    EXPECT_EQ(macos::preferredLanguages(), (Languages{"pt-BR", "en"}));
}

TEST(PreferredLanguages, DefaultToTheSystemsLocale) {
    // For example, "de_DE.UTF-8" in quotes becomes de-DE, and fr_CA@euro becomes fr-CA. The C
    // locale names no language and gives an empty list, as does LANGUAGE=en, since the key has to
    // be LANG exactly.
    const struct {
        const char* localeConf;     // nullptr: absent
        const char* defaultLocale;  // nullptr: absent
        Languages expected;
    } cases[] = {
        {"LANG=pt_BR.UTF-8\n", "LANG=de_DE.UTF-8\n", {"pt-BR"}},
        {nullptr, "# set by the installer\nLANG=\"de_DE.UTF-8\"\n", {"de-DE"}},
        {nullptr, "LANG=fr_CA@euro\n", {"fr-CA"}},
        {"LANG=C.UTF-8\n", nullptr, {}},
        {nullptr, "LANGUAGE=en\n", {}},
        {nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        testsupport::TempDir root;
        if (c.localeConf != nullptr) {
            root.write("etc/locale.conf", c.localeConf);
        }
        if (c.defaultLocale != nullptr) {
            root.write("etc/default/locale", c.defaultLocale);
        }
        testsupport::ScopedSystemRoot scoped(root.path());
        // Needed in each case, so that the next call works from the new root and not from a list
        // set or found earlier.
        macos::resetPreferredLanguages();
        EXPECT_EQ(macos::preferredLanguages(), c.expected) << (c.localeConf ? c.localeConf : c.defaultLocale ? c.defaultLocale : "none");
    }
}

}  // namespace
