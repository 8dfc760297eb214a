#pragma once

#include <string>

#include "base/result.h"

namespace vk {

// The platform's description of an error number, then " (os error N)": the
// one wording of a failed system call in every reply.
std::string os_error_text(int err);

// An error of a failed system call, worded so, with its number.
Error os_error(int err);

// What a reply says of an error: os_error_text of its number when a system
// call failed, else its own text.
std::string reply_text(const Error& error);

// The error worded for a reply (reply_text), its number kept.
Error for_reply(Error error);

}  // namespace vk
