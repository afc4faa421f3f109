/*
 * Gives each mirelo test fresh tables straight from mirelo::new_tables.
 */
#include "test_util.h"

namespace mirelo_test {

tables_ptr fresh_tables() { return mirelo::new_tables(); }

}  // namespace mirelo_test
