# The tests of the Windows build: the platform layer's own (tests/platform/win32)
# and those of the modules built here. Run under wine when cross-built (one
# CTest test per program).
# `ctest --test-dir build-win32` runs them under wine64: give it a WINEPREFIX and
# run it from the build folder (scripts/test.sh uses a scratch prefix).
#
# What cannot exist on Windows (FIFOs, /proc, signals, file-size limits, the
# links MinGW's library cannot make) is guarded in the tests with #ifndef _WIN32,
# with a Windows counterpart where the behaviour exists there: a named pipe
# (support/fifo.h: NamedPipe), a file another program holds without sharing,
# device names such as NUL. What needs a forked child killed part-way, a server
# frozen by SIGSTOP, a mount, or unzip as the independent reader stays Linux's.

find_package(GTest QUIET)
if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Debian's sources (libgtest-dev); they name their targets GTest::gtest and GTest::gtest_main too.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

set(tests ${PROJECT_SOURCE_DIR}/tests)

# The stand-in for the outside programs, built for Windows; and once more with
# the game client's version resource, as WoW.exe of the Windows demo
# installation (tests/support/demo_install.h).
add_library(qro_standin_objects OBJECT ${tests}/standin/standin.cpp)
target_link_libraries(qro_standin_objects PRIVATE nlohmann_json::nlohmann_json)
enable_language(RC)
add_executable(qro_standin $<TARGET_OBJECTS:qro_standin_objects>)
add_executable(qro_standin_game $<TARGET_OBJECTS:qro_standin_objects> ${tests}/standin/game_version.rc)
foreach(standin IN ITEMS qro_standin qro_standin_game)
  target_link_libraries(${standin} PRIVATE Threads::Threads ws2_32)
endforeach()

set(support_sources scratch.cpp pe_image.cpp fifo.cpp interruption.cpp standin.cpp mariadb_fixture.cpp installation.cpp
  ports_lock.cpp zip_fixture.cpp zip_headers.cpp demo_install.cpp mounts.cpp)
list(TRANSFORM support_sources PREPEND ${tests}/support/)
add_library(qro_test_support STATIC ${support_sources})
target_include_directories(qro_test_support PUBLIC ${tests})
target_link_libraries(qro_test_support PUBLIC qro_database qro_client qro_paths qro_settings qro_util fmt::fmt GTest::gtest
  PRIVATE PkgConfig::MINIZIP)
add_dependencies(qro_test_support qro_standin qro_standin_game)
target_compile_definitions(qro_test_support PRIVATE QRO_STANDIN_PATH="$<TARGET_FILE:qro_standin>"
  QRO_TEST_SUPPORT_DIR="${tests}/support")
# No StormLib here: the MPQ tests check the archives' bytes against those StormLib read back on Linux.
target_compile_definitions(qro_test_support PUBLIC QRO_WITHOUT_STORMLIB)

# MariaDB's four programs for the tests: one program under each name that hands
# over to the Linux wrappers beside it (Debian's MariaDB).
add_executable(qro_mariadb_handover ${tests}/support/mariadb/handover.cpp)
target_compile_options(qro_mariadb_handover PRIVATE -municode)
target_link_options(qro_mariadb_handover PRIVATE -municode)
target_compile_definitions(qro_mariadb_handover PRIVATE QRO_HANDOVER_SCRIPTS_DIR="${tests}/support/mariadb")
add_dependencies(qro_test_support qro_mariadb_handover)
target_compile_definitions(qro_test_support PRIVATE QRO_MARIADB_HANDOVER_PATH="$<TARGET_FILE:qro_mariadb_handover>")

# The child program of the platform tests.
add_executable(qro_win32_child ${tests}/platform/win32/child.cpp)
target_link_libraries(qro_win32_child PRIVATE qro_client qro_server)

set(QRO_WINDOWS_TEST_ENVIRONMENT WINEDEBUG=-all TZ=America/New_York)

