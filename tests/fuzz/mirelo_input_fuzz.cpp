// libFuzzer target: one input read as a TT input file into fresh tables. Nothing is solved.
// The reader echoes everything it reads: scripts/fuzz.sh runs it with -close_fd_mask=3.
#include "fuzz_input.h"
#include "mirelo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::input_file(data, size);
  mirelo::tables_ptr t = mirelo::new_tables();
  if (!t) std::abort();
  (void)mirelo::parse_input_file(t.get(), path);
  return 0;
}
