# Install step for the configurations ORVEX2_CONFIGURATIONS of ORVEX2_SOURCE_DATA:
# each "data/..." path in them becomes the absolute path of the installed file
# under ORVEX2_DATA_DESTINATION of the prefix given at install time, so that the
# installed configurations work from any directory.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(dataDir "${prefix}/${ORVEX2_DATA_DESTINATION}")
foreach(name ${ORVEX2_CONFIGURATIONS})
  file(READ "${ORVEX2_SOURCE_DATA}/${name}" text)
  string(REPLACE "\"data/" "\"${dataDir}/" text "${text}")
  file(WRITE "${ORVEX2_STAGING_DIR}/${name}" "${text}")
  file(INSTALL "${ORVEX2_STAGING_DIR}/${name}" DESTINATION "${dataDir}")
endforeach()