# Wine takes its ANSI and OEM code pages from the locale: the tests named
# "*CodePage*" run again under three, French (1252 and 850), Russian (1251 and
# 866) and Japanese (932, two bytes a character for most). The locales are made
# in the build folder from the build machine's sources (Debian's locales package),
# the machine's own left as they are.
set(QRO_CODE_PAGE_LOCALES fr_FR ru_RU ja_JP)
set(QRO_LOCALES_DIR ${CMAKE_BINARY_DIR}/locales)
find_program(QRO_LOCALEDEF localedef)
set(QRO_CODE_PAGE_RUNS OFF)
if(QRO_LOCALEDEF AND EXISTS /usr/share/i18n/locales/ja_JP)
  set(QRO_CODE_PAGE_RUNS ON)
  set(locale_files)
  foreach(locale IN LISTS QRO_CODE_PAGE_LOCALES)
    set(made ${QRO_LOCALES_DIR}/${locale}.UTF-8/LC_CTYPE)
    # localedef ends with 1 for mere warnings, its locale made all the same.
    add_custom_command(OUTPUT ${made}
      COMMAND sh -c "mkdir -p '${QRO_LOCALES_DIR}' && { '${QRO_LOCALEDEF}' -i ${locale} -f UTF-8 '${QRO_LOCALES_DIR}/${locale}.UTF-8' >/dev/null || test -f '${made}'; }"
      VERBATIM)
    list(APPEND locale_files ${made})
  endforeach()
  add_custom_target(qro_code_page_locales ALL DEPENDS ${locale_files})
else()
  message(STATUS "Windows tests: no localedef or locale sources, the code-page runs are left out")
endif()

# The test sources build in batches, as on Linux (tests/CMakeLists.txt).
function(qro_windows_test_batches name)
  if(QRO_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QRO_UNITY_TESTS})
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# One test program from these test files (relative to tests/), linking the
# module its name gives (test_<module>), as on Linux.
function(qro_windows_test name)
  list(TRANSFORM ARGN PREPEND ${tests}/)
  add_executable(${name} ${ARGN})
  string(REGEX REPLACE "^test_" "qro_" module ${name})
  if(module STREQUAL "qro_main")
    set(module qro_app)
  elseif(module STREQUAL "qro_platform")
    set(module qro_platform qro_platform_desktop)
  elseif(module STREQUAL "qro_shared")
    set(module)
  endif()
  target_link_libraries(${name} PRIVATE qro_test_support ${module} GTest::gtest_main)
  qro_windows_test_batches(${name})
  target_compile_definitions(${name} PRIVATE QRO_WIN32_CHILD_PATH="$<TARGET_FILE:qro_win32_child>")
  add_dependencies(${name} qro_win32_child)
  add_test(NAME windows.${name} COMMAND ${name})
  set_tests_properties(windows.${name} PROPERTIES ENVIRONMENT "${QRO_WINDOWS_TEST_ENVIRONMENT}" TIMEOUT 600)
endfunction()

# The "*CodePage*" tests of these programs, once more under each locale.
function(qro_windows_code_page_runs)
  if(NOT QRO_CODE_PAGE_RUNS)
    return()
  endif()
  foreach(name IN LISTS ARGN)
    foreach(locale IN LISTS QRO_CODE_PAGE_LOCALES)
      add_test(NAME windows.${name}.${locale} COMMAND ${name} --gtest_filter=*CodePage*)
      set_tests_properties(windows.${name}.${locale} PROPERTIES TIMEOUT 600 ENVIRONMENT
        "${QRO_WINDOWS_TEST_ENVIRONMENT};LOCPATH=${QRO_LOCALES_DIR};LANG=${locale}.UTF-8;LC_ALL=${locale}.UTF-8")
    endforeach()
  endforeach()
endfunction()

qro_windows_test(test_platform platform/win32/process_test.cpp platform/win32/files_test.cpp
  platform/win32/system_test.cpp platform/win32/desktop_test.cpp)
qro_windows_test(test_shared shared/channel_test.cpp)
qro_windows_test(test_paths paths/paths_test.cpp)
qro_windows_test(test_settings settings/settings_test.cpp)
qro_windows_test(test_credentials credentials/credentials_test.cpp)
qro_windows_test(test_util util/text_json_test.cpp util/workers_test.cpp util/files_test.cpp util/time_test.cpp
  util/parallel_deflate_test.cpp)
qro_windows_test(test_mpq mpq/mpq_build_test.cpp)
qro_windows_test(test_client client/archives_test.cpp client/client_check_test.cpp client/configuration_test.cpp
  client/extraction_test.cpp client/game_start_test.cpp client/tools_test.cpp)
qro_windows_test(test_server server/config_generator_test.cpp server/end_reason_test.cpp
  server/settings_tables_test.cpp server/world_output_test.cpp)
