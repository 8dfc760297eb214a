/*
 * Shows projects and their workspaces as a list of rows and sends pins, drags, additions and
 * removals to the server. Handlers and server answers change the state fields and then call
 * rebuild(), which derives the rows, picks the page and replaces the row widgets if something they
 * show has changed. A load lists the projects first, then the workspaces of the open ones in turn.
 * One timer refreshes the open projects and another repeats a load that could not reach the
 * server. Since answers come later, callbacks keep copies of the ids and records they need.
 */
#include "screens/projects/project_tree.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "net/retry_delay.h"
#include "screens/projects/add_project_dialog.h"
#include "screens/projects/project_accounts_panel.h"
#include "screens/projects/reorder_projects.h"
#include "screens/projects/row_list.h"
#include "screens/projects/workspace_dialogs.h"
#include "widgets/activity.h"
#include "widgets/context_menu.h"
#include "widgets/elided_label.h"
#include "widgets/glyphs.h"
#include "widgets/shown_text.h"
#include "widgets/toast.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kProjectIndent = 4;
constexpr int kWorkspaceIndent = 24;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

QLabel* glyphLabel(widgets::Glyph glyph, int size, QRgb color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(widgets::glyphPixmap(glyph, size, QColor::fromRgba(color), parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// Without focus the button can be clicked while the keyboard stays where it was, for instance in
// the search field.
QToolButton* glyphButton(const QString& name, widgets::Glyph glyph, QRgb color, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(widgets::glyphPixmap(glyph, 14, QColor::fromRgba(color), 2.0)));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton{padding:2px;min-width:14px;min-height:14px;}"));
    return button;
}

QHBoxLayout* rowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

// Changes the one palette role that a QLabel draws its text with, leaving the rest of the widget's
// palette as it was.
void setTextColor(QWidget* w, QRgb color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(color));
    w->setPalette(p);
}

// Takes the font by value, so the caller's font is untouched and the result must be set on the
// widget.
QFont sized(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    if (bold) font.setWeight(QFont::DemiBold);
    return font;
}

void copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

// What a row shows, so an unchanged tree is not rebuilt by every refresh.
QString signatureOf(const QList<TreeRow>& rows, const std::optional<QString>& selected) {
    // The selection is part of the signature because it changes how a workspace row is drawn.
    // Something new that a row draws must be added below, or a change in it alone would leave the
    // old row standing.
    QStringList parts{selected.value_or(QString())};
    for (const TreeRow& r : rows) {
        QStringList activities;
        // The joined list captures the number of sessions as well as their states: "working,idle"
        // differs from "working", so the count label follows too.
        for (const net::WorkspaceSession& s : r.workspace.sessions) activities << s.activity;
        parts << QStringLiteral("%1|%2|%3|%4").arg(static_cast<int>(r.kind)).arg(r.key).arg(r.open).arg(r.discoveredCount)
              << r.project.name << r.project.path << QString::number(r.project.isGit) << QString::number(r.project.pinned)
              << r.workspace.name << r.workspace.path << r.workspace.branch.value_or(QStringLiteral("\x01"))
              << QString::number(r.workspace.isRoot) << activities.join(QLatin1Char(','));
    }
    // The null character keeps neighbouring fields apart: "ab" and "c" must not give the same
    // string as "a" and "bc".
    return parts.join(QChar(0));
}

}  // namespace

// api_ is built from options_.connection, so options_ has to be initialised first and the pointer
// must not be null. The connection has to outlive the tree.
ProjectTree::ProjectTree(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), api_(*options_.connection) {
    setObjectName(QStringLiteral("projectTree"));
    // Duplicates are dropped because each id in expanded_ leads to its own listing request.
    for (const QString& id : options_.initiallyExpanded)
        if (!expanded_.contains(id)) expanded_ << id;
    expandSelected();

    // The pages and the list must exist before the calls at the end of the constructor:
    // retranslate() and restyle() write to their widgets, and rebuild() switches between them.
    pages_ = new QStackedLayout(this);
    pages_->addWidget(buildLoadingPage());
    pages_->addWidget(buildEmptyPage());
    pages_->addWidget(buildListPage());
    toast_ = new widgets::Toast(this, {});
    startTimers();

    retranslate();
    restyle();
    rebuild();
    reload();
}

