/*
 * Turns a request's body into the bytes that are sent and sets its authentication. It also reads
 * and writes the request's fields by name for the transfer layer, which reads them when a transfer
 * starts.
 */
#include "velum/net/URLRequest.h"

#include "velum/net/URLVariables.h"
#include "kiln/Exception.h"
#include "kiln/Values.h"

namespace velum::net {

namespace {

// Encodes text with the byte array's UTF-8 writer into a fresh array.
kiln::Ref<utils::ByteArray> utf8Bytes(const std::string& text)
{
    auto bytes = kiln::make<utils::ByteArray>();
    bytes->writeUTFBytes(text);
    return bytes;
}

} // namespace

URLRequest::URLRequest(std::optional<std::string> url)
    : url(std::move(url))
{
}

void URLRequest::velPrepare()
{
    // The order of tests matters: a byte array is shared, not copied, so later changes to it reach
    // the sent body.
    if (auto* bytes = data.as<utils::ByteArray>()) {
        velBytes = kiln::Ref<utils::ByteArray>(bytes);
    } else if (data.isNull()) {
        velBytes = nullptr;
    } else if (auto* variables = data.as<URLVariables>()) {
        velBytes = utf8Bytes(variables->toString());
    } else if (data.isString()) {
        velBytes = utf8Bytes(data.asString());
    } else if (auto* boxed = data.as<kiln::StringObject>()) {
        velBytes = utf8Bytes(boxed->text);
    } else if (kiln::Object* object = data.asObject()) {
        auto variables = kiln::make<URLVariables>();
        for (const std::string& name : object->fieldNames())
            variables->setField(name, object->getField(name));
        velBytes = utf8Bytes(variables->toString());
    } else {
        // Reached by any non-null value that is neither a string nor an object.
        kiln::raise(std::string("Unknown data type"));
    }
}

void URLRequest::basicAuth(const std::string& user, const std::string& password)
{
    // Replaces any earlier type rather than combining bits: basicAuth after digestAuth leaves
    // AUTH_BASIC.
    authType = AUTH_BASIC;
    // For example user "u" and password "p" give "u:p".
    credentials = user + ":" + password;
}

void URLRequest::digestAuth(const std::string& user, const std::string& password)
{
    authType = AUTH_DIGEST;
    credentials = user + ":" + password;
}

kiln::Dynamic URLRequest::getField(const std::string& name) const
{
    // A missing url reads as an empty value, not as an empty string.
    if (name == "url")
        return url ? kiln::Dynamic(*url) : kiln::Dynamic();
    if (name == "method")
        return method;
    if (name == "contentType")
        return contentType;
    if (name == "velBytes")
        return velBytes;
    if (name == "requestHeaders") {
        // A fresh array each time: the reader gets the headers as they are now.
        auto headers = kiln::make<kiln::Array>();
        for (const auto& header : requestHeaders)
            headers->items.emplace_back(header);
        return headers;
    }
    if (name == "credentials")
        return credentials;
    if (name == "authType")
        return authType;
    if (name == "cookieString")
        return cookieString;
    if (name == "verbose")
        return verbose;
    return {};
}

void URLRequest::setField(const std::string& name, const kiln::Dynamic& value)
{
    if (name == "url") {
        // Setting null removes the url; anything else is stored in its string form.
        url = value.isNull() ? std::nullopt : std::optional<std::string>(value.toString());
    } else if (name == "method") {
        method = value.toString();
    } else if (name == "contentType") {
        contentType = value.toString();
    } else if (name == "velBytes") {
        velBytes = value.asRef<utils::ByteArray>();
    } else if (name == "requestHeaders") {
        // Only header objects can be sent; anything else in the array is left out.
        requestHeaders.clear();
        if (auto* items = value.as<kiln::Array>())
            for (const kiln::Dynamic& item : items->items)
                if (auto header = item.asRef<URLRequestHeader>())
                    requestHeaders.push_back(header);
    } else if (name == "credentials") {
        credentials = value.toString();
    } else if (name == "authType") {
        authType = value.toInt();
    } else if (name == "cookieString") {
        cookieString = value.toString();
    } else if (name == "verbose") {
        verbose = value.toBool();
    }
}

std::vector<std::string> URLRequest::fieldNames() const
{
    return {"url", "method", "contentType", "velBytes", "requestHeaders", "credentials", "authType", "cookieString",
            "verbose"};
}

} // namespace velum::net
