// The request methods a URLRequest names; the transfer layer sends the text as the method.
#pragma once

namespace velum::net {

class URLRequestMethod {
public:
    static constexpr const char* DELETE = "DELETE";
    static constexpr const char* GET = "GET";
    static constexpr const char* HEAD = "HEAD";
    static constexpr const char* OPTIONS = "OPTIONS";
    static constexpr const char* POST = "POST";
    static constexpr const char* PUT = "PUT";
};

} // namespace velum::net
