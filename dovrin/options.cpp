// Command line: options, range checks, operands and the output file names.
#include <unistd.h>

#include <cstdio>

#include "dovrin.h"

namespace dovrin {

namespace {

// Printed after "Invalid Arguments" on standard error, both for an unknown option and for too few
// operands.
const char usage[] =
    " -n: number of frames to be scheduled \n -t: period \n -s: max allowed duration within switch \n -e: "
    "max "
    "allowed end-to-end latency \n -o: outputfile \n -l  enable YICES log file \n -a: abort timeout \n -d  "
    "diable "
    "simultaneous dispatch constraints \n -u: generate user implied constraints";

// Always 1, which the callers return as the exit status.
int invalid_arguments() {
  std::fprintf(stderr, "Invalid Arguments: \n%s\n", usage);
  return 1;
}

}  // namespace

int read_options(int argc, char** argv, options* opt) {
  *opt = options{};
  run::restart_getopt();
  int c;
  // n, t, s, e, o and a take an argument; l, d and u are plain flags.
  while ((c = getopt(argc, argv, "n:t:s:e:o:la:du")) != -1) {
    switch (c) {
      case 'n':
        opt->n_value = frame::to_int(optarg), opt->n_given = true;
        break;
      case 't':
        opt->t_value = frame::to_int(optarg), opt->t_given = true;
        break;
      case 's':
        opt->s_value = frame::to_int(optarg), opt->s_given = true;
        break;
      case 'e':
        opt->e_value = frame::to_int(optarg), opt->e_given = true;
        break;
      case 'o':
        opt->output_base = optarg, opt->o_given = true;
        break;
      case 'l':
        opt->l_given = true;
        break;
      case 'a':
        // Arming here is provisional: a value of 0 or below is disarmed after the loop, so "-a 0"
        // runs without a timeout.
        opt->abort_timeout = frame::to_int(optarg);
        opt->timeout_armed = true;
        break;
      case 'd':
        opt->d_given = true;
        break;
      case 'u':
        opt->u_given = true;
        break;
      default:
        return invalid_arguments();
    }
  }
  if (opt->abort_timeout <= 0) opt->timeout_armed = false;
  // After the loop, optind is the index of the first operand; set_output_names takes the topology
  // and message files from there.
  opt->first_operand = optind;
  return 0;
}

int check_ranges(const char* program, const options& opt) {
  // Each row gives the name, whether the option was given, its value and the inclusive range; for
  // example "-n 0" falls outside 1..200.
  const run::range ranges[] = {
      {"max_number_frames", opt.n_given, opt.n_value, 1, n_limit},
      {"max_time", opt.t_given, opt.t_value, 1, t_limit},
      {"max_switch_mem", opt.s_given, opt.s_value, 0, s_limit},
      {"max_end_to_end", opt.e_given, opt.e_value, 0, e_limit},
  };
  return run::check_ranges(program, ranges);
}

int set_output_names(int argc, char** argv, options* opt) {
  // The run needs both files; without them there is nothing to read.
  if (argc - opt->first_operand < 2) return invalid_arguments();
  opt->topology_file = argv[opt->first_operand];
  opt->message_file = argv[opt->first_operand + 1];
  // Without -o, the message file name is the base of all eight output names.
  if (!opt->o_given) opt->output_base = opt->message_file;
  const run::output_name names[] = {{opt->rlt_file, ".rlt"},         {opt->log_file, ".log"},
                                    {opt->mtx_lat_file, ".mtx.lat"}, {opt->mtx_buf_file, ".mtx.buf"},
                                    {opt->mtx_ass_file, ".mtx.ass"}, {opt->plt_lat_file, ".plt.lat"},
                                    {opt->plt_buf_file, ".plt.buf"}, {opt->plt_ass_file, ".plt.ass"}};
  return run::build_output_names(argv[0], "output file base name", opt->output_base, names);
}

// Only given options replace values, and this must run after parse_message_file, which sets these
// same fields from the header.
void apply_overrides(state& st, const options& opt) {
  if (opt.n_given) st.max_number_frames = opt.n_value;
  if (opt.t_given) st.max_time = opt.t_value;
  if (opt.s_given) st.switch_mem = opt.s_value;
  if (opt.e_given) st.max_end_to_end = opt.e_value;
}

}  // namespace dovrin
