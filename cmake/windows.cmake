# The Windows build's options and outside libraries; its modules are those of
# src/CMakeLists.txt, as on Linux, and its tests run under wine
# (cmake/windows_tests.cmake). With MinGW-w64 on Linux, GLFW, Dear ImGui,
# minizip and MariaDB Connector/C come from QRO_WIN32_PREFIX, which
# scripts/windows_libs.sh builds (or a Windows developer's vcpkg).

add_compile_options(-Wall -Wextra)
# The system's wide-character calls, <windows.h> without min and max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
if(MINGW)
  # Programs that run without the compiler's runtime libraries beside them.
  add_link_options(-static)
endif()

find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# fmt and nlohmann-json: their packages when found, else the build machine's
# headers: fmt 9's compiled once (cmake/windows_fmt.cpp), another fmt used
# header-only; json as it is.
set(QRO_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
find_package(fmt QUIET)
if(NOT TARGET fmt::fmt)
  find_path(QRO_FMT_HEADERS fmt/format.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${QRO_HOST_HEADERS})
  file(CREATE_LINK ${QRO_FMT_HEADERS}/fmt ${QRO_HOST_HEADERS}/fmt SYMBOLIC)
  file(STRINGS ${QRO_FMT_HEADERS}/fmt/core.h QRO_FMT_VERSION_LINE REGEX "^#define FMT_VERSION [0-9]+")
  string(REGEX MATCH "[0-9]+" QRO_FMT_VERSION "${QRO_FMT_VERSION_LINE}")
  if(QRO_FMT_VERSION GREATER_EQUAL 90000 AND QRO_FMT_VERSION LESS 100000)
    add_library(qro_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/windows_fmt.cpp)
    target_include_directories(qro_fmt SYSTEM PUBLIC ${QRO_HOST_HEADERS})
    add_library(fmt::fmt ALIAS qro_fmt)
  else()
    add_library(fmt::fmt INTERFACE IMPORTED)
    target_include_directories(fmt::fmt SYSTEM INTERFACE ${QRO_HOST_HEADERS})
    target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
  endif()
endif()
find_package(nlohmann_json 3.11 QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(QRO_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${QRO_HOST_HEADERS})
  file(CREATE_LINK ${QRO_JSON_HEADERS}/nlohmann ${QRO_HOST_HEADERS}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QRO_HOST_HEADERS})
endif()

# The libraries no Debian binary package holds (GLFW, Dear ImGui, MariaDB
# Connector/C, minizip), built by scripts/windows_libs.sh into this prefix.
set(QRO_WIN32_PREFIX "" CACHE PATH "The prefix scripts/windows_libs.sh built the Windows libraries in")
if(QRO_WIN32_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QRO_WIN32_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} "${QRO_WIN32_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
endif()
# Another prefix (new versions): what pkg-config found in the last one is forgotten.
if(NOT "${QRO_WIN32_PREFIX}" STREQUAL "${QRO_WIN32_PREFIX_FOUND}")
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(variable IN LISTS cached)
    if(variable MATCHES "^(__pkg_config_checked_|pkgcfg_lib_)")
      unset(${variable} CACHE)
    endif()
  endforeach()
  set(QRO_WIN32_PREFIX_FOUND "${QRO_WIN32_PREFIX}" CACHE INTERNAL "")
endif()

# The libraries of the modules and of the window.
find_package(PkgConfig REQUIRED)
foreach(library IN ITEMS MINIZIP:minizip MARIADB:libmariadb IMGUI:imgui)
  string(REPLACE ":" ";" library ${library})
  list(GET library 0 prefix)
  list(GET library 1 module)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT TARGET PkgConfig::${prefix})
    message(FATAL_ERROR "No Windows ${module}: give -DQRO_WIN32_PREFIX=\"$(bash scripts/windows_libs.sh)\"")
  endif()
endforeach()
# Both need zlib, the static one.
foreach(library IN ITEMS MINIZIP MARIADB)
  target_link_libraries(PkgConfig::${library} INTERFACE ZLIB::ZLIB)
endforeach()

# stb is the build machine's headers (the library is those headers), its code
# compiled here once.
find_path(QRO_HOST_STB_HEADERS stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(qro_stb STATIC ${CMAKE_CURRENT_LIST_DIR}/windows_stb.c)
target_include_directories(qro_stb SYSTEM PUBLIC ${QRO_HOST_STB_HEADERS})
# Not the project's code.
target_compile_options(qro_stb PRIVATE -w)

# The program's icon, version and manifest (longPathAware among its settings),
# which src/CMakeLists.txt adds to it.
enable_language(RC)
set(src ${PROJECT_SOURCE_DIR}/src)
set(QRO_ASSET_ICON ${PROJECT_SOURCE_DIR}/assets/icon-256.png)
file(STRINGS ${src}/ui/home_page.h version_line REGEX "kLauncherVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" QRO_VERSION "${version_line}")
if(NOT QRO_VERSION)
  message(FATAL_ERROR "the launcher's version was not found in src/ui/home_page.h")
endif()
string(REPLACE "." "," QRO_VERSION_COMMAS "${QRO_VERSION},0")
set(QRO_VERSION_QUAD "${QRO_VERSION}.0")
file(SIZE ${QRO_ASSET_ICON} QRO_ICON_SIZE)
set(QRO_MANIFEST ${CMAKE_BINARY_DIR}/quillmere-orvane.manifest)
configure_file(${src}/main/quillmere-orvane.manifest ${QRO_MANIFEST} @ONLY)
set(QRO_PROGRAM_RESOURCES ${CMAKE_BINARY_DIR}/quillmere-orvane.rc)
configure_file(${src}/main/quillmere-orvane.rc.in ${QRO_PROGRAM_RESOURCES} @ONLY)
set_source_files_properties(${QRO_PROGRAM_RESOURCES} PROPERTIES OBJECT_DEPENDS "${QRO_ASSET_ICON};${QRO_MANIFEST}")

# What a Windows player downloads: the program, without its line tables, and a
# short README in French saying where it goes. Made whole, then put in place.
set(package ${CMAKE_BINARY_DIR}/quillmere-orvane-windows.zip)
set(package_dir ${CMAKE_BINARY_DIR}/windows-zip)
configure_file(${PROJECT_SOURCE_DIR}/cmake/LISEZMOI-windows.txt.in ${package_dir}/LISEZMOI.txt @ONLY
  NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${package}
  COMMAND ${CMAKE_STRIP} -o ${package_dir}/quillmere-orvane.exe $<TARGET_FILE:quillmere_orvane>
  COMMAND ${CMAKE_COMMAND} -E chdir ${package_dir}
          ${CMAKE_COMMAND} -E tar cf ${package}.partial --format=zip quillmere-orvane.exe LISEZMOI.txt
  COMMAND ${CMAKE_COMMAND} -E rename ${package}.partial ${package}
  DEPENDS quillmere_orvane ${package_dir}/LISEZMOI.txt
  VERBATIM)
add_custom_target(qro_windows_zip ALL DEPENDS ${package})
