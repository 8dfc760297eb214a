/*
 * Appends JSON lines to a file named by an environment variable. write() puts the time in front of
 * the entries, serialises them and hands the text to appendLine(), which opens and closes the file
 * for each line; a failure in these steps ends in reportFailure(). The path is looked up once and
 * then kept in path_.
 */
#include "terminal/view/ime_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include <QtCore/QDebug>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include "base/log_categories.h"

namespace vk::terminal::view {
namespace {

std::atomic<bool> failureReported{false};

void reportFailure(const std::string& error) {
    // The exchange lets exactly one caller see false, even when several threads fail at once.
    if (failureReported.exchange(true)) return;
    qCWarning(base::lcIme).noquote() << QStringLiteral("[ime-trace] 記録に失敗しました: ") +
                                            QString::fromStdString(error);
}

// Appends the whole line or reports why not.
std::optional<std::string> appendLine(const std::string& path, const std::string& line) {
    // O_APPEND puts each write at the current end of the file, so writers sharing it do not
    // overwrite each other. The mode counts only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return path + ": " + std::strerror(errno);
    std::optional<std::string> error;
    std::size_t done = 0;
    // write() may take fewer bytes than asked or be interrupted by a signal; the loop goes on from
    // the first byte not yet written.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = path + ": " + std::strerror(errno);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Closing can report a write error that came late; an error found earlier is kept.
    if (::close(fd) != 0 && !error) error = path + ": " + std::strerror(errno);
    return error;
}

}  // namespace

ImeTrace& ImeTrace::shared() {
    static ImeTrace trace;
    return trace;
}

bool ImeTrace::enabled() {
    // An unset variable reads as empty, which means off. Later changes to the environment go
    // unnoticed.
    if (!path_) path_ = qgetenv(kVariable).toStdString();
    return !path_->empty();
}

void ImeTrace::write(const nlohmann::ordered_json& entries) {
    if (!enabled()) return;
    try {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        nlohmann::ordered_json line{{"t_ms", std::chrono::duration_cast<std::chrono::milliseconds>(now).count()}};
        for (const auto& [key, value] : entries.items()) line[key] = value;
        // Text from an input method is not always valid UTF-8 after a
        // conversion; a replacement character keeps the line readable.
        std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        text.push_back('\n');
        if (auto error = appendLine(*path_, text)) reportFailure(*error);
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
}

}  // namespace vk::terminal::view
