/*
 * Drives the file viewer, with its code, Markdown and image views, against an in-process fake HTTP
 * server and checks what the user would see. Content reaches a viewer in two ways: JSON served to
 * a read the viewer starts itself, or the same JSON parsed and handed to the constructor, which
 * needs no request. After a read the tests wait on the viewer's body before looking at texts,
 * since the answer arrives through the event loop. The language is shared state: expected texts
 * are Japanese unless a test switches to English, and such a test switches back at its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QtCore/QBuffer>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QRawFont>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "screens/files/code_view.h"
#include "screens/files/file_viewer.h"
#include "screens/files/image_view.h"
#include "screens/files/tests/files_test_support.h"
#include "widgets/markdown_view.h"

namespace vk::screens {
namespace {

using namespace test;
using Body = FileViewer::Body;
using l10n::Language;

// The path fields are fixed placeholders, so a file name the viewer shows has to come from its
// target, not from the answer. The image key is left out altogether when no image is given, which
// is how a binary without a preview differs from an image.
QByteArray fileJson(const QString& content, bool truncated = false, bool binary = false, qint64 size = 0,
                    std::optional<QByteArray> image = std::nullopt) {
    Json j = {{"path", "x"},         {"content", content.toStdString()}, {"truncated", truncated},
              {"binary", binary},    {"size", size},                     {"canonical_path", "/x"}};
    if (image) j["image_base64"] = image->toStdString();
    return QByteArray::fromStdString(j.dump());
}

// Goes through the same parser type as a server answer, so a case can be written once as JSON and
// handed over without a read.
net::FileContent contentOf(const QByteArray& json) { return net::FileContent::fromJson(Json::parse(json.toStdString())); }

// The 30 x 20 size matters: the fitting check further down expects the ratio 30 / 20 = 1.5 to
// survive scaling.
QByteArray pngBase64() {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

// Member order carries meaning. The connection takes the address of connections, so that object
// must be built first, and the view takes the connection, so it comes after both. Destruction runs
// backwards: the view goes before the connections object. The back callback captures this, so a
// Viewer must stay where it was built.
struct Viewer {
    Viewer(testing::FakeHttpServer& http, FileViewer::Target target, std::optional<net::FileContent> content = {})
        : connection(new net::ServerConnection(http.baseUrl(), kToken, &connections)),
          view(
              *connection, std::move(target), [this] { ++backs; }, std::move(content)) {
        view.resize(600, 400);
        view.show();
        // An EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Runs the event loop while it polls, which is what lets the answer be delivered; gives false
    // after kWaitMs if the body never matches.
    bool waitBody(Body body) { return QTest::qWaitFor([&] { return view.body() == body; }, kWaitMs); }

    QObject connections;
    net::ServerConnection* connection;
    FileViewer view;
    int backs = 0;
};

TEST(FileViewer, ReadsAPreviewWithTheBaseItWasGivenAndShowsNumberedLines) {
    testing::FakeHttpServer http;
    http.respond(ok(fileJson(QStringLiteral("one\ntwo\n"), false, false, 1500)));
    Viewer v(http, {QStringLiteral("src/main.rs"), QStringLiteral("/work/proj"), std::nullopt});
    EXPECT_EQ(v.view.body(), Body::Loading);
    ASSERT_TRUE(v.waitBody(Body::Code));
    ASSERT_EQ(http.requests().size(), 1);
    const auto& r = http.last();
    // Pins the order of the query as well: preview first, then the base, then the path.
    EXPECT_TRUE(r.target.startsWith("/file?preview=true&root="));
    EXPECT_EQ(queryValue(r, "root"), QStringLiteral("/work/proj"));
    EXPECT_EQ(queryValue(r, "path"), QStringLiteral("src/main.rs"));
    // Root and session are alternative bases. A target with a root sends no session, and the
    // second viewer below, with a session and no root, sends no root.
    EXPECT_FALSE(QUrlQuery(QUrl::fromEncoded(r.target).query()).hasQueryItem(QStringLiteral("session")));

    EXPECT_EQ(v.view.fileName(), QStringLiteral("main.rs"));
    EXPECT_EQ(v.view.shownSizeLabel(), QStringLiteral("1.5 KB"));
    EXPECT_TRUE(v.view.sourceToggle()->isHidden()) << "only for Markdown";
    // The final newline ends line two and does not open a third.
    EXPECT_EQ(v.view.codeView()->lineCount(), 2);
    EXPECT_FALSE(v.view.showsTruncationNote());
    EXPECT_EQ(v.view.backButton()->toolTip(), QStringLiteral("戻る"));
    EXPECT_EQ(v.view.reloadButton()->toolTip(), QStringLiteral("再読み込み"));
    QTest::mouseClick(v.view.backButton(), Qt::LeftButton);
    EXPECT_EQ(v.backs, 1);

    testing::FakeHttpServer sessions;
    sessions.respond(ok(fileJson(QStringLiteral("x"))));
    Viewer s(sessions, {QStringLiteral("~/notes.txt"), std::nullopt, QStringLiteral("sess-1")});
    ASSERT_TRUE(s.waitBody(Body::Code));
    // Compared as raw bytes to fix the encoding: the slash in the path becomes %2F while the tilde
    // stays as it is.
    EXPECT_EQ(sessions.last().target, "/file?preview=true&session=sess-1&path=~%2Fnotes.txt");
}

TEST(FileViewer, TheCodeViewNumbersEveryLineInRowsOf18) {
    struct Case {
        const char* content;
        int lines;
    };
    // The count is the number of newlines, plus one if text follows the last of them: "a\n\nb" has
    // two newlines and a tail, so 3, while "a\n\n" has no tail, so 2. Empty content has no line at
    // all.
    const Case cases[] = {{"", 0}, {"\n", 1}, {"x", 1}, {"one\ntwo\n", 2}, {"a\n\nb", 3}, {"a\n\n", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        CodeView code;
        code.setContent(QString::fromUtf8(c.content));
        EXPECT_EQ(code.lineCount(), c.lines);
    }

    CodeView code;
    QStringList lines;
    for (int i = 1; i <= 200; ++i) lines << QStringLiteral("line %1 ").arg(i) + QString(i == 3 ? 400 : 0, QLatin1Char('x'));
    code.setContent(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    code.resize(400, 300);
    code.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&code));
    EXPECT_EQ(code.lineCount(), 200);
    // Baselines are asked by zero-based index, so index 0 is the line numbered 1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(code.lineBaseline(i + 1) - code.lineBaseline(i), CodeView::kRowHeight);

    // The gutter holds the numbers: ink in each visible row, none in the
    // text area's colour; it stays where it is while the lines scroll
    // sideways, and follows them up and down.
    const int gutterX = code.gutter()->geometry().x();
    code.horizontalScrollBar()->setValue(code.horizontalScrollBar()->maximum());
    EXPECT_GT(code.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(code.gutter()->geometry().x(), gutterX);
    // QRect::right() is the last column inside the rectangle, so one more is the first column
    // after it: gutter and text area touch without a gap or an overlap.
    EXPECT_EQ(code.viewport()->geometry().left(), code.gutter()->geometry().right() + 1);
    // Baselines are relative to the visible area. After scrolling down by five row heights, index
    // 15 must stand exactly where index 10 stood.
    const int top = code.lineBaseline(10);
    code.verticalScrollBar()->setValue(code.verticalScrollBar()->value() + 5 * CodeView::kRowHeight);
    EXPECT_EQ(code.lineBaseline(15), top);

    const QImage gutter = code.gutter()->grab().toImage();
    // The pixel near the corner serves as the background sample, so it has to lie clear of the
    // digits.
    const QColor background = gutter.pixelColor(1, 1);
    // Looks at the nine pixel rows from baseline - 8 to the baseline, across the full gutter
    // width. The bounds test skips rows outside the image, as a line near the edge can reach past
    // it. Code view baselines are used directly as y in the gutter's image, so both must share
    // their vertical origin.
    auto inked = [&](int baseline) {
        for (int y = baseline - 8; y <= baseline; ++y)
            for (int x = 0; x < gutter.width(); ++x)
                if (y >= 0 && y < gutter.height() && gutter.pixelColor(x, y) != background) return true;
        return false;
    };
    EXPECT_TRUE(inked(code.lineBaseline(15)));
    EXPECT_TRUE(inked(code.lineBaseline(16)));

    // The shortcut policy's select all and copy.
    QTest::keyClick(&code, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&code, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The copied text holds the lines alone, without the gutter's numbers, and reaches past the
    // visible width into the long third line.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("line 1 \nline 2 \nline 3 x")));

    // With zero lines the gutter must not draw even a 1, so its whole image has a single colour.
    // The widget is never shown; grab() renders it anyway.
    CodeView empty;
    empty.setContent(QString());
    empty.resize(200, 100);
    const QImage blank = empty.gutter()->grab().toImage();
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x) ASSERT_EQ(blank.pixelColor(x, y), blank.pixelColor(0, 0));
}

TEST(FileViewer, TheCodeViewsTextStandsOnAGridBesideAProportionalCjkFamily) {
    // A precondition on the machine's fonts: without this family the test stops here, as the
    // fallback for the Japanese letters could not be judged.
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP")));
    CodeView code;
    // Narrow, wide and mixed letters: the nth character of every line starts
    // at the same place, and Japanese still has its glyphs.
    const QStringList lines{QStringLiteral("iiiiiiii|"), QStringLiteral("mmmmmmmm|"), QStringLiteral("W.i,m;l:|"),
                            QStringLiteral("ab 日本語")};
    code.setContent(lines.join(QLatin1Char('\n')));
    code.resize(400, 200);
    code.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&code));
    // QFontInfo resolves the font that is really matched, so a requested alias and the family
    // behind it compare equal.
    const QString mono = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    EXPECT_EQ(QFontInfo(code.font()).family(), mono);
    std::vector<double> ends;
    // Position 8 is the left edge of the bar that ends the first three lines, after eight letters
    // of very different natural widths. The fourth line is left out because its Japanese letters
    // need not keep to the grid.
    for (QTextBlock b = code.document()->begin(); b.isValid() && ends.size() < 3; b = b.next())
        ends.push_back(b.layout()->lineAt(0).cursorToX(8));
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_GT(ends[0], 0);
    // Exact equality of doubles is intended: a fraction of a pixel per letter would already break
    // the columns.
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_EQ(ends[0], ends[2]);
    // A layout of its own, as glyph runs exist only after a line has been created between
    // beginLayout() and endLayout().
    QTextLayout japanese(lines[3], code.font());
    japanese.beginLayout();
    japanese.createLine();
    japanese.endLayout();
    QStringList families;
    // A glyph run has one raw font, so a line that mixes fonts yields several runs, and their
    // names tell which fonts supplied the glyphs.
    for (const QGlyphRun& run : japanese.glyphRuns()) families << run.rawFont().familyName();
    // The letters in the monospace font, the Japanese in another.
    EXPECT_TRUE(families.contains(mono)) << families.join(", ").toStdString();
    EXPECT_GE(families.size(), 2) << families.join(", ").toStdString();
}

TEST(FileViewer, MarkdownRendersWithoutFetchingItsImagesAndTogglesToItsSource) {
    testing::FakeHttpServer http;
    // The image address points at the fake server itself, so an attempt to fetch it would be
    // recorded as a second request.
    const QString markdown = QStringLiteral("# Guide\n\n![diagram](%1/diagram.png)\n\n[home](%1/)\n").arg(http.baseUrl());
    http.respond(ok(fileJson(markdown, false, false, 60)));
    Viewer v(http, {QStringLiteral("docs/guide.md"), QStringLiteral("/work/proj"), std::nullopt});
    ASSERT_TRUE(v.waitBody(Body::Markdown));
    // Painting could trigger a lazy image load, and processing events gives such a load the chance
    // to go out before the requests are counted.
    v.view.markdownView()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(http.requests().size(), 1) << "only the read itself";
    // The image is represented by its alternative text, and heading and link by their visible
    // text.
    EXPECT_EQ(v.view.markdownView()->toPlainText(), QStringLiteral("Guide\ndiagram\nhome"));
    EXPECT_FALSE(v.view.showsTruncationNote());

    QToolButton* toggle = v.view.sourceToggle();
    EXPECT_FALSE(toggle->isHidden());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("ソース"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(v.view.body(), Body::Code);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("プレビュー"));
    // Three lines with text and two blank ones between them; the last newline adds none, which is
    // also why the comparison below chops one character.
    EXPECT_EQ(v.view.codeView()->lineCount(), 5);
    EXPECT_EQ(v.view.codeView()->toPlainText(), markdown.chopped(1));

    // Another file starts again with the rendered view.
    v.view.setTarget({QStringLiteral("docs/other.MD"), QStringLiteral("/work/proj"), std::nullopt});
    // The upper-case extension must still count as Markdown, and the source mode chosen for the
    // previous file must not carry over.
    EXPECT_FALSE(v.view.showsSource());
    ASSERT_TRUE(v.waitBody(Body::Markdown));
    EXPECT_EQ(queryValue(http.last(), "path"), QStringLiteral("docs/other.MD"));
    // One read for each of the two targets; switching between preview and source asked for
    // nothing.
    EXPECT_EQ(http.requests().size(), 2);
}

TEST(FileViewer, BinaryImagesAndCutFilesEachShowTheirOwnBody) {
    struct Case {
        const char* name;
        const char* path;
        QByteArray json;
        Body body;
        const char* notice;  // the notice, or empty
        bool truncationNote;
    };
    // Binary is judged before truncation: a cut image carries no image data, so it gets the binary
    // notice and no truncation note. Image data that is present but unusable gives a body of its
    // own, whether the Base64 or the picture is bad. Cut text keeps its usual body and adds the
    // note.
    const Case cases[] = {
        {"binary", "a.bin", fileJson({}, false, true, 10), Body::Binary, "バイナリファイルのため表示できません", false},
        {"a cut image arrives as binary", "big.png", fileJson({}, true, true, 9000000), Body::Binary,
         "バイナリファイルのため表示できません", false},
        {"an image", "logo.png", fileJson({}, false, true, 100, pngBase64()), Body::Image, "", false},
        {"an image that cannot be decoded", "bad.png", fileJson({}, false, true, 3, QByteArray("bm90IGFuIGltYWdl")),
         Body::UnreadableImage, "開けませんでした", false},
        {"image data that is no Base64", "bad.png", fileJson({}, false, true, 3, QByteArray("*!*")),
         Body::UnreadableImage, "開けませんでした", false},
        {"a cut text file", "big.txt", fileJson(QStringLiteral("head\n"), true, false, 300000), Body::Code, "", true},
        {"a cut Markdown file", "big.md", fileJson(QStringLiteral("# head\n"), true, false, 300000), Body::Markdown,
         "", true},
    };
    testing::FakeHttpServer http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With content handed over the body is settled in the constructor, hence no wait before
        // the checks.
        Viewer v(http, {QString::fromUtf8(c.path), QStringLiteral("/r"), std::nullopt}, contentOf(c.json));
        EXPECT_EQ(v.view.body(), c.body);
        EXPECT_FALSE(v.view.isLoading());
        // An empty string means that the case makes no statement about the notice, not that the
        // notice must be empty.
        if (*c.notice) {
            EXPECT_EQ(v.view.noticeText(), QString::fromUtf8(c.notice));
        }
        EXPECT_EQ(v.view.showsTruncationNote(), c.truncationNote);
    }
    EXPECT_TRUE(http.requests().isEmpty()) << "content handed over is not read again";

    l10n::rememberLanguage(Language::En);
    Viewer binary(http, {QStringLiteral("a.bin"), std::nullopt, std::nullopt}, contentOf(fileJson({}, false, true)));
    EXPECT_EQ(binary.view.noticeText(), QStringLiteral("This file is binary and cannot be shown"));
    Viewer cut(http, {QStringLiteral("big.txt"), std::nullopt, std::nullopt}, contentOf(fileJson("x", true)));
    EXPECT_TRUE(cut.view.showsTruncationNote());
    // Put back because the other tests in this program expect Japanese texts.
    l10n::rememberLanguage(Language::Ja);

    Viewer image(http, {QStringLiteral("logo.png"), std::nullopt, std::nullopt},
                 contentOf(fileJson({}, false, true, 100, pngBase64())));
    // Fitted without cropping: the 30 x 20 image fills one side of the area.
    const QWidget* area = image.view.imageView()->viewport();
    // The scene rectangle mapped to viewport pixels is the area the picture covers on screen. The
    // small tolerances below absorb rounding to whole pixels.
    const QRectF shown = image.view.imageView()->mapFromScene(image.view.imageView()->sceneRect()).boundingRect();
    EXPECT_LE(shown.width(), area->width() + 1);
    EXPECT_LE(shown.height(), area->height() + 1);
    // Either side may be the one that fills the area, depending on the shape of the window; the
    // other is then shorter.
    EXPECT_TRUE(std::abs(shown.width() - area->width()) <= 2 || std::abs(shown.height() - area->height()) <= 2);
    EXPECT_NEAR(shown.width() / shown.height(), 1.5, 0.02);
}

TEST(FileViewer, AFailedReadShowsWhyAndReloadKeepsTheSizeUntilTheAnswer) {
    testing::FakeHttpServer http;
    // A 404 with an empty body gives a localized text, whereas the 500 further down shows the
    // server's own words.
    http.respond(text(404, ""));
    Viewer v(http, {QStringLiteral("gone.txt"), QStringLiteral("/r"), std::nullopt});
    ASSERT_TRUE(v.waitBody(Body::Error));
    EXPECT_EQ(v.view.errorText(), QStringLiteral("見つかりません"));
    EXPECT_TRUE(v.view.shownSizeLabel().isEmpty());

    http.respond(ok(fileJson(QStringLiteral("back"), false, false, 4)));
    QTest::mouseClick(v.view.reloadButton(), Qt::LeftButton);
    ASSERT_TRUE(v.waitBody(Body::Code));
    EXPECT_EQ(v.view.shownSizeLabel(), QStringLiteral("4 B"));

    // Holding the answer keeps the read open, so the loading state can be observed without a race:
    // the body changes at once while the old size stays.
    http.respond(held(text(500, "disk on fire")));
    v.view.reload();
    EXPECT_EQ(v.view.body(), Body::Loading);
    EXPECT_EQ(v.view.shownSizeLabel(), QStringLiteral("4 B"));
    // The request may not have reached the server yet, so the release of the latest one is retried
    // until it succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.release(http.requests().size() - 1); }, kWaitMs));
    ASSERT_TRUE(v.waitBody(Body::Error));
    EXPECT_EQ(v.view.errorText(), QStringLiteral("disk on fire"));
}

// Answers are released in the order first, third, second. An answer may be shown only if no newer
// read has been started since.
TEST(FileViewer, OnlyTheNewestReadDecides) {
    testing::FakeHttpServer http;
    int reads = 0;
    http.respondWith([&reads](const testing::FakeHttpServer::Request&) {
        // The counter rises as requests arrive, so the request at index 0 is answered with "read
        // 1" and the one at index 2 with "read 3".
        return held(ok(fileJson(QStringLiteral("read %1").arg(++reads))));
    });
    Viewer v(http, {QStringLiteral("a.txt"), QStringLiteral("/r"), std::nullopt});
    v.view.reload();
    v.view.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.requests().size() == 3; }, kWaitMs));
    // The constructor's own read counts as the first generation, the two reloads make it 3.
    EXPECT_EQ(v.view.loadGeneration(), 3);

    // The first answer comes while two newer reads are under way.
    ASSERT_TRUE(http.release(0));
    // A dropped answer leaves no event to wait for, so the test watches for kDroppedAnswerMs and
    // expects the wait to fail.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !v.view.isLoading(); }, kDroppedAnswerMs));
    // The newest before the second: the second is dropped after it.
    ASSERT_TRUE(http.release(2));
    ASSERT_TRUE(v.waitBody(Body::Code));
    EXPECT_EQ(v.view.content()->content, QStringLiteral("read 3"));
    ASSERT_TRUE(http.release(1));
    // The late answer of an older read must not replace content that is already shown.
    EXPECT_FALSE(QTest::qWaitFor([&] { return v.view.content()->content != QStringLiteral("read 3"); },
                                 kDroppedAnswerMs));
    EXPECT_EQ(v.view.codeView()->toPlainText(), QStringLiteral("read 3"));
}

TEST(FileViewer, AnotherServerReadsAgainThroughIt) {
    testing::FakeHttpServer first;
    first.respond(ok(fileJson(QStringLiteral("# one"))));
    Viewer v(first, {QStringLiteral("a.md"), QStringLiteral("/r"), std::nullopt});
    ASSERT_TRUE(v.waitBody(Body::Markdown));
    // Leaves the rendered view first, so that its return after the handover is a real change.
    QTest::mouseClick(v.view.sourceToggle(), Qt::LeftButton);
    ASSERT_EQ(v.view.body(), Body::Code);

    testing::FakeHttpServer second;
    second.respond(ok(fileJson(QStringLiteral("# two"))));
    // The viewer is not told anything directly: it has to notice the handover through the
    // connection it already holds, then read the same target with the new address and token.
    v.connection->handOver(new net::ServerConnection(second.baseUrl(), QStringLiteral("t2"), &v.connections));
    ASSERT_TRUE(v.waitBody(Body::Markdown)) << "a new address shows the rendered view again";
    EXPECT_EQ(v.view.markdownView()->toPlainText(), QStringLiteral("two"));
    EXPECT_EQ(second.last().header("authorization"), "Bearer t2");
    // The old server sees nothing beyond the original read.
    EXPECT_EQ(first.requests().size(), 1);
}

TEST(FileViewer, HeaderTextsInEnglish) {
    // Set before the viewer is built, so its header is created under English.
    l10n::rememberLanguage(Language::En);
    testing::FakeHttpServer http;
    Viewer v(http, {QStringLiteral("docs/a.md"), std::nullopt, std::nullopt}, contentOf(fileJson("x")));
    EXPECT_EQ(v.view.backButton()->toolTip(), QStringLiteral("Back"));
    EXPECT_EQ(v.view.reloadButton()->toolTip(), QStringLiteral("Reload"));
    EXPECT_EQ(v.view.sourceToggle()->toolTip(), QStringLiteral("Source"));
    QTest::mouseClick(v.view.sourceToggle(), Qt::LeftButton);
    // The tooltip names what the next click would show, not what is shown now.
    EXPECT_EQ(v.view.sourceToggle()->toolTip(), QStringLiteral("Preview"));

    http.respond(text(404, ""));
    // Content handed to the constructor spares the first read only; a reload does go to the
    // server.
    v.view.reload();
    ASSERT_TRUE(v.waitBody(Body::Error));
    EXPECT_EQ(v.view.errorText(), QStringLiteral("Not found"));
    l10n::rememberLanguage(Language::Ja);
}

}  // namespace
}  // namespace vk::screens
