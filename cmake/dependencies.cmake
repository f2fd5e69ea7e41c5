# The libraries the tools and tests are built with, found the CMake way:
# through the CMake package that each ships (find_package CONFIG). The module
# itself needs none of them.
#
# A cross build cannot take a package of the build machine as it is: its
# include folder is the machine's whole /usr/include, whose C library headers
# are not the target's, and its libraries are the machine's. So for a cross
# build CLI11 (headers only) is copied out of its package into the build
# folder, and GoogleTest is built from its sources with the build's own
# toolchain. Both are found through the package and the prefixes CMake
# searches, never through a path written here.

# The folders under which a system keeps its packages and sources, for a
# cross build (its find root is the target's, so the machine's own prefixes
# are searched by hand).
function(drovel_machine_prefixes out)
  set(prefixes ${CMAKE_PREFIX_PATH} ${CMAKE_SYSTEM_PREFIX_PATH})
  list(REMOVE_DUPLICATES prefixes)
  set(${out} ${prefixes} PARENT_SCOPE)
endfunction()

# drovel::cli11, an interface target with CLI11's headers.
function(drovel_find_cli11)
  if(TARGET drovel::cli11)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    find_package(CLI11 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_package(CLI11 CONFIG REQUIRED)
  endif()
  add_library(drovel_cli11 INTERFACE)
  add_library(drovel::cli11 ALIAS drovel_cli11)
  if(NOT CMAKE_CROSSCOMPILING)
    target_link_libraries(drovel_cli11 INTERFACE CLI11::CLI11)
    return()
  endif()
  get_target_property(includes CLI11::CLI11 INTERFACE_INCLUDE_DIRECTORIES)
  set(header "")
  foreach(folder IN LISTS includes)
    if(EXISTS ${folder}/CLI/CLI.hpp)
      set(header ${folder}/CLI)
      break()
    endif()
  endforeach()
  if(NOT header)
    message(FATAL_ERROR "the CLI11 package has no CLI/CLI.hpp in ${includes}")
  endif()
  # A copy of the headers alone, so that the cross compiler does not see the
  # machine's other headers beside them.
  set(copy ${CMAKE_BINARY_DIR}/cli11-include)
  file(COPY ${header} DESTINATION ${copy})
  target_include_directories(drovel_cli11 SYSTEM INTERFACE ${copy})
endfunction()

# GTest::gtest, GTest::gtest_main and GTest::gmock.
function(drovel_find_googletest)
  if(TARGET GTest::gmock)
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest CONFIG QUIET)
    if(TARGET GTest::gmock)
      message(STATUS "GoogleTest: the package's build (${GTest_DIR})")
      return()
    endif()
  endif()
  # The sources, as Debian's googletest package installs them
  # (<prefix>/src/googletest), unless DROVEL_GOOGLETEST_SOURCE names them.
  set(DROVEL_GOOGLETEST_SOURCE "" CACHE PATH "GoogleTest's sources, for builds that compile it")
  set(source ${DROVEL_GOOGLETEST_SOURCE})
  if(NOT source)
    drovel_machine_prefixes(prefixes)
    foreach(prefix IN LISTS prefixes)
      if(EXISTS ${prefix}/src/googletest/CMakeLists.txt)
        set(source ${prefix}/src/googletest)
        break()
      endif()
    endforeach()
  endif()
  if(NOT source)
    message(FATAL_ERROR "GoogleTest is missing: no package for this build and no sources "
                        "(install googletest, or give -DDROVEL_GOOGLETEST_SOURCE=FOLDER)")
  endif()
  message(STATUS "GoogleTest: built from ${source}")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endfunction()
