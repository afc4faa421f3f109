// Allocation of a run's tables.
#include <cstdarg>
#include <cstdlib>
#include <type_traits>

#include "dovrin.h"
#include "run.h"

namespace dovrin {

// Fresh zero pages leave the large tables untouched until a run writes them, so a small run
// stays small; the struct is plain data, so zeroed storage is a valid start.
static_assert(std::is_trivial_v<state>, "state must stay plain data");

state_ptr new_state() { return state_ptr(static_cast<state*>(run::map_tables(sizeof(state)))); }

smt::term* keep_term_array(smt::term*& slot, int count) {
  std::free(slot);
  slot = static_cast<smt::term*>(std::calloc(count > 0 ? count : 1, sizeof(smt::term)));
  if (!slot) run::out_of_memory("the solver", true);
  return slot;
}

void state_deleter::operator()(state* st) const {
  if (!st) return;
  if (st->ctx) delete_context(*st);
  std::free(st->link_array);
  std::free(st->alternative_array);
  std::free(st->burst_link_array);
  std::free(st->burst_egr_ing_array);
  run::unmap_tables(st, sizeof(state));
}

int refuse(FILE* in, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fclose(in);
  return 1;
}

int refuse_negative(FILE* in, int value, const char* place, ...) {
  va_list args;
  va_start(args, place);
  const int refused = frame::refuse_negative_count_v(value, place, args);
  va_end(args);
  if (refused) std::fclose(in);
  return refused;
}

}  // namespace dovrin
