# Helpers shared by the subsystem, test and benchmark folders.

# lds_library(<target> <sources...> [DEPS <libs...>])
function(lds_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_UNPARSED_ARGUMENTS})
  lds_expose_folder(${target} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# lds_expose_folder(<target> <folder>): the target's users include "<folder>/X.h" by its path from the
# source root, and see no other folder through it: the include root of each library is a folder in
# the build tree holding a single link to the library's own folder. What a library may include thus
# follows its DEPS; tools/check-layering.py checks the layers themselves.
function(lds_expose_folder target folder)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${folder} ${root}/${rel} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# lds_test(<name> <sources...> [DEPS <libs...>] [LABELS <labels...>])
# One GoogleTest executable per subsystem; each test case becomes a CTest test. Every executable
# points HOME and the XDG folders at a temporary folder, so no test touches the user's settings,
# and links the test equipment of tests/support.
function(lds_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} ${CMAKE_SOURCE_DIR}/tests/support/TempHome_env.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} lds_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests may reach the whole tree; tools/check-layering.py says what each test folder may include.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE LDS_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(props)
  if(ARG_LABELS)
    set(props PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 300 ${props})
endfunction()

# lds_bench(<name> <sources...> [DEPS <libs...>])
function(lds_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# lds_glob_library(<target> [DEPS <libs...>]): a static library of every .cpp below this folder but its
# ui/ subfolder; nothing when the folder has no sources yet.
function(lds_glob_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # a ui/ subfolder holds the subsystem's Qt forms: its own library
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/ui/")
  if(sources)
    lds_library(${target} ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()

# lds_glob_test(<name> [DEPS <libs...>]): one test executable of every *_test.cpp in this folder.
function(lds_glob_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    lds_test(${name} ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()
