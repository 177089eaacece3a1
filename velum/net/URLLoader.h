// Fetches the body of a URL and delivers it as bytes, text or variables, announcing progress
// through events. Network transfers run in the native module and are advanced by the stage's
// poll; a path that is not an http or https URL is read from a local file at once, inside load.
#pragma once

#include "velum/events/EventDispatcher.h"
#include "velum/native/Primitive.h"
#include "velum/net/URLLoaderDataFormat.h"
#include "velum/net/URLRequest.h"
#include "kiln/Function.h"
#include "kiln/Values.h"

#include <string>
#include <vector>

namespace velum::net {

class URLLoader : public events::EventDispatcher {
public:
    static constexpr int urlInvalid = 0;
    static constexpr int urlInit = 1;
    static constexpr int urlLoading = 2;
    static constexpr int urlComplete = 3;
    static constexpr int urlError = 4;

    // With a request, loads it at once: a local file then completes or fails before the
    // constructor returns, so those events reach no listener.
    explicit URLLoader(const kiln::Ref<URLRequest>& request = nullptr);
    [[nodiscard]] std::string className() const override { return "velum.net.URLLoader"; }

    // Reads this loader's transfer after the native module advanced it: OPEN once the total is
    // known, PROGRESS for new bytes, and at the end HTTP_STATUS followed by COMPLETE or IO_ERROR.
    virtual void update();
    virtual void dispatchHTTPStatus(int code);
    // Stops polling this loader and reports `message` as an IO_ERROR.
    virtual void onError(const kiln::Dynamic& message);
    // Stops polling this loader, runs the completion hook and dispatches COMPLETE.
    virtual void velDataComplete();
    // Starts a load. An http:// or https:// url starts a network transfer, polled from then on;
    // anything else is a local path, read and delivered (or failed) before load returns.
    // Raises ArgumentError for a null request or one without a url, and "Unknown data type"
    // when the request's data cannot be sent.
    virtual void load(const kiln::Ref<URLRequest>& request);
    // The transfer's cookies as strings; null when the module has none to give.
    [[nodiscard]] virtual kiln::Ref<kiln::Array> getCookies();
    // A started transfer runs on: there is nothing to close.
    virtual void close();

    // One-time set-up of the native transfer layer; the text means what the layer makes of it.
    static void initialize(const std::string& value);
    [[nodiscard]] static bool hasActive();
    // True while any network transfer is being polled: the stage then wakes up often.
    [[nodiscard]] static bool velLoadPending();
    // The stage's per-poll step: the module advances every transfer, then each active loader
    // is updated in order. A loader that starts loading during the poll is first updated on
    // the next one.
    static void velPollData();

    // The fields the native module writes after each update.
    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override { return {"state", "bytesLoaded", "bytesTotal"}; }

    int state = urlInvalid;
    // The native transfer: the integer 0 before the first network load, null once a transfer
    // has failed.
    kiln::Dynamic velHandle = 0;
    URLLoaderDataFormat dataFormat = URLLoaderDataFormat::TEXT;
    // The delivered body: a byte array, a string or a URLVariables.
    kiln::Dynamic data;
    int bytesLoaded = 0;
    // -1 while unknown.
    int bytesTotal = -1;
    // Called with `data` before COMPLETE; a null or false result turns completion into the
    // dispatcher's generic IO error.
    kiln::Function velOnComplete;

    // The loaders whose network transfer is in progress, in the order they started. The list
    // owns them, so a loader whose caller lets go of it still finishes and reports.
    static inline std::vector<kiln::Ref<URLLoader>> activeLoaders;

    static void velStaticInit();

private:
    void loadFile(const std::string& path);
    [[nodiscard]] bool isActive() const;
    void leaveActive();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_curl_create;
    static inline velum::Primitive vel_curl_process_loaders;
    static inline velum::Primitive vel_curl_update_loader;
    static inline velum::Primitive vel_curl_get_code;
    static inline velum::Primitive vel_curl_get_data;
    static inline velum::Primitive vel_curl_get_error_message;
    static inline velum::Primitive vel_curl_get_cookies;
    static inline velum::Primitive vel_curl_initialize;
};

} // namespace velum::net
