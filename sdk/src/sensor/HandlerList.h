// orbel::sensor::HandlerList: every received message is offered to every handler
// in registration order.
//
// Threads: HandleMessage runs on the I/O thread, one call at a time; AddHandler and
// RemoveHandler on any thread. The list's mutex guards only which handlers are
// registered and is never held while a handler runs: a handler (and the caller's
// callbacks it calls) may add or remove handlers, or take locks of the caller's own,
// without ever meeting a lock of the list. A change takes effect from the next
// message, so a handler removed while a message is being dispatched may still see
// that one message: handlers own whatever they touch.
#pragma once

#include <cstdint>
#include <memory>

#include "communication/VelmorantMessage.h"
#include "sensor/IMessageHandler.h"

namespace orbel::sensor {

class HandlerList {
public:
    HandlerList();
    virtual ~HandlerList();
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;

    // Ids start at 0 and are never reused.
    virtual uint64_t AddHandler(std::shared_ptr<IMessageHandler> handler);
    // An unknown id is ignored.
    virtual void RemoveHandler(uint64_t id);

    // Every handler is called; true when any took the message. A handler's
    // exception leaves at once, the later handlers skipped.
    bool HandleMessage(orbel::communication::VelmorantMessage& message);

    size_t Count();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orbel::sensor
