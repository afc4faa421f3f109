#include "plot_name.h"

#include <cstring>

namespace run {

void put_plot_name(FILE* out, const char* name) {
  // Only a relative name can begin with '<': from "./" it names the same file.
  const char* from = name[0] == '<' ? "./" : "";
  if (std::strpbrk(name, "`\"\\\n") == nullptr) {
    std::fprintf(out, "\"%s%s\"", from, name);
    return;
  }
  std::fprintf(out, "'%s", from);
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '\n') {
      std::fputs("'.\"\\n\".'", out);
      continue;
    }
    if (*c == '\'') std::fputc('\'', out);
    std::fputc(*c, out);
  }
  std::fputc('\'', out);
}

}  // namespace run
