#pragma once

#include <memory>

#include <QtCore/QtGlobal>
#include <QtWidgets/QMainWindow>

#include "config/app_profile.h"
#include "shell/root_widget.h"
#include "shell/title_bar_channel.h"

class QMenu;
class QSettings;

namespace vk::shell {

// The program's one window. It hosts the client's view, keeps its frame per
// run profile across launches in the shell's own store, and zooms
// (maximises, or restores) on a double-click in the client's title bar
// where the client says it may.
class MainWindow : public QMainWindow {
public:
    // The height of the band at the top of the client's view in which a
    // double-click may zoom: the client's title bar.
    static constexpr qreal topBarHeight = 34;
    // The window's size before any frame was saved.
    static constexpr QSize kDefaultSize{1200, 800};

    struct Options {
        QSettings* store = nullptr;  // the shell's store of the frame; outlives the window
        config::AppProfile profile;
        bool canPlaceWindows = true;  // false where only the size can be restored
        TitleBarChannel::Handler titleBarHandler = &platform::WindowTitleArea::handleMethodCall;
    };

    explicit MainWindow(Options options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Hosts the client's view, opens the title-bar channel, restores the
    // saved frame and from the first show on keeps the frame stored. Once.
    void setUp(const RootFactory& createRoot);

    // The client's view (null before setUp).
    QWidget* root() const { return root_; }
    // The application menu; the application adds its commands to it.
    QMenu* applicationMenu() const { return applicationMenu_; }
    // Maximises the window, or restores it when it is maximised.
    void zoom();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFrame(const QRect& frame);
    QRect onScreen(const QRect& frame) const;
    void restoreFrame();
    void frameDidChange();
    void fitOnceDecorated();
    bool handleDoubleClick(const QPointF& windowPoint);
    void retranslate();

    Options options_;
    QString frameKey_;
    QWidget* root_ = nullptr;
    QMenu* applicationMenu_ = nullptr;
    QAction* about_ = nullptr;
    QAction* quit_ = nullptr;
    std::unique_ptr<TitleBarChannel> titleBarChannel_;  // none until setUp
    bool setUp_ = false;
    bool observingFrame_ = false;
    bool fitPending_ = false;
    QRect appliedFrame_;  // the frame last given to the window by the shell
};

}  // namespace vk::shell
