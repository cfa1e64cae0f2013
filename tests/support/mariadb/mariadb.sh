#!/bin/sh
# mariadb.exe: Debian's client tool. An option file named first is the only one
# read; otherwise none is, so that this machine's client settings stay out.

# Tests of the fast tier run no MariaDB program (tests/CMakeLists.txt).
if [ "$QRO_TEST_TIER" = fast ]; then
    echo "$0: a test of the fast tier ran a MariaDB program; its file belongs to another tier" >&2
    exit 125
fi
case "$1" in
    --defaults-extra-file=*) first="--defaults-file=${1#--defaults-extra-file=}"; shift ;;
    *) first="--no-defaults" ;;
esac
exec /usr/bin/mariadb "$first" "$@"
