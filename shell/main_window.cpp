#include "shell/main_window.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include "l10n/app_localizations.h"
#include "shell/about_dialog.h"
#include "shell/app_delegate.h"
#include "shell/window_frame.h"

namespace vk::shell {
namespace {

// The frame of a first launch: the default size, centred on the main screen.
QRect defaultFrame(const Screens& screens) {
    QRect frame(QPoint(0, 0), MainWindow::kDefaultSize);
    if (!screens.areas.isEmpty()) frame.moveCenter(screens.areas[screens.mainIndex].available.center());
    return onScreen(frame, screens);
}

}  // namespace

MainWindow::MainWindow(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), frameKey_(frameKey(options_.profile)) {
    Q_ASSERT(options_.store);
    setWindowTitle(AppDelegate::appName());
    applicationMenu_ = menuBar()->addMenu(AppDelegate::appName());
    about_ = applicationMenu_->addAction(QString());
    about_->setMenuRole(QAction::AboutRole);
    connect(about_, &QAction::triggered, this, [this] {
        auto* dialog = new AboutDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    applicationMenu_->addSeparator();
    quit_ = applicationMenu_->addAction(QString());
    quit_->setMenuRole(QAction::QuitRole);
    connect(quit_, &QAction::triggered, qApp, &QCoreApplication::quit);
    retranslate();
    setCentralWidget(new QWidget(this));
    applyFrame(defaultFrame(attachedScreens()));
}

MainWindow::~MainWindow() = default;

void MainWindow::setUp(const RootFactory& createRoot) {
    if (setUp_) return;
    setUp_ = true;
    root_ = createRoot ? createRoot(this) : nullptr;
    if (!root_) root_ = new QWidget(this);
    setCentralWidget(root_);
    titleBarChannel_ = std::make_unique<TitleBarChannel>(options_.titleBarHandler);
    // The platform window, so that the decorations are known where the
    // platform tells them before the window is mapped.
    create();
    restoreFrame();
    fitPending_ = options_.canPlaceWindows;
    // The restored frame's own move and resize arrive with the first show;
    // the frame is stored from then on.
    if (isVisible()) observingFrame_ = true;
}

void MainWindow::zoom() { setWindowState(windowState() ^ Qt::WindowMaximized); }

void MainWindow::applyFrame(const QRect& frame) {
    appliedFrame_ = frame;
    if (options_.canPlaceWindows) {
        setGeometry(frame);
    } else {
        resize(frame.size());
    }
}

// Fits a frame onto a screen with the window manager's decorations around
// it, as far as they are known: they must stay reachable too.
QRect MainWindow::onScreen(const QRect& frame) const {
    const QMargins decorations = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Where the platform places windows itself, only the size is the
    // window's to fit.
    const QRect wanted = options_.canPlaceWindows ? frame : QRect(geometry().topLeft(), frame.size());
    return shell::onScreen(wanted.marginsAdded(decorations), attachedScreens()).marginsRemoved(decorations);
}

void MainWindow::restoreFrame() {
    const QVariant saved = options_.store->value(frameKey_);
    const bool nothingSaved =
        !saved.isValid() || (saved.typeId() == QMetaType::QString && saved.toString().isEmpty());
    if (!nothingSaved) {
        // Anything but a rectangle with a size is ignored, without the
        // profile's offset either.
        const QRect frame = saved.typeId() == QMetaType::QRect ? saved.toRect() : QRect();
        if (frame.width() > 0 && frame.height() > 0) applyFrame(onScreen(frame));
        return;
    }
    if (!options_.profile.isEmpty()) {
        applyFrame(onScreen(geometry().translated(kProfileFrameOffset, kProfileFrameOffset)));
    }
}

void MainWindow::frameDidChange() {
    if (!observingFrame_) return;
    // While maximised the normal frame is kept, so that the next launch
    // opens at it and a zoom can still restore the window.
    options_.store->setValue(frameKey_, normalGeometry());
}

// On X11 the window manager's decorations become known only once the window
// is mapped, when it is first exposed; a frame fitted without them is fitted
// again then, so that the title bar they add stays on the screen. Only then:
// later the frame is the user's.
void MainWindow::fitOnceDecorated() {
    if (!fitPending_ || !windowHandle() || !windowHandle()->isExposed()) return;
    fitPending_ = false;
    if (windowHandle()->frameMargins().isNull()) return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QRect fitted = onScreen(appliedFrame_);
    if (fitted != appliedFrame_) applyFrame(fitted);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The platform window exists from the first show; its events pass here
    // before any widget sees them.
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
    if (setUp_) observingFrame_ = true;
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    frameDidChange();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    frameDidChange();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) frameDidChange();
    if (event->type() == QEvent::LanguageChange) retranslate();
}

// In the language the client shows; the application adds its own commands
// with their texts (AppDelegate::retranslateMenuItems).
void MainWindow::retranslate() {
    const l10n::AppLocalizations& t = l10n::appL10n();
    about_->setText(t.appMenuAbout(AppDelegate::appName()));
    quit_->setText(t.appMenuQuit(AppDelegate::appName()));
    AppDelegate::retranslateMenuItems(applicationMenu_);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (fitPending_ && watched == windowHandle() && event->type() == QEvent::Expose) {
        // After the platform window has seen it.
        QTimer::singleShot(0, this, [this] { fitOnceDecorated(); });
    }
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) return handleDoubleClick(mouse->position());
    }
    return QMainWindow::eventFilter(watched, event);
}

// The first click of a double-click has already reached the client, so a
// button in the band acts once; the second is the shell's whenever it lands
// in the band, whatever the client answers.
bool MainWindow::handleDoubleClick(const QPointF& windowPoint) {
    QWidget* view = centralWidget();
    if (!view) return false;
    const QPointF point = view->mapFrom(this, windowPoint);
    if (!inZoomBand(point, view->size())) return false;
    if (titleBarChannel_ && titleBarChannel_->canZoom(point)) zoom();
    return true;
}

}  // namespace vk::shell
