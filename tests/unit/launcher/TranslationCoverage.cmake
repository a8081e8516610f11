# Fails when the English translation misses a launcher text, keeps one the launcher no
# longer has, or leaves one unfinished: lupdate rereads the sources into a copy, which
# must come out unchanged, and lrelease must find every message finished.
# Run with -DLUPDATE=... -DLRELEASE=... -DSOURCES=<launcher folder> -DTS=<Kelo_en.ts>
# -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(copy ${WORK}/Kelo_en.ts)
file(COPY_FILE ${TS} ${copy})

execute_process(COMMAND ${LUPDATE} -recursive ${SOURCES} -locations none -no-obsolete -ts ${copy}
  OUTPUT_VARIABLE update_output ERROR_VARIABLE update_output RESULT_VARIABLE update_result)
if(NOT update_result EQUAL 0)
  message(FATAL_ERROR "lupdate failed:\n${update_output}")
endif()
file(READ ${TS} original)
file(READ ${copy} updated)
if(NOT original STREQUAL updated)
  execute_process(COMMAND diff -u ${TS} ${copy} OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "Kelo_en.ts does not match the launcher's texts "
    "(+ a text to translate, - a text the launcher no longer has):\n${difference}")
endif()

execute_process(COMMAND ${LRELEASE} ${copy} -qm ${WORK}/Kelo_en.qm
  OUTPUT_VARIABLE release_output ERROR_VARIABLE release_output RESULT_VARIABLE release_result)
if(NOT release_result EQUAL 0 OR NOT release_output MATCHES "finished and 0 unfinished")
  message(FATAL_ERROR "Kelo_en.ts has unfinished translations:\n${release_output}")
endif()
message(STATUS "${release_output}")
