# The tests of the Windows build: the platform layer's own (tests/platform/win32)
# and those of the modules built here. Run under wine when cross-built (one
# CTest test per program).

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

add_library(qro_test_support STATIC ${tests}/support/scratch.cpp ${tests}/support/pe_image.cpp
  ${tests}/support/fifo.cpp ${tests}/support/interruption.cpp ${tests}/support/standin.cpp)
target_include_directories(qro_test_support PUBLIC ${tests})
target_link_libraries(qro_test_support PUBLIC qro_core GTest::gtest)
add_dependencies(qro_test_support qro_standin)
target_compile_definitions(qro_test_support PRIVATE QRO_STANDIN_PATH="$<TARGET_FILE:qro_standin>")
if(NOT (STORMLIB_INCLUDE_DIR AND STORMLIB_LIBRARY))
  # The MPQ tests then check the archives' bytes against those StormLib read back on Linux.
  target_compile_definitions(qro_test_support PUBLIC QRO_WITHOUT_STORMLIB)
endif()

# The child program of the platform tests.
add_executable(qro_win32_child ${tests}/platform/win32/child.cpp)
target_link_libraries(qro_win32_child PRIVATE qro_core)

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

# One test program from these test files (relative to tests/).
function(qro_windows_test name)
  list(TRANSFORM ARGN PREPEND ${tests}/)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE qro_test_support GTest::gtest_main)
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
qro_windows_test(test_database database/mariadb_paths_test.cpp)
qro_windows_test(test_main main/command_line_test.cpp)
target_link_libraries(test_main PRIVATE qro_command_line)
qro_windows_code_page_runs(test_platform test_client test_server test_database)
