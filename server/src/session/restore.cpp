#include "session/restore.h"

namespace vk::session::restore {

std::size_t restore(SessionRegistry&, SessionStore&) { return 0; }

}  // namespace vk::session::restore
