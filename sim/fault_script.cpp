#include "sim/fault_script.h"

#include <limits>

#include "sim/text_escapes.h"
#include "sim/whole_number.h"

namespace sim {

namespace {

constexpr int kLongestWaitMs = 600000;
constexpr std::size_t kLargestReply = std::size_t{64} * 1024 * 1024;

std::optional<FaultAction> ParseAction(std::string_view text) {
  FaultAction action;
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos
                                     ? std::string_view()
                                     : text.substr(colon + 1);
  const bool hasValue = colon != std::string_view::npos;
  if (name == "silent" || name == "reset") {
    if (hasValue) {
      return std::nullopt;
    }
    action.kind = name == "silent" ? FaultAction::Kind::kSilent
                                   : FaultAction::Kind::kReset;
    return action;
  }
  if (!hasValue) {
    return std::nullopt;
  }
  if (name == "code") {
    const auto code = WholeNumber(value, std::numeric_limits<int>::max());
    if (!code) {
      return std::nullopt;
    }
    action.kind = FaultAction::Kind::kCode;
    action.code = *code;
    return action;
  }
  if (name == "raw") {
    auto bytes = UnescapeText(value);
    if (!bytes) {
      return std::nullopt;
    }
    action.kind = FaultAction::Kind::kRaw;
    action.text = std::move(*bytes);
    return action;
  }
  if (name == "split") {
    const std::size_t second = value.find(':');
    if (second == std::string_view::npos) {
      return std::nullopt;
    }
    const auto size = WholeNumber(value.substr(0, second), kLargestReply);
    const auto wait = WholeNumber(value.substr(second + 1), kLongestWaitMs);
    if (!size || *size == 0 || !wait) {
      return std::nullopt;
    }
    action.kind = FaultAction::Kind::kSplit;
    action.size = *size;
    action.milliseconds = *wait;
    return action;
  }
  if (name == "oversize") {
    const auto size = WholeNumber(value, kLargestReply);
    if (!size) {
      return std::nullopt;
    }
    action.kind = FaultAction::Kind::kOversize;
    action.size = *size;
    return action;
  }
  if (name == "delay") {
    const auto wait = WholeNumber(value, kLongestWaitMs);
    if (!wait) {
      return std::nullopt;
    }
    action.kind = FaultAction::Kind::kDelay;
    action.milliseconds = *wait;
    return action;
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
    if (!occurrence || *occurrence == 0) {
      return std::nullopt;
    }
    fault.occurrence = *occurrence;
    match = match.substr(0, hash);
  }
  if (match.empty()) {
    return std::nullopt;
  }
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
  for (Entry& entry : entries) {
    const Fault& fault = entry.fault;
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
