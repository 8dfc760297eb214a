/*
 * Turns an account's usage JSON into a short label and a longer multi-line text. Small readers
 * give nothing for a key that is missing, null or of the wrong type, so an odd record loses parts
 * of its text instead of throwing. The label comes from the status or else from the usable
 * windows, and the details start with that label and add times. Shares and window lengths both go
 * through roundedText.
 */
#include "screens/accounts/usage_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <QtCore/QDateTime>
#include <QtCore/QStringList>
#include <nlohmann/json.hpp>

#include "l10n/app_localizations.h"

namespace vk::screens {
namespace {

// The pointer leads into object, so it holds only while the record lives unchanged. A non-object,
// a missing key and a null all give nullptr.
const UsageRecord* member(const UsageRecord& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<double> numberAt(const UsageRecord& object, const char* key) {
    const UsageRecord* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// A number with a fraction part, such as 1.5, gives nothing rather than being cut. Unsigned values
// are checked first, because one above the qint64 maximum would turn negative in the cast.
std::optional<qint64> integerAt(const UsageRecord& object, const char* key) {
    const UsageRecord* v = member(object, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    return v->get<qint64>();
}

QString textAt(const UsageRecord& object, const char* key) {
    const UsageRecord* v = member(object, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// The windows with a share; anything else in the list says nothing.
QList<const UsageRecord*> windowsOf(const UsageRecord& record) {
    // These point into record and must not outlive it. Callers may read used_percent from each
    // without a further check.
    QList<const UsageRecord*> out;
    const UsageRecord* windows = member(record, "windows");
    if (!windows || !windows->is_array()) return out;
    for (const UsageRecord& w : *windows)
        if (numberAt(w, "used_percent")) out << &w;
    return out;
}

// Ends in a space so that the share can follow directly; an unknown length gives an empty string.
// 45 gives "45m ", 90 "1.5h ", 120 "2h " and 2160 "2d ".
QString duration(const UsageRecord& window) {
    const std::optional<double> m = numberAt(window, "window_minutes");
    if (!m) return {};
    if (*m < 60) return roundedText(*m, 0) + QStringLiteral("m ");
    if (*m >= 1440) return roundedText(*m / 1440, 0) + QStringLiteral("d ");
    const bool whole = std::fmod(*m, 60.0) == 0.0;
    return roundedText(*m / 60, whole ? 0 : 1) + QStringLiteral("h ");
}

// Seconds that still fit in milliseconds.
constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000;

QString moment(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// decimals must not be negative, as it is cast to an unsigned size.
QString roundedText(double value, int decimals) {
    if (!std::isfinite(value)) return QString::number(value);
    // The shortest decimal digits that read back as the value, then rounded
    // on those digits, so the binary error of 0.15 does not decide.
    char buffer[400];
    // The sign is left off here and added at the end, so a half rounds away from zero on both
    // sides. The largest double has 309 digits in fixed form, which fits the buffer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc()) return QString::number(value, 'f', decimals);
    std::string digits(buffer, end);
    std::string whole = digits, fraction;
    if (const auto dot = digits.find('.'); dot != std::string::npos) {
        whole = digits.substr(0, dot);
        fraction = digits.substr(dot + 1);
    }
    // Padding makes sure the digit after the last kept one exists: 72 is written without a point,
    // so its fraction becomes "0".
    fraction.resize(std::max<std::size_t>(fraction.size(), static_cast<std::size_t>(decimals) + 1), '0');
    // This one digit settles the rounding. For 0.15 with one decimal the fraction is "15", its
    // second digit is 5, and the kept "01" becomes "02", read as 0.2.
    const bool up = fraction[static_cast<std::size_t>(decimals)] >= '5';
    std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(decimals));
    if (up) {
        // Carries through trailing nines. 9.95 with one decimal keeps "99", which turns to "00"
        // and then gets a leading 1: "100", split below as 10.0.
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    // The point is placed by counting from the right, since a carry may have added a digit on the
    // left.
    std::string out = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
    if (decimals > 0) out += '.' + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
    // Tested after rounding, so -0.4 without decimals gives "0" and not "-0".
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero) out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

QString usageLabel(const l10n::AppLocalizations& l10n, const UsageRecord* record) {
    const QString notFetched = l10n.pick("未取得", "Not fetched");
    if (!record) return notFetched;
    const QString status = textAt(*record, "status");
    // These three statuses win over any windows in the record. Any other status goes on to the
    // windows, and reads as not fetched if there are none.
    if (status == QStringLiteral("login_required")) return l10n.pick("ログインが必要", "Sign in required");
    if (status == QStringLiteral("error")) return l10n.pick("取得できません", "Unavailable");
    if (status == QStringLiteral("stale")) return l10n.pick("更新待ち", "Awaiting update");
    const QList<const UsageRecord*> windows = windowsOf(*record);
    if (windows.isEmpty()) return notFetched;

    std::set<QString> buckets;
    for (const UsageRecord* w : windows) buckets.insert(textAt(*w, "bucket"));
    // Distinct names count, not windows: two windows of "claude" need no name, while "codex" and
    // "codex_other" do.
    const bool showBucket = buckets.size() >= 2;
    QStringList parts;
    for (const UsageRecord* w : windows) {
        QString part = showBucket ? textAt(*w, "bucket") + QLatin1Char(' ') : QString();
        part += duration(*w);
        // windowsOf kept only windows with this number, so the optional has a value.
        const QString left = roundedText(100 - *numberAt(*w, "used_percent"), 0);
        part += l10n.isJa() ? QStringLiteral("残り ") + left + QLatin1Char('%') : left + QStringLiteral("% left");
        parts << part;
    }
    return parts.join(QStringLiteral(" / "));
}

QString usageDetails(const l10n::AppLocalizations& l10n, const UsageRecord* record) {
    if (!record) return l10n.pick("未取得", "Not fetched");
    QStringList lines{usageLabel(l10n, record)};
    if (const auto updated = integerAt(*record, "updated_at_ms"))
        lines << l10n.pick("最終取得: ", "Last fetched: ") + moment(*updated);
    // resets_at is in seconds; one above kMaxSeconds would overflow when multiplied by 1000, so it
    // adds no line.
    for (const UsageRecord* w : windowsOf(*record))
        if (const auto resets = integerAt(*w, "resets_at"); resets && *resets <= kMaxSeconds)
            lines << textAt(*w, "bucket") + QStringLiteral(" · ") + l10n.pick("リセット: ", "Resets: ") +
                         moment(*resets * 1000);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace vk::screens
