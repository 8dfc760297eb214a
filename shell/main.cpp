/*
 * Runs the shell with createRootWidget as its root view's factory.
 */
#include "shell/root_widget.h"
#include "shell/shell_app.h"

int main(int argc, char** argv) { return vk::shell::runShell(argc, argv, &vk::shell::createRootWidget); }
