#!/bin/sh
# mariadb-dump.exe: Debian's client tool. An option file named first is the only one
# read; otherwise none is, so that this machine's client settings stay out.
case "$1" in
    --defaults-extra-file=*) first="--defaults-file=${1#--defaults-extra-file=}"; shift ;;
    *) first="--no-defaults" ;;
esac
exec /usr/bin/mariadb-dump "$first" "$@"
