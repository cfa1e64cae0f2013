#!/bin/sh
# Runs a Windows test program under wine in the network namespace qro_netns_run
# made for it. Wine's server makes the sockets of its programs, so the program
# gets a server of its own here: in a copy of the wine prefix (its drive's files
# linked, not copied; the registry copied, which wine rewrites), removed
# afterwards, however the run ends.
#
#     wine_ports_run.sh <wine64> <program.exe> [arguments…]
if [ "$QRO_OWN_NETNS" != 1 ] || [ -z "$WINEPREFIX" ]; then
    exec "$@"
fi
prefix=$(mktemp -d /tmp/qro-wine-ports-XXXXXX) || exit 1
wineserver="$(dirname "$1")/wineserver"
trap 'WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null; rm -rf "$prefix"' EXIT
trap 'exit 143' TERM INT
# The users' temporary folders are left out (made empty): the other tests make
# and remove their scratch folders there meanwhile.
link_all_but() {
    for item in "$1"/* "$1"/.[!.]*; do
        [ -e "$item" ] || [ -L "$item" ] || continue
        [ "${item##*/}" = "$3" ] || cp -al "$item" "$2/" || return 1
    done
}
for entry in "$WINEPREFIX"/* "$WINEPREFIX"/.[!.]*; do
    case "$entry" in
        */drive_c)
            mkdir -p "$prefix/drive_c/users" && link_all_but "$entry" "$prefix/drive_c" users &&
                for user in "$entry"/users/*; do
                    mkdir -p "$prefix/drive_c/users/${user##*/}/Temp" &&
                        link_all_but "$user" "$prefix/drive_c/users/${user##*/}" Temp || exit 1
                done ;;
        *) [ ! -e "$entry" ] || cp -a "$entry" "$prefix/" ;;
    esac || exit 1
done
export WINEPREFIX="$prefix"
"$@"
