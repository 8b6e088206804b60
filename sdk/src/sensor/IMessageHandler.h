// orbel::sensor::IMessageHandler: one receiver of parsed messages. Handle runs on
// the connection's I/O thread, with no lock of the handler list held, and must return
// quickly. A handler just removed from the list may still see the message being
// dispatched at that moment, so it must not depend on whoever removed it.
#pragma once

#include "communication/VelmorantMessage.h"

namespace orbel::sensor {

class IMessageHandler {
public:
    // True when the handler took the message.
    virtual bool Handle(orbel::communication::VelmorantMessage& message) = 0;
    virtual ~IMessageHandler() = default;
};

}  // namespace orbel::sensor
