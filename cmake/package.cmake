# The download of a build: release/drovel-<version>-win32.zip (or win64), or
# from the Linux build release/drovel-<version>-linux-<processor>.tar.gz,
# holding drovel.p exactly as the tests tested it, the host simulator to
# check and preview it with, the demo scene, the animator's guide, the
# licence and their SHA-256 checksums.

if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(DROVEL_PACKAGE_SYSTEM win32)
  else()
    set(DROVEL_PACKAGE_SYSTEM win64)
  endif()
  set(DROVEL_PACKAGE_HOST drovel-host.exe)
  set(DROVEL_PACKAGE_SUFFIX .zip)
else()
  set(DROVEL_PACKAGE_SYSTEM linux-${CMAKE_SYSTEM_PROCESSOR})
  set(DROVEL_PACKAGE_HOST drovel-host)
  set(DROVEL_PACKAGE_SUFFIX .tar.gz)
endif()
set(DROVEL_PACKAGE_NAME drovel-${PROJECT_VERSION}-${DROVEL_PACKAGE_SYSTEM})
set(DROVEL_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package)
# The files in the order a zip holds them (a tar holds them in name order).
set(DROVEL_PACKAGE_FILES drovel.p ${DROVEL_PACKAGE_HOST} demo.scene GUIDE.txt LICENSE.txt)

# The Windows drovel-host.exe is linked stripped, so the file the tests ran
# is the one packed. The Linux build keeps its debug information for the
# maintainer's debugger; the download gets a copy without it (the build id,
# a hash of the linked file, stays).
if(WIN32)
  set(stage_host ${CMAKE_COMMAND} -E copy $<TARGET_FILE:drovel-host> ${DROVEL_PACKAGE_STAGE}/${DROVEL_PACKAGE_HOST})
else()
  set(stage_host ${CMAKE_STRIP} --strip-all -o ${DROVEL_PACKAGE_STAGE}/${DROVEL_PACKAGE_HOST}
      $<TARGET_FILE:drovel-host>)
endif()

# The files side by side under their names in the archive, and their
# checksums as sha256sum writes them, so `sha256sum -c SHA256SUMS.txt`
# checks them. GUIDE.txt is the animator's guide as plain text, made from
# its one source, docs/guide.md.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
string(JOIN "," checksum_names ${DROVEL_PACKAGE_FILES})
add_custom_command(
  OUTPUT ${DROVEL_PACKAGE_STAGE}/SHA256SUMS.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DROVEL_PACKAGE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${DROVEL_MODULE_FILE} ${DROVEL_PACKAGE_STAGE}/drovel.p
  COMMAND ${stage_host}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/demo.scene ${DROVEL_PACKAGE_STAGE}/demo.scene
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_guide.py text
          ${DROVEL_PACKAGE_STAGE}/GUIDE.txt ${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${DROVEL_PACKAGE_STAGE}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -D DIR=${DROVEL_PACKAGE_STAGE} -D NAMES=${checksum_names}
          -P ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake
  DEPENDS drovel drovel-host ${PROJECT_SOURCE_DIR}/examples/demo.scene
          ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/tools/make_guide.py
          ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake
  COMMENT "Staging the package files")
add_custom_target(drovel-package-files ALL DEPENDS ${DROVEL_PACKAGE_STAGE}/SHA256SUMS.txt)

# The archive is written at every build, because the time its entries carry
# is that of the last commit, which no file dependency tracks. Its bytes
# depend on the staged files and that time only; see cmake/write_archive.py.
set(DROVEL_PACKAGE_ARCHIVE ${CMAKE_BINARY_DIR}/release/${DROVEL_PACKAGE_NAME}${DROVEL_PACKAGE_SUFFIX})
add_custom_target(drovel-package ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/release
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/write_archive.py ${PROJECT_SOURCE_DIR}
          ${DROVEL_PACKAGE_ARCHIVE} ${DROVEL_PACKAGE_STAGE} ${DROVEL_PACKAGE_FILES} SHA256SUMS.txt
  BYPRODUCTS ${DROVEL_PACKAGE_ARCHIVE}
  COMMENT "Writing release/${DROVEL_PACKAGE_NAME}${DROVEL_PACKAGE_SUFFIX}"
  VERBATIM)
add_dependencies(drovel-package drovel-package-files)
