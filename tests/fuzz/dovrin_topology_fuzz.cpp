// libFuzzer target: one input read as a topology file into fresh state, then the link check
// that follows the message file. Nothing is solved.
#include "dovrin.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::input_file(data, size);
  dovrin::state_ptr st = dovrin::new_state();
  if (dovrin::parse_topology_file(*st, path) == 0) (void)dovrin::check_topology_links(*st);
  return 0;
}
