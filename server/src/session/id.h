#pragma once

#include "base/uuid.h"

namespace vk::session {

// A session's id: a random version-4 UUID, written hyphenated.
using SessionId = Uuid;

}  // namespace vk::session
