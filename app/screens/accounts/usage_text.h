#pragma once

#include <optional>

#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

namespace vk::l10n {
class AppLocalizations;
}

// How an account's usage record (GET /accounts/{id}/usage) reads: one line
// for the status bar, several for its tooltip.
namespace vk::screens {

using UsageRecord = nlohmann::ordered_json;

// "5h 72% left / 7d 40% left", or the status's word ("Not fetched" without
// a record or without windows).
QString usageLabel(const l10n::AppLocalizations& l10n, const UsageRecord* record);

// The label, the time of the figures, and each window's reset time, one a
// line, moments in local time as YYYY-MM-DD HH:MM:SS.
QString usageDetails(const l10n::AppLocalizations& l10n, const UsageRecord* record);

// value written with `decimals` decimals, a half rounding away from zero,
// from its shortest decimal form (so 72.5 gives 73 and 0.15 gives 0.2).
QString roundedText(double value, int decimals);

}  // namespace vk::screens
