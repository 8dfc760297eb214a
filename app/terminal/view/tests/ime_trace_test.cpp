/*
 * Exercises the trace by pointing an environment variable at a file in a temporary directory,
 * constructing an ImeTrace, writing JSON objects and then inspecting the file or the captured Qt
 * messages. The variable has to be set before the trace is constructed, since a later change to it
 * has no effect on that object.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "terminal/view/ime_trace.h"

namespace vk::terminal::view {
namespace {

using nlohmann::ordered_json;

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList captured;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) { captured.append(message); }

struct TraceTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("trace.jsonl"));
    // The environment belongs to the whole process, so a variable left set would hand later tests
    // a path into a deleted directory.
    ~TraceTest() override { qunsetenv(ImeTrace::kVariable); }
    void enable(const QString& p) { qputenv(ImeTrace::kVariable, QFile::encodeName(p)); }
    QStringList lines() {
        // An unreadable file gives an empty list. Skipping empty parts drops the piece after the
        // last newline, so three written lines count as three.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(TraceTest, OffWithoutTheVariable) {
    qunsetenv(ImeTrace::kVariable);
    ImeTrace trace;
    EXPECT_FALSE(trace.enabled());
    trace.write({{"kind", "reset"}});
    enable(path);
    trace.write({{"kind", "reset"}});
    EXPECT_FALSE(QFile::exists(path)) << "the variable is read once";
}

TEST_F(TraceTest, EachLineIsJsonStartingWithTheTimeInAnOwnerOnlyFileThatIsAppendedTo) {
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    enable(path);
    ImeTrace trace;
    trace.write({{"kind", "edit"}, {"text", "日本"}, {"selection", {2, 2}}, {"composing", {-1, -1}}});
    trace.write({{"kind", "reset"}});
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l[0], QStringLiteral("earlier"));
    const ordered_json first = ordered_json::parse(l[1].toStdString());
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first.begin().key(), "t_ms");
    EXPECT_TRUE(first["t_ms"].is_number_integer());
    // In milliseconds since the Unix epoch this bound lies in September 2020, so a value in
    // seconds fails.
    EXPECT_GT(first["t_ms"].get<std::int64_t>(), 1'600'000'000'000);
    // Comparing the raw text pins the key order, the lack of spaces and the unescaped UTF-8, which
    // parsing would hide. Cutting at the kind key leaves out the varying time.
    EXPECT_EQ(l[1].toStdString().substr(l[1].toStdString().find(",\"kind\"")),
              ",\"kind\":\"edit\",\"text\":\"日本\",\"selection\":[2,2],\"composing\":[-1,-1]}");
    EXPECT_EQ(ordered_json::parse(l[2].toStdString())["kind"], "reset");
}

TEST_F(TraceTest, ANewFileIsCreatedReadableByItsOwnerOnly) {
    enable(path);
    ImeTrace trace;
    trace.write({{"kind", "reset"}});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceTest, AFailingWriteReportsOnceAndIsOtherwiseSilent) {
    enable(dir.filePath(QStringLiteral("missing/folder/trace.jsonl")));
    captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    ImeTrace trace;
    trace.write({{"kind", "reset"}});
    trace.write({{"kind", "reset"}});
    // A second object fails on the same path and must add no message, so the single report is not
    // counted per object.
    ImeTrace another;
    another.write({{"kind", "reset"}});
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // capture installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(captured.size(), 1);
    EXPECT_TRUE(captured[0].startsWith(QStringLiteral("[ime-trace] 記録に失敗しました: "))) << captured[0].toStdString();
}

}  // namespace
}  // namespace vk::terminal::view
