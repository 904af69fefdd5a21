/*
 * Turns a request frame into the Response that goes back to the peer. Answer parses the frame,
 * asks the fault script, lets Chosen pick the reply and has Shaped apply the fault to it. The
 * model is changed through CarryOut, which Chosen calls at most once per frame, so shaping the
 * bytes leaves the device's state alone.
 */
#include "sim/responder.h"

namespace sim {

std::string ReplyText(int code) {
  return "%R1P,0,0:" + std::to_string(code) + "\r\n";
}

int Responder::CarryOut(const std::optional<Request>& request) {
  return request ? model.Carry(*request) : kMalformedRequest;
}

namespace {

// What a fault makes of the device's reply on the wire.
Response Shaped(Response response, const FaultAction& fault) {
  switch (fault.kind) {
    case FaultAction::Kind::kRaw:
      response.bytes = fault.text;
      break;
    case FaultAction::Kind::kSilent:
      response.bytes.clear();
      response.ending = Response::Ending::kClose;
      break;
    case FaultAction::Kind::kReset:
      response.bytes.clear();
      response.ending = Response::Ending::kReset;
      break;
    case FaultAction::Kind::kSplit:
      response.pieceSize = fault.size;
      response.pieceDelayMs = fault.milliseconds;
      break;
    case FaultAction::Kind::kOversize:
      if (fault.size > response.bytes.size()) {
        // The padding goes in before CR LF. oversize:20 turns the 12 bytes of %R1P,0,0:0 CR LF
        // into 20 by adding 8; a size up to 12 changes nothing.
        response.bytes.insert(response.bytes.size() - 2,
                              fault.size - response.bytes.size(), '#');
      }
      break;
    case FaultAction::Kind::kDelay:
      response.delayMs = fault.milliseconds;
      break;
    case FaultAction::Kind::kCode:  // chosen in place of the reply
      break;
  }
  return response;
}

}  // namespace

Response Responder::Chosen(std::string_view frame,
                           const std::optional<Request>& request,
                           const std::optional<FaultAction>& fault) {
  Response response;
  if (fault && fault->kind == FaultAction::Kind::kCode) {
    // The model is not asked, so the device's state stays as it was.
    response.bytes = ReplyText(fault->code);
    return response;
  }
  // With a fault the recording is left alone, and its reply stays queued for the next request with
  // this text.
  if (!fault && replay) {
    if (const auto recorded = replay->Take(std::string(frame))) {
      // The recorded device carried out what it accepted.
      if (recorded->answered && RecordedReturnCode(recorded->text) == 0U) {
        // Only the change of state is wanted; the model's code is dropped in favour of the
        // recorded text.
        CarryOut(request);
      }
      response.bytes = recorded->text;
      response.ending = recorded->answered ? Response::Ending::kKeepOpen
                                           : Response::Ending::kClose;
      return response;
    }
  }
  // Also reached when the recording has no reply left for this frame.
  response.bytes = ReplyText(CarryOut(request));
  return response;
}

Response Responder::Answer(std::string_view frame) {
  const std::optional<Request> request = ParseRequest(frame);
  // Asked for malformed frames too, since a fault can match on text alone.
  const std::optional<FaultAction> fault = faults.Hit(frame, request);
  Response response = Chosen(frame, request, fault);
  return fault ? Shaped(std::move(response), *fault) : response;
}

}  // namespace sim
