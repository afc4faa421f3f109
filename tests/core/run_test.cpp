// The output files of core/run: each written whole under a temporary name and put in place of
// the earlier file, or written in place where a new file would change more than the content;
// a run that ends while a file is written (a signal, no memory, a full disk) cuts none.
#include "run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "support/test_support.h"

using test_support::read_file;
using test_support::write_file;

namespace {

namespace fs = std::filesystem;

// Writes `text` through open_output and close_output: close_output's result, -1 when the
// open failed.
int write_output(const std::string& name, const std::string& text) {
  FILE* out = run::open_output(name.c_str(), stderr, "Generate %s\n", name.c_str());
  if (!out) return -1;
  std::fputs(text.c_str(), out);
  return run::close_output(out, stderr);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(OutputFiles, ReplaceTheEarlierFileWithItsMode) {
  const std::string dir = test_support::temp_dir(), name = dir + "/run.off";
  write_file(name, "earlier run\n");
  chmod(name.c_str(), 0604);
  EXPECT_EQ(write_output(name, "this run\n"), 0);
  EXPECT_EQ(read_file(name), "this run\n");
  EXPECT_EQ(mode_of(name), 0604u);
  EXPECT_EQ(test_support::files_in(dir), std::set<std::string>{"run.off"});

  // A new file gets the mode that fopen would give it.
  const mode_t mask = umask(022);
  EXPECT_EQ(write_output(dir + "/run.mtx", "new\n"), 0);
  umask(mask);
  EXPECT_EQ(mode_of(dir + "/run.mtx"), 0644u);
}

// Names whose file a new one cannot replace without changing more than its content: the
// file is written in place, as fopen "w" writes it.
TEST(OutputFiles, NamesThatAreNotPlainFilesAreWrittenInPlace) {
  const std::string dir = test_support::temp_dir();
  fs::create_directory(dir + "/elsewhere");
  write_file(dir + "/elsewhere/target", "earlier run\n");
  fs::create_symlink("elsewhere/target", dir + "/linked.rlt");
  EXPECT_EQ(write_output(dir + "/linked.rlt", "this run\n"), 0);
  EXPECT_TRUE(fs::is_symlink(dir + "/linked.rlt"));
  EXPECT_EQ(read_file(dir + "/elsewhere/target"), "this run\n");

  write_file(dir + "/first.mtx", "earlier run, longer than this one\n");
  fs::create_hard_link(dir + "/first.mtx", dir + "/second.mtx");
  EXPECT_EQ(write_output(dir + "/second.mtx", "this run\n"), 0);
  EXPECT_EQ(read_file(dir + "/first.mtx"), "this run\n");

  fs::create_directory(dir + "/folder.plt");
  EXPECT_EQ(write_output(dir + "/folder.plt", "this run\n"), -1);
  EXPECT_EQ(test_support::files_in(dir),
            (std::set<std::string>{"elsewhere", "linked.rlt", "first.mtx", "second.mtx", "folder.plt"}));
}

// A name that does not fit the buffers the files are written under is refused, not cut: a cut
// name would lead to another file, or leave the temporary's name without its random part.
TEST(OutputFiles, NameBeyondTheBuffersIsRefused) {
  const std::string dir = test_support::temp_dir();
  const std::string name = dir + "/" + std::string(run::name_size, 'n');
  write_file(name, "earlier run\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_output(name, "this run\n"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error, file not found \n");
  EXPECT_EQ(read_file(name), "earlier run\n");
  EXPECT_EQ(test_support::files_in(dir), std::set<std::string>{std::string(run::name_size, 'n')});
}

// How a run may end while a file is half written, in a child: the earlier file stays, or the
// new one stands whole, and no temporary is left.
struct ending {
  const char* name;
  bool through_link;    // the output name is a symbolic link to the file
  void (*end)();        // called halfway through the file
  bool killed;          // else the exit status is 1
  int signal;           // that ends the child
  const char* message;  // on standard error
  bool whole_new;       // else the earlier file stays
};

void PrintTo(const ending& e, std::ostream* out) { *out << e.name; }

void interrupt() { kill(getpid(), SIGINT); }
void no_memory() { run::out_of_memory("the output files", false); }

const ending endings[] = {
    {"interrupt", false, interrupt, true, SIGINT, "", true},
    {"interrupt_through_a_link", true, interrupt, true, SIGINT, "", true},
    {"terminate", false, [] { kill(getpid(), SIGTERM); }, true, SIGTERM, "", true},
    {"no_memory", false, no_memory, false, 0, "not enough memory for the output files", false},
    // A file size limit stands for a full disk: the write fails, and the held signal of the
    // limit ends the run once the temporary is gone.
    {"full_disk", false,
     [] {
       const struct rlimit limit = {4096, 4096};
       setrlimit(RLIMIT_FSIZE, &limit);
     },
     true, SIGXFSZ, "Error, file not found", false},
};

class EndWhileWriting : public testing::TestWithParam<ending> {};

TEST_P(EndWhileWriting, CutsNoFile) {
  const ending& e = GetParam();
  const std::string dir = test_support::temp_dir();
  const std::string file = dir + "/run.off", name = e.through_link ? dir + "/link.off" : file;
  if (e.through_link) fs::create_symlink("run.off", name);
  const std::string earlier = "earlier run\n", half(64 * 1024, 'x');
  write_file(file, earlier);
  auto write_and_end = [&] {
    FILE* out = run::open_output(name.c_str(), stderr, "Generate %s\n", name.c_str());
    if (!out) _exit(2);
    std::fputs(half.c_str(), out);
    std::fflush(out);
    e.end();
    std::fputs(half.c_str(), out);
    _exit(run::close_output(out, stderr) ? 3 : 0);
  };
  if (e.killed)
    EXPECT_EXIT(write_and_end(), testing::KilledBySignal(e.signal), e.message);
  else
    EXPECT_EXIT(write_and_end(), testing::ExitedWithCode(1), e.message);
  EXPECT_EQ(read_file(file), e.whole_new ? half + half : earlier);
  std::set<std::string> names = {"run.off"};
  if (e.through_link) names.insert("link.off");
  EXPECT_EQ(test_support::files_in(dir), names) << "no temporary is left";
}

INSTANTIATE_TEST_SUITE_P(OutputFiles, EndWhileWriting, testing::ValuesIn(endings),
                         [](const testing::TestParamInfo<ending>& info) {
                           return std::string(info.param.name);
                         });

// A console whose flush fails without saying why (a stream that sets no errno) still fails
// the run, as an input/output error.
TEST(Console, FlushThatFailsWithoutAReason) {
  auto fail_silently = [] {
    cookie_io_functions_t silent = {};
    silent.write = [](void*, const char*, size_t) -> ssize_t {
      errno = 0;
      return -1;
    };
    stdout = fopencookie(nullptr, "w", silent);
    if (!stdout) _exit(2);
    run::install_memory_handler("program");
    std::fputs("the console report\n", stdout);
    _exit(run::end_console(0));
  };
  EXPECT_EXIT(fail_silently(), testing::ExitedWithCode(1),
              "^program: cannot write the console report: Input/output error\n$");
}

}  // namespace
