/*
 * A dialog with a path field, a suggestion list beneath it and, for a local server, a button
 * opening a folder picker. Edits in the field restart a timer; when it runs out, the trimmed text
 * goes to the server and the answer fills the list. Clicking a suggestion or choosing a folder
 * writes back into the field, which starts the same cycle again. However the dialog is finished,
 * the callback runs from one place, with the text that closeWith() kept or with nothing.
 */
#include "screens/projects/add_project_dialog.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtNetwork/QHostAddress>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "screens/projects/dialog_parts.h"
#include "widgets/elided_label.h"
#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kWidth = 460;
constexpr int kListMaxHeight = 220;
constexpr int kRowHeight = 26;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

QIcon glyphIcon(widgets::Glyph glyph, int size, QRgb color) {
    return QIcon(widgets::glyphPixmap(glyph, size, QColor::fromRgba(color), 2.0));
}

// A suggestion as the list shows it: the last segment, then the rest dimmer.
QWidget* suggestionRow(const QString& path, QWidget* parent) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);
    auto* arrow = new QLabel(row);
    arrow->setPixmap(widgets::glyphPixmap(widgets::Glyph::SubfolderArrow, 14, QColor::fromRgba(s.onSurfaceVariant),
                                          row->devicePixelRatioF()));
    layout->addWidget(arrow);
    // For "/srv/src/app" the last slash is at 8, so the name is "app" and the rest "/srv/src/".
    // Without a slash the index is -1: the whole path becomes the name and the rest is empty.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    auto* name = new QLabel(path.mid(slash + 1), row);
    name->setObjectName(QStringLiteral("segment"));
    layout->addWidget(name);
    auto* rest = new widgets::ElidedLabel(path.left(slash + 1), row);
    rest->setObjectName(QStringLiteral("rest"));
    QFont small = rest->font();
    small.setPixelSize(11);
    rest->setFont(small);
    QPalette p = rest->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(s.onSurfaceVariant));
    rest->setPalette(p);
    // The stretch gives the rest all the spare width, so it is the part that is shortened when the
    // row is too narrow.
    layout->addWidget(rest, 1);
    return row;
}

}  // namespace