// While the first list is on its way: a spinner.
QWidget* ProjectTree::buildLoadingPage() {
    loadingPage_ = new QWidget(this);
    loadingPage_->setObjectName(QStringLiteral("loadingState"));
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    auto* spinner = new QProgressBar(loadingPage_);
    // Minimum and maximum both zero make the bar run without showing a share done.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(96, 4);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    return loadingPage_;
}

// No projects: why (or the reason they could not be read) and "Add".
QWidget* ProjectTree::buildEmptyPage() {
    emptyPage_ = new QWidget(this);
    emptyPage_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(emptyPage_);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(emptyPage_);
    emptyIcon_->setFixedSize(40, 40);
    emptyLayout->addWidget(emptyIcon_, 0, Qt::AlignHCenter);
    noProjects_ = new QLabel(emptyPage_);
    noProjects_->setFont(sized(noProjects_->font(), 13, true));
    noProjects_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(noProjects_);
    emptyHint_ = new QLabel(emptyPage_);
    emptyHint_->setWordWrap(true);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyHint_);
    // Without projects the error strip is not shown: the reason stands here.
    emptyError_ = new QLabel(emptyPage_);
    emptyError_->setObjectName(QStringLiteral("emptyError"));
    emptyError_->setWordWrap(true);
    emptyError_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyError_);
    emptyAdd_ = new QPushButton(emptyPage_);
    emptyAdd_->setObjectName(QStringLiteral("emptyAdd"));
    emptyAdd_->setProperty("filled", true);
    connect(emptyAdd_, &QPushButton::clicked, this, &ProjectTree::addProject);
    emptyLayout->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    return emptyPage_;
}

// The search field, the error strip and the rows.
QWidget* ProjectTree::buildListPage() {
    listPage_ = new QWidget(this);
    listPage_->setObjectName(QStringLiteral("listState"));
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    search_ = new QLineEdit(listPage_);
    search_->setObjectName(QStringLiteral("search"));
    // Compact: the icons sit in the padding, which the fields' usual one
    // pushes off their middle.
    search_->setStyleSheet(QStringLiteral("QLineEdit{padding:3px 4px;min-height:18px;}"));
    searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    QAction* clear = clearSearch_ = search_->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setVisible(false);
    // Clearing the field emits textChanged, so the handler below resets the query and hides the
    // button; nothing else is needed here.
    connect(clear, &QAction::triggered, search_, &QLineEdit::clear);
    connect(search_, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        setQuery(text);
        // Decided by the trimmed query, not the raw text: typing three spaces leaves query_ empty
        // and the button hidden.
        clear->setVisible(!query_.isEmpty());
    });
    auto* searchBox = new QWidget(listPage_);
    auto* searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(6, 6, 6, 4);
    searchLayout->addWidget(search_);
    listLayout->addWidget(searchBox);

    errorStrip_ = new QLabel(listPage_);
    errorStrip_->setObjectName(QStringLiteral("errorStrip"));
    errorStrip_->setWordWrap(true);
    errorStrip_->hide();
    listLayout->addWidget(errorStrip_);
    listLayout->addWidget(buildRowList(), 1);
    return listPage_;
}

