/*
 * Checks URLRequest: its defaults, the authentication setters, the auth and method constants, how
 * velPrepare turns each kind of data into the bytes sent, and how the native module reads and
 * writes the request's fields by name. The last test loads a request through a URLLoader and
 * checks the call logged for vel_curl_create, showing that the body is prepared before the module
 * sees the request.
 */
#include "velum/net/URLRequest.h"

#include "velum/net/URLLoader.h"
#include "velum/net/URLRequestMethod.h"
#include "velum/net/URLVariables.h"
#include "kiln/Exception.h"
#include "tests/unit/net/NetSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velum::net::URLRequest;
using velum::net::URLRequestHeader;
using velum::net::URLRequestMethod;
using velum::net::URLVariables;
using velum::test::bytesOf;
using velum::test::dynamicOf;
using velum::test::Fake;

std::string sentText(const URLRequest& r)
{
    return r.velBytes ? std::string(r.velBytes->b.begin(), r.velBytes->b.begin() + r.velBytes->length) : "<none>";
}

TEST(URLRequest, NewRequestIsAFormEncodedGetWithoutBodyHeadersOrCredentials)
{
    URLRequest r("http://example.org/");
    EXPECT_EQ(r.url, "http://example.org/");
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
    EXPECT_TRUE(r.data.isNull());
    EXPECT_EQ(r.velBytes, nullptr);
    EXPECT_TRUE(r.requestHeaders.empty());
    EXPECT_EQ(r.credentials, "");
    EXPECT_EQ(r.authType, 0);
    EXPECT_EQ(r.cookieString, "");
    EXPECT_FALSE(r.verbose);
    EXPECT_TRUE(URLRequest().getField("url").isNull()) << "no url given, none set";
}

