/*
 * Range checks on single values from the host's records. Each is a pure test that changes nothing,
 * returns true when the value is accepted and otherwise logs the refused number. They do not
 * depend on each other, so a caller must combine those it needs.
 */
#include "record_limits.h"

#include "log.h"

namespace kestrova {

std::string item_name(int32_t index) {
  return index < 0 ? "background audio item" : "item " + std::to_string(index);
}

// Cross-multiplying avoids rounding: 1/1000 passes because 1 * 1000 >= 1000, 1/1001 fails, and
// 3600/1 is the longest period accepted. Both numbers must be positive for the products to order
// the fractions correctly.
bool period_acceptable(const char* field, int32_t num, int32_t den) {
  // 64-bit products of 32-bit numbers cannot overflow.
  const bool ok = num > 0 && den > 0 && int64_t{num} * PERIOD_MIN_PER_SECOND >= den &&
                  int64_t{num} <= int64_t{den} * PERIOD_MAX_SECONDS;
  if (!ok) log_write(3, "Refused %s %d/%d s: it must lie within 1/1000 s and 3600 s\n", field, num, den);
  return ok;
}

bool item_times_acceptable(const SourceItem& item, int32_t index) {
  if (item.start_time < 0) {
    log_write(3, "Refused %s: start_time %lld is negative\n", item_name(index).c_str(),
              static_cast<long long>(item.start_time));
    return false;
  }
  // An item of no length adds nothing to the output; background audio must
  // have a length to start over after.
  if (item.end_time < item.start_time || (index < 0 && item.end_time == item.start_time)) {
    log_write(3, "Refused %s: end_time %lld is not after start_time %lld\n", item_name(index).c_str(),
              static_cast<long long>(item.end_time), static_cast<long long>(item.start_time));
    return false;
  }
  return true;
}

bool output_length_acceptable(int64_t duration) {
  if (duration <= OUTPUT_MAX_US) return true;
  log_write(3, "Refused output of %lld us: longer than the maximum of %lld us (24 h)\n",
            static_cast<long long>(duration), static_cast<long long>(OUTPUT_MAX_US));
  return false;
}

// Complements output_length_acceptable, which tests only the upper bound and lets zero and
// negative lengths through.
bool output_has_length(int64_t duration) {
  if (duration > 0) return true;
  log_write(3, "Refused conversion: its items add up to no length (each item's end_time equals its start_time)\n");
  return false;
}

bool sample_bits_acceptable(int32_t sample_bits) {
  if (sample_bits == CARRIED_SAMPLE_BITS) return true;
  log_write(3, "Refused sample_bits %d: only 16-bit samples are carried\n", sample_bits);
  return false;
}

}  // namespace kestrova
