/*
 * Places a header with a title and two buttons above a FileTree. The pane holds no file state: a
 * reload or a new root is passed on to the tree, and the callback for opened files is handed
 * straight to it. The buttons get their glyphs and tooltips from one method, which runs at
 * construction and again when the language or palette changes.
 */
#include "screens/files/file_tree_pane.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "screens/files/header_bar.h"
#include "widgets/elided_label.h"
#include "widgets/shown_text.h"
#include "widgets/ui_theme.h"

namespace vk::screens {

FileTreePane::FileTreePane(net::ServerConnection& connection, QString root, QString title,
                           FileTree::OpenFile onOpenFile, std::function<void()> onGoToBoard, QWidget* parent)
    : QWidget(parent), onGoToBoard_(std::move(onGoToBoard)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new HeaderBar;
    title_ = new widgets::ElidedLabel;
    title_->setToolTipWhenCut(true);
    title_->setFont(widgets::uiTheme().text.titleSmall.font());
    title_->setText(widgets::shownText(title));
    reload_ = headerButton(widgets::Glyph::Reload, QString(), header);
    board_ = headerButton(widgets::Glyph::Board, QString(), header);
    // Needs both buttons to exist, and fills in the tooltips that were left empty when they were
    // made.
    updateButtons();
    // The stretch of 1 gives the title all spare width, which keeps the buttons at the right edge.
    header->row()->addWidget(title_, 1);
    header->row()->addWidget(reload_);
    header->row()->addWidget(board_);
    column->addWidget(header);

    // Made without a parent; adding it to the layout makes it a child of the pane, which then
    // deletes it.
    tree_ = new FileTree(connection, std::move(root), std::move(onOpenFile));
    column->addWidget(tree_, 1);

    connect(reload_, &QToolButton::clicked, this, [this] { reload(); });
    connect(board_, &QToolButton::clicked, this, [this] {
        if (onGoToBoard_) onGoToBoard_();
    });
}

void FileTreePane::updateButtons() {
    const auto& t = l10n::appL10n();
    setHeaderButtonGlyph(reload_, widgets::Glyph::Reload, t.pick("再読み込み", "Reload"));
    setHeaderButtonGlyph(board_, widgets::Glyph::Board, t.pick("ボードへ", "Go to the board"));
}

void FileTreePane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The buttons' glyphs are drawn in the theme's colour, their tooltips in
    // the language, both when they are set.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) updateButtons();
}

void FileTreePane::reload() { tree_->refresh(); }

void FileTreePane::setRoot(const QString& root, const QString& title) {
    title_->setText(widgets::shownText(title));
    // The title can change while the folder stays the same. Setting an equal root again would drop
    // every listing and ask the server for all of them anew.
    if (root != tree_->root()) tree_->setRoot(root);
}

QString FileTreePane::title() const { return title_->text(); }

}  // namespace vk::screens
