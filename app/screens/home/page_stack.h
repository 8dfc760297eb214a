#pragma once

#include <functional>

class QStackedLayout;
class QWidget;

namespace vk::screens {

// The pages of the home window, one above the other: the home screen at the
// bottom, and a page pushed above it (the settings screen) until its back
// button pops it.
class PageStack {
public:
    // Lays the pages out in window, home at the bottom; shownAgain runs when
    // home is shown again after a page went.
    PageStack(QWidget* window, QWidget* home, std::function<void()> shownAgain);

    // Shows page (taken) above the others.
    void push(QWidget* page);
    // The page on top goes (later, as its back button may be what runs
    // this), and what is below shows.
    void pop();
    // The page shown above home, or nullptr.
    QWidget* pushed() const;
    // Every page goes now, home last of all but the pushed ones.
    void deleteAll();

private:
    QStackedLayout* pages_;
    QWidget* home_;
    std::function<void()> shownAgain_;
};

}  // namespace vk::screens
