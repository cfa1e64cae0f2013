# The Windows build. With MinGW-w64 on Linux it holds the modules that need only
# the platform layer, the standard library, zlib, fmt and nlohmann-json, with
# their tests (run under wine); with minizip and MariaDB Connector/C for Windows
# (scripts/windows_libs.sh builds them into QRO_WIN32_PREFIX, or a Windows
# developer's vcpkg) every module behind the window, with theirs; with GLFW and
# Dear ImGui too, the window and the program quillmere-orvane.exe (see below).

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

# The optional libraries.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(MINIZIP QUIET IMPORTED_TARGET minizip)
  pkg_check_modules(MARIADB QUIET IMPORTED_TARGET libmariadb)
  # Both need zlib, the static one.
  foreach(library IN ITEMS MINIZIP MARIADB)
    if(TARGET PkgConfig::${library})
      target_link_libraries(PkgConfig::${library} INTERFACE ZLIB::ZLIB)
    endif()
  endforeach()
endif()

set(src ${PROJECT_SOURCE_DIR}/src)
set(QRO_WINDOWS_MODULES platform paths settings credentials util mpq client server patches repair)
set(QRO_LEFT_OUT_SOURCES "/src/platform/posix/" "/src/util/zip_reader\\.cpp$" "/src/util/zip_writer\\.cpp$")
set(QRO_OPTIONAL_LIBRARIES)
if(TARGET PkgConfig::MINIZIP)
  list(APPEND QRO_WINDOWS_MODULES addons diagnostic)
  list(REMOVE_ITEM QRO_LEFT_OUT_SOURCES "/src/util/zip_reader\\.cpp$" "/src/util/zip_writer\\.cpp$")
  list(APPEND QRO_OPTIONAL_LIBRARIES PkgConfig::MINIZIP)
endif()
set(QRO_WHOLE_CORE OFF)
if(TARGET PkgConfig::MARIADB AND TARGET PkgConfig::MINIZIP)
  list(APPEND QRO_WINDOWS_MODULES database backup orchestrator)
  list(APPEND QRO_OPTIONAL_LIBRARIES PkgConfig::MARIADB)
  set(QRO_WHOLE_CORE ON)
endif()

