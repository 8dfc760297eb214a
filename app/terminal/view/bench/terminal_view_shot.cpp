// Shows a terminal view with sample output (colours, attributes, CJK, block
// elements, a selection and a composition) and saves it as a PNG.

#include <cstdio>
#include <memory>
#include <string>

#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "terminal/core/terminal.h"
#include "terminal/view/terminal_controller.h"
#include "terminal/view/terminal_view.h"
#include "theme/terminal_themes.h"

using namespace vk::terminal;

namespace {

// Builds the byte stream a shell might send. Each line ends in \r\n because the terminal gets it
// raw: the carriage return is what takes the cursor back to column 0.
std::string sample() {
    std::string s;
    // Scrollback, so that the scroll bar shows.
    for (int i = 0; i < 20; ++i) s += "earlier line " + std::to_string(i) + "\r\n";
    s += "\x1b[1m$ velkaro\x1b[0m sample output\r\n";
    for (int i = 0; i < 8; ++i) s += "\x1b[3" + std::to_string(i) + "m color" + std::to_string(i) + "\x1b[0m";
    s += "\r\n";
    for (int i = 0; i < 8; ++i) s += "\x1b[9" + std::to_string(i) + "m bright" + std::to_string(i) + "\x1b[0m";
    s += "\r\n";
    // The index runs from 16 to 16 + 39 * 5 = 211, which stays inside the colour cube (16..231).
    // Two spaces a step make a strip 80 columns wide.
    for (int i = 0; i < 40; ++i) s += "\x1b[48;5;" + std::to_string(16 + i * 5) + "m  ";
    s += "\x1b[0m\r\n";
    // Over 48 steps red falls from 255 to 20 and green rises from 0 to 235, so both stay within
    // 0..255.
    for (int i = 0; i < 48; ++i)
        s += "\x1b[38;2;" + std::to_string(255 - i * 5) + ";" + std::to_string(i * 5) + ";160m#";
    s += "\x1b[0m\r\n";
    s += "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[7minverse\x1b[0m "
         "\x1b[2mfaint\x1b[0m \x1b[4m \x1b[0m<-underlined space\r\n";
    // The first accented letter is an e followed by the combining mark U+0301, which has to join
    // the cell before it; the second is a single code point.
    s += "日本語のテキスト：漢字とかな、カタカナ。 e\xcc\x81 caf\xc3\xa9\r\n";
    s += "\x1b[36m▀▄█▌▐▖▗▘▝▙▚▛▜▟▔▕▁▂▃▅▆▇▉▊▋▍▎▏\x1b[0m ░▒▓ \x1b[31m⏸ ⏺\x1b[0m\r\n";
    s += "\x1b[44m\x1b[37m ▄▄▄▄ \x1b[0m\x1b[42m\x1b[30m ▀▀▀▀ \x1b[0m box: ┌──┐ │ok│ └──┘\r\n";
    s += "selected text here: the quick brown fox jumps over the lazy dog\r\n";
    s += "$ ";
    return s;
}

}  // namespace

// Returns 1 when the window is not exposed or activated in time or the picture cannot be saved,
// else 0.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("terminal-view.png");
    auto terminal = std::make_shared<Terminal>(5000);
    view::TerminalView view;
    view::TerminalStyle style;
    style.fontSize = 13;
    style.height = 1.2;
    style.fontFamily = QStringLiteral("Menlo");
    style.fontFamilyFallback = {QStringLiteral("Hiragino Sans"), QStringLiteral("Noto Sans CJK JP"),
                                QStringLiteral("Noto Sans JP"), QStringLiteral("Yu Gothic"), QStringLiteral("Meiryo")};
    view.setTerminalStyle(style);
    view.setTheme(vk::theme::terminalThemeById(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString()).colors);
    view.setPadding(8);
    view.setTerminal(terminal);
    view.resize(760, 16 + 16 * 16);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return 1;
    // The window has to be active for the view to take focus, and CustomTextEdit ignores
    // input-method events until its connection is open.
    view.activateWindow();
    if (!QTest::qWaitForWindowActive(&view)) return 1;
    view.setFocus();
    terminal->write(sample());

    Buffer& buffer = terminal->buffer();
    // Buffer rows count from the oldest scrollback line, so the screen's own rows start at
    // scrollBack().
    const int row = buffer.scrollBack() + 11;
    view.controller()->setSelection(buffer.createAnchor(0, row), buffer.createAnchor(18, row));

    // A preedit without a commit string: the composition stays at the cursor and nothing is sent
    // to the terminal.
    QInputMethodEvent compose(QStringLiteral("にほんご"), {});
    QApplication::sendEvent(&view, &compose);
    // Lets the event loop run, so that pending updates are handled before the grab.
    QTest::qWait(100);
    // No format is passed, so Qt picks it from the file name's suffix; a name without a known
    // suffix fails here.
    if (!view.grab().save(out)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
