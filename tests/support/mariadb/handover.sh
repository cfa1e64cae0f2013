#!/bin/sh
# Run by the .exe hand-over under wine (handover.cpp), which wine cannot wait
# for: runs the wrapper with its arguments in a process group of its own,
# records its exit code in the exchange folder, and ends the group when the
# .exe's process (the one holding the file "alive" there) ends first, as Windows ends a killed
# program's server or tool. The file "end" in the exchange folder (mariadbd's
# shutdown event set) asks the group to end (SIGTERM). A test's script replacing the wrapper runs with the
# .exe's Linux path as "$0" (`program`), as the program itself would.
#
# Its output and errors go to the files "out" and "err" of the exchange folder
# when `relay_out` and `relay_err` say so (the .exe copies them on).
#
#     handover.sh <exchange> <program or ""> <script> <relay_out> <relay_err> [arguments…]
exchange=$1
program=$2
script=$3
relay_out=$4
relay_err=$5
shift 5
# The .exe's Linux process: besides wine's server, the one holding "alive" open.
alive=$(cd "$exchange" && pwd -P)/alive
watched=
for fd in $(find /proc/[0-9]*/fd -lname "$alive" 2>/dev/null); do
    pid=${fd#/proc/}
    pid=${pid%%/*}
    case $(cat "/proc/$pid/comm" 2>/dev/null) in
        wineserver*) ;;
        *) watched=$pid ;;
    esac
done
if [ -z "$watched" ]; then
    echo "handover.sh: no process holds $alive" >&2
    echo 125 >"$exchange/status.tmp" && mv "$exchange/status.tmp" "$exchange/status"
    exit 125
fi
echo $$ >"$exchange/pid.tmp" && mv "$exchange/pid.tmp" "$exchange/pid"
# An asynchronous command's input would be /dev/null: the .exe's input is kept on 3.
exec 3<&0
if [ -n "$relay_out" ]; then exec 4>"$exchange/out"; else exec 4>&1; fi
if [ -n "$relay_err" ]; then exec 5>"$exchange/err"; else exec 5>&2; fi
if [ -n "$program" ]; then
    setsid /bin/sh -c 'script=$1; shift; . "$script"' "$program" "$script" "$@" <&3 >&4 2>&5 3<&- 4>&- 5>&- &
else
    setsid "$script" "$@" <&3 >&4 2>&5 3<&- 4>&- 5>&- &
fi
child=$!
exec 3<&- 4>&- 5>&-
(
    asked=
    while [ -d "/proc/$watched" ] && [ "$(sed 's/.*) //; s/ .*//' "/proc/$watched/stat" 2>/dev/null)" != Z ]; do
        if [ -z "$asked" ] && [ -e "$exchange/end" ]; then
            kill -TERM "-$child" 2>/dev/null
            asked=1
        fi
        sleep 0.2
    done
    kill -KILL "-$child" 2>/dev/null  # dash takes no "--"
) </dev/null >/dev/null 2>&1 &
watcher=$!
wait "$child"
status=$?
kill "$watcher" 2>/dev/null
echo "$status" >"$exchange/status.tmp" && mv "$exchange/status.tmp" "$exchange/status"
