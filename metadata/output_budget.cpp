/*
 * Charges each line's text and each grant of value bytes to one of two separate allowances, so
 * spending one never shrinks the other.
 */
#include "metadata/output_budget.h"

#include <algorithm>
#include <utility>

namespace dorvane {

std::int64_t OutputBudget::TextLeft(Allowance allowance) const {
  const std::int64_t left = allowance == Allowance::kDate ? date_left_ : list_left_;
  return left > kLineCost ? left - kLineCost : 0;
}

std::int64_t OutputBudget::TakeValues(Allowance allowance, std::int64_t wanted,
                                      std::int64_t valueSize) {
  std::int64_t& left = allowance == Allowance::kDate ? date_values_ : list_values_;
  // Rounds down to whole values: with 10 bytes left, values of 4 bytes get 2 and leave 2 bytes;
  // valueSize must not be 0.
  const std::int64_t granted = std::min(wanted, left / valueSize);
  if (granted <= 0) return 0;
  left -= granted * valueSize;
  return granted;
}

bool OutputBudget::Add(TagList& tags, std::string line, Allowance allowance) {
  std::int64_t& left = Left(allowance);
  const std::int64_t cost = static_cast<std::int64_t>(line.size()) + kLineCost;
  // A refused line is not charged, so a shorter one may still fit.
  if (cost > left) return false;
  left -= cost;
  tags.Add(std::move(line));
  return true;
}

}  // namespace dorvane
