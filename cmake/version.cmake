# GNSS_VERSION, the version of the programs and packages, one that names one commit
# (scripts/version): PROJECT_VERSION for the release's commit, PROJECT_VERSION+gitN.HASH after
# it. Configured again when HEAD moves, so that a build folder never names an older commit.
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/version
                RESULT_VARIABLE gnss_version_status OUTPUT_VARIABLE GNSS_VERSION
                ERROR_VARIABLE gnss_version_error
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT gnss_version_status EQUAL 0)
  message(FATAL_ERROR "${gnss_version_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_SOURCE_DIR}/scripts/version)
set(gnss_version_inputs ${PROJECT_SOURCE_DIR}/VERSION)
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} -c safe.directory=${PROJECT_SOURCE_DIR}
                        rev-parse --absolute-git-dir
                OUTPUT_VARIABLE gnss_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(gnss_git_dir)
  list(APPEND gnss_version_inputs ${gnss_git_dir}/HEAD ${gnss_git_dir}/logs/HEAD)
endif()
foreach(input ${gnss_version_inputs})
  if(EXISTS ${input})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  endif()
endforeach()