set(QRO_CORE_SOURCES)
foreach(module IN LISTS QRO_WINDOWS_MODULES)
  file(GLOB_RECURSE module_sources CONFIGURE_DEPENDS ${src}/${module}/*.cpp)
  list(APPEND QRO_CORE_SOURCES ${module_sources})
endforeach()
foreach(pattern IN LISTS QRO_LEFT_OUT_SOURCES)
  list(FILTER QRO_CORE_SOURCES EXCLUDE REGEX "${pattern}")
endforeach()
# The MariaDB server's paths need only the platform and the layout: built and
# tested here without the rest of the database module.
if(NOT QRO_WHOLE_CORE)
  list(APPEND QRO_CORE_SOURCES ${src}/database/mariadb_paths.cpp)
endif()
add_library(qro_core STATIC ${QRO_CORE_SOURCES})
target_include_directories(qro_core PUBLIC ${src})
# Without a Windows minizip, the modules that need it are still compiled (never
# linked) against the build machine's minizip headers, which declare the same
# interface (contrib/minizip of zlib), so that they keep building for Windows.
if(NOT TARGET PkgConfig::MINIZIP)
  find_path(QRO_HOST_MINIZIP_HEADERS zip.h PATHS /usr/include/minizip NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(QRO_HOST_MINIZIP_HEADERS)
    file(GLOB_RECURSE zip_modules CONFIGURE_DEPENDS ${src}/addons/*.cpp ${src}/diagnostic/*.cpp)
    add_library(qro_zip_compile_check OBJECT ${src}/util/zip_reader.cpp ${src}/util/zip_writer.cpp ${zip_modules})
    target_include_directories(qro_zip_compile_check SYSTEM PRIVATE ${QRO_HOST_MINIZIP_HEADERS})
    target_link_libraries(qro_zip_compile_check PRIVATE qro_core)
    # Compiled, never linked: nothing there to optimise or debug.
    target_compile_options(qro_zip_compile_check PRIVATE -O0 -g0)
  endif()
endif()
# zlib after the static libraries that need it.
target_link_libraries(qro_core PUBLIC Threads::Threads nlohmann_json::nlohmann_json fmt::fmt ${QRO_OPTIONAL_LIBRARIES}
  ZLIB::ZLIB
  PRIVATE bcrypt ws2_32 ole32 shell32 uuid version)

# The entry's command line; the rest of the entry needs the window.
add_library(qro_command_line STATIC ${src}/main/command_line.cpp)
target_link_libraries(qro_command_line PUBLIC qro_core)

# The window and the program: with Windows builds of GLFW and Dear ImGui (with
# its GLFW and OpenGL 3 back ends) and every module behind the window, as
# src/CMakeLists.txt makes them on Linux. stb is the build machine's headers
# (the library is those headers), its code compiled here once.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMGUI QUIET IMPORTED_TARGET imgui)
endif()
find_path(QRO_HOST_IMGUI_HEADERS imgui.h PATHS /usr/include/imgui NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(QRO_HOST_STB_HEADERS stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(QRO_HOST_GLFW_HEADERS GLFW/glfw3.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(QRO_WINDOWS_PROGRAM OFF)
if(QRO_WHOLE_CORE AND TARGET PkgConfig::IMGUI AND QRO_HOST_STB_HEADERS)
  set(QRO_WINDOWS_PROGRAM ON)
  enable_language(RC)
  add_library(qro_stb STATIC ${CMAKE_CURRENT_LIST_DIR}/windows_stb.c)
  target_include_directories(qro_stb SYSTEM PUBLIC ${QRO_HOST_STB_HEADERS})
  # Not the project's code.
  target_compile_options(qro_stb PRIVATE -w)

  # The fonts and pictures, built in with the assembler's .incbin as on Linux.
  foreach(font IN ITEMS DejaVuSans DejaVuSans-Bold DejaVuSansMono)
    string(TOUPPER ${font} variable)
    string(REPLACE "-" "_" variable ${variable})
    find_file(QRO_FONT_${variable} ${font}.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED NO_DEFAULT_PATH
      NO_CMAKE_FIND_ROOT_PATH)
  endforeach()
  set(QRO_FONT_SANS ${QRO_FONT_DEJAVUSANS})
  set(QRO_FONT_SANS_BOLD ${QRO_FONT_DEJAVUSANS_BOLD})
  set(QRO_FONT_MONO ${QRO_FONT_DEJAVUSANSMONO})
  set(QRO_ASSET_FOND ${PROJECT_SOURCE_DIR}/assets/fond.jpg)
  set(QRO_ASSET_LOGO ${PROJECT_SOURCE_DIR}/assets/logo-512.png)
  set(QRO_ASSET_ICON ${PROJECT_SOURCE_DIR}/assets/icon-256.png)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded_assets.S.in ${CMAKE_BINARY_DIR}/embedded_assets.S @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/embedded_assets.S PROPERTIES
    OBJECT_DEPENDS "${QRO_FONT_SANS};${QRO_FONT_SANS_BOLD};${QRO_FONT_MONO};${QRO_ASSET_FOND};${QRO_ASSET_LOGO};${QRO_ASSET_ICON}")

  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${src}/ui/*.cpp)
  add_library(qro_ui STATIC ${ui_sources} ${CMAKE_BINARY_DIR}/embedded_assets.S)
  target_link_libraries(qro_ui PUBLIC qro_core PkgConfig::IMGUI qro_stb opengl32)

  file(GLOB app_sources CONFIGURE_DEPENDS ${src}/main/*.cpp)
  list(FILTER app_sources EXCLUDE REGEX "/src/main/(main|command_line)\\.cpp$")
  add_library(qro_app STATIC ${app_sources})
  target_link_libraries(qro_app PUBLIC qro_ui qro_command_line)

  # Its icon, version and manifest (longPathAware among its settings).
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
  configure_file(${src}/main/quillmere-orvane.rc.in ${CMAKE_BINARY_DIR}/quillmere-orvane.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/quillmere-orvane.rc PROPERTIES
    OBJECT_DEPENDS "${QRO_ASSET_ICON};${QRO_MANIFEST}")

  # One program with nothing beside it (-static), without a console window.
  add_executable(quillmere_orvane WIN32 ${src}/main/main.cpp ${CMAKE_BINARY_DIR}/quillmere-orvane.rc)
  set_target_properties(quillmere_orvane PROPERTIES OUTPUT_NAME quillmere-orvane)
  target_link_libraries(quillmere_orvane PRIVATE qro_app)

  # What a Windows player downloads: the program, without its line tables, and
  # a short README in French saying where it goes. Made whole, then put in place.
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
elseif(QRO_HOST_IMGUI_HEADERS AND QRO_HOST_STB_HEADERS AND QRO_HOST_GLFW_HEADERS)
  # Without them the window and the entry are compiled, never linked, against
  # the build machine's headers of those libraries, which declare the same
  # interface on every system, so that they keep building for Windows. GLFW's
  # folder alone: the rest of the build machine's headers are not Windows'.
  set(QRO_HOST_WINDOW_HEADERS ${CMAKE_BINARY_DIR}/host-window-headers)
  file(MAKE_DIRECTORY ${QRO_HOST_WINDOW_HEADERS})
  file(CREATE_LINK ${QRO_HOST_GLFW_HEADERS}/GLFW ${QRO_HOST_WINDOW_HEADERS}/GLFW SYMBOLIC)
  file(GLOB_RECURSE window_sources CONFIGURE_DEPENDS ${src}/ui/*.cpp ${src}/main/*.cpp)
  list(FILTER window_sources EXCLUDE REGEX "/src/main/command_line\\.cpp$")
  add_library(qro_window_compile_check OBJECT ${window_sources})
  target_include_directories(qro_window_compile_check SYSTEM PRIVATE ${QRO_HOST_IMGUI_HEADERS} ${QRO_HOST_STB_HEADERS}
    ${QRO_HOST_WINDOW_HEADERS})
  target_link_libraries(qro_window_compile_check PRIVATE qro_core)
  target_compile_options(qro_window_compile_check PRIVATE -O0 -g0)
endif()

if(QRO_WINDOWS_PROGRAM)
  message(STATUS "Windows build: every module, the window and quillmere-orvane.exe")
elseif(QRO_WHOLE_CORE)
  message(STATUS "Windows build: every module behind the window")
else()
  message(STATUS "Windows build: the modules without minizip and MariaDB Connector/C")
endif()

if(QRO_BUILD_TESTS)
  enable_testing()
  include(${CMAKE_CURRENT_LIST_DIR}/windows_tests.cmake)
endif()
