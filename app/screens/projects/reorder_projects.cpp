/*
 * Turns a drag between tree rows into a project order, and folds an order of some projects back
 * into the full list. Both functions work on their arguments alone and keep no state.
 */
#include "screens/projects/reorder_projects.h"

#include <algorithm>

#include <QtCore/QSet>

namespace vk::screens {

std::optional<QStringList> reorderProjects(const QList<std::optional<QString>>& ids, int oldIndex, int newIndex) {
    if (oldIndex < 0 || oldIndex >= ids.size() || !ids[oldIndex]) return std::nullopt;
    const QString item = *ids[oldIndex];
    QList<std::optional<QString>> rest = ids;
    rest.removeAt(oldIndex);

    // newIndex still counts the dragged row, so a downward drop shifts by one. With rows A,
    // nothing, B, dragging 0 to 3 gives target 2, the anchor B and the result B, A.
    const int target = std::clamp(newIndex > oldIndex ? newIndex - 1 : newIndex, 0, static_cast<int>(rest.size()));
    std::optional<QString> anchor;
    for (int i = target - 1; i >= 0; --i) {
        if (rest[i] && *rest[i] != item) {
            anchor = rest[i];
            break;
        }
    }

    QStringList result;
    for (const auto& id : rest)
        if (id && *id != item) result << *id;
    const qsizetype at = anchor ? result.indexOf(*anchor) + 1 : 0;
    result.insert(std::clamp<qsizetype>(at, 0, result.size()), item);
    return result;
}

QStringList mergeListedOrder(const QStringList& all, const QStringList& listed) {
    const QSet<QString> shown(listed.begin(), listed.end());
    QStringList out;
    qsizetype next = 0;
    for (const QString& id : all) {
        // With all A, B, C, D and listed D, B, the result is A, D, C, B.
        if (shown.contains(id) && next < listed.size())
            out << listed[next++];
        else if (!shown.contains(id))
            out << id;
    }
    // Listed projects the full list did not know yet keep their listed order.
    while (next < listed.size()) out << listed[next++];
    return out;
}

}  // namespace vk::screens
