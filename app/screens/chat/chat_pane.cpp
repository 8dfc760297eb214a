#include "screens/chat/chat_pane.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "net/chat_api.h"
#include "screens/chat/chat_bubbles.h"
#include "screens/chat/chat_composer.h"
#include "widgets/progress_ring.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kListPadding = 12;
constexpr int kRowSpacing = 10;

}  // namespace

ChatPane::ChatPane(const net::ServerConnection& connection, QString sessionId, QString agentName, QWidget* parent)
    : QWidget(parent),
      sessionId_(std::move(sessionId)),
      agentName_(std::move(agentName)),
      api_(std::make_unique<net::ChatApi>(connection)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (agentName_ == QLatin1String("codex")) {
        note_ = separateConversationNote();
        column->addWidget(note_);
    }

    body_ = new QStackedWidget;
    progressPage_ = new QWidget;
    auto* centre = new QVBoxLayout(progressPage_);
    centre->addWidget(new widgets::ProgressRing(20), 0, Qt::AlignCenter);
    body_->addWidget(progressPage_);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget_ = new QWidget;
    listLayout_ = new QVBoxLayout(listWidget_);
    listLayout_->setContentsMargins(kListPadding, kListPadding, kListPadding, kListPadding);
    listLayout_->setSpacing(kRowSpacing);
    thinking_ = thinkingLine();
    thinking_->hide();
    listLayout_->addWidget(thinking_);
    listLayout_->addStretch(1);
    scroll_->setWidget(listWidget_);
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);

    // Kept at the end while the content grows, until the user scrolls.
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (stickToEnd_) bar->setValue(max);
    });
    connect(bar, &QScrollBar::actionTriggered, this, [this] { stickToEnd_ = false; });

    errorStrip_ = new QLabel;
    errorStrip_->setTextFormat(Qt::PlainText);
    errorStrip_->setWordWrap(true);
    errorStrip_->setContentsMargins(12, 6, 12, 6);
    errorStrip_->setAutoFillBackground(true);
    errorStrip_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(errorStrip_);

    composer_ = new ChatComposer([this] { send(); });
    column->addWidget(composer_);
    // The pane's keys are for the composer (the home window focuses the pane).
    setFocusProxy(composer_->edit());
    restyle();

    showState();
    load();
}

ChatPane::~ChatPane() = default;

void ChatPane::restyle() {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    // A style sheet, not the palette: the application's style sheet puts
    // palettes back when it changes with the theme.
    errorStrip_->setStyleSheet(
        QStringLiteral("QLabel{background-color:%1;color:%2;}")
            .arg(QColor::fromRgba(s.errorContainer).name(), QColor::fromRgba(s.onErrorContainer).name()));
}

void ChatPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (widgets::isThemeChange(*event)) restyle();
}

void ChatPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown in place of the terminal that had the keys (which took the focus
    // away with it as it went), or with its tab. Where the window puts the
    // focus into another pane afterwards, that one has it.
    if (!event->spontaneous()) composer_->edit()->setFocus(Qt::OtherFocusReason);
}

void ChatPane::keyPressEvent(QKeyEvent* event) {
    // Text that a bubble or the list left: the composer's.
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return QWidget::keyPressEvent(event);
    ComposerEdit* edit = composer_->edit();
    edit->setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(edit, event);
}

QList<QWidget*> ChatPane::rows() const {
    QList<QWidget*> out;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (QWidget* w = listLayout_->itemAt(i)->widget(); w && !w->isHidden()) out << w;
    return out;
}

bool ChatPane::showsProgress() const { return body_->currentWidget() == progressPage_; }

void ChatPane::load() {
    // Destroying the pane destroys the client, which drops this callback.
    api_->history(sessionId_, [this](net::ApiResult<QList<net::ChatMessage>> result) {
        loading_ = false;
        if (result) {
            for (const net::ChatMessage& m : result.value()) append(m);
            jumpToBottom();
        } else {
            loadError_ = result.error().message();
        }
        showState();
    });
}

void ChatPane::send() {
    const QString text = composer_->edit()->toPlainText().trimmed();
    if (text.isEmpty() || sending_) return;
    net::ChatMessage mine;
    mine.role = QStringLiteral("user");
    mine.text = text;
    append(mine);
    sending_ = true;
    loadError_.reset();
    showState();
    composer_->edit()->clear();
    jumpToBottom();
    api_->send(sessionId_, text, [this](net::ApiResult<QList<net::ChatMessage>> result) {
        if (result) {
            for (const net::ChatMessage& m : result.value()) append(m);
        } else {
            net::ChatMessage failure;
            failure.role = QStringLiteral("error");
            failure.text = result.error().message();
            append(failure);
        }
        sending_ = false;
        showState();
        jumpToBottom();
        composer_->edit()->setFocus();
    });
}

void ChatPane::append(const net::ChatMessage& message) {
    messages_.append(message);
    // Before the thinking line and the closing stretch.
    QWidget* bubble = bubbleFor(message);
    listLayout_->insertWidget(listLayout_->count() - 2, bubble);
    // At once, not on the layout's later turn.
    bubble->show();
}

void ChatPane::jumpToBottom() {
    stickToEnd_ = true;
    QTimer::singleShot(0, this, [this] {
        listLayout_->activate();
        scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    });
}

void ChatPane::showState() {
    body_->setCurrentWidget(loading_ ? progressPage_ : static_cast<QWidget*>(scroll_));
    thinking_->setVisible(sending_);
    errorStrip_->setVisible(loadError_.has_value());
    if (loadError_) errorStrip_->setText(*loadError_);
    composer_->setSending(sending_);
}

}  // namespace vk::screens
