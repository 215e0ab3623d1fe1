# The test programs' own sources build at -Og, below the code they test (the
# libraries and the shared test helpers keep their optimisation): most of the
# build's time goes to them. At -O0 the tests that compare whole fonts with
# FreeType run up to four times longer; at -O1 GCC 12 warns falsely about
# string appends.
# GoogleTest's header is precompiled once per test program, except under
# ccache, which cannot cache what includes a precompiled header unless told
# to be sloppy about it.
set(QUOR_TEST_OPT "-Og" CACHE STRING "Optimisation flags of the test programs' own sources")
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(QUOR_TEST_PCH "Precompile GoogleTest's header in each test program" ${pch_default})
function(quor_test_program target)
  if(QUOR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${QUOR_TEST_UNITY_BATCH})
  endif()
  if(QUOR_TEST_OPT)
    target_compile_options(${target} PRIVATE ${QUOR_TEST_OPT})
  endif()
  if(QUOR_TEST_PCH)
    # One precompiled GoogleTest header serves every test program: they all
    # build with the same flags. Its owner is a program of one empty source.
    if(NOT TARGET quor_gtest_pch)
      add_executable(quor_gtest_pch ${PROJECT_SOURCE_DIR}/cmake/gtest_pch.cpp)
      target_link_libraries(quor_gtest_pch PRIVATE GTest::gtest GTest::gtest_main)
      if(QUOR_TEST_OPT)
        target_compile_options(quor_gtest_pch PRIVATE ${QUOR_TEST_OPT})
      endif()
      target_precompile_headers(quor_gtest_pch PRIVATE <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} REUSE_FROM quor_gtest_pch)
  endif()
endfunction()

# In a build with UBSan, a report anywhere in a test's output fails the test,
# whatever its exit status: a program the test runs and expects to fail, or
# a test passed by its output (PASS_REGULAR_EXPRESSION), shows it too.
# Scheduled once per folder, for the end of that folder's list, so that it
# reaches every test the folder adds (quor_library, quor_repeat_run and
# quor_gtk_tests call it; a folder that adds tests without them calls it
# itself); GoogleTest's cases get it where they are discovered, from the
# PROPERTIES ${QUOR_SANITIZER_TEST_PROPERTIES}.
set(QUOR_SANITIZER_FAIL_REGEX "")
set(QUOR_SANITIZER_TEST_PROPERTIES "")
if(QUOR_UBSAN_OPTIONS)
  set(QUOR_SANITIZER_FAIL_REGEX "runtime error: ")
  set(QUOR_SANITIZER_TEST_PROPERTIES FAIL_REGULAR_EXPRESSION "${QUOR_SANITIZER_FAIL_REGEX}")
endif()
function(quor_sanitizer_reports_fail)
  if(NOT QUOR_SANITIZER_FAIL_REGEX)
    return()
  endif()
  get_property(done DIRECTORY PROPERTY QUOR_SANITIZER_REPORTS_FAIL)
  if(done)
    return()
  endif()
  set_property(DIRECTORY PROPERTY QUOR_SANITIZER_REPORTS_FAIL ON)
  cmake_language(DEFER CALL _quor_sanitizer_reports_fail_here)
endfunction()
function(_quor_sanitizer_reports_fail_here)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    set_property(TEST ${t} APPEND PROPERTY FAIL_REGULAR_EXPRESSION "${QUOR_SANITIZER_FAIL_REGEX}")
  endforeach()
endfunction()

