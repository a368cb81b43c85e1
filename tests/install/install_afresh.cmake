# Installs the build BUILD_DIR into an emptied PREFIX, so that nothing of an
# earlier installation is found there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installation into ${PREFIX} failed: ${result}")
endif()
