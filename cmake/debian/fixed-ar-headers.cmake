# CPack's post-build step for the Debian packages: CPack writes each part's mode into the
# package's ar headers as the umask of whoever ran it left it. Rewritten in ar's
# deterministic mode, every header reads mode 644, owner 0 and time 0.
foreach(deb ${CPACK_PACKAGE_FILES})
  get_filename_component(work ${deb}.parts ABSOLUTE)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  execute_process(COMMAND ${GNSS_AR} x ${deb} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${GNSS_AR} t ${deb} OUTPUT_VARIABLE parts COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" parts "${parts}")
  string(REPLACE "\n" ";" parts "${parts}")
  file(REMOVE ${deb})
  # debian-binary stays first, as dpkg wants it.
  execute_process(COMMAND ${GNSS_AR} qcD ${deb} ${parts} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${work})
endforeach()
