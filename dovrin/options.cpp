// Command line: options, range checks, operands and the output file names.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dovrin.h"

namespace dovrin {

namespace {

const char usage[] =
    " -n: number of frames to be scheduled \n -t: period \n -s: max allowed duration within switch \n -e: "
    "max "
    "allowed end-to-end latency \n -o: outputfile \n -l  enable YICES log file \n -a: abort timeout \n -d  "
    "diable "
    "simultaneous dispatch constraints \n -u: generate user implied constraints";

int invalid_arguments() {
  std::fprintf(stderr, "Invalid Arguments: \n%s\n", usage);
  return 1;
}

}  // namespace

int read_options(int argc, char** argv, options* opt) {
  *opt = options{};
  // getopt keeps its position between calls; start it afresh for every command line.
#ifdef __APPLE__
  optreset = 1;
  optind = 1;
#else
  optind = 0;
#endif
  opterr = 0;
  int c;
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
  opt->first_operand = optind;
  return 0;
}

int check_ranges(const char* program, const options& opt) {
  if (opt.n_given && (opt.n_value < 1 || opt.n_value > n_limit)) {
    std::fprintf(stderr, "%s : EXIT_FAILURE, max_number_frames must be <= %d\n", program, n_limit);
    return 1;
  }
  if (opt.t_given && (opt.t_value < 1 || opt.t_value > t_limit)) {
    std::fprintf(stderr, "%s : EXIT_FAILURE, max_time must be <= %d\n", program, t_limit);
    return 1;
  }
  if (opt.s_given && (opt.s_value < 0 || opt.s_value > s_limit)) {
    std::fprintf(stderr, "%s : EXIT_FAILURE, max_switch_mem must be <= %d\n", program, s_limit);
    return 1;
  }
  if (opt.e_given && (opt.e_value < 0 || opt.e_value > e_limit)) {
    std::fprintf(stderr, "%s : EXIT_FAILURE, max_end_to_end must be <= %d\n", program, e_limit);
    return 1;
  }
  return 0;
}

int set_output_names(int argc, char** argv, options* opt) {
  // The run needs both files; without them there is nothing to read.
  if (argc - opt->first_operand < 2) return invalid_arguments();
  opt->topology_file = argv[opt->first_operand];
  opt->message_file = argv[opt->first_operand + 1];
  if (!opt->o_given) opt->output_base = opt->message_file;
  // The base name, the longest suffix (8 characters) and the NUL must fit the 200-byte buffers.
  const size_t longest = name_size - 1 - std::strlen(".mtx.lat");
  if (std::strlen(opt->output_base) > longest) {
    std::fprintf(stderr, "%s : EXIT_FAILURE, output file base name must be <= %zu characters\n", argv[0],
                 longest);
    return 1;
  }
  struct {
    char* buffer;
    const char* suffix;
  } names[] = {{opt->rlt_file, ".rlt"},         {opt->log_file, ".log"},
               {opt->mtx_lat_file, ".mtx.lat"}, {opt->mtx_buf_file, ".mtx.buf"},
               {opt->mtx_ass_file, ".mtx.ass"}, {opt->plt_lat_file, ".plt.lat"},
               {opt->plt_buf_file, ".plt.buf"}, {opt->plt_ass_file, ".plt.ass"}};
  for (auto& n : names) std::snprintf(n.buffer, name_size, "%s%s", opt->output_base, n.suffix);
  return 0;
}

void apply_overrides(state& st, const options& opt) {
  if (opt.n_given) st.max_number_frames = opt.n_value;
  if (opt.t_given) st.max_time = opt.t_value;
  if (opt.s_given) st.switch_mem = opt.s_value;
  if (opt.e_given) st.max_end_to_end = opt.e_value;
}

}  // namespace dovrin
