/*
 * Turns a fault description into a Fault and later picks the scripted action, if any, for a
 * request. ParseFault splits the text at its first '=', reads the request side itself and passes
 * the rest to ParseAction, which finds the action's name in a table and lets that row's reader
 * take the value. A failure at any step yields nothing, so no half-read fault gets out.
 * FaultScript keeps the faults in the order of Add, each with its own count; Hit raises those
 * counts, so it has to be called once per request.
 */
#include "sim/fault_script.h"

#include <limits>

#include "sim/text_escapes.h"
#include "sim/whole_number.h"

namespace sim {

namespace {

constexpr int kLongestWaitMs = 600000;
constexpr std::size_t kLargestReply = std::size_t{64} * 1024 * 1024;

// Each reader takes the text after the action's colon into `action`, or
// refuses it.
using ValueReader = bool (*)(std::string_view value, FaultAction& action);

bool ReadCode(std::string_view value, FaultAction& action) {
  const auto code = WholeNumber(value, std::numeric_limits<int>::max());
  if (!code) {
    return false;
  }
  action.code = *code;
  return true;
}

bool ReadRaw(std::string_view value, FaultAction& action) {
  auto bytes = UnescapeText(value);
  if (!bytes) {
    return false;
  }
  action.text = std::move(*bytes);
  return true;
}

// SIZE:MS, with pieces of at least one byte.
bool ReadSplit(std::string_view value, FaultAction& action) {
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  const auto size = WholeNumber(value.substr(0, colon), kLargestReply);
  const auto wait = WholeNumber(value.substr(colon + 1), kLongestWaitMs);
  // Zero is refused because a piece size of 0 in a Response means that all bytes go at once.
  if (!size || *size == 0 || !wait) {
    return false;
  }
  action.size = *size;
  action.milliseconds = *wait;
  return true;
}

bool ReadReplySize(std::string_view value, FaultAction& action) {
  const auto size = WholeNumber(value, kLargestReply);
  if (!size) {
    return false;
  }
  action.size = *size;
  return true;
}

bool ReadWait(std::string_view value, FaultAction& action) {
  const auto wait = WholeNumber(value, kLongestWaitMs);
  if (!wait) {
    return false;
  }
  action.milliseconds = *wait;
  return true;
}

struct ActionForm {
  std::string_view name;
  FaultAction::Kind kind;
  ValueReader readValue;  // none: the action takes no value
};

constexpr ActionForm kActionForms[] = {
    {"code", FaultAction::Kind::kCode, ReadCode},
    {"raw", FaultAction::Kind::kRaw, ReadRaw},
    {"silent", FaultAction::Kind::kSilent, nullptr},
    {"reset", FaultAction::Kind::kReset, nullptr},
    {"split", FaultAction::Kind::kSplit, ReadSplit},
    {"oversize", FaultAction::Kind::kOversize, ReadReplySize},
    {"delay", FaultAction::Kind::kDelay, ReadWait},
};

// NAME or NAME:VALUE, as the action's form asks.
std::optional<FaultAction> ParseAction(std::string_view text) {
  const std::size_t colon = text.find(':');
  const bool hasValue = colon != std::string_view::npos;
  // Without a colon this is the whole text. Only the first colon splits, so raw:%R1P,0,0:0 keeps
  // %R1P,0,0:0 as its value.
  const std::string_view name = text.substr(0, colon);
  for (const ActionForm& form : kActionForms) {
    if (form.name != name) {
      continue;
    }
    FaultAction action;
    action.kind = form.kind;
    // An action without a reader refuses even an empty value, as in "silent:", and one with a
    // reader refuses a missing colon, as in a bare "delay".
    const bool valid =
        form.readValue == nullptr
            ? !hasValue
            : hasValue && form.readValue(text.substr(colon + 1), action);
    return valid ? std::optional<FaultAction>(std::move(action)) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Fault> ParseFault(std::string_view description) {
  const std::size_t equals = description.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view match = description.substr(0, equals);
  Fault fault;
  const std::size_t hash = match.rfind('#');
  if (hash != std::string_view::npos) {
    const auto occurrence =
        WholeNumber(match.substr(hash + 1), std::numeric_limits<int>::max());
    // A written #0 is refused, since 0 in a Fault stands for every matching request and is
    // expressed by leaving #N out.
    if (!occurrence || *occurrence == 0) {
      return std::nullopt;
    }
    fault.occurrence = *occurrence;
    match = match.substr(0, hash);
  }
  if (match.empty()) {
    return std::nullopt;
  }
  // Digits alone are a command number. One above 4294967295 is refused and does not fall back to
  // being request text.
  if (match.find_first_not_of("0123456789") == std::string_view::npos) {
    fault.command =
        WholeNumber(match, std::numeric_limits<std::uint32_t>::max());
    if (!fault.command) {
      return std::nullopt;
    }
  } else {
    fault.requestText = std::string(match);
  }
  auto action = ParseAction(description.substr(equals + 1));
  if (!action) {
    return std::nullopt;
  }
  fault.action = std::move(*action);
  return fault;
}

void FaultScript::Add(Fault fault) { entries.push_back({std::move(fault), 0}); }

std::optional<FaultAction> FaultScript::Hit(
    std::string_view frame, const std::optional<Request>& request) {
  std::optional<FaultAction> winner;
  // There is no early exit after a winner, because later faults must still count this request.
  // With 5#1=silent and then 5#2=reset, the first request 5 is silent and raises both counts to 1;
  // the second raises both to 2 and is reset.
  for (Entry& entry : entries) {
    const Fault& fault = entry.fault;
    // A command fault needs a request that parsed. A text fault compares the raw frame, so it can
    // also hit one that breaks the grammar.
    const bool matches = fault.command
                             ? request && request->command == *fault.command
                             : frame == fault.requestText;
    if (!matches) {
      continue;
    }
    ++entry.matched;
    if (!winner &&
        (fault.occurrence == 0 || entry.matched == fault.occurrence)) {
      winner = fault.action;
    }
  }
  return winner;
}

}  // namespace sim
