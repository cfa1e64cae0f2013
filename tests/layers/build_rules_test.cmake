# The build's own guards, on a small tree built by the rules of src/
# (cmake/modules.cmake) with the real shared/result.h: a service, the platform
# split as in src/ (the system, and the desktop part the window may call, which
# starts its pickers through the system), the window's interface, the window
# linked to that alone and kept by the link check (which lets it call, of the
# outside libraries, only what cmake/window_calls.cmake lists), and the program
# that links them all; beside them, a step of the orchestrator compiled
# with a copy of the real status record (orchestrator/status.h and .cpp), whose
# owned fields only their setters write and publish, a holder of servers
# compiled with the real platform/process.h, which takes each spawn in the
# expression that made it, and the settings record with the list of its fields
# (settings/settings_fields.h). Clean, it builds; each fault fails the build and
# is named. With the MinGW-w64 toolchain given, the window's part is built for
# Windows too, where the link check knows the system's calls by their import names.
# Run as: cmake -DSRC=<src> -DRULES=<modules.cmake> -DCXX=<compiler> -DGENERATOR=<generator>
#               [-DWINDOWS_TOOLCHAIN=<mingw-w64.cmake>] -DWORK=<scratch folder> -P build_rules_test.cmake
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
add_library(qro_platform STATIC platform/system.cpp)
target_link_libraries(qro_platform PUBLIC qro_shared)
add_library(qro_platform_desktop STATIC platform/desktop.cpp)
target_link_libraries(qro_platform_desktop PUBLIC qro_shared PRIVATE qro_platform)
add_library(qro_paths STATIC paths/paths.cpp)
target_link_libraries(qro_paths PUBLIC qro_shared qro_platform)
add_library(qro_window_interface STATIC orchestrator/status.cpp)
target_link_libraries(qro_window_interface PUBLIC qro_shared qro_platform_desktop)
add_library(qro_ui STATIC ui/page.cpp)
target_link_libraries(qro_ui PUBLIC qro_window_interface)
qro_window_link_check(qro_ui INTERFACE qro_window_interface PLATFORM qro_platform_desktop)
add_executable(program main/main.cpp)
target_link_libraries(program PRIVATE qro_ui qro_paths)
if(WIN32)
  return()
