// How the gnuplot scripts name the data files they plot.
#pragma once

#include <cstdio>

namespace run {

// Writes `name` to the script as gnuplot reads it back unchanged and without running
// anything. Inside double quotes gnuplot runs a command in backquotes, reads escapes after
// a backslash, and ends the name at a double quote: a name holding one of these is written
// in single quotes, which take every character as written but the single quote, doubled.
// gnuplot reads a doubled quote as one only after another character of the piece, and a
// line end would end the command in either quotes, the next line running as a command of
// its own: a line end, and a quote that begins a piece or follows a quote, are joined in
// as "\n" and "'" between the single-quoted pieces. Every other name stays in double
// quotes, as the scripts have always named it. A name that begins with '<', '$' or '~', which
// gnuplot would run as a shell command, read as a data block or look for in the home folder,
// and the names "-", "+" and "++", which it reads as inline data and pseudo-files, are named
// from "./".
void put_plot_name(FILE* out, const char* name);

}  // namespace run