// The rows, which a drag reorders, in a scroll area.
QScrollArea* ProjectTree::buildRowList() {
    auto* scroll = new QScrollArea(listPage_);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport. With the horizontal bar off, long names have to be
    // shortened inside the row instead of being scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new RowList(scroll);
    list_->onDrop = [this](int oldIndex, int newIndex) { onReorder(oldIndex, newIndex); };
    list_->onDragEnded = [this] {
        // Set by a rebuild() that arrived during the drag; without one the widgets are still
        // current and stay.
        if (!rebuildPending_) return;
        // Outside the dragged row's own event handler.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    };
    scroll->setWidget(list_);
    return scroll;
}

void ProjectTree::startTimers() {
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer_->setInterval(options_.refreshIntervalMs);
    connect(refreshTimer_, &QTimer::timeout, this, &ProjectTree::refreshExpanded);
    // Runs for the whole life of the tree, also while it is hidden; refreshExpanded() then returns
    // without asking the server.
    refreshTimer_->start();
    // A server that could not be reached is asked again by itself, so that
    // a tree made before the server came up fills once it is there.
    retryTimer_ = new QTimer(this);
    retryTimer_->setObjectName(QStringLiteral("retryTimer"));
    // Single shot, because the next delay is chosen by reloadThen() after each failed attempt.
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, [this] { reload(); });
}

// Covers the texts of the fixed pages. The row texts are picked when the rows are made, so
// changeEvent() remakes those separately.
void ProjectTree::retranslate() {
    noProjects_->setText(t().pick("プロジェクトがありません", "No projects"));
    emptyHint_->setText(
        t().pick("リポジトリのディレクトリを登録してください", "Register a repository directory to start"));
    emptyAdd_->setText(t().pick("追加", "Add"));
    search_->setPlaceholderText(t().pick("検索", "Search"));
}

// Icons are pixmaps drawn in a fixed colour, so they have to be drawn again when the colours
// change.
void ProjectTree::restyle() {
    const theme::ColorScheme& s = scheme();
    emptyIcon_->setPixmap(
        widgets::glyphPixmap(widgets::Glyph::Folder, 40, QColor::fromRgba(s.onSurfaceVariant), devicePixelRatioF()));
    setTextColor(emptyHint_, s.onSurfaceVariant);
    setTextColor(emptyError_, s.error);
    emptyAdd_->setIcon(QIcon(widgets::glyphPixmap(widgets::Glyph::Plus, 14, QColor::fromRgba(s.onPrimary), 2.0)));
    searchIcon_->setIcon(
        QIcon(widgets::glyphPixmap(widgets::Glyph::Search, 14, QColor::fromRgba(s.onSurfaceVariant), 2.0)));
    clearSearch_->setIcon(
        QIcon(widgets::glyphPixmap(widgets::Glyph::Cross, 14, QColor::fromRgba(s.onSurfaceVariant), 2.0)));
    const QString strip = QStringLiteral(
                              "QLabel#errorStrip{background-color:%1;color:%2;padding:4px 8px;"
                              "font-size:11px;}")
                              .arg(css(s.errorContainer), css(s.onErrorContainer));
    // Setting the same sheet again would only send another change.
    if (errorStrip_->styleSheet() != strip) errorStrip_->setStyleSheet(strip);
}

void ProjectTree::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    if (type != QEvent::LanguageChange && type != QEvent::PaletteChange) return;
    if (type == QEvent::LanguageChange) retranslate();
    if (type == QEvent::PaletteChange) restyle();
    // The rows draw their texts and icons once, when they are made.
    shownSignature_.clear();
    rebuild();
}

ProjectTree::~ProjectTree() {
    // Open dialogs go first, while everything their answers reach exists.
    qDeleteAll(findChildren<QDialog*>(Qt::FindDirectChildrenOnly));
}

// Selecting a workspace opens its project as well, so that the row can be seen. onExpansionChanged
// is not called for this.
void ProjectTree::setSelectedWorkspaceId(const std::optional<QString>& id) {
    if (id == options_.selectedWorkspaceId) return;
    options_.selectedWorkspaceId = id;
    expandSelected();
    rebuild();
}

void ProjectTree::expandSelected() {
    const QString id = options_.selectedWorkspaceId.value_or(QString());
    if (id.isEmpty()) return;
    // For "p1:/srv/app" this gives "p1"; further colons in the path do no harm, as only the first
    // section is taken. An id without a colon is taken whole.
    const QString projectId = id.section(QLatin1Char(':'), 0, 0);
    if (!projectId.isEmpty() && !expanded_.contains(projectId)) expanded_ << projectId;
}

