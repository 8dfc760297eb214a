/*
 * Words errors by their system error number; zero means no system call failed, and then the
 * error's own text stands.
 */
#include "base/os_error.h"

#include <system_error>

namespace vk {

std::string os_error_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

Error os_error(int err) { return Error(os_error_text(err), err); }

std::string reply_text(const Error& error) { return error.os_error() ? os_error_text(error.os_error()) : error.text(); }

Error for_reply(Error error) {
    if (!error.os_error()) return error;
    return os_error(error.os_error());
}

}  // namespace vk
