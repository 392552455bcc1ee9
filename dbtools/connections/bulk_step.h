// How a command over many records (clearing, filling, importing, copying)
// tells how far it is, and learns that the user cancelled it. The commands
// run in one transaction, so a cancel rolls it back and leaves everything as
// it was before the command.
#pragma once

#include <cstdint>
#include <functional>

namespace xylor::dbtools {

// Called as the command goes: done of total records (total < 0 when it is
// not known). Returns false when the user cancelled.
using BulkStep = std::function<bool(std::int64_t done, std::int64_t total)>;

// Whether the command goes on; always without a step.
inline bool GoOn(const BulkStep& step, std::int64_t done, std::int64_t total) {
  return !step || step(done, total);
}

// The error of a cancelled command.
inline constexpr char kCancelledByUser[] = "Cancelled by the user";

}  // namespace xylor::dbtools
