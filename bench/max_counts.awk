# What a sysop might write instead: messages per caller of the Max log.
substr($0, 1, 1) == "+" && substr($0, 21, 1) == "X" && index($0, "(U#=") { caller = $6 " " $7; next }
caller != "" && (substr($0, 24, 7) == "Msg to " || substr($0, 24, 5) == "MsgFr") { count[caller]++; next }
substr($0, 24, 4) == "End," { caller = "" }
END { for (c in count) print c, count[c] }
