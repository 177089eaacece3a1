#include "velum/net/URLLoader.h"

#include "velum/errors/ArgumentError.h"
#include "velum/events/Event.h"
#include "velum/events/HTTPStatusEvent.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/ProgressEvent.h"
#include "velum/native/Loader.h"
#include "velum/net/URLVariables.h"
#include "kiln/Exception.h"
#include "velum/utils/ByteArray.h"

#include <algorithm>

namespace velum::net {

namespace {

bool isNetworkUrl(const std::string& url)
{
    // Seven characters cover "http://" and the start of "https://"; the scheme is matched as
    // written, so "HTTP://" or "ftp://" is a local path.
    return url.compare(0, 7, "http://") == 0 || url.compare(0, 7, "https:/") == 0;
}

[[noreturn]] void argumentError(const char* message)
{
    kiln::raise(kiln::Dynamic(kiln::make<errors::ArgumentError>(message)));
}

} // namespace

void URLLoader::velStaticInit()
{
    vel_curl_create = Loader::load("vel_curl_create", 1);
    vel_curl_process_loaders = Loader::load("vel_curl_process_loaders", 0);
    vel_curl_update_loader = Loader::load("vel_curl_update_loader", 2);
    vel_curl_get_code = Loader::load("vel_curl_get_code", 1);
    vel_curl_get_data = Loader::load("vel_curl_get_data", 1);
    vel_curl_get_error_message = Loader::load("vel_curl_get_error_message", 1);
    vel_curl_get_cookies = Loader::load("vel_curl_get_cookies", 1);
    vel_curl_initialize = Loader::load("vel_curl_initialize", 1);
}

URLLoader::URLLoader(const kiln::Ref<URLRequest>& request)
{
    if (request)
        load(request);
}

bool URLLoader::isActive() const
{
    return std::find(activeLoaders.begin(), activeLoaders.end(), this) != activeLoaders.end();
}

void URLLoader::leaveActive()
{
    auto it = std::find(activeLoaders.begin(), activeLoaders.end(), this);
    if (it != activeLoaders.end())
        activeLoaders.erase(it);
}

void URLLoader::load(const kiln::Ref<URLRequest>& request)
{
    if (!request)
        argumentError("The supplied URLRequest must not be null.");
    if (!request->url)
        argumentError("The supplied URLRequest has no url.");
    state = urlInit;
    const std::string url = *request->url;
    if (!isNetworkUrl(url)) {
        loadFile(url);
        return;
    }
    request->velPrepare();
    velHandle = vel_curl_create(request);
    // A transfer is an abstract value; null (or anything else) means none was started.
    if (!velHandle.isObject()) {
        velHandle = nullptr;
        onError(std::string("Could not open URL"));
        return;
    }
    // A second load while the first still runs replaces its transfer; the loader is polled
    // once per poll all the same.
    if (!isActive())
        activeLoaders.push_back(kiln::Ref<URLLoader>(this));
}

void URLLoader::loadFile(const std::string& path)
{
    kiln::Dynamic body;
    try {
        kiln::Ref<utils::ByteArray> bytes = utils::ByteArray::readFile(path);
        if (!bytes)
            kiln::raise("Could not open file \"" + path + "\"");
        switch (dataFormat) {
        case URLLoaderDataFormat::TEXT:
            body = bytes->asString();
            break;
        case URLLoaderDataFormat::VARIABLES:
            body = kiln::make<URLVariables>(bytes->asString());
            break;
        case URLLoaderDataFormat::BINARY:
            body = bytes;
            break;
        }
    } catch (const kiln::Exception& e) {
        onError(e.text());
        return;
    }
    // Outside the guard: what a completion listener raises is its own failure and reaches the
    // caller of load, not this loader's listeners as a read error.
    data = body;
    velDataComplete();
}

void URLLoader::update()
{
    // No transfer: the integer 0 before the first network load, null after a failure.
    if (!velHandle.isObject())
        return;
    // Listeners may start a new load on this loader; the calls below still concern the
    // transfer being read, which this reference keeps alive until they are done.
    const kiln::Dynamic handle = velHandle;
    const int oldLoaded = bytesLoaded;
    const int oldTotal = bytesTotal;
    vel_curl_update_loader.call(handle, static_cast<kiln::Object*>(this));

    bool totalKnown = true;
    if (oldTotal < 0) {
        if (bytesTotal <= 0)
            totalKnown = false;
        else
            dispatchEvent(kiln::make<events::Event>(events::Event::OPEN));
    }
    if (totalKnown && bytesTotal > 0 && bytesLoaded != oldLoaded)
        dispatchEvent(kiln::make<events::ProgressEvent>(events::ProgressEvent::PROGRESS, false, false, bytesLoaded,
                                                        bytesTotal));

    const int code = vel_curl_get_code.callInt(handle);
    if (state == urlComplete) {
        dispatchHTTPStatus(code);
        if (code > 399) {
            velHandle = nullptr;
            dispatchEvent(kiln::make<events::IOErrorEvent>(events::IOErrorEvent::IO_ERROR, true, false,
                                                           "HTTP status code " + std::to_string(code), code));
            return;
        }
        kiln::Ref<utils::ByteArray> bytes = vel_curl_get_data(handle).asRef<utils::ByteArray>();
        if (dataFormat == URLLoaderDataFormat::BINARY)
            data = bytes;
        else
            data = bytes ? bytes->asString() : std::string();
        velDataComplete();
    } else if (state == urlError) {
        dispatchHTTPStatus(code);
        kiln::Dynamic message = vel_curl_get_error_message(handle);
        velHandle = nullptr;
        dispatchEvent(kiln::make<events::IOErrorEvent>(events::IOErrorEvent::IO_ERROR, true, false, message, code));
    }
}

void URLLoader::dispatchHTTPStatus(int code)
{
    dispatchEvent(kiln::make<events::HTTPStatusEvent>(events::HTTPStatusEvent::HTTP_STATUS, false, false, code));
}

void URLLoader::onError(const kiln::Dynamic& message)
{
    // The active list may hold the last reference to this loader.
    kiln::Ref<URLLoader> self(this);
    leaveActive();
    dispatchEvent(kiln::make<events::IOErrorEvent>(events::IOErrorEvent::IO_ERROR, true, false, message));
}

void URLLoader::velDataComplete()
{
    kiln::Ref<URLLoader> self(this);
    leaveActive();
    if (velOnComplete) {
        kiln::Dynamic accepted = velOnComplete(data);
        if (accepted.isNull() || (accepted.isBool() && !accepted.toBool())) {
            DispatchIOErrorEvent();
            return;
        }
    }
    dispatchEvent(kiln::make<events::Event>(events::Event::COMPLETE));
}

kiln::Ref<kiln::Array> URLLoader::getCookies() { return vel_curl_get_cookies(velHandle).asRef<kiln::Array>(); }

void URLLoader::close() { }

void URLLoader::initialize(const std::string& value) { vel_curl_initialize.call(value); }

bool URLLoader::hasActive() { return !activeLoaders.empty(); }

bool URLLoader::velLoadPending() { return !activeLoaders.empty(); }

void URLLoader::velPollData()
{
    if (activeLoaders.empty())
        return;
    vel_curl_process_loaders.call();
    std::vector<kiln::Ref<URLLoader>> polled;
    polled.swap(activeLoaders);
    size_t next = 0;
    auto keepPolling = [](const kiln::Ref<URLLoader>& loader) {
        if (loader->state == urlLoading && !loader->isActive())
            activeLoaders.push_back(loader);
    };
    try {
        for (; next < polled.size(); ++next) {
            polled[next]->update();
            keepPolling(polled[next]);
        }
    } catch (...) {
        // A listener raised. The loader it belongs to stays if it is still loading; the loaders
        // this poll did not reach were not updated, so they all stay, to be polled next time.
        keepPolling(polled[next]);
        for (++next; next < polled.size(); ++next)
            if (!polled[next]->isActive())
                activeLoaders.push_back(polled[next]);
        throw;
    }
}

kiln::Dynamic URLLoader::getField(const std::string& name) const
{
    if (name == "state")
        return state;
    if (name == "bytesLoaded")
        return bytesLoaded;
    if (name == "bytesTotal")
        return bytesTotal;
    return {};
}

void URLLoader::setField(const std::string& name, const kiln::Dynamic& value)
{
    if (name == "state")
        state = value.toInt();
    else if (name == "bytesLoaded")
        bytesLoaded = value.toInt();
    else if (name == "bytesTotal")
        bytesTotal = value.toInt();
}

} // namespace velum::net
