# The build's own guards, on a small tree built by the rules of src/
# (cmake/modules.cmake) with the real shared/result.h: clean, it builds; each
# fault fails the build and is named.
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
add_library(qro_ui STATIC ui/page.cpp)
target_include_directories(qro_ui PUBLIC \${CMAKE_CURRENT_SOURCE_DIR})
")
set(page_base "#include \"shared/result.h\"
qro::Result<int> parse(int v) { return v; }
int page() { return parse(1).value_or(0); }
")

# name | line added to ui/page.cpp (";" written "SEMICOLON") | expected: "pass", or what the failure names
set(cases
  "clean||pass"
  "a dropped Result|void dropped() { parse(2)SEMICOLON }|ignoring returned value"
  "a meant drop|void meant() { (void)parse(2)SEMICOLON }|pass"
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
