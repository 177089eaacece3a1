// The transfer layer's checks on what a caller asks to send: request header names and values, and
// the method. The input's first byte says how many of the following bytes are the header name;
// the rest is its value, and the whole input after the first byte is also tried as a method.
// Beyond the sanitizers' checks it holds the layer to what it promises: a line handed to libcurl
// is always one header line, with the caller's name and value and nothing else, and a method that
// is accepted is a token that reads the same again.
#include "module/net/Transfers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using velum::platform::net::requestHeaderLine;
using velum::platform::net::requestMethod;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "transfer_headers_fuzz: %s\n", what);
        std::abort();
    }
}

bool isTokenChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isToken(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool hasBreakOrNul(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

void checkHeader(const std::string& name, const std::string& value)
{
    std::optional<std::string> line = requestHeaderLine(name, value);
    const bool valid = isToken(name) && !hasBreakOrNul(value);
    check(line.has_value() == valid, "a header was accepted or refused against its name and value");
    if (!line)
        return;
    check(!hasBreakOrNul(*line), "a header line holds a line break or a NUL");
    check(line->compare(0, name.size(), name) == 0, "a header line does not start with the name");
    if (isBlank(value)) {
        // libcurl sends "Name;" as the header with an empty value.
        check(*line == name + ";", "a blank value is not sent as an empty one");
    } else {
        check(*line == name + ": " + value, "a header line is not \"name: value\"");
        // libcurl reads the name up to the first colon: the caller's name must be all of it.
        check(line->find(':') == name.size(), "the name of a header line is not the caller's");
    }
}

void checkMethod(const std::string& method)
{
    std::optional<std::string> sent = requestMethod(method);
    if (method.empty()) {
        check(sent == std::string("GET"), "an empty method is not GET");
        return;
    }
    check(sent.has_value() == isToken(method), "a method was accepted or refused against the token rule");
    if (!sent)
        return;
    check(isToken(*sent), "an accepted method is not a token");
    check(sameIgnoringCase(*sent, method), "an accepted method is not the one given");
    check(requestMethod(*sent) == sent, "an accepted method reads differently the second time");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nameLength = std::min(size_t(data[0]), rest.size());
    checkHeader(rest.substr(0, nameLength), rest.substr(nameLength));
    checkMethod(rest);
    return 0;
}
