# The module: its code as a static library (for the unit tests), and the
# library file the host loads, build/<preset>/drovel.p.

set(DROVEL_MODULE_FLAGS -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden
  -ffunction-sections -fdata-sections)

add_library(drovel_core STATIC
  plugin/module/item_info.cpp
  plugin/module/callbacks.cpp
  plugin/follower/lag_instance.cpp
  plugin/follower/evaluate.cpp
  plugin/follower/item_names.cpp
  plugin/text/nearest_float.cpp
  plugin/text/number_text.cpp
  plugin/scene/line_io.cpp
  plugin/scene/settings_block.cpp
  plugin/panel/layout.cpp
  plugin/panel/options_panel.cpp
)
target_include_directories(drovel_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(drovel_core PRIVATE ${DROVEL_MODULE_FLAGS})

# A library file the host loads, FOLDER/NAME.p: built with the module's
# flags and exporting the descriptor alone. The module and the tests'
# deliberately wrong modules are made alike.
function(drovel_module_file target name folder)
  target_compile_options(${target} PRIVATE ${DROVEL_MODULE_FLAGS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".p"
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    RUNTIME_OUTPUT_DIRECTORY ${folder})
  if(WIN32)
    # Only what carries dllexport (the descriptor) is exported; nothing from
    # the static runtime libraries.
    target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols -Wl,--exclude-libs,ALL)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/module/exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/module/exports.map)
    if(NOT DROVEL_FUZZ)
      # clang leaves the sanitizer runtime to the program that loads us.
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# The descriptor sits in the module target itself: in a static library
# nothing would pull it in.
add_library(drovel MODULE plugin/module/descriptor.cpp)
target_link_libraries(drovel PRIVATE drovel_core)
drovel_module_file(drovel drovel ${CMAKE_BINARY_DIR})
# Where the tests, the benchmarks and the package find it.
set(DROVEL_MODULE_FILE ${CMAKE_BINARY_DIR}/drovel.p)
if(WIN32)
  # Stripped, and without the runtime's unused parts: the file animators get.
  target_link_options(drovel PRIVATE -Wl,--gc-sections -s)
  # No link time in the headers, so that a rebuild gives the same bytes; and
  # the loader's protections asked for by name rather than left to the
  # linker's defaults: a relocatable image (ASLR), data that is never run
  # (DEP), and on 64-bit a layout randomised over the whole address space.
  target_link_options(drovel PRIVATE -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(drovel PRIVATE -Wl,--high-entropy-va)
  endif()
else()
  # The build id is a hash of the file's contents, not a random number.
  target_link_options(drovel PRIVATE -Wl,--build-id=sha1)
endif()
