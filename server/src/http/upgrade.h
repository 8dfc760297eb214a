#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/request.h"

namespace vk::http {

// A request that asks to leave HTTP: the connection with everything read so far.
struct UpgradeRequest {
    boost::beast::tcp_stream stream;
    boost::beast::flat_buffer buffer;  // bytes read past the request
    boost::beast::http::request<boost::beast::http::string_body> raw;
    Request request;
};

}  // namespace vk::http
