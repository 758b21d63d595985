# Run by CPack on the staged files, before they are packed. CPack's stripping
# leaves the compiler's .comment and .note sections in the programs; Debian's
# dh_strip takes them out too, and so does this.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*"
                   "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/libexec/*/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_VARLUSH_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()
