# The table of command rules (orchestrator/command_rules.h) as the build keeps
# it: the real header compiles; a copy with a command that has no row, a new
# command without one, a command with two rows, or a notice without a page does
# not, and the refusal names the command or the rule.
# Run as: cmake -DSRC=<src> -DCXX=<compiler> -DWORK=<scratch folder> -P command_rules_test.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/judge_case.cmake)

set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
file(READ ${SRC}/orchestrator/command_rules.h rules_base)
file(READ ${SRC}/orchestrator/command.h command_base)
file(WRITE ${tree}/check.cpp "#include \"orchestrator/command_rules.h\"\nint main() { return 0; }\n")

# The text each case replaces must be there, or the case would test nothing.
function(replace_once text from to out)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The header no longer holds: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(kill_row "    row<Command::KillGame>(kNoPage),\n")
set(quit_row "    row<Command::Quit>(kNoPage),\n")
set(account_row "row<Command::DeleteAccount>(NoticePage::Accounts,")
set(variant_end "DeleteRow, InsertRow>")
set(quit_struct "    struct Quit {\n")

# name | the file changed | what is replaced | by what | expected: "pass", or what the failure names
set(cases "clean|rules|||pass")
list(APPEND cases "a command without its row|rules|${kill_row}||OneRow<qro::orchestrator::Command::KillGame>")
list(APPEND cases "a command with two rows|rules|${quit_row}|${quit_row}${quit_row}|OneRow<qro::orchestrator::Command::Quit>")
list(APPEND cases "a refusal in words without its page|rules|${account_row}|row<Command::DeleteAccount>(kNoPage,|a row that refuses with a notice needs its page")
list(APPEND cases "a new command without a row|command|${variant_end}|DeleteRow, InsertRow, Extra>|OneRow<qro::orchestrator::Command::Extra>")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 changed)
  list(GET fields 2 from)
  list(GET fields 3 to)
  list(GET fields 4 expected)
  set(rules "${rules_base}")
  set(command "${command_base}")
  if(NOT from STREQUAL "")
    if(changed STREQUAL "rules")
      replace_once("${rules}" "${from}" "${to}" rules)
    else()
      replace_once("${command}" "${from}" "${to}" command)
      replace_once("${command}" "${quit_struct}" "    struct Extra {\n        friend bool operator==(const Extra&, const Extra&) = default;\n    };\n${quit_struct}" command)
    endif()
  endif()
  # The copies shadow the real headers: the tree comes first on the include path.
  file(WRITE ${tree}/orchestrator/command_rules.h "${rules}")
  file(WRITE ${tree}/orchestrator/command.h "${command}")
  execute_process(COMMAND ${CXX} -std=c++23 -fsyntax-only -I${tree} -I${SRC} ${tree}/check.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  qro_judge_case("${name}" "${expected}" "${result}" "${out}" compiled)
endforeach()
if(failures)
  message(FATAL_ERROR "Command rule cases:${failures}")
endif()
