# CPack's pre-build step for the Debian packages: the directories of the tree a package is made
# from have the mode the umask of whoever built left them (an install's mkdir is masked by it);
# they are the usual 755.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(dir ${CPACK_TEMPORARY_DIRECTORY} ${dirs})
  if(IS_DIRECTORY ${dir} AND NOT IS_SYMLINK ${dir})
    file(CHMOD ${dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
