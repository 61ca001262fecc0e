# Helpers that every folder's CMakeLists.txt uses: one library per top-level folder (static, or shared
# with LYRAFON_SHARED), sources found by globbing so that adding a file needs no edit here.

function(lyrafon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 takes inlined std::string and std::vector copies and moves for overlapping, overflowing or
  # out-of-bounds ones at -O2 and above (false positives of -Wrestrict, -Wstringop-overflow and
  # -Warray-bounds, the last from libstdc++'s memmove in vector::insert), and the destruction of a
  # value-initialized vector member of a temporary aggregate for a read of uninitialized memory
  # (-Wmaybe-uninitialized), failing optimized builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow -Wno-array-bounds
      -Wno-maybe-uninitialized)
  endif()
endfunction()

# lyrafon_glob(<out-var> DIRS <dir>... [EXCLUDE <dir>...] [EXCLUDE_FILES <file>...]): the .cpp and .c
# files below the given source folders, without those below an excluded folder and without the excluded
# files (paths from the source root, such as a program's main.cpp beside its library).
function(lyrafon_glob out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;EXCLUDE_FILES" ${ARGN})
  set(found)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE part CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND found ${part})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${dir}/")
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE_FILES)
    list(REMOVE_ITEM found ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# lyrafon_library(<name> DIRS <dir>... [EXCLUDE <dir>...] [EXCLUDE_FILES <file>...] [DEPS <target>...])
function(lyrafon_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;EXCLUDE_FILES;DEPS" ${ARGN})
  lyrafon_glob(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE} EXCLUDE_FILES ${ARG_EXCLUDE_FILES})
  if(NOT sources)
    # A folder whose code has not been written yet: nothing to compile, only the include path.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  if(LYRAFON_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  lyrafon_warnings(${name})
endfunction()

# lyrafon_tests(<folder> [EXCLUDE <subfolder>...] DEPS <target>...): one GoogleTest binary per folder
# directly below tests/<folder> except the excluded ones (files directly in tests/<folder> form a binary of
# their own), each test registered with CTest so that ctest runs them in parallel.
function(lyrafon_tests folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  set(root ${PROJECT_SOURCE_DIR}/tests/${folder})
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${root}/*)
  string(REPLACE "/" "_" base ${folder})
  file(GLOB top CONFIGURE_DEPENDS ${root}/*.cpp)
  if(top)
    lyrafon_test_binary(${base}_tests "${top}" "${ARG_DEPS}")
  endif()
  foreach(child IN LISTS children)
    get_filename_component(leaf ${child} NAME)
    if(IS_DIRECTORY ${child} AND NOT leaf IN_LIST ARG_EXCLUDE)
      lyrafon_glob(sources DIRS tests/${folder}/${leaf})
      if(sources)
        lyrafon_test_binary(${base}_${leaf}_tests "${sources}" "${ARG_DEPS}")
      endif()
    endif()
  endforeach()
endfunction()

function(lyrafon_test_binary name sources deps)
  add_executable(${name} ${sources})
  set(ARG_DEPS ${deps})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest)
  target_compile_definitions(${name} PRIVATE LYRAFON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  lyrafon_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()
