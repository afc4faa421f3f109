# Checks an Offset File of mirelo against the TT input file it was made from, as the generators
# write it (one item per line): every used offset lies in 1..period and differs from the other
# frames' offsets on its link, consecutive hops of a path row lie 1 to 4 apart, and the links of
# a split row carry one offset.
# Usage: awk -f check_schedule.awk INPUT OFFSET_FILE
BEGIN { FS = ";" }
NR == 1 { frames = $1; period = $2; state = "record"; next }
NR == FNR {
  if (state == "record") { k++; np = $3; ns = $4; state = "paths:" }
  else if (state == "paths:") state = np > 0 ? "path" : "splits:"
  else if (state == "path") { paths[k, ++npath[k]] = $0; if (npath[k] == np) state = "splits:" }
  else if (state == "splits:") state = ns > 0 ? "split" : "record"
  else if (state == "split") { splits[k, ++nsplit[k]] = $0; if (nsplit[k] == ns) state = "record" }
  next
}
{
  for (i = 2; i <= frames + 1; i++) off[$1, i - 1] = $i + 0
}
END {
  bad = 0
  for (f = 1; f <= frames; f++) {
    for (p = 1; p <= npath[f]; p++) {
      n = split(paths[f, p], row, ";")
      for (q = 1; q <= n && row[q] > 0; q++) {
        l = row[q]; o = off[l, f]
        if (o < 1 || o > period) { print "frame " f " link " l ": offset " o " outside 1.." period; bad++ }
        if (!((l, f) in seen)) {
          seen[l, f] = 1
          if ((l, o) in owner) { print "link " l ": frames " owner[l, o] " and " f " share offset " o; bad++ }
          owner[l, o] = f
        }
        if (q > 1) {
          d = o - off[row[q - 1], f]
          if (d < 1 || d > 4) { print "frame " f ": hop " row[q - 1] " -> " l " is " d " apart"; bad++ }
        }
      }
    }
    for (p = 1; p <= nsplit[f]; p++) {
      n = split(splits[f, p], row, ";")
      for (q = 2; q <= n && row[q] > 0; q++)
        if (off[row[q], f] != off[row[1], f]) { print "frame " f ": split row " splits[f, p] " not equal"; bad++ }
    }
  }
  exit bad > 0
}
