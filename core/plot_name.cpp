#include "plot_name.h"

#include <cstring>

namespace run {

void put_plot_name(FILE* out, const char* name) {
  if (std::strpbrk(name, "`\"\\") == nullptr) {
    std::fprintf(out, "\"%s\"", name);
    return;
  }
  std::fputc('\'', out);
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '\'') std::fputc('\'', out);
    std::fputc(*c, out);
  }
  std::fputc('\'', out);
}

}  // namespace run
