/*
 * Checks that Markdown handed to setUntrustedMarkdown ends up as styled text, with no image loaded
 * and no link followed by the widget itself. Some tests fill a bare UntrustedMarkdownDocument and
 * read back its blocks and character formats; others show a MarkdownView in a window, because
 * painting, copying and clicking need a real widget. File reads are observed through inotify,
 * which ties this code to Linux, and network requests through a local fake HTTP server.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>

#include "testing/fake_http_server.h"
#include "widgets/markdown_view.h"

namespace vk::widgets {
namespace {

// The four colours differ from one another, so a format that took the wrong one cannot pass a
// comparison. 13 is the pixel size expected back for plain paragraph text.
const MarkdownStyle kStyle{QColor(220, 220, 220), QColor(80, 160, 255), QColor(60, 60, 60), QColor(40, 40, 40), 13};

// Watches one file for being opened or read.
class OpenWatch {
public:
    // The file must already exist and be written, because the watch is put on its path here and
    // reports what happens from then on. IN_NONBLOCK makes the read in touched() return at once
    // with an error when nothing has happened, where a blocking descriptor would hang the test.
    explicit OpenWatch(const QString& path) : fd_(inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS), 0);
    }
    // Closing the inotify descriptor also removes its watch.
    ~OpenWatch() { ::close(fd_); }
    // Takes queued events off the descriptor, so a later call does not report them again. An empty
    // queue makes read() return -1, which counts as untouched.
    bool touched() {
        char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_;
};

// Joins the text blocks with a bar, so that a paragraph followed by an indented code block reads
// "text|![](x.png)" and one comparison covers both the texts and where the blocks split.
QString blockTexts(const QTextDocument& document) {
    QStringList blocks;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) blocks << b.text();
    return blocks.join(QLatin1Char('|'));
}

TEST(UntrustedMarkdown, HtmlStaysTextSoftBreaksJoinAndImagesBecomeTheirAltTextOrAddress) {
    struct Case {
        const char* markdown;
        const char* blocks;
    };
    const Case cases[] = {
        {"<b>bold</b> and <img src=\"x.png\">", "<b>bold</b> and <img src=\"x.png\">"},
        {"<div>\nblock\n</div>", "<div> block </div>"},
        {"one\ntwo", "one two"},
        {"see ![a diagram](diagram.png) here", "see a diagram here"},
        {"![x](a.png)![y](b.png)", "xy"},
        {"[![badge](https://example.invalid/b.svg)](https://example.invalid)", "badge"},
        // Without alt text, the address shows in the image's place.
        {"![](http://host/a.png)", "http://host/a.png"},
        {"a ![ ](<b c.png> \"title\") d", "a b c.png d"},
        {"![](x_*y*_.png)", "x_*y*_.png"},
        // Code shows what was written.
        {"`![](x.png)` and ``![](`y`.png)``", "![](x.png) and ![](`y`.png)"},
        {"```\n![](x.png)\n```", "![](x.png)"},
        {"text\n\n    ![](x.png)", "text|![](x.png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        UntrustedMarkdownDocument document;
        document.setUntrustedMarkdown(QString::fromUtf8(c.markdown), kStyle);
        EXPECT_EQ(blockTexts(document), QString::fromUtf8(c.blocks));
        // The texts alone would not tell how a piece is formatted, so each fragment's format is
        // checked for being an image as well.
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
}

// An image of a file and one of the network: a plain browser reads the file,
// the Markdown view reads nothing and asks no server.
TEST(UntrustedMarkdown, NoImageIsEverLoadedFromAFileOrTheNetwork) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("secret.png"));
    QImage pixel(4, 4, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    ASSERT_TRUE(pixel.save(png));
    testing::FakeHttpServer http;
    http.respond(200, "not an image");
    // The two-argument arg() fills %1 and %2 in a single pass, so a percent sequence inside the
    // file's URL is not taken for a marker. %2 stands twice and both places get the server's
    // address.
    const QString markdown = QStringLiteral(
                                 "# Pictures\n\n![local](%1)\n\n![remote](%2/remote.png)\n\n"
                                 "![inline](data:image/png;base64,iVBORw0KGgo=)\n\n![](%2/bare.png)\n")
                                 .arg(QUrl::fromLocalFile(png).toString(), http.baseUrl());

    {
        // The control has a watch of its own in its own scope. Its reads stay in that queue, and
        // the second watch, made after the browser is gone, starts with none.
        OpenWatch watch(png);
        QTextBrowser plain;
        plain.setMarkdown(markdown);
        plain.resize(400, 300);
        // Grabbing paints the browser without showing it, and painting is what needs the picture's
        // data.
        plain.grab();
        ASSERT_TRUE(watch.touched()) << "the control reads the file, so the watch sees reads";
    }

    OpenWatch watch(png);
    MarkdownView view;
    view.setUntrustedMarkdown(markdown, kStyle);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grab();
    // Copying turns the selected document into clipboard data, a second way through its content
    // besides painting.
    view.selectAll();
    view.copy();
    // Anything the view might have started gets its turns.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(watch.touched());
    EXPECT_TRUE(http.requests().isEmpty());
    // The three images with alt text leave that text, the data: one included; the last has none
    // and leaves its address.
    EXPECT_EQ(blockTexts(*view.document()),
              QStringLiteral("Pictures|local|remote|inline|") + http.baseUrl() + QStringLiteral("/bare.png"));
    // resource() would also ask the document to load what it does not hold yet, so an invalid
    // result means that even a direct request for the picture gets nothing.
    EXPECT_FALSE(view.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(png)).isValid());
}

// Clicks the same spot twice, first with no handler and then with one, and expects the view's text
// and source to stay as they were both times.
TEST(UntrustedMarkdown, ALinkClickOnlyCallsTheHandler) {
    MarkdownView view;
    QList<QUrl> clicked;
    view.setUntrustedMarkdown(QStringLiteral("Go [there](file:///etc/hostname) now"), kStyle);
    const QString before = view.toPlainText();
    view.resize(400, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTextCursor cursor(view.document());
    // The shown text is "Go there now", so position 5 lies between the "h" and the "e" of "there".
    // Two pixels to the right of that point is inside the link.
    cursor.setPosition(5);
    const QPoint onLink = view.cursorRect(cursor).center() + QPoint(2, 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(view.toPlainText(), before);
    // A text browser that follows a link sets its source, so an empty source shows that it did not
    // navigate.
    EXPECT_TRUE(view.source().isEmpty());

    view.setLinkHandler([&](const QUrl& url) { clicked << url; });
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(clicked, QList<QUrl>{QUrl(QStringLiteral("file:///etc/hostname"))});
    EXPECT_EQ(view.toPlainText(), before);
    EXPECT_TRUE(view.source().isEmpty());
}

TEST(UntrustedMarkdown, HeadingsCodeAndLinksTakeTheStyle) {
    UntrustedMarkdownDocument document;
    document.setUntrustedMarkdown(
        QStringLiteral("# One\n\n## Two\n\n###### Six\n\nplain `code` **strong** [link](https://x.invalid)\n\n"
                       "```\nblock\n```\n"),
        kStyle);
    // A cursor's charFormat() describes the character before it, hence the extra step: offset 0
    // moves the cursor to position 1 and reads the block's first character.
    auto formatAt = [&](int block, int offset) {
        QTextCursor c(document.findBlockByNumber(block));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, offset + 1);
        return c.charFormat();
    };
    // With 13 pixel body text, levels one and two are larger at 18 and 16, while level six is
    // smaller at 12.
    EXPECT_EQ(formatAt(0, 0).property(QTextFormat::FontPixelSize).toInt(), 18);
    EXPECT_EQ(formatAt(1, 0).property(QTextFormat::FontPixelSize).toInt(), 16);
    EXPECT_EQ(formatAt(2, 0).property(QTextFormat::FontPixelSize).toInt(), 12);
    EXPECT_EQ(formatAt(0, 0).fontWeight(), 600);

    // Offsets are looked up in the shown text, which has lost its Markdown marks: in "plain code
    // strong link" the word "code" starts at 6, not at 7 as in the source.
    const QString line = document.findBlockByNumber(3).text();
    const QTextCharFormat plain = formatAt(3, 0);
    EXPECT_EQ(plain.property(QTextFormat::FontPixelSize).toInt(), 13);
    EXPECT_EQ(plain.foreground().color(), kStyle.text);
    const QTextCharFormat code = formatAt(3, static_cast<int>(line.indexOf(QStringLiteral("code"))));
    // A fixed-pitch family first (Menlo where it is installed), Menlo kept
    // for a Mac.
    const QStringList codeFamilies = code.fontFamilies().toStringList();
    ASSERT_FALSE(codeFamilies.isEmpty());
    EXPECT_TRUE(QFontDatabase::isFixedPitch(codeFamilies.front())) << codeFamilies.front().toStdString();
    EXPECT_TRUE(codeFamilies.contains(QStringLiteral("Menlo")));
    EXPECT_EQ(code.background().color(), kStyle.inlineCodeBackground);
    EXPECT_EQ(formatAt(3, static_cast<int>(line.indexOf(QStringLiteral("strong")))).fontWeight(), 600);
    const QTextCharFormat link = formatAt(3, static_cast<int>(line.indexOf(QStringLiteral("link"))));
    EXPECT_EQ(link.foreground().color(), kStyle.link);
    EXPECT_TRUE(link.fontUnderline());

    // Blank lines and fences make no blocks of their own, so the code follows the three headings
    // and the paragraph as block 4. Its background belongs to the block, unlike that of inline
    // code, which belongs to the characters.
    const QTextBlock block = document.findBlockByNumber(4);
    EXPECT_EQ(block.text(), QStringLiteral("block"));
    EXPECT_EQ(block.blockFormat().background().color(), kStyle.codeBlockBackground);
}

}  // namespace
}  // namespace vk::widgets
