# Fails when an object of the archive calls the system to write a file, make or
# remove a folder, or start a process, by any road the link check cannot close:
# the C library's and the C++ library's own functions (a stream on a file,
# std::filesystem's changes, fopen, posix_spawn, system …), which every program
# links. The window's platform library does these for it.
# Run as: cmake -DNM=<nm> -DARCHIVE=<archive> -DOUT=<stamp file> -P system_doors.cmake
cmake_minimum_required(VERSION 3.20)

set(doors
  # files opened or changed
  "^(fopen|fopen64|freopen|freopen64|open|open64|openat|openat64|__open_2|__open64_2|__openat_2|__openat64_2|creat|creat64)$"
  "^(mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat|renameat2|remove|truncate|truncate64|link|linkat|symlink|symlinkat|chmod|fchmodat)$"
  "^(_wfopen|_wfreopen|_wopen|_wmkdir|_wrmdir|_wremove|_wrename|_wunlink|CreateFileA|CreateFileW|CreateDirectoryA|CreateDirectoryW|DeleteFileA|DeleteFileW|RemoveDirectoryA|RemoveDirectoryW|MoveFileExA|MoveFileExW|CopyFileA|CopyFileW)$"
  "std::basic_(i|o)?fstream<"
  "std::basic_filebuf<"
  "^std::filesystem::(__cxx11::)?(create_director(y|ies)|create_directory_symlink|create_hard_link|create_symlink|remove|remove_all|rename|copy|copy_file|copy_symlink|resize_file|permissions)\\("
  "^std::filesystem::(__cxx11::)?last_write_time\\([^,]*, std::chrono"
  # processes started
  "^(system|popen|fork|vfork|clone|clone3|execv|execve|execvp|execvpe|execl|execle|execlp|fexecve|posix_spawn|posix_spawnp)$"
  "^(_wsystem|_wpopen|_popen|_spawnv|_wspawnv|_spawnvp|_wspawnvp|_execv|_wexecv|CreateProcessA|CreateProcessW|ShellExecuteA|ShellExecuteW|ShellExecuteExA|ShellExecuteExW|WinExec)$"
)

execute_process(COMMAND ${NM} -A -u -C ${ARCHIVE} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} ${ARCHIVE}:\n${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
  # "archive:object: U name" (or "object: U name")
  if(NOT line MATCHES "^(.*): +U (.+)$")
    continue()
  endif()
  set(object "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^.*:" "" object "${object}")
  # Versioned names (name@GLIBC_2.2.5) are the same functions.
  string(REGEX REPLACE "@.*$" "" name "${name}")
  foreach(door IN LISTS doors)
    if(name MATCHES "${door}")
      string(APPEND found "\n  ${object}: ${name}")
      break()
    endif()
  endforeach()
endforeach()
if(found)
  get_filename_component(archive_name ${ARCHIVE} NAME)
  message(FATAL_ERROR "${archive_name} calls the system itself (a file written, a folder made or removed, a process "
                      "started): its platform library does that for it.${found}")
endif()
file(WRITE ${OUT} "")
