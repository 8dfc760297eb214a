/*
 * Renders Markdown into a styled QTextDocument without loading any resource, and shows it in a
 * browser widget that hands link clicks to a callback. The text goes through four steps whose
 * order matters: images without alt text are labelled in the source, Qt parses the result, image
 * objects are replaced by text, and fonts, colours and spacing are laid over what remains.
 * Resource requests are answered with nothing in both the document and the view.
 */
#include "widgets/markdown_view.h"

#include <array>

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>

#include "platform/shortcut_policy.h"
#include "theme/fonts.h"

namespace vk::widgets {
namespace {

// Indexed by heading level minus one.
constexpr std::array<int, 6> kHeadingPixelSizes = {18, 16, 14, 13, 12, 12};
constexpr int kSemibold = 600;
constexpr int kCodePixelSize = 12;
constexpr double kQuoteOpacity = 0.85;
constexpr int kQuoteIndent = 8;
// Space between blocks: above a heading, and under paragraphs, code and
// quotes (list items stay close together).
constexpr int kHeadingTop = 12;
constexpr int kHeadingBottom = 4;
constexpr int kBlockBottom = 8;
constexpr int kListItemBottom = 2;

const auto kMarkdownFeatures =
    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);

// The parser makes no image at all of one without alt text, so its address
// would vanish with it: such an image gets its address as its alt text,
// outside code (fenced, indented and inline), where it is text as it stands.
QString labelBareImages(const QString& markdown) {
    // Matches an image with blank alt text up to the end of its address, which is captured either
    // in angle brackets or as a run without spaces and parentheses.
    static const QRegularExpression bare(QStringLiteral(R"(!\[\s*\]\(\s*(<[^>\n]*>|[^\s()]+))"));
    static const QRegularExpression fence(QStringLiteral(R"(^ {0,3}(`{3,}|~{3,}))"));
    // As alt text the address is Markdown: its punctuation must stay literal.
    auto escaped = [](const QString& text) {
        QString out;
        for (QChar c : text) {
            // Markdown allows a backslash escape only before ASCII punctuation, so other
            // characters are left alone: a_b.png becomes a\_b\.png.
            if (c.unicode() < 0x80 && (c.isPunct() || c.isSymbol())) out += QLatin1Char('\\');
            out += c;
        }
        return out;
    };
    QStringList lines = markdown.split(QLatin1Char('\n'));
    // The marker that opened the current fenced block; empty outside one.
    QString openFence;
    bool previousBlank = true;
    bool previousIndented = false;
    for (QString& line : lines) {
        const bool blank = line.trimmed().isEmpty();
        const QRegularExpressionMatch fenceMatch = fence.match(line);
        if (!openFence.isEmpty()) {
            // A fence is closed by the same character in a run at least as long: four backticks
            // close three, tildes do not.
            if (fenceMatch.hasMatch() && fenceMatch.captured(1).startsWith(openFence)) openFence.clear();
            continue;
        }
        if (fenceMatch.hasMatch()) {
            openFence = fenceMatch.captured(1);
            continue;
        }
        const bool indented = !blank && (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t')));
        // An indented line right after a paragraph's text continues that paragraph, so it counts
        // as code only after a blank line or more code.
        const bool indentedCode = indented && (previousBlank || previousIndented);
        // Blank lines do not end indented code.
        previousIndented = indentedCode || (previousIndented && blank);
        previousBlank = blank;
        if (indentedCode || !line.contains(QLatin1String("!["))) continue;
        QString out;
        for (qsizetype i = 0; i < line.size();) {
            const QChar c = line[i];
            // An escaped character is copied together with its backslash, so it can open neither a
            // code span nor an image.
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                out += line.mid(i, 2);
                i += 2;
                continue;
            }
            if (c == QLatin1Char('`')) {
                qsizetype run = 0;
                while (i + run < line.size() && line[i + run] == QLatin1Char('`')) ++run;
                const QString ticks(run, QLatin1Char('`'));
                qsizetype end = line.indexOf(ticks, i + run);
                // Only a run of the same length closes the span.
                while (end >= 0 && end + run < line.size() && line[end + run] == QLatin1Char('`'))
                    end = line.indexOf(ticks, end + run + 1);
                // Without a closing run the backticks are plain text: only they are copied, and
                // the scan goes on behind them. Otherwise the whole span is copied, as with
                // ``a`b``, where the single backtick does not close it.
                const qsizetype stop = end < 0 ? i + run : end + run;
                out += line.mid(i, stop - i);
                i = stop;
                continue;
            }
            // The match is anchored at this position; otherwise it could find a later image and
            // skip the text in between.
            const QRegularExpressionMatch image = c == QLatin1Char('!')
                                                      ? bare.match(line, i, QRegularExpression::NormalMatch,
                                                                   QRegularExpression::AnchorAtOffsetMatchOption)
                                                      : QRegularExpressionMatch();
            if (image.hasMatch()) {
                // The title and the closing parenthesis follow as they are.
                const QString destination = image.captured(1);
                const QString address =
                    destination.startsWith(QLatin1Char('<')) ? destination.mid(1, destination.size() - 2) : destination;
                // For example, ![](a.png "t") becomes ![a\.png](a.png "t"): only the label is
                // escaped, the address stays as written.
                out += QStringLiteral("![") + escaped(address) + QStringLiteral("](") + destination;
                i = image.capturedEnd(0);
                continue;
            }
            out += c;
            ++i;
        }
        line = out;
    }
    return lines.join(QLatin1Char('\n'));
}

// Every image becomes text in the format around it, before anything lays
// the document out (which is when an image would be loaded).
void replaceImages(QTextDocument& document) {
    struct Image {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Collected first, because inserting text changes the blocks and fragments being walked.
    QList<Image> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                images.append({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    // From the end, so earlier positions stay valid.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        const QTextImageFormat image = it->format.toImageFormat();
        QString alt = image.stringProperty(QTextFormat::ImageAltText);
        if (alt.isEmpty()) alt = image.name();
        QTextCharFormat plain = it->format;
        // With these properties left in, the inserted text would still be taken for an image. The
        // others stay, so an image inside a link remains part of the link.
        for (int property : {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageTitle),
                             int(QTextFormat::ImageAltText), int(QTextFormat::ImageWidth),
                             int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality)})
            plain.clearProperty(property);
        QTextCursor cursor(&document);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        // Neighbouring images with equal formats share one fragment with one character for each,
        // so a length of 2 needs the text twice.
        cursor.insertText(alt.repeated(it->length), plain);
    }
}

void applyStyle(QTextDocument& document, const MarkdownStyle& style) {
    QFont base = document.defaultFont();
    base.setPixelSize(style.bodyPixelSize);
    document.setDefaultFont(base);
    const QStringList code = codeFontFamilies();

    struct Change {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Character formats are applied after the walk, since merging them can split or join the
    // fragments it iterates over. Positions stay valid, as no text changes.
    QList<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        const int heading = blockFormat.headingLevel();
        const bool codeBlock = blockFormat.hasProperty(QTextFormat::BlockCodeLanguage) ||
                               blockFormat.hasProperty(QTextFormat::BlockCodeFence);
        const int quote = blockFormat.intProperty(QTextFormat::BlockQuoteLevel);
        if (codeBlock) blockFormat.setBackground(style.codeBlockBackground);
        // Level 2 is indented by 16 pixels.
        if (quote > 0) blockFormat.setLeftMargin(kQuoteIndent * quote);
        const bool first = block == document.begin();
        blockFormat.setTopMargin(heading > 0 && !first ? kHeadingTop : 0);
        const QTextBlock next = block.next();
        const bool nextIsCode = next.isValid() && next.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
        const bool listGoesOn = block.textList() && next.isValid() && next.textList();
        int bottom = heading > 0 ? kHeadingBottom : listGoesOn ? kListItemBottom : kBlockBottom;
        // Each line of code is a block of its own; a gap between two would cut the background into
        // stripes. The last block needs no space below it.
        if ((codeBlock && nextIsCode) || !next.isValid()) bottom = 0;
        blockFormat.setBottomMargin(bottom);
        QTextCursor(block).setBlockFormat(blockFormat);
        QColor text = style.text;
        // Applied once whatever the depth: opaque text gets alpha 0.85 in nested quotes too.
        if (quote > 0) text.setAlphaF(static_cast<float>(text.alphaF() * kQuoteOpacity));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat current = fragment.charFormat();
            // Holds only what is to change; italics, link addresses and the like survive the
            // merge.
            QTextCharFormat f;
            // The parser marks inline code by a fixed-pitch font.
            const bool inlineCode = !codeBlock && current.fontFixedPitch();
            if (heading >= 1 && heading <= 6) {
                f.setProperty(QTextFormat::FontPixelSize, kHeadingPixelSizes[heading - 1]);
                f.setFontWeight(kSemibold);
            } else {
                f.setProperty(QTextFormat::FontPixelSize, style.bodyPixelSize);
                if (current.fontWeight() > QFont::Normal) f.setFontWeight(kSemibold);
            }
            f.setForeground(text);
            // Comes after the heading sizes on purpose: code in a level 1 heading gets 12 pixels,
            // not 18.
            if (codeBlock || inlineCode) {
                f.setFontFamilies(code);
                f.setProperty(QTextFormat::FontPixelSize, kCodePixelSize);
            }
            if (inlineCode) f.setBackground(style.inlineCodeBackground);
            if (current.isAnchor()) {
                // Set after the text colour, so a link keeps its full colour inside a quote.
                f.setForeground(style.link);
                f.setFontUnderline(true);
            }
            changes.append({fragment.position(), fragment.length(), f});
        }
    }
    for (const Change& change : changes) {
        QTextCursor cursor(&document);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(change.format);
    }
}

}  // namespace

