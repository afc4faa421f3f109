// Runs on real file systems that a test makes itself: a small tmpfs, or a file mounted over
// another, in a mount namespace of the test's own (`unshare -m`, as root). Tests skip where
// the system allows no mount namespace.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace test_support {

// Whether this user may make a mount namespace of its own and mount in it.
bool mount_namespace_allowed();

// The words as one line of sh, each in single quotes: a path with blanks or quotes stays one word.
std::string shell_words(const std::vector<std::string>& words);

// Runs the sh script `script` in `dir`, in a mount namespace of its own: what it mounts is gone
// when it ends.
run_result run_in_mount_namespace(const std::string& dir, const std::string& script);

// The sh lines that fill the file system of the working folder: every free block, with
// `inodes_too` every free inode after them, into files named "filler*".
std::string fill_the_disk(bool inodes_too);

// A run on a disk that an earlier run has left full: in `dir`, which holds the inputs, a tmpfs
// of 256 KiB and 16 inodes is mounted on "mnt"; `program first` runs in it (its
// inputs are in "../"), its disk is filled (fill_the_disk), and `program second` runs.
struct full_disk_run {
  run_result second;                          // its console streams and exit status
  std::map<std::string, std::string> before;  // the tmpfs's files after the first run
  std::map<std::string, std::string> after;   // and after the second, but the filler
  std::set<std::string> names_after;          // every name the tmpfs held at the end
};
full_disk_run run_on_a_full_disk(const std::string& dir, const std::string& program,
                                 const std::vector<std::string>& first,
                                 const std::vector<std::string>& second, bool inodes_too);

// A run with a file mounted over the output name `file` in `dir`: the mounted file lies on a
// tmpfs of 256 KiB and 16 inodes, holds `earlier`, and its file system is full (fill_the_disk,
// inodes too). `program args` runs in `dir`, which afterwards holds what it held before and
// what the run wrote (an empty `file` under the mount when there was none).
struct mounted_run {
  run_result run;            // its console streams and exit status
  std::string volume_after;  // the mounted file after the run
};
mounted_run run_over_a_mounted_file_on_a_full_disk(const std::string& dir, const std::string& file,
                                                   const std::string& earlier, const std::string& program,
                                                   const std::vector<std::string>& args);

}  // namespace test_support
