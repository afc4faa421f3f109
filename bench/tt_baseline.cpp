// The baseline that mirelo's speed is measured against: mirelo's own run (its command line,
// reader, offset variables, window loop, report and files) on a pass-through context, which
// hands every assertion to one Z3 solver as it is and leaves every check to Z3. So the two
// differ only in the solver layer's own work: substituting pinned offsets, deciding what a
// single variable's bounds decide, and counting.
//
//   tt_baseline [mirelo's options but -a] TT-INPUT
//
// Console output, files and exit status are mirelo's, but for the values of the schedule Z3
// finds (and -a, which the baseline refuses: its alarm would reach no context).
#include "mirelo.h"
#include "smt_testing.h"

using namespace mirelo;

namespace {

smt::context* make_pass_through() {
  smt::set_arith_only(1);
  return smt::mk_context_pass_through();
}

}  // namespace

int main(int argc, char** argv) {
  run::install_memory_handler("tt_baseline");
  run::keep_console_streams();
  options o;
  if (parse_options(argc, argv, &o)) return 1;
  if (o.abort_armed) {
    std::fputs("tt_baseline: -a is not supported\n", stderr);
    return 1;
  }
  tables_ptr t = new_tables();
  if (!t) run::out_of_memory("the tables", false);
  const int status = synthesize(t.get(), argc, argv, make_pass_through);
  // The owner of the tables frees the context with them: no alarm holds it.
  return run::end_console(status);
}