# quor_library(NAME DIRS dir... [DEPS lib...] [TEST_DEPS lib...] [STANDALONE] [SHARDS n])
# One static library from every .cpp in the given folders; the *_test.cpp
# files beside them form the test program NAME_tests. The *_gtktest.cpp
# files go to the one gtk_tests program (quor_gtk_tests, called last),
# which links the library and its TEST_DEPS.
# STANDALONE: the tests link no interpreter (no testsupport), so that a
# library below the interpreter is tested on its own. SHARDS: the test
# program's cases run in n parts (quor_gtest_runs).
function(quor_library name)
  cmake_parse_arguments(Q "STANDALONE" "SHARDS" "DIRS;DEPS;TEST_DEPS" ${ARGN})
  set(srcs "")
  set(tests "")
  foreach(d IN LISTS Q_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    foreach(f IN LISTS found)
      if(f MATCHES "_gtktest\\.cpp$")
        set_property(GLOBAL APPEND PROPERTY QUOR_GTK_TEST_SOURCES ${f})
        set_property(GLOBAL APPEND PROPERTY QUOR_GTK_TEST_DEPS ${name} ${Q_TEST_DEPS})
      elseif(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      else()
        list(APPEND srcs ${f})
      endif()
    endforeach()
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(Q_DEPS)
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
  endif()
  if(tests)
    add_executable(${name}_tests ${tests})
    if(Q_STANDALONE)
      target_link_libraries(${name}_tests PRIVATE ${name} ${Q_TEST_DEPS} GTest::gtest GTest::gtest_main)
    else()
      target_link_libraries(${name}_tests PRIVATE ${name} testsupport ${Q_TEST_DEPS} GTest::gtest GTest::gtest_main)
    endif()
    set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    quor_test_program(${name}_tests)
    set(env "QUOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
    if(QUOR_LSAN_ENV)
      list(APPEND env "${QUOR_LSAN_ENV}")
    endif()
    set(runs "")
    if(Q_SHARDS)
      set(runs SHARDS ${Q_SHARDS})
    endif()
    quor_gtest_runs(${name}_tests ${runs} ENV ${env})
  endif()
  quor_sanitizer_reports_fail()
endfunction()

# quor_gtest_runs(PROGRAM [SHARDS n] [FILTER filter] [TIMEOUT s] [ENV var=value...])
# ctest's tests of a GoogleTest program: the whole program as the test
# PROGRAM, or in SHARDS parts PROGRAM_0... (GoogleTest's sharding, every
# n-th case) that share the cores. Its cases run one after another in one
# process, as they do when the program is run by hand: a case must leave the
# process as it found it (its environment put back, its folders its own). A
# failure names its case in the test's output; PROGRAM --gtest_filter=CASE
# runs one case. With QUOR_TEST_EACH_CASE each case is a ctest test of its
# own instead, found when the tests start. FILTER keeps the cases of a
# GoogleTest filter. A run that hangs fails after TIMEOUT seconds (a quarter
# of an hour unless told).
option(QUOR_TEST_EACH_CASE "Make each GoogleTest case a ctest test of its own" OFF)
function(quor_gtest_runs program)
  cmake_parse_arguments(G "" "SHARDS;FILTER;TIMEOUT" "ENV" ${ARGN})
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 900)
  endif()
  if(QUOR_TEST_EACH_CASE)
    set(filter "")
    if(G_FILTER)
      set(filter TEST_FILTER "${G_FILTER}")
    endif()
    gtest_discover_tests(${program} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} ${filter}
                         PROPERTIES ENVIRONMENT "${G_ENV}" TIMEOUT 300 ${QUOR_SANITIZER_TEST_PROPERTIES}
                         DISCOVERY_MODE PRE_TEST)
    return()
  endif()
  set(args "")
  if(G_FILTER)
    set(args "--gtest_filter=${G_FILTER}")
  endif()
  _quor_gtest_shards(${program} ${program} "${G_SHARDS}" "${args}" "${G_ENV}" ${G_TIMEOUT} 10 "")
endfunction()

# The runs of PROGRAM with ARGS as the test NAME, or in SHARDS parts NAME_0...
function(_quor_gtest_shards name program shards args env timeout cost labels)
  set(names ${name})
  if(shards AND shards GREATER 1)
    set(names "")
    math(EXPR last "${shards} - 1")
    foreach(shard RANGE ${last})
      list(APPEND names ${name}_${shard})
    endforeach()
  endif()
  set(shard 0)
  foreach(t IN LISTS names)
    add_test(NAME ${t} COMMAND ${program} --gtest_brief=1 ${args} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set(t_env "${env}")
    if(NOT t STREQUAL name)
      list(APPEND t_env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
    endif()
    # A filter or a shard that no longer holds a case must not pass unnoticed.
    set_tests_properties(${t} PROPERTIES ENVIRONMENT "${t_env}" TIMEOUT ${timeout} COST ${cost}
                         FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
    if(labels)
      set_tests_properties(${t} PROPERTIES LABELS ${labels})
    endif()
    math(EXPR shard "${shard} + 1")
  endforeach()
endfunction()

# quor_repeat_run(NAME PROGRAM ENV var=value... [HEAVY test...] [UNREACHED test...] [SHARDS n] [TIMEOUT s])
# The test program PROGRAM run once more as the test NAME with the settings
# ENV (in SHARDS parts NAME_0... that share the cores). The HEAVY tests (in
# GoogleTest's filter form: the costliest to repeat, such as those over whole
# font collections or every corpus file) run apart in NAME_rest (in SHARDS
# parts NAME_rest_0... too), so that they do not hold up one shard. The
# UNREACHED tests are left out of the repeat: nothing they run reads the
# settings (their work is done in other programs, or in code below what the
# settings change), so that the repeat would run the very same paths again.
function(quor_repeat_run name program)
  cmake_parse_arguments(R "" "SHARDS;TIMEOUT" "ENV;HEAVY;UNREACHED" ${ARGN})
  quor_sanitizer_reports_fail()
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 600)
  endif()
  set(env ${R_ENV} "QUOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # A whole program's run: among the costliest tests, started early (COST) when
  # ctest has no times of an earlier run.
  set(repeat_cost 20)
  set(args "")
  if(R_UNREACHED)
    list(JOIN R_UNREACHED ":" unreached)
    if(R_HEAVY)
      message(FATAL_ERROR "quor_repeat_run: HEAVY and UNREACHED together are not supported")
    endif()
    set(args "--gtest_filter=-${unreached}")
  endif()
  if(R_HEAVY)
    list(JOIN R_HEAVY ":" heavy)
    set(args "--gtest_filter=-${heavy}")
    _quor_gtest_shards(${name}_rest ${program} "${R_SHARDS}" "--gtest_filter=${heavy}" "${env}" ${R_TIMEOUT}
                       ${repeat_cost} repeat)
  endif()
  _quor_gtest_shards(${name} ${program} "${R_SHARDS}" "${args}" "${env}" ${R_TIMEOUT} ${repeat_cost} repeat)
endfunction()

# One program of every *_gtktest.cpp in the tree, run by one test under Xvfb.
function(quor_gtk_tests)
  get_property(srcs GLOBAL PROPERTY QUOR_GTK_TEST_SOURCES)
  quor_sanitizer_reports_fail()
  get_property(deps GLOBAL PROPERTY QUOR_GTK_TEST_DEPS)
  if(NOT srcs)
    return()
  endif()
  list(REMOVE_DUPLICATES deps)
  add_executable(gtk_tests ${srcs})
  target_link_libraries(gtk_tests PRIVATE ${deps} platform_gtk gtk_test_main testsupport GTest::gtest)
  set_target_properties(gtk_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  quor_test_program(gtk_tests)
  find_program(QUOR_XVFB_RUN xvfb-run)
  if(NOT QUOR_XVFB_RUN)
    message(WARNING "xvfb-run not found: gtk_tests is built but not run by ctest")
    return()
  endif()
  # -a looks for a free display from a number of this run's own, so that runs
  # side by side on one machine rarely reach for the same one.
  add_test(NAME gtk_tests
           COMMAND sh -c "exec \"$0\" -a -n $(( $$ % 900 + 99 )) \"$1\"" ${QUOR_XVFB_RUN} $<TARGET_FILE:gtk_tests>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set(env "QUOR_BUILD_DIR=${CMAKE_BINARY_DIR};GSETTINGS_BACKEND=memory;NO_AT_BRIDGE=1")
  if(QUOR_LSAN_ENV)
    # GTK keeps its caches to the end; only our own faults should fail the run.
    list(APPEND env "${QUOR_LSAN_ENV}")
  endif()
  set_tests_properties(gtk_tests PROPERTIES ENVIRONMENT "${env}" RESOURCE_LOCK xvfb TIMEOUT 600)
endfunction()

# The home and XDG folders every test runs with, whatever the user's are: the
# folders of build/testhome, and the system's data and configuration folders;
# the Python judges leave no byte code beside their sources.
# ctest reads them into its own environment before it starts any test.
function(quor_test_home)
  set(home ${CMAKE_BINARY_DIR}/testhome)
  set(script "# Written by CMake: the environment of every test.\nset(ENV{HOME} \"${home}\")\n")
  foreach(v XDG_CONFIG_HOME:config XDG_DATA_HOME:data XDG_CACHE_HOME:cache XDG_STATE_HOME:state
            XDG_RUNTIME_DIR:run)
    string(REPLACE ":" ";" pair ${v})
    list(GET pair 0 name)
    list(GET pair 1 folder)
    file(MAKE_DIRECTORY ${home}/${folder})
    string(APPEND script "set(ENV{${name}} \"${home}/${folder}\")\n")
  endforeach()
  file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  string(APPEND script "set(ENV{XDG_DATA_DIRS} \"/usr/local/share:/usr/share\")\n"
                       "set(ENV{XDG_CONFIG_DIRS} \"/etc/xdg\")\n")
  # No test reaches the user's session bus (tests that need one start their own),
  # nor the user's display (tests that need one run under an Xvfb of their own).
  string(APPEND script "unset(ENV{DBUS_SESSION_BUS_ADDRESS})\n" "unset(ENV{DISPLAY})\n"
                       "unset(ENV{WAYLAND_DISPLAY})\n")
  # Nor the user's language: GTK takes its own labels and the process its
  # number and date forms from it. The tests of another locale set it themselves.
  string(APPEND script "set(ENV{LANG} \"C.UTF-8\")\n" "unset(ENV{LANGUAGE})\n" "unset(ENV{LC_ALL})\n")
  foreach(category CTYPE NUMERIC TIME COLLATE MONETARY MESSAGES PAPER NAME ADDRESS TELEPHONE MEASUREMENT
                   IDENTIFICATION)
    string(APPEND script "unset(ENV{LC_${category}})\n")
  endforeach()
  # Nor the desktop's GTK settings: its backend (a Wayland one cannot open the
  # Xvfb), its scale, theme, input method and loaded modules.
  foreach(v GDK_BACKEND GDK_SCALE GDK_DPI_SCALE GTK_THEME GTK_MODULES GTK3_MODULES GTK_IM_MODULE XMODIFIERS)
    string(APPEND script "unset(ENV{${v}})\n")
  endforeach()
  # The outside engine's OpenMP threads, one each: tests run side by side, and
  # the programs then need not start themselves again to set it.
  string(APPEND script "set(ENV{OMP_THREAD_LIMIT} 1)\n")
  # The Python judges import their helpers from tests/: no byte code is left there.
  string(APPEND script "set(ENV{PYTHONDONTWRITEBYTECODE} 1)\n")
  if(QUOR_UBSAN_OPTIONS)
    # UBSan's settings reach the tests and every program they start, through
    # scripts and shells too.
    string(APPEND script "set(ENV{UBSAN_OPTIONS} \"${QUOR_UBSAN_OPTIONS}\")\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/testenv.cmake "${script}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/testenv.cmake)
endfunction()

# quor_unity_alone(LIST): the sources named in LIST (one path a line, from
# the top of the tree; # starts a comment) are left out of the unity batches,
# in every folder that builds them: each defines file-local names that a
# neighbour in its batch defines too.
function(quor_unity_alone list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set(dirs "")
  set(todo ${PROJECT_SOURCE_DIR})
  while(todo)
    list(POP_FRONT todo d)
    list(APPEND dirs ${d})
    get_property(sub DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND todo ${sub})
  endwhile()
  file(STRINGS ${list} lines)
  set(files "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${line})
        message(FATAL_ERROR "${list}: no source ${line}")
      endif()
      list(APPEND files ${PROJECT_SOURCE_DIR}/${line})
    endif()
  endforeach()
  if(files)
    set_source_files_properties(${files} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