QStringList codeFontFamilies() {
    return theme::terminalFamilies(theme::defaultTerminalFamily(), theme::terminalFallbackFamilies());
}

UntrustedMarkdownDocument::UntrustedMarkdownDocument(QObject* parent) : QTextDocument(parent) {
    // The content is only ever replaced as a whole, so a history of the styling steps would just
    // cost memory.
    setUndoRedoEnabled(false);
    // Also ahead of any process-wide provider.
    setResourceProvider([](const QUrl&) { return QVariant(); });
}

void UntrustedMarkdownDocument::setUntrustedMarkdown(const QString& markdown, const MarkdownStyle& style) {
    // The labels must be in the source before parsing, and images must be text before styling, so
    // that they are styled like their surroundings.
    setMarkdown(labelBareImages(markdown), kMarkdownFeatures);
    replaceImages(*this);
    applyStyle(*this, style);
}

QVariant UntrustedMarkdownDocument::loadResource(int, const QUrl&) { return {}; }

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent), document_(new UntrustedMarkdownDocument(this)) {
    setDocument(document_);
    // With this off the browser still emits anchorClicked but does not navigate, which leaves the
    // click to the handler.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (linkHandler_) linkHandler_(url);
    });
}

void MarkdownView::setUntrustedMarkdown(const QString& markdown, const MarkdownStyle& style) {
    document_->setUntrustedMarkdown(markdown, style);
}

// The browser has a loading hook of its own, separate from the document's, so it is overridden as
// well.
QVariant MarkdownView::loadResource(int, const QUrl&) { return {}; }

void MarkdownView::keyPressEvent(QKeyEvent* event) {
    if (!handleReadingShortcut(*this, *event)) QTextBrowser::keyPressEvent(event);
}

bool handleReadingShortcut(QTextEdit& view, const QKeyEvent& event) {
    switch (platform::shortcutFor(event)) {
    // Copy counts as handled even with nothing selected, so the key goes no further.
    case platform::ShortcutAction::Copy: view.copy(); return true;
    case platform::ShortcutAction::SelectAll: view.selectAll(); return true;
    default: return false;
    }
}

}  // namespace vk::widgets
