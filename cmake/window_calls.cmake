# Fails when an object of the window reaches anything but its own libraries and
# the calls listed below. The window reads the status and sends commands: what
# it may call is the status record and the pure helpers (its interface library),
# the platform's text of paths and the desktop's pickers, and of the outside
# libraries only what draws, takes input, computes or handles memory. Anything
# else (a service, the rest of the platform, the system or a library's own file
# writing: fopen, std::ofstream, mkstemp, kill, dlsym, ShellExecuteW,
# stbi_write_png, ImGui::SaveIniSettingsToDisk …) fails the build, however it is
# declared. A call the window comes to need is added to the list with its reason.
# Both builds run it: on Windows, MinGW's import names (__imp_name) count as the
# names themselves.
# Run as: cmake -DNM=<nm> -DCHECKED=<archive>|… -DREACHED=<archive>|… -DOUT=<stamp file>
#               -P window_calls.cmake
# CHECKED: the window's archives, whose every object is looked at; REACHED: the
# libraries whose definitions it may call besides its own.
cmake_minimum_required(VERSION 3.20)

# What the window may call outside its libraries, by name (demangled; a
# function's parameters are not looked at).
set(calls
  # The C runtime: memory, text, numbers; the standard error stream, where a
  # broken thread rule is said before the end (shared/thread_check.h).
  "^(memchr|memcmp|memcpy|memmove|memset|strcmp|strlen|strnlen|wcslen|round|fmod|abort|atexit|fprintf|stderr)$"
  # MinGW's own: the standard streams, its printf, thread-local storage.
  "^(__acrt_iob_func|__iob_func|__mingw_vfprintf|__emutls_get_address)$"
  # The C++ runtime: allocation, exceptions, static objects, type information.
  "^operator (new|delete)(\\[\\])?\\("
  "^__cxa_(allocate_exception|free_exception|atexit|begin_catch|end_catch|rethrow|throw|guard_acquire|guard_release|guard_abort|pure_virtual)$"
  # The sanitizers' runtimes, in the trees built with them: they check, they
  # call nothing for the window.
  "^__(asan|ubsan|tsan|sanitizer|msan|lsan)_"
  # Unoptimised code's end of a throwing noexcept call, and the type checks of
  # UndefinedBehaviorSanitizer.
  "^std::terminate\\(\\)$"
  "^typeinfo for std::type_info$"
  "^(_Unwind_Resume|__gxx_personality_v0|__gxx_personality_seh0|__dso_handle|_GLOBAL_OFFSET_TABLE_|__libc_single_threaded|__stack_chk_fail|__stack_chk_guard|___chkstk_ms)$"
  "^(typeinfo|typeinfo name|vtable) for (__cxxabiv1::__[a-z_]+_type_info|std::(exception|bad_alloc|bad_cast|bad_function_call|bad_optional_access|bad_variant_access|logic_error|runtime_error|length_error|out_of_range|invalid_argument|system_error))$"
  "^std::(exception|bad_alloc|logic_error|runtime_error|length_error|out_of_range|invalid_argument)::~"
  "^std::type_info::__equal\\("
  "^std::_V2::(generic|system)_category\\("
  "^std::allocator<(char|wchar_t)>::"
  "^std::__throw_(bad_alloc|bad_array_new_length|bad_cast|bad_function_call|bad_optional_access|bad_variant_access|length_error|logic_error|out_of_range|out_of_range_fmt|invalid_argument|system_error|runtime_error)\\("
  # The standard library's containers, numbers, clocks and locks, and paths as
  # text (never the file system).
  "^std::_Rb_tree_(increment|decrement|insert_and_rebalance|rebalance_for_erase)\\("
  "^std::(from_chars|to_chars)\\("
  "^std::chrono::_V2::(steady|system)_clock::now\\("
  "^std::condition_variable::(notify_all|notify_one|wait|condition_variable|~condition_variable)\\("
  "^pthread_(mutex_init|mutex_destroy|mutex_lock|mutex_unlock|self|once|key_create|getspecific|setspecific)$"
  "^std::filesystem::(__cxx11::)?path::(_List::.*|_M_split_cmpts|_M_append|_M_concat|compare|has_filename|has_relative_path|has_root_directory|has_root_name|has_parent_path|operator/=|operator\\+=|operator=|parent_path|filename|stem|extension|lexically_normal|relative_path|root_path|replace_extension|remove_filename|_S_convert.*)(\\(| const)"
  # Paths are UTF-16 on Windows: the conversion and its error.
  "^std::codecvt<wchar_t, char, int>::"
  "^std::filesystem::(__cxx11::)?filesystem_error::(filesystem_error|~filesystem_error)\\("
  # fmt's formatting into a string.
  "^fmt::v[0-9]+::(vformat|detail::is_printable|detail::throw_format_error|detail::assert_fail|format_error::~format_error|detail::vformat_to|detail::dragonbox::.*|detail::format_float.*|detail::snprintf_float.*)(\\(|<)"
  # Dear ImGui: frames, windows, widgets, tables, fonts and the draw lists; the
  # few internals of ui/imgui_internals.h; never its settings or log files.
  "^GImGui$"
  "^ImHashStr\\("
  "^ImDrawList::(AddImage|AddLine|AddRect|AddRectFilled|AddRectFilledMultiColor|AddText|AddTriangleFilled|AddCircleFilled|PopClipRect|PushClipRect|PushClipRectFullScreen)\\("
  "^ImFont::(CalcTextSizeA|FindGlyph|GetCharAdvance)\\("
  "^ImFontAtlas::(AddFontFromMemoryTTF|AddFontDefault|Build|Clear|GetTexDataAsRGBA32|GetGlyphRangesDefault)\\("
  "^ImFontConfig::ImFontConfig\\("
  "^ImGuiStyle::ImGuiStyle\\("
  "^ImGuiStorage::(GetBool|GetFloat|GetInt|SetBool|SetFloat|SetInt)\\("
  "^ImGuiListClipper::(Begin|End|Step|ImGuiListClipper|~ImGuiListClipper)\\("
  "^ImGui::(AlignTextToFramePadding|Begin|BeginChild|BeginCombo|BeginDisabled|BeginGroup|BeginTable|BeginTooltip|Button|CalcItemWidth|CalcTextSize|CalcWrapWidthForPos|Checkbox|ClearActiveID|CollapsingHeader|CreateContext|DestroyContext|DragScalar|Dummy|End|EndChild|EndCombo|EndDisabled|EndGroup|EndTable|EndTooltip|FocusWindow|GetBackgroundDrawList|GetColorU32|GetContentRegionAvail|GetContentRegionMax|GetCurrentContext|GetCursorPosY|GetCursorScreenPos|GetDrawData|GetFont|GetFontSize|GetFrameCount|GetFrameHeight|GetID|GetIO|GetItemRectMax|GetItemRectMin|GetKeyIndex|GetMouseDragDelta|GetScrollMaxY|GetScrollY|GetStateStorage|GetStyle|GetTextLineHeight|GetTime|GetWindowDrawList|GetWindowHeight|GetWindowPos|GetWindowSize|GetWindowWidth|Image|InputText|InputTextMultiline|InputTextWithHint|InvisibleButton|IsAnyItemActive|IsItemActivated|IsItemActive|IsItemClicked|IsItemHovered|IsItemToggledOpen|IsItemVisible|IsKeyPressed|IsMouseClicked|IsMouseDoubleClicked|IsMouseDown|IsMouseReleased|IsRectVisible|IsWindowAppearing|NewFrame|NewLine|PopFont|PopID|PopItemFlag|PopStyleColor|PopStyleVar|PopTextWrapPos|ProgressBar|PushFont|PushID|PushItemFlag|PushStyleColor|PushStyleVar|PushTextWrapPos|Render|SameLine|Selectable|Separator|SeparatorEx|SetCursorPos|SetCursorPosY|SetCursorScreenPos|SetFocusID|SetKeyboardFocusHere|SetMouseCursor|SetNextItemWidth|SetNextWindowPos|SetNextWindowSize|SetNextWindowSizeConstraints|SetScrollHereY|SetWindowPos|SetWindowSize|SliderScalar|StyleColorsDark|TableNextColumn|TableNextRow|TableSetBgColor|TableSetColumnIndex|TableSetupColumn|TableSetupScrollFreeze|TextUnformatted)\\("
  # Its GLFW and OpenGL 3 back ends, GLFW's window and events, OpenGL's frame
  # and textures (the screenshot reads the frame back: ui/window_runner.cpp).
  "^ImGui_ImplGlfw_(InitForOpenGL|KeyCallback|NewFrame|Shutdown)\\("
  "^ImGui_ImplOpenGL3_(Init|NewFrame|RenderDrawData|Shutdown)\\("
  "^glfw(CreateWindow|DestroyWindow|GetError|GetFramebufferSize|GetPrimaryMonitor|GetVideoMode|Init|MakeContextCurrent|PollEvents|SetCharCallback|SetCursorEnterCallback|SetCursorPosCallback|SetFramebufferSizeCallback|SetKeyCallback|SetMouseButtonCallback|SetScrollCallback|SetWindowContentScaleCallback|SetWindowFocusCallback|SetWindowIcon|SetWindowIconifyCallback|SetWindowMaximizeCallback|SetWindowRefreshCallback|SetWindowSizeCallback|SetWindowShouldClose|SetWindowSizeLimits|SwapBuffers|SwapInterval|Terminate|WaitEventsTimeout|WindowHint|WindowShouldClose|PostEmptyEvent)$"
  "^gl(BindTexture|Clear|ClearColor|DeleteTextures|GenTextures|PixelStorei|ReadBuffer|ReadPixels|TexImage2D|TexParameteri|Viewport)$"
  # stb: pictures decoded from memory, the screenshot encoded into memory.
  "^stbi_(failure_reason|image_free|info_from_memory|load_from_memory|flip_vertically_on_write|write_png_to_func)$"
)

