// orbel::sensor::LinkReportHold: keeps the link's error reports back while Build runs.
// A link lost before Build returns fails Build, and its exception tells the caller; the
// error callback belongs to sensors the caller holds and must not tell it a second time
// about one it never got. Once Build has its sensor it releases the hold: a report kept
// until then makes Build fail with it, and every later report passes straight on.
//
// Threads: reports come on the link's I/O or send thread, Release on Build's thread; one
// mutex orders them, so a report lands either in the hold (and fails Build) or after it
// (and reaches the callback), never in neither. The handler runs with no lock held.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <orbel/sdk/Exception.h>

namespace orbel::sensor {

class LinkReportHold : public std::enable_shared_from_this<LinkReportHold> {
public:
    using Handler = std::function<void(const orbel::sdk::Exception&)>;

    // The handler behind the hold; an empty one stays empty.
    Handler Wrap(Handler handler);
    // Ends the hold. Throws the first report it kept.
    void Release();

private:
    std::mutex mutex_;
    bool holding_ = true;
    std::optional<orbel::sdk::Exception> held_;
};

}  // namespace orbel::sensor
