#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vk::screens {

// The order of the projects after a drag in the tree. ids holds one entry
// per row of the tree, the project id for a project row and nothing for any
// other row; oldIndex is the dragged row, newIndex the drop position counted
// in the rows as they were before the dragged row was taken out (a drop
// below the last row gives the row count). A project dropped below another
// project's row, or among that project's workspace rows, lands right after
// that project; dropped above the first project it becomes the first.
// Nothing when oldIndex is not a project row.
std::optional<QStringList> reorderProjects(const QList<std::optional<QString>>& ids, int oldIndex, int newIndex);

// The full order when only some projects were listed (a search hides the
// rest): the listed projects take the places that listed projects held in
// `all`, in the order of `listed`; every other project keeps its place.
QStringList mergeListedOrder(const QStringList& all, const QStringList& listed);

}  // namespace vk::screens
