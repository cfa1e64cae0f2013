#!/bin/bash
# mariadbd.exe: Debian's server, run under this program's name (as the
# installation's own server would be, so that its process names this file). The
# installation's option file stays first; the options after it fit the server to
# this machine: its message files under /usr, a socket of its own beside my.ini
# (scratch roots keep the path short), and the account the tests run as (root on CI).
first="$1"
shift
config_dir=$(dirname "${first#--defaults-file=}")
exec -a "$0" /usr/sbin/mariadbd "$first" --user="$(id -un)" --basedir=/usr --socket="$config_dir/mariadbd.sock" "$@"
