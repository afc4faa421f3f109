#include "plot_name.h"

#include <cstring>

namespace run {

namespace {

// Names that gnuplot reads as something else than a file: a shell command ('<'), a data
// block ('$'), a file under the home folder ('~'), the script's inline data ("-") and its
// pseudo-files ("+", "++"). Each is a relative name, so from "./" it names the same file.
bool needs_dot_slash(const char* name) {
  return name[0] == '<' || name[0] == '$' || name[0] == '~' || std::strcmp(name, "-") == 0 ||
         std::strcmp(name, "+") == 0 || std::strcmp(name, "++") == 0;
}

}  // namespace

void put_plot_name(FILE* out, const char* name) {
  const char* from = needs_dot_slash(name) ? "./" : "";
  if (std::strpbrk(name, "`\"\\\n") == nullptr) {
    std::fprintf(out, "\"%s%s\"", from, name);
    return;
  }
  // gnuplot takes "''" for a quote only after another character of the piece: at the start
  // of a piece, or right after a quote, it ends the string. Such quotes, as line ends, go
  // into a double-quoted piece joined in between the single-quoted ones.
  std::fprintf(out, "'%s", from);
  bool doubles = from[0] != '\0';  // the open single-quoted piece ends in a character but a quote
  bool joined = false;             // a double-quoted piece is open
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '\n' || (*c == '\'' && !doubles)) {
      if (!joined) std::fputs("'.\"", out);
      std::fputs(*c == '\n' ? "\\n" : "'", out);
      joined = true, doubles = false;
      continue;
    }
    if (joined) std::fputs("\".'", out);
    joined = false;
    if (*c == '\'') std::fputc('\'', out);
    std::fputc(*c, out);
    doubles = *c != '\'';
  }
  if (joined) std::fputs("\".'", out);
  std::fputc('\'', out);
}

}  // namespace run
