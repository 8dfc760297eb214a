/*
 * Keeps the home page and the pages pushed over it in one stacked layout, and calls shownAgain_
 * after a pop so that the owner can put the focus back.
 */
#include "screens/home/page_stack.h"

#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QWidget>

#include "screens/settings/settings_page.h"

namespace vk::screens {

PageStack::PageStack(QWidget* window, QWidget* home, std::function<void()> shownAgain)
    : pages_(new QStackedLayout(window)), home_(home), shownAgain_(std::move(shownAgain)) {
    pages_->addWidget(home_);
}

void PageStack::push(QWidget* page) {
    if (auto* settings = dynamic_cast<SettingsPage*>(page)) settings->setOnBack([this] { pop(); });
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
}

void PageStack::pop() {
    QWidget* page = pages_->currentWidget();
    // Home itself is not popped, so a surplus call does nothing.
    if (page == home_) return;
    pages_->removeWidget(page);
    page->hide();
    page->deleteLater();
    pages_->setCurrentWidget(home_);
    // Hiding the page handed the focus to whatever came next in the chain.
    shownAgain_();
}

QWidget* PageStack::pushed() const {
    QWidget* page = pages_->currentWidget();
    return page == home_ ? nullptr : page;
}

// Deleting a widget also takes it out of its layout, so count() falls with each turn and the loop
// ends. Afterwards home_ points at a deleted page, so no other method may follow.
void PageStack::deleteAll() {
    delete home_;
    while (pages_->count() > 0) delete pages_->widget(0);
}

}  // namespace vk::screens
