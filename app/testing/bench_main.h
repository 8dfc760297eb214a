#pragma once

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>
#include <QtWidgets/QApplication>

namespace vk::testing {

// The main of a client benchmark: an offscreen application unless the caller
// names a platform, with the client's debug lines kept out of the figures.
// `beforeRun` is called once the application exists; a benchmark that
// watches every event gives its own QApplication subclass.
template <typename Application = QApplication, typename BeforeRun>
int runQtBenchmarks(int argc, char** argv, BeforeRun beforeRun) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    Application app(argc, argv);
    beforeRun();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int runQtBenchmarks(int argc, char** argv) {
    return runQtBenchmarks(argc, argv, [] {});
}

}  // namespace vk::testing
