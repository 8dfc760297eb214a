#pragma once

#include <string>
#include <vector>

namespace vk::test {

// Runs git in dir with a fixed identity and no user or system configuration;
// a failing git fails the current test. Gives git's standard output.
std::string git(const std::string& dir, const std::vector<std::string>& args);

// A repository in dir (made when missing) with one commit on branch "main".
void make_repo(const std::string& dir);

}  // namespace vk::test
