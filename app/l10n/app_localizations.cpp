/*
 * Holds the two catalogues, chooses between them by locale, and remembers one for the whole
 * process. Locales are reduced to a Language by languageOf, and of() turns that into one of two
 * static objects. The remember functions store its address, which appL10n and acceptLanguage then
 * read.
 */
#include "l10n/app_localizations.h"

#include <optional>
#include <stdexcept>

#include <QtCore/QLocale>

namespace vk::l10n {
namespace {

// Owns nothing: it points at one of the static catalogues, which live until the program ends. Null
// means that nothing was remembered yet.
const AppLocalizations* cached = nullptr;

std::optional<Language> languageOf(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Japanese: return Language::Ja;
    case QLocale::English: return Language::En;
    default: return std::nullopt;
    }
}

}  // namespace

const AppLocalizations& AppLocalizations::ja() {
    static const AppLocalizations catalogue(Language::Ja);
    return catalogue;
}

const AppLocalizations& AppLocalizations::en() {
    static const AppLocalizations catalogue(Language::En);
    return catalogue;
}

const AppLocalizations& AppLocalizations::of(Language language) {
    return language == Language::Ja ? ja() : en();
}

QString AppLocalizations::languageCode() const {
    return isJa() ? QStringLiteral("ja") : QStringLiteral("en");
}

QString AppLocalizations::pick(const char* ja, const char* en) const {
    return QString::fromUtf8(isJa() ? ja : en);
}

QString AppLocalizations::listSeparator(const QStringList& labels) const {
    return labels.join(isJa() ? QStringLiteral("、") : QStringLiteral(", "));
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale) {
    if (auto language = languageOf(locale)) return AppLocalizations::of(*language);
    throw std::invalid_argument("no catalogue for " + locale.name().toStdString());
}

// The order of the list decides: for fr-FR, ja-JP the first gives no language and is skipped, and
// the second returns Ja.
Language resolveSystemLanguage(const QStringList& preferredLanguages) {
    for (const QString& name : preferredLanguages)
        if (auto language = languageOf(QLocale(name))) return *language;
    return Language::En;
}

const AppLocalizations& appL10n() { return cached ? *cached : AppLocalizations::ja(); }

// An unsupported locale throws before the assignment, so the catalogue remembered earlier stays in
// use.
void rememberLocale(const QLocale& locale) { cached = &lookupAppLocalizations(locale); }

void rememberLanguage(Language language) { cached = &AppLocalizations::of(language); }

QString acceptLanguage() { return appL10n().languageCode(); }

}  // namespace vk::l10n
