# Builds the Debian package from a build tree with cpack and checks it with lintian at its
# default level: any error (E:) or warning (W:) fails.
# cmake -DCPACK=<cpack> -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/test installs it)")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages "${WORK_DIR}/*.deb")
list(LENGTH packages count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages (exit ${result}):\n${output}")
endif()

execute_process(COMMAND "${LINTIAN}" --tag-display-limit 0 "${packages}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "lintian ${packages}:\n${output}${errors}")
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" faults "${output}")
if(faults OR NOT result EQUAL 0)
  message(FATAL_ERROR "lintian finds fault with the package (exit ${result})")
endif()

# Import Fixture lists what qlcplus-data installs: the package recommends it.
execute_process(COMMAND dpkg-deb --field "${packages}" Recommends
                OUTPUT_VARIABLE recommends RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT recommends MATCHES "(^|, )qlcplus-data(,|\n|$)")
  message(FATAL_ERROR "the package does not recommend qlcplus-data: ${recommends}")
endif()
message(STATUS "package ok")
