// Helpers shared by mirelo's tests: fresh tables, and the helpers of all test folders.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "mirelo.h"
#include "support/test_support.h"

namespace mirelo_test {

using mirelo::tables_ptr;

// Zeroed tables, as at program start; the owner also deletes a context left in them.
tables_ptr fresh_tables();

// A table case's name as a test name: letters and digits, the rest underscores.
template <class T>
std::string case_name(const testing::TestParamInfo<T>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

using test_support::file_exists;
using test_support::mask_lines;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

}  // namespace mirelo_test
