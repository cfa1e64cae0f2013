#!/bin/bash
# mariadbd.exe: Debian's server, run under this program's name (as the
# installation's own server would be, so that its process names this file). The
# installation's option file stays first; the options after it fit the server to
# this machine: its message files under /usr, a socket and a temporary folder of
# its own beside my.ini (scratch roots keep the path short; a server starting
# removes the "#sql" files of its temporary folder, so servers run side by side
# must not share /tmp), and the account the tests run as (root on CI).

# Tests of the fast tier run no MariaDB program (tests/CMakeLists.txt).
if [ "$QRO_TEST_TIER" = fast ]; then
    echo "$0: a test of the fast tier ran a MariaDB program; its file belongs to another tier" >&2
    exit 125
fi
first="$1"
shift
# Its physical path: under wine the folder is reached through the prefix's
# "dosdevices/c:", and the server takes a ":" in its temporary folder for a list.
config_dir=$(cd "$(dirname "${first#--defaults-file=}")" && pwd -P) || exit 1
mkdir -p "$config_dir/mariadbd-tmp" || exit 1
# A socket's path holds at most 107 bytes: a deeper folder's goes to /tmp.
socket="$config_dir/mariadbd.sock"
[ ${#socket} -le 100 ] || socket="/tmp/qro-mariadbd-$$.sock"
exec -a "$0" /usr/sbin/mariadbd "$first" --user="$(id -un)" --basedir=/usr --socket="$socket" \
    --tmpdir="$config_dir/mariadbd-tmp" "$@"