AddProjectDialog::AddProjectDialog(const net::ServerConnection& connection,
                                   std::function<void(std::optional<QString>)> done, QWidget* parent)
    : QDialog(parent),
      api_(connection),
      done_(std::move(done)),
      field_(new QLineEdit(this)),
      list_(new QListWidget(this)),
      debounce_(new QTimer(this)) {
    setObjectName(QStringLiteral("addProjectDialog"));
    setWindowTitle(t().pick("プロジェクトを追加", "Add project"));
    setFixedWidth(kWidth);
    const theme::ColorScheme& s = widgets::uiTheme().scheme;

    auto* layout = new QVBoxLayout(this);
    auto* line = new QHBoxLayout;
    field_->setObjectName(QStringLiteral("path"));
    field_->setPlaceholderText(QStringLiteral("/path/to/repo"));
    // The usual field padding leaves the line too little height beside
    // the leading icon (underscores were cut off).
    field_->setStyleSheet(QStringLiteral("QLineEdit{padding:4px 6px;min-height:20px;}"));
    field_->addAction(glyphIcon(widgets::Glyph::Folder, 16, s.onSurfaceVariant), QLineEdit::LeadingPosition);
    line->addWidget(field_, 1);
    // The picker browses this machine's folders, so its paths mean something to the server only
    // when both are the same machine. Otherwise pickerButton_ stays null.
    if (offersLocalPicker(connection.baseUrl())) {
        pickerButton_ = new QToolButton(this);
        pickerButton_->setObjectName(QStringLiteral("picker"));
        pickerButton_->setIcon(glyphIcon(widgets::Glyph::FolderOpen, 18, s.onSurface));
        pickerButton_->setToolTip(t().pick("選択画面から選ぶ", "Choose from the picker"));
        connect(pickerButton_, &QToolButton::clicked, this, &AddProjectDialog::openPicker);
        line->addWidget(pickerButton_);
    }
    layout->addLayout(line);

    list_->setObjectName(QStringLiteral("suggestions"));
    list_->setMaximumHeight(kListMaxHeight);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setStyleSheet(QStringLiteral("QListWidget{border:1px solid %1;border-radius:2px;}")
                             .arg(QColor::fromRgba(s.outlineVariant).name(QColor::HexArgb)));
    // Hidden until there is something to suggest; showSuggestions() decides from then on.
    list_->hide();
    // The path is read from the item's data, because the item has no text of its own: what is seen
    // is a row widget laid over it.
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString()); });
    layout->addWidget(list_);

    QPushButton* add = addDialogButtons(this, layout, t().pick("中止", "Cancel"), t().pick("追加", "Add"));
    connect(add, &QPushButton::clicked, this, [this] { closeWith(field_->text()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { closeWith(field_->text()); });

    // One run per pause: each further change starts the wait over, and refresh() asks once after
    // the last.
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    connect(debounce_, &QTimer::timeout, this, &AddProjectDialog::refresh);
    // The text, but also the caret and the selection: each restarts the wait.
    connect(field_, &QLineEdit::textChanged, this, &AddProjectDialog::onChanged);
    connect(field_, &QLineEdit::cursorPositionChanged, this, &AddProjectDialog::onChanged);
    connect(field_, &QLineEdit::selectionChanged, this, &AddProjectDialog::onChanged);

    // finished comes on accept and on reject alike, so cancelling also reaches the callback, with
    // result_ still empty. Stopping the timer keeps a last edit from sending a request after the
    // dialog has closed.
    connect(this, &QDialog::finished, this, [this] {
        debounce_->stop();
        if (done_) done_(result_);
    });
    field_->setFocus();
}

AddProjectDialog::~AddProjectDialog() = default;

bool AddProjectDialog::offersLocalPicker(const QString& baseUrl) {
    const QString host = QUrl(baseUrl).host().toLower();
    if (host == QStringLiteral("localhost")) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

void AddProjectDialog::setDebounceMs(int ms) { debounce_->setInterval(ms); }

void AddProjectDialog::onChanged() { debounce_->start(); }

void AddProjectDialog::refresh() {
    const QString prefix = field_->text().trimmed();
    // With a blank field there is nothing to ask for, so the list is emptied and hidden without a
    // request.
    if (prefix.isEmpty()) return showSuggestions({});
    // The prefix is captured so the answer can be compared with the field as it is on arrival: a
    // reply for "/srv" is ignored once the field says "/srv/src".
    api_.suggestDirs(prefix, [this, prefix](net::ApiResult<QStringList> answer) {
        // A failed connection leaves the list as it is; an outdated prefix's
        // answer is dropped, so the newest text wins.
        if (!answer.ok() || field_->text().trimmed() != prefix) return;
        showSuggestions(answer.value());
    });
}

// Replaces the whole list, and with an empty one hides it. The row widgets go with their items on
// clear().
void AddProjectDialog::showSuggestions(const QStringList& suggestions) {
    suggestions_ = suggestions;
    list_->clear();
    for (const QString& path : suggestions_) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, path);
        // The item has no text to take a height from, so the row height is given here and must
        // match the one used for the list's height below.
        item->setSizeHint(QSize(0, kRowHeight));
        list_->setItemWidget(item, suggestionRow(path, list_));
    }
    // Three suggestions give 3 * 26 + 4 = 82 pixels. Eight still fit with 212; nine would need
    // 238, so the list stays at 220 and scrolls.
    list_->setFixedHeight(std::min(kListMaxHeight, static_cast<int>(suggestions_.size()) * kRowHeight + 4));
    list_->setVisible(!suggestions_.isEmpty());
    // The dialog's width is fixed, so this lets its height follow the list as it grows, shrinks or
    // disappears.
    adjustSize();
}

// The added slash makes the next prefix point inside the picked folder: "/srv/src" becomes
// "/srv/src/", and the text change starts the wait for its subfolders. Focus returns to the field
// so typing can go on at the end.
void AddProjectDialog::pick(const QString& path) {
    field_->setText(path + QLatin1Char('/'));
    field_->deselect();
    field_->setCursorPosition(static_cast<int>(field_->text().size()));
    field_->setFocus();
}

void AddProjectDialog::openPicker() {
    auto* picker = new QFileDialog(this);
    picker->setObjectName(QStringLiteral("folderPicker"));
    // Each click makes a new picker, and this frees it on closing instead of keeping it until the
    // dialog goes.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::Directory);
    // Qt's own dialog: the platform's may ignore the confirm label.
    picker->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    picker->setLabelText(QFileDialog::Accept, t().pick("選ぶ", "Choose"));
    connect(picker, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (folder.isEmpty()) return;
        // Changing the text also starts the wait, so clearing the list next only removes the old
        // suggestions; those for the chosen folder may follow.
        field_->setText(folder);
        showSuggestions({});
    });
    picker->open();
}

void AddProjectDialog::closeWith(const QString& text) {
    // Set before accept(), which emits finished, where result_ is handed to the callback. Text of
    // spaces only counts as no answer, while " /srv/app" is kept with its leading space.
    result_ = text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
    accept();
}

}  // namespace vk::screens
