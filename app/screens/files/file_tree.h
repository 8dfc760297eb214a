#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QWidget>

#include "net/records.h"
#include "widgets/context_menu.h"

class QLabel;
class QStackedLayout;
class QTimer;

namespace vk::net {
class FileApi;
class ServerConnection;
}

namespace vk::screens {

// One line of the tree: an entry at its depth, or the error of an open
// folder's listing under the folder's row.
struct FileTreeRow {
    net::FileEntry entry;
    int depth = 0;
    bool expanded = false;
    bool loading = false;
    std::optional<QString> error;  // an error line instead of an entry
};

// The rows of the tree, 26 pixels each, indented by depth; it paints them
// and reports clicks.
class FileRowsView : public QAbstractScrollArea {
public:
    static constexpr int kRowHeight = 26;

    struct Actions {
        std::function<void(int row)> activate;
        std::function<void(int row, const QPoint& globalPos)> context;
    };

    explicit FileRowsView(Actions actions, QWidget* parent = nullptr);

    void setRows(QList<FileTreeRow> rows);
    const QList<FileTreeRow>& rows() const { return rows_; }
    // The row's rectangle in the viewport, at the current scroll position.
    QRect rowRect(int row) const;
    int rowAt(const QPoint& viewportPos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateRange();
    void paintRow(QPainter& painter, const FileTreeRow& row, const QRect& rect, bool hovered);

    Actions actions_;
    QList<FileTreeRow> rows_;
    int hovered_ = -1;
    QTimer* spinner_;
};

// The folder tree of one workspace, listed folder by folder as the user
// opens them (GET /files with the root and the folder's path). Folders that
// are open stay open through every refresh, a new root and a new server;
// listings are kept until the next refresh, so closing and opening a folder
// asks nothing. Answers for an older root or server are dropped.
class FileTree : public QWidget {
public:
    using OpenFile = std::function<void(const net::FileEntry& file)>;

    // connection: the server's, followed when another replaces it (the tree
    // then refreshes through the new one). root: the workspace folder.
    // onOpenFile: a file row was clicked.
    FileTree(net::ServerConnection& connection, QString root, OpenFile onOpenFile, QWidget* parent = nullptr);
    ~FileTree() override;

    // Drops every listing and error, then lists the top level and every open
    // folder again, in the order they were opened.
    void refresh();
    // Another workspace: refreshes under the new root.
    void setRoot(const QString& root);

    const QString& root() const { return root_; }
    net::FileApi& api() { return *api_; }

    QStringList expanded() const { return expanded_; }
    bool isLoading(const QString& path) const { return loading_.contains(path); }
    std::optional<QList<net::FileEntry>> children(const QString& path) const;
    std::optional<QString> error(const QString& path) const;

    // What the tree shows.
    enum class Body { Error, Progress, Rows };
    Body body() const;
    QString bodyError() const;
    FileRowsView* rowsView() const { return rows_; }
    // The context menu entries of an entry's row, in order.
    QList<widgets::ContextMenuAction> contextActions(const net::FileEntry& entry);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void load(const QString& path);
    void toggle(const net::FileEntry& folder);
    // By value: the rows it came from are rebuilt on the way.
    void activate(net::FileEntry entry);
    // branch: the paths of the open folders above entry. A folder that is
    // already on it (a link to a folder above) shows closed, or the rows
    // would never end.
    void buildRows(const net::FileEntry& entry, int depth, QList<FileTreeRow>& rows, QSet<QString>& branch) const;
    void changed();
    // A new root or client: answers still under way belong to the old one.
    void restart();

    QString root_;
    OpenFile onOpenFile_;
    std::unique_ptr<net::FileApi> api_;
    int epoch_ = 0;

    QStringList expanded_;  // in the order the folders were opened
    QHash<QString, QList<net::FileEntry>> children_;
    QSet<QString> loading_;
    QHash<QString, QString> errors_;

    QStackedLayout* stack_;
    QLabel* error_;
    FileRowsView* rows_;
};

}  // namespace vk::screens
