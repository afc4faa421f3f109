/*
 * Each run is a shell script under `unshare -m`, so its tmpfs and bind mounts exist only in that
 * private mount namespace and vanish when it ends. The script writes statuses, outputs and copies
 * of files to plain files in `dir` or beside it, and the C++ side reads them back into the result.
 * run_on_a_full_disk runs the program once, saves its files, fills the disk, then runs it again.
 * run_over_a_mounted_file_on_a_full_disk binds a file on a full tmpfs over a path in `dir`.
 */
#include "support/file_systems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace test_support {

namespace {

// The small disk of these tests: a few pages and a few names, so that filling it is quick.
const char small_tmpfs[] = "mount -t tmpfs -o size=256k,nr_inodes=16 none ";

}  // namespace

// Tries the mount the other helpers need; a zero status means mounting inside a namespace is
// allowed here.
bool mount_namespace_allowed() {
  const std::string dir = temp_dir();
  return run_in(dir, "unshare", {"-m", "sh", "-c", "mkdir m && mount -t tmpfs none m"}).status == 0;
}

// Wraps each word in single quotes and turns an embedded quote into '\'', so {"a", "it's"} becomes
// 'a' 'it'\''s'.
std::string shell_words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    line += line.empty() ? "'" : " '";
    for (char c : w) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "'";
  }
  return line;
}

run_result run_in_mount_namespace(const std::string& dir, const std::string& script) {
  return run_in(dir, "unshare", {"-m", "sh", "-c", script});
}

// dd writes until the tmpfs has no pages left, and `|| true` keeps `set -e` from ending the script
// at that expected failure; the loop then creates empty files until the 16 names run out.
std::string fill_the_disk(bool inodes_too) {
  std::string lines = "dd if=/dev/zero of=filler bs=4k 2>/dev/null || true\n";
  if (inodes_too) lines += "i=0; while touch filler$i 2>/dev/null; do i=$((i+1)); done\n";
  return lines;
}

namespace {

// Maps each name in the directory to its contents; a missing directory gives an empty map.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename()] = read_file(entry.path());
  return files;
}

}  // namespace

full_disk_run run_on_a_full_disk(const std::string& dir, const std::string& program,
                                 const std::vector<std::string>& first,
                                 const std::vector<std::string>& second, bool inodes_too) {
  std::vector<std::string> first_words = {program}, second_words = {program};
  first_words.insert(first_words.end(), first.begin(), first.end());
  second_words.insert(second_words.end(), second.begin(), second.end());
  // Under `set -e` a failure of the first run or of the setup ends the script, which shows in
  // setup.status.
  std::string script = "set -e\nmkdir mnt before after\n" + std::string(small_tmpfs) + "mnt\n";
  script += "cd mnt\n";
  script += shell_words(first_words) + " >../first.out 2>../first.err\n";
  script += "for f in *; do cp \"$f\" ../before/; done\n";
  script += fill_the_disk(inodes_too);
  // `set +e` lets the second run fail without ending the script, so its status is saved for
  // reading.
  script += "set +e\n" + shell_words(second_words) + " >../second.out 2>../second.err\n";
  script += "echo $? >../second.status\nls -A >../names\n";
  // Filler files are left out of the copies here, and of names_after below, so only the program's
  // files are compared.
  script += "for f in *; do case $f in filler*) ;; *) cp \"$f\" ../after/;; esac; done\n";
  full_disk_run r;
  const run_result setup = run_in_mount_namespace(dir, script);
  EXPECT_EQ(setup.status, 0) << setup.err << read_file(dir + "/first.err");
  r.second.status = std::atoi(read_file(dir + "/second.status").c_str());
  r.second.out = read_file(dir + "/second.out");
  r.second.err = read_file(dir + "/second.err");
  r.before = files_of(dir + "/before");
  r.after = files_of(dir + "/after");
  std::istringstream names(read_file(dir + "/names"));
  for (std::string n; std::getline(names, n);)
    if (n.rfind("filler", 0) != 0) r.names_after.insert(n);
  return r;
}

mounted_run run_over_a_mounted_file_on_a_full_disk(const std::string& dir, const std::string& file,
                                                   const std::string& earlier, const std::string& program,
                                                   const std::vector<std::string>& args) {
  // The tmpfs, the run's console and the volume's copy lie beside `dir`, so that it holds only
  // the run's files.
  const std::string aside = dir + ".mount";
  fs::create_directories(aside + "/mnt");
  write_file(aside + "/earlier", earlier);
  // A bind mount needs an existing file to cover.
  if (!file_exists(dir + "/" + file)) write_file(dir + "/" + file, "");
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  const std::string a = shell_words({aside}) + "/";
  std::string script = "set -e\n" + std::string(small_tmpfs) + a + "mnt\n";
  // The volume is copied in before the disk is filled, so it still fits; the subshell keeps the
  // script's working directory.
  script += "cp " + a + "earlier " + a + "mnt/volume\n(cd " + a + "mnt && " + fill_the_disk(true) + ")\n";
  script += "mount --bind " + a + "mnt/volume " + shell_words({file}) + "\nset +e\n";
  script += shell_words(words) + " >" + a + "out 2>" + a + "err\necho $? >" + a + "status\n";
  // The volume is copied out of the tmpfs, which disappears when the namespace ends.
  script += "cp " + a + "mnt/volume " + a + "volume\n";
  mounted_run r;
  const run_result setup = run_in_mount_namespace(dir, script);
  EXPECT_EQ(setup.status, 0) << setup.err;
  r.run.status = std::atoi(read_file(aside + "/status").c_str());
  r.run.out = read_file(aside + "/out");
  r.run.err = read_file(aside + "/err");
  r.volume_after = read_file(aside + "/volume");
  return r;
}

}  // namespace test_support
