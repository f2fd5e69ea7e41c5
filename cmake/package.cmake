# The download of a Windows build: drovel-<version>-win32.zip (or win64)
# holding drovel.p exactly as the tests tested it, the animator's guide, the
# licence and their SHA-256 checksums.

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(DROVEL_PACKAGE_SYSTEM win32)
else()
  set(DROVEL_PACKAGE_SYSTEM win64)
endif()
set(DROVEL_PACKAGE_NAME drovel-${PROJECT_VERSION}-${DROVEL_PACKAGE_SYSTEM})
set(DROVEL_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package)

# The files side by side under their names in the zip, and their checksums
# as sha256sum writes them, so `sha256sum -c SHA256SUMS.txt` checks them.
add_custom_command(
  OUTPUT ${DROVEL_PACKAGE_STAGE}/SHA256SUMS.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DROVEL_PACKAGE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/drovel.p ${DROVEL_PACKAGE_STAGE}/drovel.p
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/guide.txt ${DROVEL_PACKAGE_STAGE}/GUIDE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${DROVEL_PACKAGE_STAGE}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -D DIR=${DROVEL_PACKAGE_STAGE} -P ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake
  DEPENDS drovel ${PROJECT_SOURCE_DIR}/docs/guide.txt ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake
  COMMENT "Staging the package files")
add_custom_target(drovel-package-files ALL DEPENDS ${DROVEL_PACKAGE_STAGE}/SHA256SUMS.txt)

install(FILES
  ${DROVEL_PACKAGE_STAGE}/drovel.p
  ${DROVEL_PACKAGE_STAGE}/GUIDE.txt
  ${DROVEL_PACKAGE_STAGE}/LICENSE.txt
  ${DROVEL_PACKAGE_STAGE}/SHA256SUMS.txt
  DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME drovel)
set(CPACK_PACKAGE_VENDOR "The Drovel developers")
set(CPACK_PACKAGE_FILE_NAME ${DROVEL_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
