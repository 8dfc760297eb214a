// Shows a raw pane on the real server running a real program and saves a
// picture of it, for looking at the result:
//   xvfb-run -a vk_app_panes_raw_shot out.png ls|vim|exit|grid [ja]
// "ls" lists a folder in colour, "vim" edits a C file with syntax colours
// and the search bar open, "exit" shows the header's notice of a program
// that ended, "grid" is the listing in the grid pane with its search bar
// open, "split" the listing in a raw pane above and a grid pane below, as a
// split tab holds them, "side" a raw pane and a grid pane side by side on
// block elements (Claude Code's logo), box drawing and text, for comparing
// how the two draw a cell; "ja" shows the pane's texts in Japanese.

#include <cstdio>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSplitter>

#include "grid/grid_model.h"
#include "grid/grid_view.h"
#include "l10n/app_localizations.h"
#include "panes/buffer_text.h"
#include "panes/grid_terminal_pane.h"
#include "panes/terminal_pane.h"
#include "panes/terminal_search_bar.h"
#include "panes/tests/pane_connection.h"
#include "terminal/core/buffer.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_controller.h"
#include "terminal/view/terminal_view.h"
#include "testing/server_process.h"

namespace {

bool screenHas(const vk::panes::TerminalPane& pane, const QString& text) {
    const vk::terminal::Buffer& b = pane.terminal()->buffer();
    for (int y = b.scrollBack(); y < b.height(); ++y)
        if (vk::panes::lineText(b.lines()[y]).contains(text)) return true;
    return false;
}

bool save(QWidget& pane, const QString& out) {
    if (!pane.grab().save(out)) return false;
    std::printf("%s\n", qPrintable(QDir(out).absolutePath()));
    return true;
}

// The grid pane draws what the server's screen holds; it is given a moment
// once the program's last line is there.
int gridShot(vk::panes::PaneConfig c, const QString& out) {
    c.backend = vk::config::TerminalBackend::Grid;
    vk::panes::GridTerminalPane pane(std::move(c));
    pane.resize(980, 620);
    pane.show();
    if (!QTest::qWaitFor([&] { return pane.model().revision() > 2 && pane.model().rows() > 0; }, 20000)) return 1;
    QTest::qWait(1000);
    pane.openSearch();
    QTest::keyClicks(pane.searchBar()->field(), QStringLiteral("root"));
    QTest::qWait(500);
    return save(pane, out) ? 0 : 1;
}

// A split tab's two panes, one of each kind, on the same program's output.
int splitShot(vk::panes::PaneConfig c, const QString& marker, const QString& out, Qt::Orientation orientation) {
    QSplitter split(orientation);
    split.resize(orientation == Qt::Vertical ? 980 : 1400, orientation == Qt::Vertical ? 900 : 420);
    c.paneLabel = QStringLiteral("raw");
    auto* raw = new vk::panes::TerminalPane(c);
    c.backend = vk::config::TerminalBackend::Grid;
    c.paneLabel = QStringLiteral("grid");
    c.paneFocused = false;
    auto* grid = new vk::panes::GridTerminalPane(c);
    split.addWidget(raw);
    split.addWidget(grid);
    split.setSizes(orientation == Qt::Vertical ? QList<int>{450, 450} : QList<int>{700, 700});
    split.show();
    // The grid pane is given a moment once frames came, as in gridShot.
    const auto gridShows = [&] { return grid->model().revision() > 2 && grid->model().rows() > 0; };
    if (!QTest::qWaitFor([&] { return screenHas(*raw, marker) && gridShows(); }, 20000)) {
        std::fprintf(stderr, "the output did not show\n");
        return 1;
    }
    QTest::qWait(1000);
    return save(split, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s out.png ls|vim|exit|grid|split|side [ja]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString what = QString::fromLocal8Bit(argv[2]);
    vk::l10n::rememberLanguage(argc > 3 && QByteArray(argv[3]) == "ja" ? vk::l10n::Language::Ja
                                                                         : vk::l10n::Language::En);
    vk::testing::ServerProcess::Options o;
    o.args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--grid-mode"),
              QStringLiteral("eager")};
    vk::testing::ServerProcess server(o);

    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("pane.c")));
    if (!source.open(QIODevice::WriteOnly)) return 1;
    source.write("#include <stdio.h>\n\n/* A pane draws what the program writes. */\nstatic const char* kName = "
                 "\"velkaro\";\n\nint main(void) {\n    for (int i = 0; i < 3; ++i) {\n        printf(\"%s %d\\n\", "
                 "kName, i);  // 日本語のコメント\n    }\n    return 0;\n}\n");
    source.close();

    vk::panes::PaneConfig c;
    c.connection = vk::panes::test::serverAt(server.address(), server.token());
    c.paneLabel = QStringLiteral("main");
    c.paneFocused = true;
    c.onClosePane = [] {};
    QString marker;
    if (what == QLatin1String("vim")) {
        c.cmd = {QStringLiteral("vim"), QStringLiteral("-u"), QStringLiteral("NONE"), QStringLiteral("-N"),
                 QStringLiteral("--cmd"), QStringLiteral("set encoding=utf-8"), QStringLiteral("-c"),
                 QStringLiteral("syntax on|set number|set ruler|set laststatus=2"), source.fileName()};
        marker = QStringLiteral("kName");
    } else if (what == QLatin1String("exit")) {
        c.cmd = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral("printf 'building...\\n\\033[31merror:\\033[0m 3 tests failed\\n'; exit 3")};
        marker = QStringLiteral("failed");
    } else if (what == QLatin1String("side")) {
        c.cmd = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral("printf '\\033[38;2;215;119;87m ▐▛███▜▌\\n▝▜█████▛▘\\n  ▘▘ ▝▝\\033[0m\\n"
                                "▀▄▀▄ ▁▂▃▄▅▆▇█ ▉▊▋▌▍▎▏ ░▒▓\\n╭──────╮\\n│ box  │\\n╰──────╯\\n"
                                "\\033[4munderline\\033[0m \\033[1mbold\\033[0m 日本語 "
                                "\\033[7mreverse\\033[0m\\ndone\\n'; exec sleep 600")};
        marker = QStringLiteral("done");
    } else {
        c.cmd = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral("cd /usr/share && ls --color=always -la | head -24; "
                                "printf '\\033[1;32mdone\\033[0m 日本語 \\033[7mreverse\\033[0m "
                                "\\033[4munderline\\033[0m https://example.com/docs\\n'; exec sleep 600")};
        marker = QStringLiteral("done");
    }
    if (what == QLatin1String("grid")) return gridShot(std::move(c), out);
    if (what == QLatin1String("split")) return splitShot(std::move(c), marker, out, Qt::Vertical);
    if (what == QLatin1String("side")) return splitShot(std::move(c), marker, out, Qt::Horizontal);
    vk::panes::TerminalPane pane(c);
    pane.resize(980, 620);
    pane.show();
    if (!QTest::qWaitFor([&] { return screenHas(pane, marker); }, 20000)) {
        std::fprintf(stderr, "the program's output did not show\n");
        return 1;
    }
    if (what == QLatin1String("exit")) {
        if (!QTest::qWaitFor([&] { return !pane.statusText().isEmpty(); }, 20000)) return 1;
    } else if (what == QLatin1String("vim")) {
        pane.openSearch();
        QTest::qWait(100);
        QTest::keyClicks(pane.searchBar()->field(), QStringLiteral("printf"));
    } else {
        // Part of a line selected, as a user would before copying it.
        vk::terminal::Buffer& b = pane.terminal()->buffer();
        const int y = b.scrollBack() + 3;
        pane.controller()->setSelection(b.createAnchor(0, y), b.createAnchor(40, y));
    }
    QTest::qWait(300);
    return save(pane, out) ? 0 : 1;
}
