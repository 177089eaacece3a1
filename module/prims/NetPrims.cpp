// URL transfer primitives: read a request object's fields into a plain request, start it in the
// transfer layer (module/net/Transfers.h) and hand back its results as framework values. A
// transfer handle owns its transfer: when the framework drops the last handle to a running
// transfer, the transfer is cancelled.
#include "module/values/Module.h"
#include "module/net/Transfers.h"

#include <climits>

namespace velum::platform {

namespace {

    constexpr const char* kTransferKind = "velum.curl";

    // The loader states the framework reads back.
    constexpr int kLoading = 2;
    constexpr int kComplete = 3;
    constexpr int kError = 4;


    std::string textField(value object, const char* name, const char* fallback = "")
    {
        const char* s = kiln::module::text(kiln::module::getField(object, name));
        return s ? std::string(s, size_t(api.val_strlen(kiln::module::getField(object, name)))) : fallback;
    }

    // A body of announced size goes straight into the byte array the loader will be given, so
    // its bytes are written once. The array stays rooted here, out of the framework's reach,
    // until vel_curl_get_data hands it over.
    class ByteArrayStorage : public net::BodyStorage {
    public:
        uint8_t* allocate(size_t size) override
        {
            // Runs inside libcurl: nothing may be thrown through it.
            try {
                uint8_t* bytes = nullptr;
                value array = allocateByteArray(size, &bytes);
                if (!bytes)
                    return nullptr;
                m_array = Rooted(array);
                return bytes;
            } catch (...) {
                return nullptr;
            }
        }
        void release() override { m_array = Rooted(); }
        [[nodiscard]] value array() const { return m_array.get(); }

    private:
        Rooted m_array;
    };

    // What a transfer handle holds: the transfer and the storage its body may be in.
    struct LoaderTransfer {
        std::shared_ptr<ByteArrayStorage> storage;
        std::shared_ptr<net::Transfer> transfer;
    };

    LoaderTransfer* loaderTransferOf(value v) { return fromHandle<LoaderTransfer>(v, kTransferKind); }

    net::Transfer* transferOf(value v)
    {
        LoaderTransfer* lt = loaderTransferOf(v);
        return lt ? lt->transfer.get() : nullptr;
    }

    int clampToInt(int64_t n) { return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n); }

    net::Request requestFrom(value object)
    {
        using kiln::module::getField;
        net::Request r;
        r.url = textField(object, "url");
        r.method = textField(object, "method", "GET");
        r.contentType = textField(object, "contentType");
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        value body = getField(object, "velBytes");
        if (!kiln_is_null(body) && byteArrayData(body, &bytes, &length)) {
            r.hasBody = true;
            r.body.assign(bytes, bytes + length);
        }
        value headers = getField(object, "requestHeaders");
        if (kiln_is_object(headers) && api.val_type(headers) == valtArray) {
            int n = api.val_array_size(headers);
            for (int i = 0; i < n; ++i) {
                value h = api.val_array_i(headers, i);
                if (!kiln_is_object(h) || !kiln::module::text(getField(h, "name")))
                    continue;
                r.headers.emplace_back(textField(h, "name"), textField(h, "value"));
            }
        }
        r.credentials = textField(object, "credentials");
        r.authType = kiln::module::toInt(getField(object, "authType"));
        r.cookies = textField(object, "cookieString");
        r.verbose = kiln::module::toBool(getField(object, "verbose"));
        return r;
    }

} // namespace

} // namespace velum::platform

using namespace velum::platform;

// (request) -> a transfer handle, or null when the request's URL cannot be sent.
extern "C" value vel_curl_create(value request)
{
    if (!kiln_is_object(request) || api.val_type(request) != valtObject)
        return kiln_null();
    auto storage = std::make_shared<ByteArrayStorage>();
    std::shared_ptr<net::Transfer> transfer = net::startTransfer(requestFrom(request), storage);
    if (!transfer)
        return kiln_null();
    return makeHandle(std::make_shared<LoaderTransfer>(LoaderTransfer{std::move(storage), std::move(transfer)}),
        kTransferKind);
}

extern "C" value vel_curl_process_loaders()
{
    net::processTransfers();
    return kiln_null();
}

// (handle, loader) -> writes the loader's state, bytesLoaded and bytesTotal.
extern "C" value vel_curl_update_loader(value handle, value loader)
{
    net::Transfer* t = transferOf(handle);
    if (!t || !kiln_is_object(loader) || api.val_type(loader) != valtObject)
        return kiln_null();
    using State = net::Transfer::State;
    int state = t->state() == State::Loading ? kLoading : t->state() == State::Complete ? kComplete : kError;
    kiln::module::setField(loader, "state", kiln_int(state));
    kiln::module::setField(loader, "bytesLoaded", kiln_int(clampToInt(t->bytesLoaded())));
    kiln::module::setField(loader, "bytesTotal", kiln_int(clampToInt(t->bytesTotal())));
    return kiln_null();
}

extern "C" value vel_curl_get_code(value handle)
{
    net::Transfer* t = transferOf(handle);
    return t ? kiln_int(t->statusCode()) : kiln_null();
}

// (handle) -> the body received so far as a byte array.
extern "C" value vel_curl_get_data(value handle)
{
    LoaderTransfer* lt = loaderTransferOf(handle);
    if (!lt)
        return kiln_null();
    const net::Transfer& t = *lt->transfer;
    value array = t.bodyInStorage() ? lt->storage->array() : kiln_null();
    if (kiln_is_null(array))
        return makeByteArray(t.bodyData(), t.bodySize());
    // The body may still be shorter than announced (asked for while it arrives, or cut short);
    // the array's length is what arrived.
    if (int(t.bodySize()) != kiln::module::toInt(api.val_call1(byteArrayCallbacks().length.get(), array)))
        api.val_call2(byteArrayCallbacks().resize.get(), array, kiln_int(int(t.bodySize())));
    return array;
}

extern "C" value vel_curl_get_error_message(value handle)
{
    net::Transfer* t = transferOf(handle);
    return t ? kiln::module::string(t->errorMessage()) : kiln_null();
}

// (handle) -> the cookies the server set, one string each in libcurl's cookie-file format.
extern "C" value vel_curl_get_cookies(value handle)
{
    net::Transfer* t = transferOf(handle);
    if (!t)
        return kiln_null();
    const auto& cookies = t->cookies();
    value array = api.alloc_array(int(cookies.size()));
    for (size_t i = 0; i < cookies.size(); ++i)
        api.val_array_set_i(array, int(i), kiln::module::string(cookies[i]));
    return array;
}

// (setting) -> a CA bundle file (or folder) for verifying servers, else a user agent; the empty
// string restores the defaults. Applies to transfers started afterwards.
extern "C" value vel_curl_initialize(value setting)
{
    if (const char* s = kiln::module::text(setting))
        net::configureTransfers(std::string(s, size_t(api.val_strlen(setting))));
    return kiln_null();
}
