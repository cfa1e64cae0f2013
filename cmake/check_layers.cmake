# Fails when a file of src/ includes a header its module may not use.
# Run as: cmake -DSRC=<src folder> -P check_layers.cmake
#
# Every include form counts: "x/y.h", <x/y.h>, paths relative to the file
# ("../x/y.h", "y.h" beside it), spelled in any way that names the same file
# ("x//y.h", "./x/y.h", "x\\y.h", a comment before the name), and #include_next.
# A header that is not under SRC (the standard library, ImGui, fmt …) is not
# looked at, but for ImGui's internals, which one file of the window alone
# includes: those are known by their file name, whatever folder is written
# before it (<imgui/imgui_internal.h>). An include whose name a macro gives
# cannot be checked, and is refused.
#
# What a module may include is an allow-list of paths under src/: a folder
# ("shared/") allows all of it, a file allows that header alone. A module may
# always include its own headers.

# The layers, from the bottom up: each may use those below it. The shared
# headers stand on the standard library alone: the result type
# (shared/result.h) is every module's; the plain records (shared/records.h)
# every module's above the platform; the rest of shared/ every module's from
# the services up.
set(foundation shared/result.h shared/records.h platform/ paths/ util/ settings/ credentials/)
set(services database/ server/ client/ repair/ diagnostic/ backup/ patches/ mpq/ addons/)

set(allow_platform shared/result.h platform/)
foreach(m paths util settings credentials)
  set(allow_${m} ${foundation})
endforeach()
set(allow_shared "")
foreach(m database server client repair diagnostic backup patches mpq addons)
  set(allow_${m} ${foundation} shared/ ${services})
endforeach()
set(allow_orchestrator ${foundation} shared/ ${services} orchestrator/)

# The window reads the status and sends commands; it calls no service. Besides
# those two headers, the plain records and the settings record, it uses only
# pure helpers, and the desktop's pickers, file manager and screen size itself.
# This check keeps the include text; the link keeps the calls: the window's
# library links only qro_window_interface, which holds the .cpp files of these
# helpers (src/CMakeLists.txt) over the platform's text (qro_platform_text) and
# desktop (qro_platform_desktop), never the rest of the platform; the window's
# link check fails on any other.
set(allow_ui
  orchestrator/command.h
  orchestrator/command_rules.h  # when a command may run: the window greys by the orchestrator's rules
  orchestrator/status.h
  shared/
  settings/settings.h        # the record; its reading and writing are the orchestrator's
  # pure helpers
  util/text.h                # trimming, first characters
  util/sizes.h               # format_size
  platform/utf8.h            # text of paths and cells (qro_platform_text)
  database/sql_text.h        # the read-statement test, a deletion's statement shown before it is confirmed
  database/account_rules.h   # the account form's rule
  database/bot_count.h       # make_random_bot_count_overrides
  server/settings_tables.h   # the settings the editor shows
  client/client_rules.h      # format_client_version, client_problem
  backup/backup_names.h      # backups_dir, the manual label
  addons/addon_names.h       # addon_folder_name
  # the window's own system services (qro_platform_desktop)
  platform/desktop.h         # pickers and the file manager
  platform/display.h         # the screen
)

# The one file that may include ImGui's internals (imgui_internal.h).
set(imgui_internals_file ui/imgui_internals.cpp)

# Inside the window, every page's state (ui/app.h) is for the application
# object, its runner and the entry alone: a page includes the shell (ui/shell.h).
set(app_header_users ui/app.cpp ui/window_runner.h ui/window_runner.cpp ui/already_open.cpp)

# The entry puts everything together.
set(allow_main ${foundation} shared/ ${services} orchestrator/ ui/)

get_filename_component(SRC "${SRC}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(faults "")
foreach(f IN LISTS files)
  string(REGEX MATCH "^[^/]+" module ${f})
  if(NOT DEFINED allow_${module})
    string(APPEND faults "\n  ${f}: module '${module}' has no layer")
    continue()
  endif()
  get_filename_component(dir ${SRC}/${f} DIRECTORY)
  file(STRINGS ${SRC}/${f} includes REGEX "^[ \t]*#[ \t]*(include|include_next|import)([^a-z_]|$)")
  foreach(line IN LISTS includes)
    # A comment may stand between the directive and the name.
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " line "${line}")
    if(NOT line MATCHES "^[ \t]*#[ \t]*(include|include_next|import)[ \t]*([\"<])([^\">]+)[\">]")
      string(APPEND faults "\n  ${f}: an include whose name the check cannot read (${line})")
      continue()
    endif()
    set(quoted FALSE)
    if(CMAKE_MATCH_2 STREQUAL "\"")
      set(quoted TRUE)
    endif()
    set(header "${CMAKE_MATCH_3}")
    string(REPLACE "\\" "/" header "${header}")
    # Quotes look beside the file first, then on the include path (src/);
    # angle brackets only on the include path.
    set(path "")
    if(quoted AND EXISTS ${dir}/${header} AND NOT IS_DIRECTORY ${dir}/${header})
      get_filename_component(path ${dir}/${header} ABSOLUTE)
    elseif(EXISTS ${SRC}/${header} AND NOT IS_DIRECTORY ${SRC}/${header})
      get_filename_component(path ${SRC}/${header} ABSOLUTE)
    endif()
    if(path STREQUAL "")
      # ImGui's internals change from one version to the next: one file uses them.
      get_filename_component(name "${header}" NAME)
      if(name STREQUAL "imgui_internal.h" AND NOT f STREQUAL "${imgui_internals_file}")
        string(APPEND faults "\n  ${f} includes imgui_internal.h (ImGui's internals: ${imgui_internals_file} alone)")
      endif()
      continue()  # a header of a library
    endif()
    file(RELATIVE_PATH target ${SRC} ${path})
    if(target MATCHES "^\\.\\./")
      continue()  # outside src
    endif()
    string(REGEX MATCH "^[^/]+" target_module "${target}")
    set(allowed FALSE)
    if(target_module STREQUAL module)
      set(allowed TRUE)
    endif()
    foreach(entry IN LISTS allow_${module})
      if(entry MATCHES "/$")
        string(FIND "${target}" "${entry}" at)
        if(at EQUAL 0)
          set(allowed TRUE)
        endif()
      elseif(target STREQUAL entry)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      string(APPEND faults "\n  ${f} includes ${header} (${target}, not allowed in ${module})")
    elseif(module STREQUAL "ui" AND target STREQUAL "ui/app.h")
      list(FIND app_header_users ${f} user)
      if(user EQUAL -1)
        string(APPEND faults "\n  ${f} includes ${header} (every page's state: a page includes ui/shell.h)")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes outside a module's allow-list:${faults}")
endif()
