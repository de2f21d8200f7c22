# The instructions a run spends on its log of notices, from a callgrind
# profile of a build with debug information: every instruction of the
# console's and the presenters' sources (console.*, presenters.*, cp437.*),
# wherever the compiler put it (in their own functions, or inlined into a
# scanner), and the inclusive cost of every call that their code makes to
# code outside them (memcpy, the write of each block). Prints that cost and
# the run's total.
#
#   awk -f bench/notice_share.awk callgrind.out
#
# Reads callgrind's default format: names and files given once as "(id)
# name" and then by "(id)", positions relative ("+3", "-1", "*").

# A name, with callgrind's "(id) name" and "(id)" forms resolved.
function name_of(text, kind,   id) {
  if (match(text, /^\([0-9]+\)/)) {
    id = kind substr(text, 1, RLENGTH)
    if (RLENGTH < length(text)) names[id] = substr(text, RLENGTH + 2)
    return names[id]
  }
  return text
}

function is_console_file(file) {
  if (file !~ /\/src\/(console|presenters|cp437)\.(h|cpp)$/) return 0
  seen_console = 1
  return 1
}

/^fl=/ { function_file = name_of(substr($0, 4), "file"); file = function_file; next }
/^(fi|fe)=/ { file = name_of(substr($0, 4), "file"); next }
/^fn=/ { name_of(substr($0, 4), "fn"); file = function_file; next }
/^(cfi|cfl)=/ { callee_file = name_of(substr($0, 5), "file"); callee_file_given = 1; next }
# A call with no cfi= is to a function of the caller's own file.
/^cfn=/ { name_of(substr($0, 5), "fn"); if (!callee_file_given) callee_file = file; next }
# The line after calls= gives the call's position, then its inclusive cost.
/^calls=/ { call_cost_follows = 1; next }
/^(summary|totals):/ { total = $2; next }
/^[-+*0-9]/ {
  inside = is_console_file(function_file) || is_console_file(file)
  if (call_cost_follows) {
    # A call from the console to code outside it; a call into the console
    # is counted by the console's own lines.
    if (inside && !is_console_file(callee_file)) notices += $2
    call_cost_follows = callee_file_given = 0
  } else if (inside) {
    notices += $2
  }
  next
}

END {
  if (total == "") {
    print "notice_share.awk: no summary or totals line" > "/dev/stderr"
    exit 1
  }
  if (!seen_console) {
    print "notice_share.awk: no console source named: build with debug information (-g)" > "/dev/stderr"
    exit 1
  }
  printf "%.0f %.0f\n", notices, total
}
