// mirelo: synthesizes a time-triggered schedule for the frames of a TT input file.
#include "mirelo.h"

using namespace mirelo;

int main(int argc, char** argv) {
  run::install_memory_handler("mirelo");
  run::keep_console_streams();
  run::install_alarm_handler();
  // The owner frees the tables on every way out, early stops included; the context is left
  // to the end of the process, so that freeing it cannot change how the run ends.
  tables_ptr t = new_tables();
  if (!t) run::out_of_memory("the tables", false);
  const int status = synthesize(t.get(), argc, argv, run::make_context);
  run::leave_context(t->ctx);
  t->ctx = nullptr;
  return run::end_console(status);
}
