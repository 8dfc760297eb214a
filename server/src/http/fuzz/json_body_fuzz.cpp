#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "http/json_body.h"

using namespace vk::http;

namespace {

constexpr const char* kMediaTypes[] = {"application/json", "Application/Problem+JSON; charset=utf-8", "text/plain",
                                       "application/"};
// Names the routes read, and one they never do.
constexpr const char* kKeys[] = {"name", "path", "pinned", "order", "account_id", "branch", "absent"};

void check_refusal(const Response& r) {
    if (r.status != 400 && r.status != 413 && r.status != 415 && r.status != 422) {
        std::fprintf(stderr, "refused with status %d: %s\n", r.status, r.body.c_str());
        __builtin_trap();
    }
}

}  // namespace

// A request body as a JSON route takes it: the first byte picks the media
// type, the rest is the body. Once taken, every kind of field is read under a
// few names, as the routes read them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Request req;
    req.method = "POST";
    req.path = "/projects";
    req.headers.emplace_back("content-type", kMediaTypes[data[0] % std::size(kMediaTypes)]);
    req.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    Taken<JsonBody> body = JsonBody::take(req);
    if (!body) {
        check_refusal(std::move(body).refusal());
        return 0;
    }
    for (const char* key : kKeys) {
        std::string s;
        bool b = false;
        std::vector<std::string> list;
        std::optional<std::string> maybe_s;
        std::optional<bool> maybe_b;
        for (const std::optional<Response>& r : {body->required(key, s), body->required(key, b), body->required(key, list),
                                                 body->optional(key, maybe_s), body->optional(key, maybe_b)})
            if (r) check_refusal(*r);
    }
    return 0;
}
