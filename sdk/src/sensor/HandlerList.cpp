/*
 * Keeps handlers in a map keyed by rising ids and, after each add or successful remove, publishes
 * a fresh immutable vector of them in id order. HandleMessage copies the pointer to that vector
 * under the mutex and calls the handlers without it, so a change made during a dispatch applies
 * from the next message on.
 */
#include "sensor/HandlerList.h"

#include <map>
#include <mutex>
#include <vector>

#include "utilities/Logging.h"

namespace orbel::sensor {

using Handlers = std::vector<std::shared_ptr<IMessageHandler>>;

class HandlerList::Impl {
public:
    // Rebuilt on every change; a dispatch takes the current one and runs it with the mutex released.
    void Publish() {
        auto next = std::make_shared<Handlers>();
        next->reserve(handlers.size());
        // The map is ordered by id and ids only grow, so the vector holds handlers in registration
        // order.
        for (auto& [id, handler] : handlers) next->push_back(handler);
        current = std::move(next);
    }

    std::map<uint64_t, std::shared_ptr<IMessageHandler>> handlers;
    uint64_t nextId = 0;
    // Starts as an empty vector, so a message before any AddHandler runs no handler and reports
    // not handled.
    std::shared_ptr<const Handlers> current = std::make_shared<Handlers>();
    std::mutex mutex;
};

HandlerList::HandlerList() : impl_(std::make_unique<Impl>()) {}
HandlerList::~HandlerList() = default;

uint64_t HandlerList::AddHandler(std::shared_ptr<IMessageHandler> handler) {
    std::lock_guard lock(impl_->mutex);
    const uint64_t id = impl_->nextId++;
    impl_->handlers.emplace(id, std::move(handler));
    impl_->Publish();
    return id;
}

void HandlerList::RemoveHandler(uint64_t id) {
    std::lock_guard lock(impl_->mutex);
    // erase returns 0 for an unknown or already removed id, and then nothing is republished.
    if (impl_->handlers.erase(id) > 0) impl_->Publish();
}

bool HandlerList::HandleMessage(orbel::communication::VelmorantMessage& message) {
    std::shared_ptr<const Handlers> handlers;
    {
        std::lock_guard lock(impl_->mutex);
        // The copied pointer keeps this vector and its handlers alive even if a removal publishes
        // a new one during the loop.
        handlers = impl_->current;
    }
    const uint32_t id = message.GetId();
    ORBEL_LOG_DEBUG(L"Handling message " + std::to_wstring(id));
    bool handled = false;
    for (auto& handler : *handlers) {
        if (handler->Handle(message)) handled = true;
    }
    if (!handled) ORBEL_LOG_INFO(L"Received message " + std::to_wstring(id) + L", but no handler to interpret it.");
    return handled;
}

size_t HandlerList::Count() {
    std::lock_guard lock(impl_->mutex);
    return impl_->handlers.size();
}

}  // namespace orbel::sensor
