#pragma once

#include <gtest/gtest.h>

#include <optional>

#include <QtTest/QTest>

#include "l10n/app_localizations.h"
#include "net/api_error.h"
#include "testing/fake_http_server.h"

namespace vk::net {

inline const QString kToken = QStringLiteral("tok-5e3f0c1d9a7b");

// Runs one call of a REST client and waits for its callback; the deadline
// only ends a call that hangs.
template <typename T, typename Start>
ApiResult<T> await(Start start, int deadlineMs = 30000) {
    std::optional<ApiResult<T>> result;
    start([&](ApiResult<T> r) { result.emplace(std::move(r)); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, deadlineMs)) {
        ADD_FAILURE() << "the call did not complete";
        return std::make_shared<const ApiError>(ApiError::Kind::Network, QStringLiteral("no answer"));
    }
    return std::move(*result);
}

// Chooses the catalogue for one test and restores Japanese afterwards.
class LanguageScope {
public:
    explicit LanguageScope(l10n::Language language) { l10n::rememberLanguage(language); }
    ~LanguageScope() { l10n::rememberLanguage(l10n::Language::Ja); }
};

}  // namespace vk::net
