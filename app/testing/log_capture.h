#pragma once

#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace vk::testing {

// Collects the text of every Qt log line (qDebug and the rest) while it
// lives; one at a time.
class LogCapture {
public:
    LogCapture() {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    QStringList linesWith(const QString& text) const { return lines_.filter(text); }

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (current()) current()->lines_.append(text);
    }

    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace vk::testing
