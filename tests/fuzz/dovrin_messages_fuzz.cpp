// libFuzzer target: one input read as a message file into fresh state in the Linux header
// form, then again into the same state in the macOS form, which clears the rows that the
// first read stored. Nothing is solved.
#include "dovrin.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::input_file(data, size);
  dovrin::state_ptr st = dovrin::new_state();
  (void)dovrin::parse_message_file(*st, path, frame::tenth_field::optional);
  (void)dovrin::parse_message_file(*st, path, frame::tenth_field::separator);
  return 0;
}