void ProjectTree::reload() { reloadThen({}); }

// done runs in both outcomes: right after a failed project list, or after the open projects have
// been listed. Callers that need to know about success must look elsewhere.
void ProjectTree::reloadThen(std::function<void()> done) {
    // Shows the spinner only while there are no projects; during a later reload the existing list
    // stays in view.
    loading_ = true;
    rebuild();
    api_.listProjects([this, done = std::move(done)](net::ApiResult<QList<net::Project>> listed) {
        loading_ = false;
        if (!listed.ok()) {
            error_ = widgets::shownText(listed.error().message());
            // An error without a project belongs to the project list itself. loadWorkspaces() uses
            // this difference to decide what its own success may clear.
            errorProject_.reset();
            // Only an unreachable server is retried; one that answered with an error is not. The
            // first failure asks for the delay of step 0, the next for step 1, and a success
            // starts the count again.
            if (net::unreachable(listed.error())) retryTimer_->start(net::retryDelayMs(unreachableLoads_++));
            rebuild();
            if (done) done();
            return;
        }
        projects_ = listed.value();
        error_.reset();
        unreachableLoads_ = 0;
        // A load started by hand may succeed while a retry is still waiting; stopping it avoids a
        // needless second load.
        retryTimer_->stop();
        rebuild();
        loadEach(openKnownProjects(), done);
    });
}

QStringList ProjectTree::openKnownProjects() const {
    // An expanded id of a project the server no longer lists (a saved
    // layout may keep one) is not asked for: its 404 would hold the error
    // strip up on every refresh.
    QStringList ids;
    for (const QString& id : expanded_)
        if (std::any_of(projects_.begin(), projects_.end(), [&id](const net::Project& p) { return p.id == id; }))
            ids << id;
    return ids;
}

// Lists one project at a time: for {a, b} it asks for a, then b when a has answered, then calls
// done. A failed listing does not break the chain, because loadWorkspaces() calls back either way.
void ProjectTree::loadEach(QStringList ids, std::function<void()> done) {
    if (ids.isEmpty()) {
        if (done) done();
        return;
    }
    const QString first = ids.takeFirst();
    loadWorkspaces(first, [this, ids = std::move(ids), done = std::move(done)] { loadEach(ids, done); });
}

// Fetches one project's workspaces and calls done whether or not that worked. On failure the last
// known list is kept and the error is shown.
void ProjectTree::loadWorkspaces(const QString& projectId, std::function<void()> done) {
    if (listing_.contains(projectId)) {
        // One listing per project at a time: ask again once it is back, so
        // the caller still sees a listing made after its request.
        relist_[projectId].append(done ? std::move(done) : [] {});
        return;
    }
    listing_.insert(projectId);
    api_.listWorkspaces(projectId, [this, projectId, done = std::move(done)](net::ApiResult<QList<net::Workspace>> r) {
        // Has to come before the repeat further down, which would otherwise find the project still
        // marked and queue itself again.
        listing_.remove(projectId);
        if (r.ok()) {
            workspaces_[projectId] = r.value();
            // What failed before holds no longer: this project answered, or
            // the server that was not there for the project list is back.
            if (error_ && errorProject_ == projectId) error_.reset();
            // Starting the running timer with 0 makes it fire on the next pass of the event loop
            // instead of after its remaining delay.
            if (error_ && !errorProject_ && retryTimer_->isActive()) retryTimer_->start(0);
        } else {
            error_ = widgets::shownText(r.error().message());
            errorProject_ = projectId;
        }
        rebuild();
        // Taken out in one go, so callers that piled up share a single new listing: three requests
        // during one listing cause one more, not three. Requests made during that one form a new
        // group.
        const QList<std::function<void()>> waiting = relist_.take(projectId);
        if (!waiting.isEmpty())
            loadWorkspaces(projectId, [waiting] {
                for (const auto& f : waiting) f();
            });
        // The first caller is not held up by the repeat; the listing it asked for is already in.
        if (done) done();
    });
}

