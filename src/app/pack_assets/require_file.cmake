# cmake -DFILE=... -DHINT=... -P require_file.cmake: fails the build step with
# HINT when FILE does not exist.
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} is missing. ${HINT}")
endif()
