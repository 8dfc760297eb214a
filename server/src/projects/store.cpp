#include "projects/store.h"

namespace vk::projects {

Store Store::load(const std::string&) { return {}; }

}  // namespace vk::projects