void ProjectTree::refreshExpanded() {
    if (!isVisible()) return;
    QStringList ids;
    for (const QString& id : openKnownProjects())
        if (!listing_.contains(id)) ids << id;
    loadEach(ids, {});
}

void ProjectTree::setQuery(const QString& text) {
    const QString query = text.trimmed();
    // Typing a space after a word changes the field but not the trimmed query, so no rebuild
    // follows.
    if (query == query_) return;
    query_ = query;
    rebuild();
}

void ProjectTree::toggle(const net::Project& project) {
    if (expanded_.contains(project.id))
        expanded_.removeAll(project.id);
    else
        expanded_ << project.id;
    rebuild();
    // Told after the state has changed, so a listener that reads the expansion sees the new one.
    if (options_.onExpansionChanged) options_.onExpansionChanged();
    // Loads on the first opening only; a project opened again shows its kept list until the next
    // refresh. After a failed first listing there is no entry, so reopening tries again.
    if (expanded_.contains(project.id) && !workspaces_.contains(project.id)) loadWorkspaces(project.id);
}

void ProjectTree::togglePin(const net::Project& project) {
    const bool pinned = !project.pinned;
    // The pin changes on screen before the server has answered. The reload afterwards brings the
    // server's state in either case, which also undoes a pin that was refused.
    for (net::Project& p : projects_)
        if (p.id == project.id) p.pinned = pinned;
    rebuild();
    api_.setPinned(project.id, pinned, [this](net::ApiStatus status) {
        if (!status.ok()) toast(t().pick("ピン留めに失敗しました", "Could not pin"));
        reload();
    });
}

void ProjectTree::toggleDiscovered(const QString& projectId) {
    // remove() reports whether the id was there, so a single call both hides a shown group and
    // detects a hidden one.
    if (!discoveredShown_.remove(projectId)) discoveredShown_.insert(projectId);
    rebuild();
}

// Works out the new project order from a drop, shows it at once and then stores it. The closing
// reload replaces the local order with the server's, also after a failure.
void ProjectTree::onReorder(int oldIndex, int newIndex) {
    QList<std::optional<QString>> ids;
    // Other rows are entered as empty values rather than left out, because the drop positions
    // count every row.
    for (const TreeRow& row : rows_) ids << row.draggableId();
    const std::optional<QStringList> listed = reorderProjects(ids, oldIndex, newIndex);
    if (!listed) return;
    QStringList all;
    for (const net::Project& p : projects_) all << p.id;
    // A search can leave projects without rows, so the dragged order may cover a part of them; it
    // is merged with the full list before it is applied and sent.
    const QStringList order = mergeListedOrder(all, *listed);

    QList<net::Project> reordered;
    // Puts the records in the order of the ids; an id without a record is passed over.
    for (const QString& id : order) {
        auto it = std::find_if(projects_.begin(), projects_.end(), [&id](const net::Project& p) { return p.id == id; });
        if (it != projects_.end()) reordered << *it;
    }
    projects_ = reordered;
    rebuild();
    api_.setOrder(order, [this](net::ApiStatus status) {
        if (!status.ok()) toast(t().pick("並べ替えを保存できませんでした", "Could not save the new order"));
        reload();
    });
}

void ProjectTree::addWorkspace(const net::Project& project) {
    // A cancelled dialog gives no text and a blank name trims to nothing; both end here without a
    // request. The id is copied because the project reference may be gone by the time of the
    // answer.
    askWorkspaceName(this, project, [this, id = project.id](std::optional<QString> text) {
        const QString name = text.value_or(QString()).trimmed();
        if (name.isEmpty()) return;
        api_.createWorktree(id, name, [this, id](net::ApiResult<net::Workspace> made) {
            if (!made.ok()) return toast(made.error().message());
            // Opened so that the new workspace is visible once the listing below has come back.
            if (!expanded_.contains(id)) expanded_ << id;
            rebuild();
            // The list is fetched again rather than extended by hand, and onProjectsChanged
            // follows when that listing has answered.
            loadWorkspaces(id, [this] {
                if (options_.onProjectsChanged) options_.onProjectsChanged();
            });
        });
    });
}

