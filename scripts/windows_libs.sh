#!/usr/bin/env bash
# The Windows libraries no Debian binary package holds, cross-built static with
# MinGW-w64 from Debian's own source packages: GLFW, Dear ImGui (with its GLFW
# and OpenGL 3 back ends), MariaDB Connector/C (mariadb's libmariadb folder) and
# minizip (zlib's contrib/minizip, over MinGW's zlib).
#
# The sources come from the Debian registry this machine already uses: its apt
# source entries are copied with deb-src added into a scratch apt configuration
# (the machine's own is left as it is), each package fetched by its exact
# version (apt checks the .dsc against the signed index, dpkg-source the files
# against the .dsc). The libraries go into a prefix outside the clone, named
# after the versions, this script and the toolchain, and reused while they are
# the same. Prints the prefix.
#
# QRO_WIN32_LIBS_CACHE: the folder the prefixes go in (default
# /var/cache/quillmere-orvane, else ~/.cache/quillmere-orvane).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../cmake/mingw-w64.cmake

packages=(glfw3=3.3.8-1 imgui=1.86+ds-1 mariadb=1:10.11.18-0+deb12u1 zlib=1:1.2.13.dfsg-1)
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

cache=${QRO_WIN32_LIBS_CACHE:-}
if [ -z "$cache" ]; then
  cache=/var/cache/quillmere-orvane
  if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillmere-orvane
  fi
fi
mkdir -p "$cache"
key=$({
  printf '%s\n' "${packages[@]}"
  cat "$0" "$toolchain"
  "$cc" -dumpfullversion
  dpkg-query -W -f '${Version}\n' libz-mingw-w64-dev
} | sha256sum | cut -c1-16)
prefix=$cache/win32-$key

# One build at a time per cache; a second caller waits, then reuses it.
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "windows_libs: $*" >&2; }
work=$(mktemp -d "$cache/work-XXXXXX")
partial=$cache/win32-$key.partial
trap 'rm -rf "$work" "$partial"' EXIT
rm -rf "$partial"
mkdir -p "$partial"/{include,lib/pkgconfig}
started=$(date +%s)

# The scratch apt configuration: the machine's sources with deb-src beside deb.
apt=$work/apt
mkdir -p "$apt"/sources "$apt"/lists/partial "$apt"/cache/archives/partial "$work"/src
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$file" >"$apt/sources/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$file" >>"$apt/sources/from-lists.list"
done
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources"
  -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Dir::State::status=/var/lib/dpkg/status
  -qq)
# apt downloads as its own user where it can.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chmod 755 "$work"
  chown -R _apt "$apt/lists/partial" "$work/src"
