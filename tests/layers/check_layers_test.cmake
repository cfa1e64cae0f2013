# The layer check on a small tree of modules: clean, it passes; each include
# form that reaches above its module, whatever its spelling, shared/ leaning on
# another module, a service included
# by the window, ImGui's internals outside their one file, and every page's
# state included by a page, fail it and are named.
# Run as: cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/judge_case.cmake)

set(base_files
  "platform/p.h|"
  "util/text.h|"
  "util/text.cpp|#include \"util/text.h\"\n#include \"platform/p.h\"\n#include <vector>\n"
  "shared/records.h|"
  "shared/channel.h|"
  "database/mariadb.h|#include \"shared/records.h\"\n"
  "database/sql_text.h|"
  "database/x.cpp|#include \"database/mariadb.h\"\n#include \"x_private.h\"\n"
  "database/x_private.h|"
  "orchestrator/status.h|#include \"shared/records.h\"\n"
  "orchestrator/command.h|"
  "orchestrator/main_loop.h|#include \"database/mariadb.h\"\n"
  "ui/shell.h|#include \"orchestrator/status.h\"\n#include <shared/records.h>\n#include \"database/sql_text.h\"\n"
  "ui/app.h|#include \"shell.h\"\n"
  "ui/app.cpp|#include \"ui/app.h\"\n"
  "ui/page.cpp|#include \"shell.h\"\n#include <imgui.h>\n"
  "ui/imgui_internals.cpp|#include <imgui_internal.h>\n"
  "main/entry.cpp|#include \"ui/app.h\"\n#include \"orchestrator/main_loop.h\"\n"
)

# name | file | added line | expected: "pass", or what the failure names
set(cases
  "clean|||pass"
  "relative path upwards|database/x.cpp|#include \"../orchestrator/status.h\"|database/x.cpp includes ../orchestrator/status.h"
  "angle brackets upwards|util/text.cpp|#include <ui/app.h>|util/text.cpp includes ui/app.h"
  "plain path upwards|database/x.cpp|#include \"orchestrator/status.h\"|database/x.cpp includes orchestrator/status.h"
  "spaced directive|util/text.cpp|#  include \"shared/channel.h\"|util/text.cpp includes shared/channel.h"
  "the plain records below shared|util/text.cpp|#include \"shared/records.h\"|pass"
  "a service in the window|ui/page.cpp|#include \"database/mariadb.h\"|ui/page.cpp includes database/mariadb.h"
  "the orchestrator's loop in the window|ui/page.cpp|#include <orchestrator/main_loop.h>|ui/page.cpp includes orchestrator/main_loop.h"
  "the window's allow-list|ui/page.cpp|#include <orchestrator/command.h>|pass"
  "ImGui's internals outside their one file|ui/page.cpp|#include <imgui_internal.h>|ui/page.cpp includes imgui_internal.h"
  "ImGui's internals through their folder|ui/page.cpp|#include <imgui/imgui_internal.h>|ui/page.cpp includes imgui_internal.h"
  "ImGui's internals spelled as a path|ui/shell.h|#include \"../imgui//imgui_internal.h\"|ui/shell.h includes imgui_internal.h"
  "ImGui's internals through their folder in their one file|ui/imgui_internals.cpp|#include <imgui/imgui_internal.h>|pass"
  "a doubled slash upwards|database/x.cpp|#include \"orchestrator//status.h\"|database/x.cpp includes orchestrator//status.h (orchestrator/status.h"
  "a comment before the name|util/text.cpp|#include /* words */ <ui/app.h>|util/text.cpp includes ui/app.h"
  "the next file of that name|util/text.cpp|#include_next <ui/app.h>|util/text.cpp includes ui/app.h"
  "a name a macro gives|ui/page.cpp|#include QRO_HEADER|ui/page.cpp: an include whose name the check cannot read"
  "every page's state in a page|ui/page.cpp|#include \"app.h\"|ui/page.cpp includes app.h (every page's state"
  "the platform in shared|shared/channel.h|#include \"platform/p.h\"|shared/channel.h includes platform/p.h"
  "the foundation in shared|shared/channel.h|#include <util/text.h>|shared/channel.h includes util/text.h"
  "a folder of no layer|tools/t.cpp||module 'tools' has no layer"
)

set(failures "")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 added)
  list(GET fields 3 expected)
  math(EXPR n "${n} + 1")
  set(tree ${WORK}/case-${n})
  file(REMOVE_RECURSE ${tree})
  foreach(entry IN LISTS base_files)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} path)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${entry}" ${start} -1 text)
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE ${tree}/${path} "${text}")
  endforeach()
  if(NOT file STREQUAL "")
    file(APPEND ${tree}/${file} "${added}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  qro_judge_case("${name}" "${expected}" "${result}" "${out}" passed)
endforeach()
if(failures)
  message(FATAL_ERROR "Layer check cases:${failures}")
endif()
