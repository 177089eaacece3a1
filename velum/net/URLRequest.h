// What a URLLoader fetches: the target, the method, the body and its type, extra headers,
// credentials and cookies. The native transfer layer reads the request's fields by name when a
// transfer starts; the body it sends is always `velBytes`, which `velPrepare` makes from `data`.
#pragma once

#include "velum/net/URLRequestHeader.h"
#include "kiln/Dynamic.h"
#include "velum/utils/ByteArray.h"

#include <optional>
#include <string>
#include <vector>

namespace velum::net {

class URLRequest : public kiln::Object {
public:
    static constexpr int AUTH_BASIC = 1;
    static constexpr int AUTH_DIGEST = 2;
    static constexpr int AUTH_GSSNEGOTIATE = 4;
    static constexpr int AUTH_NTLM = 8;
    static constexpr int AUTH_DIGEST_IE = 16;
    static constexpr int AUTH_DIGEST_ANY = 15;

    // Without a url (null) the request has none until one is set.
    explicit URLRequest(std::optional<std::string> url = std::nullopt);
    [[nodiscard]] std::string className() const override { return "velum.net.URLRequest"; }

    // Makes `velBytes` from `data`: a byte array is shared as it is, null gives no body, a
    // string or variables object gives its UTF-8 bytes, and any other object the encoded
    // variables of its fields. A value that is not an object raises "Unknown data type".
    virtual void velPrepare();
    virtual void digestAuth(const std::string& user, const std::string& password);
    virtual void basicAuth(const std::string& user, const std::string& password);

    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override;

    std::optional<std::string> url;
    std::string method = "GET";
    std::string contentType = "application/x-www-form-urlencoded";
    // The body as the caller gave it; never sent as it is.
    kiln::Dynamic data;
    // The body as sent; made by velPrepare.
    kiln::Ref<utils::ByteArray> velBytes;
    std::vector<kiln::Ref<URLRequestHeader>> requestHeaders;
    // "user:password".
    std::string credentials;
    int authType = 0;
    std::string cookieString;
    bool verbose = false;
};

} // namespace velum::net