fi
log "fetching ${packages[*]}"
apt-get "${apt_options[@]}" update >&2
(cd "$work/src" && apt-get "${apt_options[@]}" source --download-only "${packages[@]}" >&2)
for dsc in "$work"/src/*.dsc; do
  # dpkg-source checks every file against the .dsc's digests.
  (cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
done
src_of() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }

cmake_options=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$partial" -Wno-dev)

log "GLFW"
glfw=$(src_of glfw3)
cmake -S "$glfw" -B "$work/build-glfw" "${cmake_options[@]}" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
  -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON >&2
cmake --build "$work/build-glfw" -j"$jobs" >&2
cmake --install "$work/build-glfw" >&2

log "Dear ImGui"
imgui=$(src_of imgui)
mkdir -p "$work/build-imgui" "$partial/include/imgui/backends"
objects=()
for source in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp misc/cpp/imgui_stdlib.cpp \
  backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp; do
  object=$work/build-imgui/$(basename "$source" .cpp).o
  "$cxx" -O2 -std=c++17 -I"$imgui" -I"$partial/include" -c "$imgui/$source" -o "$object"
  objects+=("$object")
done
"$host-ar" rcs "$partial/lib/libimgui.a" "${objects[@]}"
cp "$imgui"/*.h "$imgui/misc/cpp/imgui_stdlib.h" "$partial/include/imgui/"
cp "$imgui"/backends/imgui_impl_glfw.h "$imgui"/backends/imgui_impl_opengl3*.h "$partial/include/imgui/backends/"

log "MariaDB Connector/C"
mariadb=$(src_of mariadb)/libmariadb
# Connections go to 127.0.0.1 only: no TLS; MinGW's zlib rather than a second copy.
cmake -S "$mariadb" -B "$work/build-mariadb" "${cmake_options[@]}" -DWITH_SSL=OFF -DWITH_CURL=OFF \
  -DWITH_UNIT_TESTS=OFF -DWITH_EXTERNAL_ZLIB=ON -DWITH_DYNCOL=ON -DCLIENT_PLUGIN_DIALOG=STATIC \
  -DCLIENT_PLUGIN_CLIENT_ED25519=OFF -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=OFF -DCLIENT_PLUGIN_SHA256_PASSWORD=OFF \
  -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF -DCLIENT_PLUGIN_MYSQL_OLD_PASSWORD=OFF \
  -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=OFF -DCLIENT_PLUGIN_REMOTE_IO=OFF -DCLIENT_PLUGIN_ZSTD=OFF \
  -DCLIENT_PLUGIN_PVIO_NPIPE=STATIC -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC >&2
cmake --build "$work/build-mariadb" -j"$jobs" --target mariadbclient >&2
mkdir -p "$partial/include/mariadb/mysql"
cp "$work"/build-mariadb/libmariadb/libmariadbclient.a "$partial/lib/libmariadb.a"
cp "$mariadb"/include/{mysql.h,mariadb_com.h,mariadb_ctype.h,mariadb_stmt.h,mariadb_dyncol.h,ma_list.h,errmsg.h,mysqld_error.h,mariadb_rpl.h} \
  "$work"/build-mariadb/include/mariadb_version.h "$partial/include/mariadb/"
cp "$mariadb"/include/mysql/*.h "$partial/include/mariadb/mysql/"

log "minizip"
minizip=$(src_of zlib)/contrib/minizip
mkdir -p "$work/build-minizip" "$partial/include/minizip"
objects=()
for source in ioapi.c iowin32.c zip.c unzip.c mztools.c; do
  object=$work/build-minizip/$(basename "$source" .c).o
  "$cc" -O2 -c "$minizip/$source" -o "$object"
  objects+=("$object")
done
"$host-ar" rcs "$partial/lib/libminizip.a" "${objects[@]}"
cp "$minizip"/{ioapi.h,iowin32.h,zip.h,unzip.h,mztools.h,crypt.h} "$partial/include/minizip/"

# pkg-config files naming the system libraries each needs; zlib, which minizip
# and Connector/C need, is left to the build (pkg-config would name its DLL).
pc() {
  local name=$1 version=$2 libs=$3 cflags=$4 requires=${5:-}
  cat >"$partial/lib/pkgconfig/$name.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $name
Description: $name for Windows, built static from Debian's sources
Version: $version
Requires: $requires
Libs: -L\${libdir} $libs
Cflags: $cflags
EOF
}
rm -f "$partial"/lib/pkgconfig/glfw3.pc
pc glfw3 3.3.8 "-lglfw3 -lgdi32 -lopengl32" "-I\${includedir}"
pc imgui 1.86 "-limgui" "-I\${includedir}/imgui" glfw3
pc libmariadb 10.11.18 "-lmariadb -lws2_32 -lshlwapi -lsecur32 -lcrypt32 -lbcrypt -ladvapi32" "-I\${includedir}/mariadb"
pc minizip 1.2.13 "-lminizip" "-I\${includedir}/minizip"
printf '%s\n' "${packages[@]}" >"$partial/versions"
touch "$partial/.complete"

rm -rf "$prefix"
mv "$partial" "$prefix"
log "built in $(($(date +%s) - started)) s: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