endif()
add_library(owner OBJECT real/orchestrator/status.cpp owner/owner.cpp owner/holder.cpp)
target_include_directories(owner PRIVATE \${CMAKE_CURRENT_SOURCE_DIR}/real ${SRC})
add_library(fields OBJECT real/settings/fields.cpp)
target_include_directories(fields PRIVATE \${CMAKE_CURRENT_SOURCE_DIR}/real \${CMAKE_CURRENT_SOURCE_DIR})
")
file(READ ${SRC}/orchestrator/status.h status_h_base)
file(COPY ${SRC}/orchestrator/status.cpp DESTINATION ${tree}/real/orchestrator)
file(READ ${SRC}/settings/settings.h settings_h_base)
file(READ ${SRC}/settings/settings_fields.h settings_fields_h_base)
file(WRITE ${tree}/real/settings/fields.cpp "#include \"settings/settings_fields.h\"\n")
set(owner_base "#include \"orchestrator/status.h\"
using namespace qro::orchestrator;
void step(OwnedStatus& status) {
    set_status(status, Phase::Verifying, \"v\", 0.1f);
    status.shared().with_lock([](DirectFields& s) { s.db_ok = true; });
}
")
set(holder_base "#include \"platform/process.h\"
using namespace qro;
using platform::Child;
using platform::Spawned;
Result<Spawned<Child>> spawn_server() { return std::unexpected(std::string(\"absent\")); }
struct Held { Child server; };
Result<void> hold_server(Held& held, Result<Spawned<Child>> spawned) {
    QRO_TRY(spawned);
    held.server = std::move(*spawned).take();
    return {};
}
Result<void> start(Held& held) { return hold_server(held, spawn_server()); }
")
file(WRITE ${tree}/platform/system.cpp "namespace qro::platform {
int spawn(int program) { return program; }
int write_file(int bytes) { return bytes; }
}
")
file(WRITE ${tree}/platform/desktop.cpp "namespace qro::platform {
int spawn(int program);
int show_picker() { return spawn(4); }
}
")
file(WRITE ${tree}/paths/paths.cpp "namespace qro::paths { int list_install_components() { return 2; } }\n")
file(WRITE ${tree}/orchestrator/status.cpp "namespace qro::orchestrator { int status_word() { return 1; } }\n")
file(WRITE ${tree}/main/main.cpp "int page();\nint main() { return page(); }\n")
set(page_base "#include \"shared/result.h\"
#include <optional>
namespace qro::orchestrator { int status_word(); }
namespace qro::platform { int show_picker(); }
qro::Result<int> parse(int v) { return v; }
int page() { return parse(qro::orchestrator::status_word() + qro::platform::show_picker()).value_or(0); }
")

# The calls no deny-list named: each is refused because the window's list
# lacks it (one build: the check names them all).
set(system_reached "#include <cstdio>\n#include <cstdlib>\n#include <dlfcn.h>\n#include <signal.h>\n#include <unistd.h>
extern \"C\" int stbi_write_png(const char*, int, int, int, const void*, int)SEMICOLON
namespace ImGui { void SaveIniSettingsToDisk(const char*)SEMICOLON void LogToFile(int, const char*)SEMICOLON }
long doors(char* name) {
    ImGui::SaveIniSettingsToDisk(name)SEMICOLON ImGui::LogToFile(-1, name)SEMICOLON
    return stbi_write_png(name, 1, 1, 4, name, 4) + (std::tmpfile() != nullptr) + mkstemp(name) + syscall(39) +
           (dlsym(RTLD_DEFAULT, name) != nullptr) + kill(1, 0)SEMICOLON
}")
set(system_reached_named "")
foreach(call IN ITEMS "ImGui::SaveIniSettingsToDisk(char const*)" "ImGui::LogToFile(int, char const*)" stbi_write_png
        tmpfile mkstemp syscall dlsym kill)
  list(APPEND system_reached_named "page.cpp.o: ${call}")
endforeach()
list(JOIN system_reached_named "&&" system_reached_named)

# name | file | what changes in it: a line added, or "old=>new" | expected: "pass", or what the failure names
# (";" written "SEMICOLON")
set(cases
  "clean|||pass"
  "a dropped Result|ui/page.cpp|void dropped() { parse(2)SEMICOLON }|ignoring returned value"
  "a meant drop|ui/page.cpp|void meant() { (void)parse(2)SEMICOLON }|pass"
  "a dropped Result with a typed error|ui/page.cpp|qro::Result<int, int> count(int v) { return vSEMICOLON } void dropped() { count(2)SEMICOLON }|ignoring returned value"
  "a dropped failure text|ui/page.cpp|[[nodiscard]] std::optional<std::string> refusal(int v) { return v ? std::nullopt : std::optional<std::string>(\"non\")SEMICOLON } void dropped() { refusal(2)SEMICOLON }|ignoring return value of 'std::optional"
  "a value tried in one line|ui/page.cpp|qro::Result<int> twice(int v) { QRO_TRY_ASSIGN(const int got, parse(v))SEMICOLON return 2 * gotSEMICOLON }|pass"
  "a service called from the window, declared by hand|ui/page.cpp|namespace qro::paths { int list_install_components()SEMICOLON } int home() { return qro::paths::list_install_components()SEMICOLON }|page.cpp.o: qro::paths::list_install_components()"
  "a process started from the window, declared by hand|ui/page.cpp|namespace qro::platform { int spawn(int)SEMICOLON } int run() { return qro::platform::spawn(1)SEMICOLON }|page.cpp.o: qro::platform::spawn(int)"
  "a file written from the window, declared by hand|ui/page.cpp|namespace qro::platform { int write_file(int)SEMICOLON } int save() { return qro::platform::write_file(1)SEMICOLON }|page.cpp.o: qro::platform::write_file(int)"
  "a file written from the window through a stream|ui/page.cpp|#include <fstream>\nvoid save() { std::ofstream out(\"x\")SEMICOLON }|page.cpp.o: std::basic_ofstream<char"
  "a file opened from the window through the C library|ui/page.cpp|#include <cstdio>\nvoid save() { std::fclose(std::fopen(\"x\", \"w\"))SEMICOLON }|page.cpp.o: fopen"
  "a folder removed from the window|ui/page.cpp|#include <filesystem>\nvoid wipe() { std::error_code eSEMICOLON std::filesystem::remove_all(\"x\", e)SEMICOLON }|page.cpp.o: std::filesystem::remove_all("
  "a folder made from the window|ui/page.cpp|#include <filesystem>\nvoid make() { std::error_code eSEMICOLON std::filesystem::create_directories(\"x\", e)SEMICOLON }|page.cpp.o: std::filesystem::create_directories("
  "a process spawned from the window|ui/page.cpp|#include <spawn.h>\nint run() { pid_t pSEMICOLON return posix_spawnp(&p, \"sh\", nullptr, nullptr, nullptr, nullptr)SEMICOLON }|page.cpp.o: posix_spawnp"
  "a shell run from the window|ui/page.cpp|#include <cstdlib>\nint run() { return std::system(\"sh\")SEMICOLON }|page.cpp.o: system"
  "a process forked from the window|ui/page.cpp|#include <unistd.h>\nint run() { return fork()SEMICOLON }|page.cpp.o: fork"
  "the system and the libraries' own files reached from the window|ui/page.cpp|${system_reached}|${system_reached_named}"
  "the published phase written through the owner's record|owner/owner.cpp|void phase(OwnedStatus& o) { o.shared().with_lock([](auto& s) { s.phase = Phase::ReadySEMICOLON })SEMICOLON }|DirectFields' has no member named 'phase'"
  "the owner's record replaced|owner/owner.cpp|void replace(OwnedStatus& o) { o.shared() = DirectStatus()SEMICOLON }|discards qualifiers"
  "the whole record reached through the owner's|owner/owner.cpp|void whole(OwnedStatus& o) { o.shared().handle_.with_lock([](SharedStatus& s) { s.phase = Phase::ReadySEMICOLON })SEMICOLON }|handle_' is private within this context"
  "the owned fields reached by a struct of one's own|owner/owner.cpp|namespace qro::orchestrator { struct OwnedStatusSetters { static void of(OwnedStatus& o) { o.fields_.shown.phase = Phase::ReadySEMICOLON } }SEMICOLON }|fields_' is private within this context"
  "the owner's record replaced whole|owner/owner.cpp|void swap_in(OwnedStatus& o) { o = OwnedStatus(StatusHandle{})SEMICOLON }|use of deleted function 'qro::orchestrator::OwnedStatus& qro::orchestrator::OwnedStatus::operator=(qro::orchestrator::OwnedStatus&&)"
  "a publication of one's own|owner/owner.cpp|void mine(OwnedStatus& o) { o.publish()SEMICOLON }|publish(NewReport) const' is private within this context"
  "a spawned server kept for a later hold|owner/holder.cpp|Result<void> later(Held& h, bool quit) { auto s = spawn_server()SEMICOLON if (quit) return {}SEMICOLON return hold_server(h, std::move(s))SEMICOLON }|qro::Result<qro::platform::Spawned<qro::platform::Child> >"
  "a spawned server moved to a place of one's own|owner/holder.cpp|void mine() { auto s = spawn_server()SEMICOLON if (s) { Spawned<Child> kept = std::move(*s)SEMICOLON } }|use of deleted function"
  "an owned field that is not published|real/orchestrator/status.h|OwnedFields shownSEMICOLON=>OwnedFields shownSEMICOLON bool unpublished = falseSEMICOLON|only 2 names provided for structured binding"
  "a settings field the file's list leaves out|real/settings/settings.h|bool dxvk = falseSEMICOLON=>bool dxvk = falseSEMICOLON bool unlisted = falseSEMICOLON|a field of Settings is left out of its list, or listed twice"
  "a settings field listed twice|real/settings/settings_fields.h|field(\"dxvk\", &Settings::dxvk)=>field(\"dxvk\", &Settings::ambrelfixes)|a field of Settings is left out of its list, or listed twice"
)

# Each file's text in the clean tree.
set(base_ui/page.cpp "${page_base}")
set(base_owner/owner.cpp "${owner_base}")
set(base_real/orchestrator/status.h "${status_h_base}")
set(base_real/settings/settings.h "${settings_h_base}")
set(base_real/settings/settings_fields.h "${settings_fields_h_base}")
set(base_owner/holder.cpp "${holder_base}")
set(changed ui/page.cpp owner/owner.cpp real/orchestrator/status.h real/settings/settings.h real/settings/settings_fields.h
    owner/holder.cpp)
foreach(f IN LISTS changed)
  file(WRITE ${tree}/${f} "${base_${f}}")
endforeach()
# Builds the small tree in `build_dir` (configured with the given options) once
# per case of the list named `cases_var`, each file as the case has it.
function(build_cases build_dir cases_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} ${ARGN} -S ${tree} -B ${build_dir}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The small tree does not configure:\n${out}")
  endif()
  foreach(case IN LISTS ${cases_var})
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 file)
    list(GET fields 2 change)
    list(GET fields 3 expected)
    string(REPLACE "SEMICOLON" ";" change "${change}")
    foreach(f IN LISTS changed)
      set(text "${base_${f}}")
      if(f STREQUAL file)
        string(FIND "${change}" "=>" at)
        if(at EQUAL -1)
          string(APPEND text "${change}\n")
        else()
          string(SUBSTRING "${change}" 0 ${at} old)
          math(EXPR at "${at} + 2")
          string(SUBSTRING "${change}" ${at} -1 new)
          string(FIND "${text}" "${old}" found)
          if(found EQUAL -1)
            message(FATAL_ERROR "${name}: ${file} holds no \"${old}\"")
          endif()
          string(REPLACE "${old}" "${new}" text "${text}")
        endif()
      endif()
      file(READ ${tree}/${f} now)
      if(NOT now STREQUAL text)
        file(WRITE ${tree}/${f} "${text}")
      endif()
    endforeach()
    # The compiler's messages in plain quotes, whatever the locale.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CMAKE_COMMAND} --build ${build_dir}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    qro_judge_case("${name}" "${expected}" "${result}" "${out}" built)
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(failures "")
build_cases(${build} cases -DCMAKE_CXX_COMPILER=${CXX})

# The window for Windows: what MinGW's C runtime, the C++ library and the system
# offer there is refused as on Linux, the system's calls by their import names.
set(windows_reached "#include <cstdio>\n#include <fstream>\n#include <windows.h>\n#include <shellapi.h>
namespace qro::paths { int list_install_components()SEMICOLON }
int doors() {
    std::fclose(_wfopen(L\"x\", L\"w\"))SEMICOLON
    std::ofstream out(L\"x\")SEMICOLON
    ShellExecuteW(nullptr, L\"open\", L\"x\", nullptr, nullptr, SW_SHOW)SEMICOLON
    return qro::paths::list_install_components()SEMICOLON
}")
set(windows_cases
  "clean, for Windows|||pass"
  "the system, a file stream and a service reached from the window, for Windows|ui/page.cpp|${windows_reached}|page.cpp.obj: _wfopen&&page.cpp.obj: std::basic_ofstream<char&&page.cpp.obj: ShellExecuteW&&page.cpp.obj: qro::paths::list_install_components()"
)
if(WINDOWS_TOOLCHAIN)
  build_cases(${WORK}/build-windows windows_cases -DCMAKE_TOOLCHAIN_FILE=${WINDOWS_TOOLCHAIN})
else()
  message(STATUS "No MinGW-w64: the window's link check for Windows is not tried")
endif()
if(failures)
  message(FATAL_ERROR "Build rule cases:${failures}")
endif()
