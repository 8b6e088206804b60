/*
 * Sends one command and catches its answer: SendAndWait registers a MessageCapturer for the answer
 * id, dispatches the request and waits until the I/O thread fulfils the capturer's promise. Both
 * the payload and the stamp taken with it are kept on the request.
 */
#include "utilities/Capture.h"

#include <orbel/sdk/Exception.h>

namespace orbel::utilities {

MessageCapturer::MessageCapturer(uint32_t expectedId, Stamp stamp)
    : expectedId_(expectedId), stamp_(std::move(stamp)) {}

std::future<std::vector<uint8_t>> MessageCapturer::GetFuture() { return promise_.get_future(); }

bool MessageCapturer::Handle(orbel::communication::VelmorantMessage& message) {
    // The exchange lets only the first matching message through, so set_value runs at most once,
    // as a second call would throw.
    if (message.GetId() != expectedId_ || fulfilled_.exchange(true)) return true;
    if (stamp_) answerStamp_ = stamp_();
    const uint8_t* payload = message.GetPayload();
    promise_.set_value(std::vector<uint8_t>(payload, payload + message.GetPayloadSize()));
    return true;
}

CaptureRequest::CaptureRequest(orbel::communication::IMessageDispatcher& dispatcher,
                               std::shared_ptr<orbel::communication::IMessage> request,
                               orbel::sensor::HandlerList& handlers, MessageCapturer::Stamp stamp)
    : dispatcher_(dispatcher), request_(std::move(request)), handlers_(handlers), stamp_(std::move(stamp)) {}

std::vector<uint8_t> CaptureRequest::SendAndWait(uint32_t answerId, std::chrono::steady_clock::time_point deadline) {
    answerId_ = answerId;
    capturer_ = std::make_shared<MessageCapturer>(answerId, stamp_);
    future_ = capturer_->GetFuture();
    capturerId_ = handlers_.AddHandler(capturer_);

    // A local whose destructor unregisters also runs when Dispatch or WaitForAnswer throws.
    struct Unregister {
        CaptureRequest& request;
        ~Unregister() {
            request.handlers_.RemoveHandler(request.capturerId_);
            request.capturer_.reset();
        }
    } unregister{*this};

    dispatcher_.Dispatch(request_);
    WaitForAnswer(future_, dispatcher_, deadline);
    // WaitForAnswer returns only once the future is ready, so get does not block.
    payload_ = future_.get();
    // The capturer is still set here: Unregister resets it only on return.
    answerStamp_ = capturer_->AnswerStamp();
    return payload_;
}

}  // namespace orbel::utilities
