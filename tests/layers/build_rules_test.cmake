# The build's own guards, on a small tree built by the rules of src/
# (cmake/modules.cmake) with the real shared/result.h: a service, the window's
# interface, the window linked to that alone and kept by the link check, and the
# program that links them all. Clean, it builds; each fault fails the build and
# is named.
# Run as: cmake -DSRC=<src> -DRULES=<modules.cmake> -DCXX=<compiler> -DGENERATOR=<generator>
#               -DWORK=<scratch folder> -P build_rules_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/judge_case.cmake)

set(tree ${WORK}/tree)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SRC}/shared/result.h DESTINATION ${tree}/shared)
file(WRITE ${tree}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(rules_cases CXX)
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
include(${RULES})
add_library(qro_shared INTERFACE)
target_include_directories(qro_shared INTERFACE \${CMAKE_CURRENT_SOURCE_DIR})
add_library(qro_paths STATIC paths/paths.cpp)
target_link_libraries(qro_paths PUBLIC qro_shared)
add_library(qro_window_interface STATIC orchestrator/status.cpp)
target_link_libraries(qro_window_interface PUBLIC qro_shared)
add_library(qro_ui STATIC ui/page.cpp)
target_link_libraries(qro_ui PUBLIC qro_window_interface)
qro_window_link_check(qro_ui)
add_executable(program main/main.cpp)
target_link_libraries(program PRIVATE qro_ui qro_paths)
")
file(WRITE ${tree}/paths/paths.cpp "namespace qro::paths { int list_install_components() { return 2; } }\n")
file(WRITE ${tree}/orchestrator/status.cpp "namespace qro::orchestrator { int status_word() { return 1; } }\n")
file(WRITE ${tree}/main/main.cpp "int page();\nint main() { return page(); }\n")
set(page_base "#include \"shared/result.h\"
namespace qro::orchestrator { int status_word(); }
qro::Result<int> parse(int v) { return v; }
int page() { return parse(qro::orchestrator::status_word()).value_or(0); }
")

# name | line added to ui/page.cpp (";" written "SEMICOLON") | expected: "pass", or what the failure names
set(cases
  "clean||pass"
  "a dropped Result|void dropped() { parse(2)SEMICOLON }|ignoring returned value"
  "a meant drop|void meant() { (void)parse(2)SEMICOLON }|pass"
  "a dropped Result with a typed error|qro::Result<int, int> count(int v) { return vSEMICOLON } void dropped() { count(2)SEMICOLON }|ignoring returned value"
  "a value tried in one line|qro::Result<int> twice(int v) { QRO_TRY_ASSIGN(const int got, parse(v))SEMICOLON return 2 * gotSEMICOLON }|pass"
  "a service called from the window, declared by hand|namespace qro::paths { int list_install_components()SEMICOLON } int home() { return qro::paths::list_install_components()SEMICOLON }|undefined reference to `qro::paths::list_install_components"
)

file(WRITE ${tree}/ui/page.cpp "${page_base}")
execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -S ${tree} -B ${build}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The small tree does not configure:\n${out}")
endif()

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 added)
  list(GET fields 2 expected)
  string(REPLACE "SEMICOLON" ";" added "${added}")
  file(WRITE ${tree}/ui/page.cpp "${page_base}${added}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  qro_judge_case("${name}" "${expected}" "${result}" "${out}" built)
endforeach()
if(failures)
  message(FATAL_ERROR "Build rule cases:${failures}")
endif()