void ProjectTree::removeWorkspace(const net::Project& project, const net::Workspace& workspace) {
    // The callback keeps just the id and the path. The row stays until the server has confirmed
    // the removal and the new listing is in, so a refused removal leaves the tree as it was.
    confirmWorkspaceRemoval(this, workspace, [this, id = project.id, path = workspace.path](bool yes) {
        if (!yes) return;
        api_.deleteWorktree(id, path, [this, id](net::ApiStatus status) {
            if (!status.ok()) return toast(status.error().message());
            loadWorkspaces(id, [this] {
                if (options_.onProjectsChanged) options_.onProjectsChanged();
            });
        });
    });
}

void ProjectTree::addProject() {
    auto* dialog = new AddProjectDialog(
        *options_.connection,
        [this](std::optional<QString> path) {
            const QString folder = path.value_or(QString()).trimmed();
            if (folder.isEmpty()) return;
            api_.addProject(folder, [this](net::ApiResult<net::Project> added) {
                if (!added.ok()) return toast(added.error().message());
                // onProjectsChanged waits for the reload, so by then the tree has taken in the new
                // project list if the server delivered it.
                reloadThen([this] {
                    if (options_.onProjectsChanged) options_.onProjectsChanged();
                });
            });
        },
        this);
    // The dialog deletes itself on closing; being a child of the tree, it is deleted by the
    // destructor if it is still open then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void ProjectTree::openAccounts(const net::Project& project) {
    auto* panel = new ProjectAccountsPanel(*options_.connection, project, this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The panel saves its changes to the server itself and reports nothing back, so the records
    // are read again however it was closed.
    connect(panel, &QDialog::finished, this, [this] { reload(); });
    panel->open();
}

void ProjectTree::toast(const QString& text) { toast_->showMessage(text); }

// The one place where state becomes display, called after each change. It is cheap to call too
// often, since equal signatures end it before the row widgets are touched.
void ProjectTree::rebuild() {
    // Filled by position, so the order here must follow the members of TreeContent.
    TreeContent content{projects_, workspaces_, expanded_, discoveredShown_, query_};
    rows_ = buildRows(content);

    // Asks for projects, not for rows: a search without hits has projects but no rows, and must
    // stay on the list page, where the search field is.
    if (projects_.isEmpty()) {
        emptyError_->setText(error_.value_or(QString()));
        emptyError_->setVisible(error_.has_value());
        pages_->setCurrentWidget(loading_ ? loadingPage_ : emptyPage_);
    } else {
        pages_->setCurrentWidget(listPage_);
    }
    errorStrip_->setText(error_.value_or(QString()));
    errorStrip_->setVisible(error_.has_value());

    // Never under a drag: the dragged row must stay until it is dropped.
    if (list_->dragging()) {
        rebuildPending_ = true;
        return;
    }
    rebuildPending_ = false;
    // By now rows_ is already new, even if a drag held the widgets back earlier; the signature
    // describes what the list last received and so shows that they still differ.
    const QString signature = signatureOf(rows_, options_.selectedWorkspaceId);
    if (signature == shownSignature_) return;
    shownSignature_ = signature;

    // The rows as they are now: a later rebuild under a drag replaces rows_
    // while the list still shows these.
    list_->setRows(static_cast<int>(rows_.size()), [this, rows = rows_](int index) -> RowView* {
        const TreeRow& row = rows[index];
        switch (row.kind) {
            case TreeRow::Kind::Project: return projectRow(row);
            case TreeRow::Kind::Loading: return loadingRow(row);
            case TreeRow::Kind::Workspace: return workspaceRow(row);
            case TreeRow::Kind::DiscoveredHeader: return discoveredHeader(row);
        }
        // Not reached while the switch covers each kind; a new kind needs its own case above.
        return nullptr;
    });
}

// The handlers capture the project by value, because the row belongs to a list that is replaced on
// later rebuilds.
RowView* ProjectTree::projectRow(const TreeRow& row) {
    const net::Project& project = row.project;
    auto* view = new RowView(row.key, kProjectIndent, /*draggable=*/true);
    QHBoxLayout* layout = rowLayout(view);
    const QRgb muted = scheme().onSurfaceVariant;
    layout->addWidget(glyphLabel(row.open ? widgets::Glyph::ChevronDown : widgets::Glyph::ChevronRight, 14, muted, view));
    layout->addWidget(glyphLabel(project.isGit ? widgets::Glyph::Branches : widgets::Glyph::Folder, 16, muted, view));
    auto* name = new widgets::ElidedLabel(widgets::shownText(project.name), view);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(sized(name->font(), 13, true));
    // The name is the part that stretches, which pushes the buttons to the right edge.
    layout->addWidget(name, 1);

    const QString pinTip = project.pinned ? t().pick("ピン留めを外す", "Unpin") : t().pick("先頭に固定", "Pin to the top");
    auto* pin = glyphButton(QStringLiteral("pin"), project.pinned ? widgets::Glyph::PinFilled : widgets::Glyph::Pin,
                            project.pinned ? scheme().primary : muted, pinTip, view);
    connect(pin, &QToolButton::clicked, this, [this, project] { togglePin(project); });
    layout->addWidget(pin);
    const QString addTip = project.isGit ? t().pick("worktree を作成", "Create a worktree")
                                         : t().pick("サブディレクトリを作成", "Create a subdirectory");
    auto* add = glyphButton(QStringLiteral("addWorkspace"), widgets::Glyph::Plus, muted, addTip, view);
    connect(add, &QToolButton::clicked, this, [this, project] { addWorkspace(project); });
    layout->addWidget(add);

    view->onClick = [this, project] { toggle(project); };
    // The menu uses the state and tips the row was drawn with. A change of expansion or pin alters
    // the signature, so the row and its menu are made again together.
    const bool open = row.open;
    view->onContextMenu = [this, project, open, pinTip, addTip](const QPoint& at) {
        widgets::showContextActions(
            this, at,
            {{open ? t().pick("折りたたむ", "Collapse") : t().pick("展開", "Expand"), [this, project] { toggle(project); }},
             {pinTip, [this, project] { togglePin(project); }},
             {addTip, [this, project] { addWorkspace(project); }},
             {t().pick("パスをコピー", "Copy path"), [path = project.path] { copyText(path); }},
             {t().pick("プロジェクトのアカウント", "Project accounts"), [this, project] { openAccounts(project); }}});
    };
    return view;
}

RowView* ProjectTree::workspaceRow(const TreeRow& row) {
    const net::Project& project = row.project;
    const net::Workspace& workspace = row.workspace;
    auto* view = new RowView(row.key, kWorkspaceIndent, /*draggable=*/false);
    // The selection comes from the options alone; a click does not set it. The owner has to call
    // setSelectedWorkspaceId() for the mark to move.
    view->setSelected(options_.selectedWorkspaceId && *options_.selectedWorkspaceId == workspace.id);
    QHBoxLayout* layout = rowLayout(view);
    const QRgb muted = scheme().onSurfaceVariant;
    layout->addWidget(glyphLabel(workspace.isRoot ? widgets::Glyph::Home : widgets::Glyph::Commit, 14, muted, view));
    auto* name = new widgets::ElidedLabel(widgets::shownText(workspace.name), view);
    name->setObjectName(QStringLiteral("name"));
    layout->addWidget(name, 1);

    if (!workspace.sessions.isEmpty()) {
        auto* activity = new widgets::ActivityIcon(dominant(workspace.sessions), 14, view);
        activity->setObjectName(QStringLiteral("activity"));
        layout->addWidget(activity);
        // The icon alone stands for one session; from two on a count is added, such as ×2.
        if (workspace.sessions.size() >= 2) {
            auto* count = new QLabel(QStringLiteral("×%1").arg(workspace.sessions.size()), view);
            count->setObjectName(QStringLiteral("sessionCount"));
            count->setFont(sized(count->font(), 11));
            setTextColor(count, muted);
            layout->addWidget(count);
        }
    }

    // The root workspace gets a tag in place of the branch name and the delete button, so it
    // cannot be removed from here.
    if (workspace.isRoot) {
        auto* tag = new QLabel(t().pick("ルート", "Root"), view);
        tag->setObjectName(QStringLiteral("rootTag"));
        tag->setStyleSheet(QStringLiteral("QLabel#rootTag{color:%1;border:1px solid %2;border-radius:2px;"
                                          "padding:0 4px;font-size:10px;}")
                               .arg(css(muted), css(scheme().outlineVariant)));
        tag->setFixedHeight(16);
        layout->addWidget(tag, 0, Qt::AlignVCenter);
        layout->addSpacing(4);
    } else {
        if (workspace.branch) {
            auto* branch = new widgets::ElidedLabel(widgets::shownText(*workspace.branch), view);
            branch->setObjectName(QStringLiteral("branch"));
            branch->setFont(sized(branch->font(), 10));
            branch->setMaximumWidth(96);
            // Together with the maximum width this keeps a long branch name from taking room from
            // the workspace name: it is cut at 96 pixels and does not expand.
            branch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            setTextColor(branch, muted);
            layout->addWidget(branch);
        }
        auto* remove = glyphButton(QStringLiteral("delete"), widgets::Glyph::Cross, muted, t().pick("削除", "Delete"), view);
        connect(remove, &QToolButton::clicked, this, [this, project, workspace] { removeWorkspace(project, workspace); });
        layout->addWidget(remove);
    }

    // Only reports the click. The workspace is the copy from when the row was made.
    view->onClick = [this, workspace] {
        if (options_.onSelect) options_.onSelect(workspace);
    };
    view->onContextMenu = [this, workspace](const QPoint& at) {
        widgets::showContextActions(this, at,
                                    {{t().pick("開く", "Open"),
                                      [this, workspace] {
                                          if (options_.onSelect) options_.onSelect(workspace);
                                      }},
                                     {t().pick("パスをコピー", "Copy path"), [path = workspace.path] { copyText(path); }}});
    };
    return view;
}

// Stands in until the project's first listing arrives; it has no click handler, and the next
// rebuild drops it.
RowView* ProjectTree::loadingRow(const TreeRow& row) {
    auto* view = new RowView(row.key, kWorkspaceIndent, /*draggable=*/false);
    auto* text = new QLabel(t().pick("読み込み中…", "Loading…"), view);
    text->setFont(sized(text->font(), 11));
    setTextColor(text, scheme().onSurfaceVariant);
    rowLayout(view)->addWidget(text, 1);
    return view;
}

RowView* ProjectTree::discoveredHeader(const TreeRow& row) {
    auto* view = new RowView(row.key, kWorkspaceIndent, /*draggable=*/false);
    QHBoxLayout* layout = rowLayout(view);
    const QRgb muted = scheme().onSurfaceVariant;
    layout->addWidget(glyphLabel(row.open ? widgets::Glyph::ChevronDown : widgets::Glyph::ChevronRight, 12, muted, view));
    auto* text = new QLabel(discoveredHeaderText(row.discoveredCount), view);
    text->setObjectName(QStringLiteral("text"));
    text->setFont(sized(text->font(), 11));
    setTextColor(text, muted);
    layout->addWidget(text, 1);
    // The click toggles by project id, and the rebuild that follows makes a new header with the
    // other chevron.
    view->onClick = [this, id = row.project.id] { toggleDiscovered(id); };
    return view;
}

}  // namespace vk::screens
