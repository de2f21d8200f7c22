# What a sysop might write instead: messages per caller in all three logs,
# by the same columns as Penscore. Run with the Max, BlueWave and Silver
# Xpress logs in that order, and -v exclude="First Last" for one exclusion.
# As in Penscore, a caller line inside a visit is an ordinary line: a visit
# whose end line was lost runs on into the next one.
FNR == 1 { log_kind++; caller = "" }
FNR == 1 && exclude == "" { exclude = "\001" }

# Max: "(U#=" or a bare "calling" after the name, message and end lines at 24.
log_kind == 1 && caller == "" && substr($0, 1, 1) == "+" && substr($0, 21, 1) == "X" &&
    (index($0, "(U#=") || $0 ~ /^.{23}[^ ]+ [^ ]+ calling\r?$/) { caller = $6 " " $7; if (caller == exclude) caller = ""; next }
log_kind == 1 && caller != "" && (substr($0, 24, 7) == "Msg to " || substr($0, 24, 5) == "MsgFr" ||
    substr($0, 24, 11) == "QWK msg to ") { count[caller]++; next }
log_kind == 1 && substr($0, 24, 4) == "End," { caller = "" }

# BlueWave: "ente" after the name; the visit ends at "lea" where it stood.
log_kind == 2 && caller == "" && substr($0, 1, 1) == "=" && substr($0, 22, 1) == "X" && $8 ~ /^ente/ {
  caller = $6 " " $7; end_at = 24 + length(caller) + 1
  if (caller == exclude) caller = ""
  next
}
log_kind == 2 && caller != "" && substr($0, end_at, 3) == "lea" { caller = ""; next }
log_kind == 2 && caller != "" && substr($0, 24, 7) == "NEW mes" { count[caller]++; next }

# Silver Xpress: "@" after the name, names in capitals made small.
log_kind == 3 && caller == "" && substr($0, 1, 1) == "+" && substr($0, 28, 1) == "N" && $9 == "@" {
  caller = tidy($7) " " tidy($8)
  if (caller == exclude) caller = ""
  next
}
log_kind == 3 && caller != "" && substr($0, 24, 3) == "END" { caller = ""; next }
log_kind == 3 && caller != "" && substr($0, 24, 7) == "NEW MSG" { count[caller]++; next }

END { for (c in count) print c, count[c] }

# "MC.GRATH" becomes "Mc.GRATH", "O'NEIL" "O'neil": the second character made
# small, then the letters after it up to the first non-letter.
function tidy(word,   rest) {
  rest = substr(word, 3)
  match(rest, /^[A-Za-z]*/)
  return substr(word, 1, 1) tolower(substr(word, 2, 1)) tolower(substr(rest, 1, RLENGTH)) \
      substr(rest, RLENGTH + 1)
}