# nm's lines as a list: a name may hold no ";" (neither C nor C++ names do).
function(nm_lines out_var)
  execute_process(COMMAND ${NM} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${NM};${ARGN}")
    message(FATAL_ERROR "${command}:\n${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" CHECKED "${CHECKED}")
string(REPLACE "|" ";" REACHED "${REACHED}")

# Every global definition of the window's libraries, as a variable of its name.
nm_lines(defined -g -C --defined-only ${CHECKED} ${REACHED})
foreach(line IN LISTS defined)
  if(line MATCHES "^[0-9a-fA-F]* [A-Za-z] (.+)$")
    set("defined:${CMAKE_MATCH_1}" TRUE)
  endif()
endforeach()

nm_lines(used -A -u -C ${CHECKED})
set(found "")
foreach(line IN LISTS used)
  # "archive:object: U name"
  if(NOT line MATCHES "^(.*): +U (.+)$")
    continue()
  endif()
  set(object "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(DEFINED "defined:${name}")
    continue()
  endif()
  # MinGW's import names; the ABI's tags (vformat[abi:cxx11]).
  string(REGEX REPLACE "^__imp_" "" name "${name}")
  string(REGEX REPLACE "\\[abi:[a-z0-9]+\\]" "" name "${name}")
  if(NOT DEFINED "allowed:${name}" AND NOT DEFINED "refused:${name}")
    set("refused:${name}" TRUE)
    foreach(call IN LISTS calls)
      if(name MATCHES "${call}")
        unset("refused:${name}")
        set("allowed:${name}" TRUE)
        break()
      endif()
    endforeach()
  endif()
  if(DEFINED "refused:${name}")
    string(REGEX REPLACE "^.*:" "" object "${object}")
    string(APPEND found "\n  ${object}: ${name}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "The window reaches beyond its libraries and the calls it may make (cmake/window_calls.cmake): "
                      "a service, the rest of the platform or the system itself.${found}")
endif()
file(WRITE ${OUT} "")
