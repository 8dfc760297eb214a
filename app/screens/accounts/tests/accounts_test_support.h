/*
 * Shared values and helpers for the account tests: builders for the JSON the fake server returns,
 * a parser for what it received, a language switch and a mouse click.
 */
#pragma once

#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "testing/fake_http_server.h"

namespace vk::screens::test {

using Json = nlohmann::ordered_json;
using testing::FakeHttpServer;

// An upper limit only: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 20000;
inline const QString kToken = QStringLiteral("tok-0b5e66a2");

inline const char* kWork = "0d9a3c1e-0000-4000-8000-000000000001";
inline const char* kHome = "0d9a3c1e-0000-4000-8000-000000000002";
inline const char* kCodex = "0d9a3c1e-0000-4000-8000-000000000003";

inline QByteArray bytes(const Json& json) { return QByteArray::fromStdString(json.dump()); }
inline Json bodyOf(const FakeHttpServer::Request& r) { return Json::parse(r.body.toStdString()); }
inline Json accountJson(const char* id, const char* provider, const char* label) {
    return Json{{"id", id}, {"provider", provider}, {"label", label}};
}
inline FakeHttpServer::Response json(const Json& body) { return {200, bytes(body)}; }

// Leaving the scope sets Japanese, not the language that was set before, so scopes must not be
// nested.
class LanguageScope {
public:
    explicit LanguageScope(l10n::Language language) { l10n::rememberLanguage(language); }
    ~LanguageScope() { l10n::rememberLanguage(l10n::Language::Ja); }
};

// Sends a real mouse event to the widget's centre, so the widget must be laid out first.
inline void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

}  // namespace vk::screens::test
