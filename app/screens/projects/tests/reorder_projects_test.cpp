#include <gtest/gtest.h>

#include "screens/projects/reorder_projects.h"

namespace vk::screens {
namespace {

// Rows: project A, A's workspace, project B, B's workspace, project C.
const QList<std::optional<QString>> kRows{QStringLiteral("A"), std::nullopt, QStringLiteral("B"), std::nullopt,
                                          QStringLiteral("C")};

TEST(ReorderProjects, ADroppedProjectLandsAfterTheProjectAboveTheDrop) {
    struct Case {
        int oldIndex, newIndex;
        std::optional<QStringList> order;
    };
    const Case cases[] = {
        {4, 2, QStringList{"A", "C", "B"}},
        {2, 0, QStringList{"B", "A", "C"}},
        {0, 5, QStringList{"B", "C", "A"}},  // below the last row
        {2, 2, QStringList{"A", "B", "C"}},  // back where it was
        {2, 3, QStringList{"A", "B", "C"}},
        {4, 1, QStringList{"A", "C", "B"}},  // among A's workspace rows
        {0, 99, QStringList{"B", "C", "A"}},  // past the end: clamped
        {4, -3, QStringList{"C", "A", "B"}},
        {1, 0, std::nullopt},  // a workspace row cannot be dragged
        {-1, 0, std::nullopt},
        {5, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldIndex << " -> " << c.newIndex);
        EXPECT_EQ(reorderProjects(kRows, c.oldIndex, c.newIndex), c.order);
    }
}

TEST(ReorderProjects, TheListedProjectsTakeTheirNewPlacesAndHiddenOnesKeepTheirs) {
    const QStringList all{"A", "B", "C", "D"};
    struct Case {
        QStringList listed, merged;
    };
    const Case cases[] = {
        {{"D", "A", "C"}, {"D", "B", "A", "C"}},  // B was hidden by a search
        {{"C", "B"}, {"A", "C", "B", "D"}},
        {{"D", "C", "B", "A"}, {"D", "C", "B", "A"}},  // nothing hidden
        {{}, {"A", "B", "C", "D"}},
        {{"E", "A"}, {"E", "B", "C", "D", "A"}},  // a project the list did not know yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed.join(",").toStdString());
        EXPECT_EQ(mergeListedOrder(all, c.listed), c.merged);
    }
}

}  // namespace
}  // namespace vk::screens
