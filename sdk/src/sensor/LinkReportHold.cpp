/*
 * While holding, a wrapped handler keeps only the first report under the mutex and drops later
 * ones. Release clears the flag, takes the kept report and throws it outside the lock.
 */
#include "sensor/LinkReportHold.h"

namespace orbel::sensor {

LinkReportHold::Handler LinkReportHold::Wrap(Handler handler) {
    if (!handler) return {};
    return [hold = shared_from_this(), handler = std::move(handler)](const orbel::sdk::Exception& report) {
        {
            std::lock_guard lock(hold->mutex_);
            if (hold->holding_) {
                if (!hold->held_) hold->held_ = report;
                return;
            }
        }
        handler(report);
    };
}

void LinkReportHold::Release() {
    std::optional<orbel::sdk::Exception> held;
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        held.swap(held_);
    }
    if (held) throw *held;
}

}  // namespace orbel::sensor
