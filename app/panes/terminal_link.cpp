#include "panes/terminal_link.h"

#include <array>

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>

namespace vk::panes {
namespace {

using Re = QRegularExpression;

// White space is any Unicode white space.
constexpr Re::PatternOptions kUnicode = Re::UseUnicodePropertiesOption;

const Re& urlPattern() {
    static const Re re(QStringLiteral(R"((?:https?|file)://[^\s<>"'`]+)"), kUnicode);
    return re;
}
const Re& quotedPattern() {
    static const Re re(QStringLiteral(R"(["'`]([^"'`\r\n]+)["'`])"), kUnicode);
    return re;
}
const Re& pathPattern() {
    static const Re re(QStringLiteral(R"([^\s<>"'`|()\[\]{}]+)"), kUnicode);
    return re;
}
const Re& trailingPunctuation() {
    static const Re re(QStringLiteral("[),;\u3002]+$"));
    return re;
}
// A line, or a line and a column, as compilers print them: the colon that
// ends "file:12:3:" belongs to the message, not to the path.
const Re& lineSuffix() {
    static const Re re(QStringLiteral(R"((?::\d+(?::\d+)?)?:$|:\d+(?::\d+)?$)"));
    return re;
}
const Re& bareFileName() {
    static const Re re(QStringLiteral(R"(^[^.\s]+\.[A-Za-z][A-Za-z0-9]{0,9}$)"), kUnicode);
    return re;
}

bool startsWithAny(const QString& s, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (s.startsWith(QLatin1String(p))) return true;
    return false;
}

// The local path of a file URL, or none for another host, an unparsable URL
// or escapes that do not decode to UTF-8.
std::optional<QString> fileUrlPath(const QString& candidate) {
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = utf8(bytes);
    if (utf8.hasError() || path.isEmpty()) return std::nullopt;
    return path;
}

enum class Verdict { link, skip, stop };

Verdict judge(QString candidate, QString& link) {
    candidate.remove(trailingPunctuation());
    if (candidate.isEmpty()) return Verdict::skip;
    if (startsWithAny(candidate, {"http://", "https://"})) {
        link = candidate;
        return Verdict::link;
    }
    if (candidate.startsWith(QLatin1String("file://"))) {
        // A file URL decides the search: another host is nothing to open.
        const std::optional<QString> path = fileUrlPath(candidate);
        if (!path) return Verdict::stop;
        link = *path;
        return Verdict::link;
    }
    candidate = withoutLineSuffix(candidate);
    if (startsWithAny(candidate, {"/", "~/", "./", "../"}) || candidate.contains(QLatin1Char('/')) ||
        bareFileName().match(candidate).hasMatch()) {
        link = candidate;
        return Verdict::link;
    }
    return Verdict::skip;
}

}  // namespace

QString withoutLineSuffix(const QString& link) {
    QString out = link;
    out.remove(lineSuffix());
    return out;
}

std::optional<QString> terminalLinkAt(const QString& text, int position) {
    if (position < 0 || position >= text.size()) return std::nullopt;
    struct Pattern {
        const Re& re;
        int group;  // the candidate's capture group
    };
    const std::array<Pattern, 3> patterns{{{urlPattern(), 0}, {quotedPattern(), 1}, {pathPattern(), 0}}};
    for (const Pattern& p : patterns) {
        for (auto it = p.re.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Matches come left to right: none after this one can hold it.
            if (m.capturedStart() > position) break;
            if (position >= m.capturedEnd()) continue;
            QString link;
            switch (judge(m.captured(p.group), link)) {
                case Verdict::link: return link;
                case Verdict::stop: return std::nullopt;
                case Verdict::skip: break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace vk::panes
