# The download of a Windows build: release/drovel-<version>-win32.zip (or
# win64) holding drovel.p exactly as the tests tested it, the animator's
# guide, the licence and their SHA-256 checksums.

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(DROVEL_PACKAGE_SYSTEM win32)
else()
  set(DROVEL_PACKAGE_SYSTEM win64)
endif()
set(DROVEL_PACKAGE_NAME drovel-${PROJECT_VERSION}-${DROVEL_PACKAGE_SYSTEM})
set(DROVEL_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package)

# The files side by side under their names in the zip, and their checksums
# as sha256sum writes them, so `sha256sum -c SHA256SUMS.txt` checks them.
# GUIDE.txt is the animator's guide of the README as plain text, made from
# its one source, docs/guide.md.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${DROVEL_PACKAGE_STAGE}/SHA256SUMS.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DROVEL_PACKAGE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${DROVEL_MODULE_FILE} ${DROVEL_PACKAGE_STAGE}/drovel.p
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_guide.py text
          ${DROVEL_PACKAGE_STAGE}/GUIDE.txt ${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${DROVEL_PACKAGE_STAGE}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -D DIR=${DROVEL_PACKAGE_STAGE} -P ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake
  DEPENDS drovel ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/tools/make_guide.py
          ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake
  COMMENT "Staging the package files")
add_custom_target(drovel-package-files ALL DEPENDS ${DROVEL_PACKAGE_STAGE}/SHA256SUMS.txt)

# The zip is written at every build, because the time its entries carry is
# that of the last commit, which no file dependency tracks. Its bytes depend
# on the staged files and that time only; see cmake/write_zip.py.
set(DROVEL_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/release/${DROVEL_PACKAGE_NAME}.zip)
add_custom_target(drovel-package ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/release
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/write_zip.py ${PROJECT_SOURCE_DIR}
          ${DROVEL_PACKAGE_ZIP} ${DROVEL_PACKAGE_STAGE} drovel.p GUIDE.txt LICENSE.txt SHA256SUMS.txt
  BYPRODUCTS ${DROVEL_PACKAGE_ZIP}
  COMMENT "Writing release/${DROVEL_PACKAGE_NAME}.zip"
  VERBATIM)
add_dependencies(drovel-package drovel-package-files)