qro_windows_test(test_patches patches/patches_test.cpp)
qro_windows_test(test_repair repair/files_manifest_test.cpp)
qro_windows_test(test_main main/command_line_test.cpp)
qro_windows_code_page_runs(test_platform test_client test_server test_database)

# The tests of the fixed ports run each program in a network namespace of its
# own (tests/netns/netns_run.cpp, built for the build machine), with a wine
# server of its own there: wine's server makes its programs' sockets, so a
# shared one would bind them all in its own namespace (tests/netns/wine_ports_run.sh).
# Where the system gives no namespace, CTest runs them one at a time.
include(${PROJECT_SOURCE_DIR}/cmake/test_netns.cmake)
find_program(QRO_HOST_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH)
set(QRO_NETNS_RUN ${CMAKE_BINARY_DIR}/qro_netns_run)
add_custom_command(OUTPUT ${QRO_NETNS_RUN}
  COMMAND ${QRO_HOST_CXX} -O1 -o ${QRO_NETNS_RUN} ${tests}/netns/netns_run.cpp
  DEPENDS ${tests}/netns/netns_run.cpp VERBATIM)
add_custom_target(qro_netns_run ALL DEPENDS ${QRO_NETNS_RUN})

# The whole folder's tests, one program per tier as on Linux (tests/CMakeLists.txt):
# its fast tests with QRO_TEST_TIER=fast, those of MariaDB's programs, and those of
# the fixed ports. The build machine's cache of prepared data folders is the
# build folder (as a Windows path).
function(qro_windows_test_folder folder)
  file(GLOB files CONFIGURE_DEPENDS ${tests}/${folder}/*_test.cpp)
  set(fast)
  set(mariadb)
  set(ports)
  foreach(file IN LISTS files)
    if(file MATCHES "ports_test\\.cpp$")
      list(APPEND ports ${file})
    elseif(file MATCHES "mariadb_test\\.cpp$")
      list(APPEND mariadb ${file})
    else()
      list(APPEND fast ${file})
    endif()
  endforeach()
  set(environment ${QRO_WINDOWS_TEST_ENVIRONMENT} "QRO_TEST_BIN_DIR=Z:${CMAKE_CURRENT_BINARY_DIR}")
  foreach(tier IN ITEMS fast mariadb ports)
    if(NOT ${tier})
      continue()
    endif()
    set(name test_${folder})
    if(NOT tier STREQUAL "fast")
      set(name test_${folder}_${tier})
    endif()
    add_executable(${name} ${${tier}})
    target_link_libraries(${name} PRIVATE qro_test_support qro_${folder} GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE QRO_WIN32_CHILD_PATH="$<TARGET_FILE:qro_win32_child>")
    qro_windows_test_batches(${name})
    set(tier_environment ${environment})
    if(tier STREQUAL "fast")
      list(APPEND tier_environment QRO_TEST_TIER=fast)
    endif()
    if(tier STREQUAL "ports")
      add_dependencies(${name} qro_netns_run)
      set(command ${QRO_NETNS_RUN} sh ${tests}/netns/wine_ports_run.sh ${QRO_WINE64} $<TARGET_FILE:${name}>)
      if(NOT QRO_TEST_NETNS)
        set(command ${QRO_WINE64} $<TARGET_FILE:${name}>)
      endif()
      # Each of their cases starts servers under wine, several times slower than
      # on Linux: the program runs in parts (GoogleTest's shards), side by side
      # in namespaces of their own, each within the limit beside a full load.
      set(shards 2)
      if(folder STREQUAL "orchestrator")
        set(shards 4)
      endif()
      math(EXPR last "${shards} - 1")
      foreach(shard RANGE ${last})
        set(test windows.${name}.${shard})
        add_test(NAME ${test} COMMAND ${command})
        set_tests_properties(${test} PROPERTIES TIMEOUT 900 ENVIRONMENT
          "${tier_environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
        if(NOT QRO_TEST_NETNS)
          set_tests_properties(${test} PROPERTIES RESOURCE_LOCK local_ports)
        endif()
      endforeach()
    else()
      add_test(NAME windows.${name} COMMAND ${name})
      set_tests_properties(windows.${name} PROPERTIES ENVIRONMENT "${tier_environment}" TIMEOUT 900)
    endif()
  endforeach()
endfunction()

foreach(folder IN ITEMS database backup orchestrator)
  qro_windows_test_folder(${folder})
endforeach()
