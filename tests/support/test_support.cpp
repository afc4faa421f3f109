/*
 * Helpers for tests that run programs in scratch folders and check what they leave behind. Every
 * scratch folder and console file is named by scratch_name under one root per test process, and
 * that root is removed when the process that made it exits. spawn starts a program with standard
 * output and error sent to such files: through posix_spawnp normally, or through fork and
 * exec_limited when a resource limit is set. wait_for, signal_when and wait_or_kill then reap the
 * child and read those files. The expect_* checks and the two sweeps compare a reference run
 * against runs under a preloaded shim, a full console or a memory limit, after masking clock lines
 * so the texts compare equal.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace test_support {

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file; expect_golden checks file_exists for that reason.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // The stream's state is checked only after the write, so a failed open and a failed write give
  // the same failure, and the test goes on.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // The error_code overload turns a failed lookup into false instead of an exception.
  return fs::exists(path, ec);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string whole_lines_within(const std::string& text, size_t size) {
  // rfind searches from index size - 1 backwards, so only a line end inside the first `size` bytes
  // counts. For "ab\ncd\n" with size 4 it finds index 2 and yields "ab\n"; size 0 or no line end
  // in range yields "".
  const size_t end = size == 0 ? std::string::npos : text.rfind('\n', size - 1);
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

namespace {

// The blanks and colons at which the loader splits LD_PRELOAD.
const char preload_separators[] = " \t\n:";

// Where the scratch root goes: $TMPDIR when it is a short absolute path without a blank or a
// colon (the root also carries the links of preload_path), else /tmp.
std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir ? tmpdir : "";
  // Both limits matter because the root becomes part of the preload links and of scratch names
  // that programs receive.
  const bool usable = !dir.empty() && dir[0] == '/' && dir.size() <= 64 &&
                      dir.find_first_of(preload_separators) == std::string::npos;
  return usable ? dir : "/tmp";
}

struct scratch_root_info {
  std::string path;
  pid_t owner = -1;
};

scratch_root_info& root_info() {
  static scratch_root_info info;
  return info;
}

// At the end of the process that made the root, and only there: a child of fork() (a death
// test, a child about to run a program) that exits leaves its parent's root alone.
void remove_scratch_root() {
  const scratch_root_info& info = root_info();
  // The owner check keeps a forked child's exit handler from deleting the folder that its parent
  // still uses.
  if (info.path.empty() || info.owner != getpid()) return;
  std::error_code ec;
  fs::remove_all(info.path, ec);
}

// "/tmp/rtnet-XXXXXX": made with the first scratch name that the process asks for, one for
// each test process. Under the build tree the names would grow with the checkout's path, past
// the programs' limits on their base names.
const std::string& scratch_root() {
  scratch_root_info& info = root_info();
  if (info.path.empty()) {
    std::string name = temporary_folder() + "/rtnet-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of `name` is
    // passed.
    if (!mkdtemp(name.data())) {
      ADD_FAILURE() << "cannot create " << name << ": " << std::strerror(errno);
      // The path stays empty on failure, so the next caller tries again and the failing callers
      // get names rooted at "".
      return info.path;
    }
    info.path = name;
    info.owner = getpid();
    // Registered once, together with the owner, so only the creating process removes the tree at
    // exit.
    std::atexit(remove_scratch_root);
  }
  return info.path;
}

// "<scratch root>/Suite.Test.N": the N-th scratch name of the process, from the running test.
// N alone keeps the names apart, so the test's part is cut to keep them short.
std::string scratch_name() {
  // The counter is shared across all tests of the process, so two names never repeat even when the
  // test part is identical after cutting.
  static int count = 0;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside_tests";
  for (char& c : name)
    if (c == '/') c = '_';
  return scratch_root() + "/" + name.substr(0, 64) + "." + std::to_string(++count);
}

}  // namespace

std::string temp_dir() {
  std::string dir = scratch_name();
  std::error_code ec;
  // create_directory returns false also when the folder already exists; with a fresh counter that
  // counts as a failure.
  if (!fs::create_directory(dir, ec)) ADD_FAILURE() << "cannot create " << dir << ": " << ec.message();
  return dir;
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  // Only the top level is listed, by base name; an unreadable folder throws.
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

namespace {

double now_seconds() {
  // steady_clock does not jump with wall-clock changes, so differences of these readings are
  // durations.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace {

// What a child of fork sets before it starts the program: the address-space limit (KiB, 0
// for none), the file-size limit (bytes, -1 for none) and SIGXFSZ ignored or at its default.
struct child_limits {
  // Zero means no address-space limit; spawn takes the fork path only for a positive value or a
  // file size of zero or more.
  long address_space_kb = 0;
  long file_size = -1;
  bool ignore_file_size_signal = false;
};

// Only calls that are safe after fork in a process that may have threads.
[[noreturn]] void exec_limited(const std::string& dir, const char* program, char** argv, char** envp,
                               const process& p, const child_limits& limits) {
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Status 126 for a failed setup and 127 for a failed exec follow the shell's convention, so the
  // parent sees them as ordinary exit codes.
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
      chdir(dir.c_str()) != 0)
    _exit(126);
  // The child may inherit an ignored SIGINT from the test runner; resetting it lets the program
  // react to the signal as it would from a shell.
  signal(SIGINT, SIG_DFL);
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the
  // program.
  signal(SIGXFSZ, limits.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
  if (limits.address_space_kb > 0) {
    // KiB are converted to bytes in rlim_t so large limits do not overflow long: 65536 KiB becomes
    // 67108864 bytes.
    const rlim_t bytes = static_cast<rlim_t>(limits.address_space_kb) * 1024;
    const struct rlimit limit = {bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (limits.file_size >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(limits.file_size),
                                 static_cast<rlim_t>(limits.file_size)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  execvpe(program, argv, envp);
  _exit(127);
}

process spawn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
              const std::string& argv0, const child_limits& limits,
              const std::vector<std::string>& environment) {
  // argv0 only changes what the program sees as its name; posix_spawnp and execvpe still search
  // PATH for `program`.
  std::vector<std::string> words = {argv0.empty() ? program : argv0};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // A copy, because envp needs writable char pointers that must live until the spawn call returns.
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  // The parent's variables come first and the extra ones are appended after them, pointing into
  // environ without copying.
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string streams = scratch_name();
  process p;
  p.out_path = streams + ".stdout";
  p.err_path = streams + ".stderr";
  // posix_spawn has no attribute for resource limits, so any limit requires fork followed by
  // setrlimit in the child.
  if (limits.address_space_kb > 0 || limits.file_size >= 0) {
    // The clock starts before the child exists, so the measured seconds include its startup.
    p.started = now_seconds();
    const pid_t pid = fork();
    // A pid of zero means this is the child; exec_limited never returns.
    if (pid == 0) exec_limited(dir, program.c_str(), argv.data(), envp.data(), p, limits);
    if (pid < 0)
      ADD_FAILURE() << "cannot run " << program << " in " << dir << ": " << std::strerror(errno);
    else
      p.pid = pid;
    return p;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A glibc extension: the child changes into `dir` before the program starts, like exec_limited's
  // chdir.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without POSIX_SPAWN_SETSIGDEF the default set above is ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  p.started = now_seconds();
  pid_t pid;
  int spawned = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0)
    ADD_FAILURE() << "cannot run " << program << " in " << dir << ": " << std::strerror(spawned);
  else
    p.pid = pid;
  return p;
}

}  // namespace

process spawn_in(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                 const std::string& argv0, long address_space_kb,
                 const std::vector<std::string>& environment) {
  // Aggregate initialization fills only the first field, leaving no file-size limit and SIGXFSZ at
  // its default.
  return spawn(dir, program, args, argv0, child_limits{address_space_kb}, environment);
}

run_result wait_for(const process& p) {
  run_result r;
  // A process that never started yields a default run_result without waiting.
  if (p.pid < 0) return r;
  int status = 0;
  struct rusage usage;
  wait4(p.pid, &status, 0, &usage);
  r.seconds = now_seconds() - p.started;
  // Encoded the way a shell reports a status, so a run killed by SIGTERM (15) gives 143.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // On Linux ru_maxrss is in KiB and covers only the reaped child.
  r.max_rss_kb = usage.ru_maxrss;
  r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.out = read_file(p.out_path);
  r.err = read_file(p.err_path);
  return r;
}

double cpu_seconds(int pid) {
  // utime and stime are the 14th and 15th fields, counted from the end of the command name,
  // which is in parentheses and may hold anything.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // rfind finds the last ')', so a command name that itself contains ')' is skipped whole.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  // Fields 3 through 13 are read and dropped, leaving utime and stime next.
  for (int i = 3; i <= 13; ++i) fields >> field;
  long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  // The counts are clock ticks: 250 ticks at 100 ticks per second give 2.5 seconds.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

run_result run_in(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                  const std::string& argv0, long address_space_kb,
                  const std::vector<std::string>& environment) {
  return wait_for(spawn_in(dir, program, args, argv0, address_space_kb, environment));
}

run_result run_with_file_size_limit(const std::string& dir, const std::string& program,
                                    const std::vector<std::string>& args, const std::string& argv0,
                                    long file_size, bool ignore_signal) {
  return wait_for(spawn(dir, program, args, argv0, child_limits{0, file_size, ignore_signal}, {}));
}

// Polls the child's standard output file until `text` appears, then sends `signal` and reaps the
// child. After limit_seconds from its start it reports a failure and kills the child instead.
run_result signal_when(const process& p, const std::string& text, int signal, double limit_seconds) {
  if (p.pid < 0) return run_result{};
  std::ifstream out(p.out_path, std::ios::binary);
  std::string seen;
  for (;;) {
    // A read that reached the end of the file leaves eofbit and failbit set, which would block
    // every later read of data the child appends.
    out.clear();
    char buffer[65536];
    while (out.read(buffer, sizeof buffer) || out.gcount() > 0) seen.append(buffer, out.gcount());
    if (seen.find(text) != std::string::npos) break;
    // Only the tail can still complete the text.
    if (seen.size() > text.size()) seen.erase(0, seen.size() - text.size());
    if (now_seconds() - p.started > limit_seconds) {
      ADD_FAILURE() << "no \"" << text << "\" on standard output in " << limit_seconds << " s";
      signal = SIGKILL;
      break;
    }
    usleep(200);
  }
  // A program that has ended already is still a zombie: the signal reaches nothing.
  kill(p.pid, signal);
  return wait_for(p);
}

void PrintTo(const write_phase_signal& c, std::ostream* out) { *out << c.name; }

std::string preload_path(const std::string& library) {
  // The loader splits LD_PRELOAD at these characters, so such a path is replaced by a link under
  // the scratch root, whose path temporary_folder keeps free of them.
  if (library.find_first_of(preload_separators) == std::string::npos) return library;
  static std::map<std::string, std::string> links;
  std::string& link = links[library];
  if (link.empty()) {
    // links.size() already counts the new entry, so the first link is preload.1.so; each library
    // gets one link for the whole process.
    link = scratch_root() + "/preload." + std::to_string(links.size()) + ".so";
    std::error_code ec;
    fs::create_symlink(library, link, ec);
    if (ec) ADD_FAILURE() << "cannot link " << link << " to " << library << ": " << ec.message();
  }
  return link;
}

std::string preload_variable(const std::string& library) { return "LD_PRELOAD=" + preload_path(library); }

std::vector<std::string> call_shim_environment(const std::string& shim, const std::string& function,
                                               const std::string& file, const std::string& action) {
  // `action` is a ready "NAME=value" entry, such as the CALL_SHIM_SIGNAL setting that the callers
  // pass.
  return {preload_variable(shim), "CALL_SHIM_FUNCTION=" + function, "CALL_SHIM_NAME=" + file, action};
}

namespace {

// The console up to and with the "  --> finished" line of the file whose progress line ends
// in `file` and a line end, or a blank and a line end; "" when there is none.
std::string console_through_file(const std::string& out, const std::string& file) {
  // The second pattern covers a progress line that ends in the name and a blank instead of
  // starting the name after one.
  size_t generated = out.find(" " + file + "\n");
  if (generated == std::string::npos) generated = out.find(file + " \n");
  const std::string finished = "  --> finished\n";
  const size_t last = generated == std::string::npos ? generated : out.find(finished, generated);
  return last == std::string::npos ? "" : out.substr(0, last + finished.size());
}

}  // namespace

void expect_signal_cuts_no_file(const std::string& shim, const std::string& program, const std::string& name,
                                const std::string& dir, const std::vector<std::string>& args,
                                const std::vector<std::string>& outputs, const write_phase_signal& c) {
  // The unshimmed run gives both the expected file contents and the console that the signalled run
  // must reproduce up to its cut.
  const run_result reference = run_in(dir, program, args, name);
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::map<std::string, std::string> written;
  for (const std::string& f : outputs) {
    written[f] = mask_clock_lines(read_file(dir + "/" + f));
    // Each output is overwritten with a marker so the check can tell files the signalled run
    // rewrote from ones it never reached.
    write_file(dir + "/" + f, "earlier run's " + f + "\n");
  }
  const std::set<std::string> files = files_in(dir);
  const run_result r =
      run_in(dir, program, args, name, 0,
             call_shim_environment(shim, c.function, c.file, "CALL_SHIM_SIGNAL=" + std::to_string(c.signal)));
  EXPECT_EQ(r.status, 128 + c.signal);
  EXPECT_EQ(files_in(dir), files) << "no temporary is left";
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& f = outputs[i];
    const std::string expected =
        static_cast<int>(i) < c.files_written ? written[f] : "earlier run's " + f + "\n";
    EXPECT_EQ(mask_clock_lines(read_file(dir + "/" + f)), expected) << f;
  }
  // The console up to the last file's outcome line, and no further.
  const std::string console =
      console_through_file(mask_clock_lines(reference.out), outputs[c.files_written - 1]);
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(mask_clock_lines(r.out), console);
}

int wait_or_kill(const process& p, double limit_seconds) {
  int status = 0;
  // Polls every 10 ms instead of blocking, so a hung child is killed after limit_seconds; -1 then
  // stands for the timeout and the child is still reaped.
  while (waitpid(p.pid, &status, WNOHANG) != p.pid) {
    if (now_seconds() - p.started > limit_seconds) {
      kill(p.pid, SIGKILL);
      waitpid(p.pid, &status, 0);
      return -1;
    }
    usleep(10 * 1000);
  }
  return status;
}

// Makes a FIFO at `path` whose pipe holds one page and fills it so that only `room` more bytes
// fit: with room 101, 3995 bytes go in. It returns the read end, which the caller must keep open,
// or -1.
int full_fifo(const std::string& path, size_t room) {
  const size_t page = 4096;
  if (room > page || mkfifo(path.c_str(), 0644) != 0) return -1;
  // The read end is opened first and without blocking, because an open for writing blocks until
  // the FIFO has a reader.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (reader < 0) return -1;
  const int writer =
      fcntl(reader, F_SETPIPE_SZ, page) == static_cast<int>(page) ? open(path.c_str(), O_WRONLY) : -1;
  const std::string filled(page - room, 'c');
  const bool full =
      writer >= 0 && write(writer, filled.data(), filled.size()) == static_cast<ssize_t>(filled.size());
  // The written bytes stay in the pipe because the reader is still open.
  if (writer >= 0) close(writer);
  if (full) return reader;
  close(reader);
  return -1;
}

int pipe_without_reader() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  int left = 9;
  while (left > 2 && fcntl(left, F_GETFD) != -1) --left;
  if (left <= 2 || dup2(ends[1], left) != left) left = -1;
  // When the write end already has that number it must stay open.
  if (ends[1] != left) close(ends[1]);
  return left;
}

std::vector<unwritable_console> unwritable_consoles(int left) {
  // Each way a console can refuse writes, paired with the error text the program is expected to
  // report for it.
  return {{">/dev/full", "No space left on device"},
          {">&-", "Bad file descriptor"},
          {">&" + std::to_string(left), "Broken pipe"}};
}

process spawn_with_console(const std::string& dir, const std::string& program,
                           const std::vector<std::string>& args, const std::string& console,
                           const std::vector<std::string>& environment) {
  // sh gets the program as $0, the console path as $1 and the number of variables as $2; the loop
  // exports that many words, and exec then runs the program with the remaining words as its
  // arguments and its standard output on the console. With two variables, n is 2 and two exports
  // run.
  std::vector<std::string> shell = {
      "-c",
      "c=$1; n=$2; shift 2; while [ \"$n\" -gt 0 ]; do export \"$1\"; shift; n=$((n - 1)); done; "
      "exec \"$0\" \"$@\" >\"$c\"",
      program, console, std::to_string(environment.size())};
  shell.insert(shell.end(), environment.begin(), environment.end());
  shell.insert(shell.end(), args.begin(), args.end());
  return spawn_in(dir, "sh", shell);
}

void expect_full_console_holds_no_signal_off(const std::string& shim, const std::string& program,
                                             const std::string& name, const std::string& dir,
                                             const std::vector<std::string>& args, const std::string& first,
                                             const std::string& progress) {
  // Runs the program with its console on a FIFO that takes only what the reference printed before
  // `progress`, plus one byte, and that nobody reads; the shim sends SIGTERM at the rename of
  // `first`. The run must end by SIGTERM, leave `first` as the reference wrote it, and leave
  // nothing but the inputs, the console and `first`.
  const std::set<std::string> inputs = files_in(dir);
  const run_result reference = run_in(dir, program, args, name);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string written = mask_clock_lines(read_file(dir + "/" + first));
  for (const std::string& f : files_in(dir))
    if (!inputs.count(f)) fs::remove(dir + "/" + f);
  const size_t before_files = reference.out.find(progress);
  // full_fifo accepts at most one page of room, and a missing `progress` gives npos, which fails
  // this check as well.
  ASSERT_LT(before_files, 4000u) << "what the run prints before its files must fit one page";
  const int reader = full_fifo(dir + "/console", before_files + 1);
  ASSERT_GE(reader, 0);
  const process p = spawn_with_console(
      dir, program, args, "console",
      call_shim_environment(shim, "rename", first, "CALL_SHIM_SIGNAL=" + std::to_string(SIGTERM)));
  ASSERT_GT(p.pid, 0);
  // The 300-second limit turns a run that would block on its console forever into a failed check.
  const int status = wait_or_kill(p, 300);
  // Closed only after the child has ended, so no write of the child ever found the FIFO without a
  // reader.
  close(reader);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(mask_clock_lines(read_file(dir + "/" + first)), written);
  std::set<std::string> left = inputs;
  left.insert({"console", first});
  EXPECT_EQ(files_in(dir), left);
}

bool tool_present(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry stands for the current folder.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (fs::is_regular_file(candidate) && access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

namespace {

// Line starts that carry clock readings, which change from one run to the next.
const char* const clock_heads[] = {
    "It\u2019s ", "YICES Schedule Synthesis Time: ", " Check Start Time: ", " Check End Time: "};

// Rewrites each line that starts with one of `heads`: "<head...>", or with `keep_head` the
// head followed by "<time>".
std::string mask(const std::string& text, const std::vector<std::string>& heads, bool keep_head) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, next - pos);
    for (const std::string& head : heads) {
      // A line shorter than the head compares unequal, so it is kept as it is.
      if (line.compare(0, head.size(), head) != 0) continue;
      std::string newline = end == std::string::npos ? "" : "\n";
      line = keep_head ? head + "<time>" + newline : "<" + head + "...>\n";
      break;
    }
    out += line;
    pos = next;
  }
  return out;
}

}  // namespace

std::string mask_lines(const std::string& text, const std::string& head) { return mask(text, {head}, false); }

std::string mask_clock_lines(const std::string& text) {
  return mask(text, {std::begin(clock_heads), std::end(clock_heads)}, false);
}

std::string mask_clock_readings(const std::string& text) {
  return mask(text, {std::begin(clock_heads), std::end(clock_heads)}, true);
}

void expect_golden(const std::string& actual, const std::string& path) {
  const char* update = std::getenv("UPDATE_GOLDEN");
  // With UPDATE_GOLDEN=1 the golden file is rewritten only when it differs, and the check passes.
  if (update && std::string(update) == "1") {
    if (read_file(path) != actual) {
      write_file(path, actual);
      std::printf("UPDATE_GOLDEN: rewrote %s\n", path.c_str());
    }
    return;
  }
  // A missing file reads as "", so it is reported on its own before the comparison also fails.
  if (!file_exists(path))
    ADD_FAILURE() << "golden file " << path << " is missing (UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(actual, read_file(path)) << "golden file " << path;
}

namespace {

using file_texts = std::map<std::string, std::string>;

file_texts files_of(const std::string& dir) {
  file_texts files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename()] = mask_clock_lines(read_file(entry.path()));
  return files;
}

std::string dir_holding(const file_texts& inputs) {
  // A fresh scratch folder for every call, so each run starts from the inputs alone.
  std::string dir = temp_dir();
  for (const auto& [name, text] : inputs) write_file(dir + "/" + name, text);
  return dir;
}

// The last line of standard error of a run that ran out of memory, checked: exit status 1,
// "<name>: not enough memory for ..." as its only such line, and the solver log `log` made of
// whole lines. With `files_may_stand` every other file is an input or as in `whole`; without,
// there is none.
std::string check_memory_end(const run_result& r, const file_texts& files, const std::string& name,
                             const file_texts& inputs, const std::string& log, const file_texts& whole,
                             bool files_may_stand, const std::string& at) {
  // Only the last 500 bytes of standard error are shown with the failure.
  EXPECT_EQ(r.status, 1) << at << "\n" << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 500));
  const std::string head = name + ": not enough memory for ";
  // Searching from two bytes before the end skips the text's own final line end: for "a\nb\n" the
  // search finds index 1, so the last line is "b\n"; with no earlier line end, the whole text is
  // the last line.
  size_t last = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
  last = last == std::string::npos ? 0 : last + 1;
  const std::string last_line = r.err.substr(last);
  EXPECT_EQ(last_line.compare(0, head.size(), head), 0) << at << ": " << last_line;
  EXPECT_TRUE(ends_with(last_line, "\n")) << at;
  // The first "not enough memory" must sit just past "<name>: " on the last line, so no earlier
  // line holds it.
  EXPECT_EQ(r.err.find("not enough memory"), last + name.size() + 2) << at << ": one such line";
  for (const auto& [file, text] : files) {
    if (inputs.count(file)) continue;
    if (file == log) {
      EXPECT_TRUE(text.empty() || ends_with(text, "\n")) << at << ": the log ends in a whole line";
      continue;
    }
    EXPECT_TRUE(files_may_stand) << at << ": no output file but the log, found " << file;
    if (files_may_stand) {
      EXPECT_TRUE(whole.count(file) && whole.at(file) == text) << at << ": " << file << " is not whole";
    }
  }
  // Returned without its line end, it becomes a key of the tallies that the sweeps count.
  return last_line.substr(0, last_line.size() - 1);
}

// One run under `limit_kb`, checked against what a run under a limit may end in.
std::string limited_run(const std::string& program, const std::string& name,
                        const std::vector<std::string>& args, const file_texts& inputs,
                        const std::string& log, const file_texts& unlimited, long limit_kb) {
  const std::string dir = dir_holding(inputs);
  const run_result r = run_in(dir, program, args, name, limit_kb);
  const std::string at = name + " under " + std::to_string(limit_kb) + " KiB";
  const file_texts files = files_of(dir);
  if (r.status == 0) {
    // A run that succeeds under a limit must leave exactly the files of the run without one.
    EXPECT_EQ(files, unlimited) << at;
    return "ok";
  }
  // Under an address-space limit a failed run may leave only its inputs and the log.
  return check_memory_end(r, files, name, inputs, log, unlimited, false, at);
}

}  // namespace

std::map<std::string, int> sweep_memory_limits(const std::string& program, const std::string& name,
                                               const std::vector<std::string>& args,
                                               const std::map<std::string, std::string>& inputs,
                                               const std::string& log) {
  const std::string dir = dir_holding(inputs);
  const run_result reference = run_in(dir, program, args, name);
  EXPECT_EQ(reference.status, 0) << reference.err;
  const file_texts unlimited = files_of(dir);
  std::map<std::string, int> seen;
  auto run_at = [&](long limit_kb) {
    const std::string how = limited_run(program, name, args, inputs, log, unlimited, limit_kb);
    ++seen[how];
    return how == "ok";
  };
  // Below 64 MiB the loader may not map the libraries: the program would not start at all.
  // Limits climb from there until a run succeeds, which brackets the least limit for the
  // bisection; just below that limit a run fails at its peak.
  const long lowest = 64 * 1024, climb = 32 * 1024, bisected = 256, below = 128, highest = 4 * 1024 * 1024;
  long fails = lowest;
  // When the lowest limit already succeeds, the sweep ends with a single "ok".
  if (run_at(fails)) return seen;
  long succeeds = fails + climb;
  // Each failing limit becomes the new lower bound, so the loop ends with fails and succeeds 32
  // MiB apart.
  for (; !run_at(succeeds); succeeds += climb) {
    fails = succeeds;
    if (succeeds > highest) {
      ADD_FAILURE() << name << " failed under every limit up to " << succeeds << " KiB";
      return seen;
    }
  }
  // Halving the bracket until it is at most 256 KiB wide: from 65536 to 98304 KiB that takes seven
  // runs.
  while (succeeds - fails > bisected) {
    const long mid = (fails + succeeds) / 2;
    (run_at(mid) ? succeeds : fails) = mid;
  }
  // Six runs at 128 KiB steps below the least succeeding limit probe the failures near the
  // program's peak.
  for (int k = 1; k <= 6; ++k) run_at(succeeds - k * below);
  return seen;
}

std::map<std::string, int> sweep_allocation_failures(const std::string& failing_malloc,
                                                     const std::string& program, const std::string& name,
                                                     const std::vector<std::string>& args,
                                                     const std::map<std::string, std::string>& inputs,
                                                     const std::string& log, int last) {
  const std::string preload = preload_variable(failing_malloc);
  const std::string dir = dir_holding(inputs);
  // The count file lies beside the run folder, in the scratch root, so it never shows up among the
  // run's files.
  const std::string count_file = dir + ".count";
  const run_result reference =
      run_in(dir, program, args, name, 0, {preload, "FAILING_MALLOC_COUNT=" + count_file});
  EXPECT_EQ(reference.status, 0) << reference.err;
  // An empty or missing count file reads as 0, which the next check reports.
  const long total = std::atol(read_file(count_file).c_str());
  EXPECT_GT(total, last) << "allocations counted in " << count_file;
  const file_texts whole = files_of(dir);
  std::map<std::string, int> seen;
  // Covers the last `last` allocations and two counts at or past the total: with total 5000 and
  // last 30, n runs from 4970 to 5001, 32 runs.
  for (long n = std::max(0L, total - last); n <= total + 1; ++n) {
    const std::string at = name + " with allocations failing after " + std::to_string(n);
    const std::string run_dir = dir_holding(inputs);
    const run_result r =
        run_in(run_dir, program, args, name, 0, {preload, "FAILING_MALLOC_AFTER=" + std::to_string(n)});
    const file_texts files = files_of(run_dir);
    if (r.status == 0) {
      EXPECT_EQ(files, whole) << at;
      ++seen["ok"];
    } else if (r.status == 1) {
      // With files_may_stand, outputs written before the failure may remain, but each must equal
      // the reference's.
      ++seen[check_memory_end(r, files, name, inputs, log, whole, true, at)];
    } else {
      for (const auto& [file, text] : files)
        EXPECT_TRUE(inputs.count(file) || file == log) << at << ": status " << r.status << " after " << file;
      ++seen["status " + std::to_string(r.status)];
    }
    std::error_code ec;
    // Each run folder is removed after its checks.
    fs::remove_all(run_dir, ec);
  }
  return seen;
}

}  // namespace test_support
