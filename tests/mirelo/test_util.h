// Helpers shared by mirelo's tests: fresh tables, temporary directories, whole files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mirelo.h"

namespace mirelo_test {

using mirelo::tables_ptr;

// Zeroed tables, as at program start; the owner also deletes a context left in them.
tables_ptr fresh_tables();

// A new empty directory under the build tree's temporary area.
std::string temp_dir();
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Replaces each line that starts with `prefix` by "<prefix...>", for values that differ
// between runs (the clock readings).
std::string mask_lines(const std::string& text, const std::string& prefix);

}  // namespace mirelo_test
