#pragma once

namespace vk::http {

// How a route accepts the access token, and how it refuses.
enum class TokenForm {
    HeaderOrQuery,   // "Bearer" header, else the `token` query parameter; 401 "unauthorized"
    HeaderOnly,      // "Bearer" header only; 401 "unauthorized"
    HeaderOnlyBare,  // "Bearer" header only; 401 with an empty body
};

}  // namespace vk::http
