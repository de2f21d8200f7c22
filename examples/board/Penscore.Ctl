; Penscore control file for the sample board.
; A line that starts with anything but a keyword or TopList is a comment.
; Values are read from their first letter on, or from a leading /, \ or .
; so that absolute and ./ paths keep their meaning. Relative paths count
; from the directory Penscore runs in; a backslash works as a separator.

Sysop      Dave Miller
System     The Night Owl BBS
Penscores  stats
MaxLog     logs\Max.Log
BwLog      logs\BlueWave.Log
SxLog      logs\SXpress.Log
MeccaFile  ./TopTen.Mec

; The sysop's own messages are not counted.
Exclude    Dave Miller

; Period bulletins beside the all-time one: TopList, the period (month,
; lastmonth, year, lastyear, <N>days or all), the places (1 to 99) and the
; path, taken as written.
TopList    365days 10 ./TopYear.Mec
TopList    all 10 ./TopAll.Mec
