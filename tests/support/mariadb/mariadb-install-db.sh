#!/bin/sh
# mariadb-install-db.exe: Debian's initialiser has no --password option, so the
# root accounts get their password from a bootstrap script (ALTER USER there
# leaves root@127.0.0.1 without one).

# Tests of the fast tier run no MariaDB program (tests/CMakeLists.txt).
if [ "$QRO_TEST_TIER" = fast ]; then
    echo "$0: a test of the fast tier ran a MariaDB program; its file belongs to another tier" >&2
    exit 125
fi
datadir=""
password=""
for arg in "$@"; do
    case "$arg" in
        --datadir=*) datadir="${arg#--datadir=}" ;;
        --password=*) password="${arg#--password=}" ;;
        --port=*) ;;
        *) echo "unexpected argument: $arg" >&2; exit 2 ;;
    esac
done
script=$(mktemp) || exit 1
# A temporary folder of its own: a MariaDB server starting removes the "#sql"
# files it finds in its temporary folder, so initialisations run side by side
# in /tmp lose each other's tables.
tmp=$(mktemp -d) || exit 1
trap 'rm -f "$script"; rm -rf "$tmp"' EXIT
escaped=$(printf '%s' "$password" | sed -e 's/\\/\\\\/g' -e "s/'/''/g")
printf "UPDATE mysql.global_priv SET priv=json_set(priv,'\$.plugin','mysql_native_password','\$.authentication_string',PASSWORD('%s')) WHERE User='root';\n" "$escaped" >"$script"
/usr/bin/mariadb-install-db --no-defaults --auth-root-authentication-method=normal --skip-test-db \
    --datadir="$datadir" --extra-file="$script" --tmpdir="$tmp"
status=$?
exit $status