TEST(URLRequest, AuthenticationSetsTheSchemeAndJoinsUserAndPassword)
{
    URLRequest r("http://example.org/");
    // Credentials are the user and password joined by one colon with nothing escaped, so a colon
    // in the password ("pa:ss") passes straight through.
    r.basicAuth("u", "p");
    EXPECT_EQ(r.authType, URLRequest::AUTH_BASIC);
    EXPECT_EQ(r.authType, 1);
    EXPECT_EQ(r.credentials, "u:p");
    // A second call replaces both the scheme and the credentials set by the first.
    r.digestAuth("user", "pa:ss");
    EXPECT_EQ(r.authType, 2);
    EXPECT_EQ(r.credentials, "user:pa:ss");

    // AUTH_DIGEST_ANY is 15, the union 1|2|4|8 of the four single schemes, which leaves
    // AUTH_DIGEST_IE (16) out.
    EXPECT_EQ((std::vector<int> {URLRequest::AUTH_BASIC, URLRequest::AUTH_DIGEST, URLRequest::AUTH_GSSNEGOTIATE,
                                 URLRequest::AUTH_NTLM, URLRequest::AUTH_DIGEST_IE, URLRequest::AUTH_DIGEST_ANY}),
              (std::vector<int> {1, 2, 4, 8, 16, 15}));
    EXPECT_EQ((std::vector<std::string> {URLRequestMethod::DELETE, URLRequestMethod::GET, URLRequestMethod::HEAD,
                                         URLRequestMethod::OPTIONS, URLRequestMethod::POST, URLRequestMethod::PUT}),
              (std::vector<std::string> {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"}));
}

TEST(URLRequest, PrepareMakesTheBytesSentFromEveryKindOfData)
{
    // Decoding "a=1 2" keeps the space, which encoding turns into %20; the é set afterwards is
    // encoded as its two UTF-8 bytes.
    auto variables = kiln::make<URLVariables>("a=1 2");
    variables->setField("b", "é");
    auto fields = kiln::make<kiln::AnonObject>();
    fields->setField("x", 1);
    fields->setField("name", "a b");
    // Each case starts from stale bytes, so a null data must clear velBytes rather than keep them.
    // Strings go out as their UTF-8 bytes, and URLVariables and plain objects are encoded as
    // name=value pairs in the order their fields were set.
    const std::pair<kiln::Dynamic, std::string> cases[] = {
        {nullptr, "<none>"},
        {"héllo", "héllo"},
        {dynamicOf(kiln::make<kiln::StringObject>("boxed").get()), "boxed"},
        {dynamicOf(variables.get()), "a=1%202&b=%C3%A9"},
        {dynamicOf(fields.get()), "x=1&name=a%20b"},
    };
    for (const auto& [data, sent] : cases) {
        SCOPED_TRACE(sent);
        URLRequest r("http://example.org/");
        r.velBytes = bytesOf("stale");
        r.data = data;
        r.velPrepare();
        EXPECT_EQ(sentText(r), sent);
    }

    // A byte array set as data becomes velBytes itself, so whatever it holds when sent is what
    // goes out.
    URLRequest shared("http://example.org/");
    auto body = bytesOf("raw");
    shared.data = dynamicOf(body.get());
    shared.velPrepare();
    EXPECT_EQ(shared.velBytes, body) << "a byte array is sent as it is, not copied";

    // Numbers and booleans are no data velPrepare can send, and each raises the same "Unknown data
    // type" exception.
    for (const kiln::Dynamic& notAnObject : {kiln::Dynamic(42), kiln::Dynamic(1.5), kiln::Dynamic(true)}) {
        URLRequest r("http://example.org/");
        r.data = notAnObject;
        try {
            r.velPrepare();
            ADD_FAILURE() << notAnObject.toString() << " was prepared";
        } catch (const kiln::Exception& e) {
            EXPECT_EQ(e.text(), "Unknown data type");
        }
    }
}

TEST(URLRequest, ModuleReadsAndWritesTheRequestFieldsByName)
{
    URLRequest r("https://example.org/post");
    r.requestHeaders.push_back(kiln::make<URLRequestHeader>("X-One", "1"));
    // data is not among the fields, so the module sees only what velPrepare made of it, through
    // velBytes.
    EXPECT_EQ(r.fieldNames(), (std::vector<std::string> {"url", "method", "contentType", "velBytes", "requestHeaders",
                                                         "credentials", "authType", "cookieString", "verbose"}));
    // Headers are handed over as a kiln::Array of header objects that expose name and value
    // fields.
    kiln::Dynamic headerField = r.getField("requestHeaders");
    auto* headers = headerField.as<kiln::Array>();
    ASSERT_NE(headers, nullptr);
    ASSERT_EQ(headers->items.size(), 1u);
    EXPECT_EQ(headers->items[0].asObject()->getField("name"), kiln::Dynamic("X-One"));
    EXPECT_EQ(headers->items[0].asObject()->getField("value"), kiln::Dynamic("1"));

    // The replacement mixes a header with a plain string, to show that setField keeps only the
    // URLRequestHeader items.
    auto replaced = kiln::make<kiln::Array>(std::vector<kiln::Dynamic> {
        dynamicOf(kiln::make<URLRequestHeader>("Accept", "*/*").get()), "not a header"});
    auto body = bytesOf("b");
    const std::pair<const char*, kiln::Dynamic> writes[] = {
        {"method", "PUT"},      {"contentType", "text/plain"}, {"velBytes", dynamicOf(body.get())},
        {"credentials", "u:p"}, {"authType", 8},               {"cookieString", "c=1"},
        {"verbose", true},      {"requestHeaders", dynamicOf(replaced.get())},
    };
    for (const auto& [name, value] : writes)
        r.setField(name, value);
    // Every field other than the headers reads back what was written.
    for (const auto& [name, value] : writes) {
        if (std::string(name) != "requestHeaders") {
            EXPECT_EQ(r.getField(name), value) << name;
        }
    }
    ASSERT_EQ(r.requestHeaders.size(), 1u) << "only header objects are kept";
    EXPECT_EQ(r.requestHeaders[0]->name, "Accept");

    // The url is optional: writing null clears it, and writing a string sets it again.
    r.setField("url", nullptr);
    EXPECT_FALSE(r.url.has_value());
    r.setField("url", "http://example.org/");
    EXPECT_EQ(r.getField("url"), kiln::Dynamic("http://example.org/"));
}

class URLRequestSent : public velum::test::LoaderTest { };

TEST_F(URLRequestSent, LoadPreparesTheBodyBeforeTheModuleReadsTheRequest)
{
    auto r = request("https://example.org/post");
    r->method = URLRequestMethod::POST;
    r->contentType = "text/plain";
    r->data = "payload";
    r->digestAuth("u", "p");
    r->cookieString = "a=1";
    r->verbose = true;
    r->requestHeaders.push_back(kiln::make<URLRequestHeader>("X-One", "1"));
    // load runs velPrepare before handing the request to vel_curl_create, so the logged call
    // already shows velBytes, and the body reads "payload"; data itself is not logged.
    kiln::make<velum::net::URLLoader>()->load(r);
    EXPECT_EQ(Fake::callsOf("vel_curl_create"),
              (velum::test::Log {R"(vel_curl_create({url: "https://example.org/post", method: "POST", )"
                                 R"(contentType: "text/plain", velBytes: {}, requestHeaders: [{...}], )"
                                 R"(credentials: "u:p", authType: 2, cookieString: "a=1", verbose: true}))"}));
    EXPECT_EQ(sentText(*r), "payload");
}

} // namespace
